/*
 * Lists cameras and video encoders as monikers, binds a chosen camera to a filter with its modes
 * and controls, and creates the capture graph. The modes come from ModesFromCaps, which the V4L2
 * filter runs once in its constructor. If GStreamer cannot be initialised, the simulated
 * microscope can still be listed, but there are no compressors and no graph. The process-wide
 * backend at the end is created at first use unless SetCaptureBackend has put one in place.
 */
#include "capture/gst/gst_backend.h"

#include "capture/dx_video_capture.h"
#include "capture/gst/gst_capture_graph.h"
#include "capture/gst/v4l2_controls.h"
#include "capture/sim/simulated_microscope.h"

#include <QFile>

#include <algorithm>
#include <mutex>

namespace sporalyx
{

// --- monikers --------------------------------------------------------------------------------

TGstDeviceMoniker::TGstDeviceMoniker(GstDevice *device)
    : FDevice(GST_DEVICE(gst_object_ref(device)))
{
}

// The display name is a fresh allocation that must be freed here, unlike the factory's name below,
// which belongs to the factory.
QString TGstDeviceMoniker::FriendlyName() const
{
    gchar *name = gst_device_get_display_name(FDevice.get());
    const QString text = QString::fromUtf8(name ? name : "");
    g_free(name);
    return text;
}

// Takes a reference of its own, because EnumerateVideoCompressors frees the list that the factory
// came from.
TGstCompressorMoniker::TGstCompressorMoniker(GstElementFactory *factory)
    : FFactory(GST_ELEMENT_FACTORY(gst_object_ref(factory)))
{
}

QString TGstCompressorMoniker::FriendlyName() const
{
    const gchar *name = gst_element_factory_get_metadata(FFactory.get(), GST_ELEMENT_METADATA_LONGNAME);
    return QString::fromUtf8(name ? name : "");
}

// --- modes from caps -------------------------------------------------------------------------

namespace
{

// Single fractions are added to `rates` (15/2 as 7.5), ranges widen rangeMin and rangeMax, and
// lists are walked by recursion, so one list may supply both. Fractions that are not positive,
// such as 0/1, are left out.
void CollectRates(const GValue *value, std::vector<double> &rates, double &rangeMin, double &rangeMax)
{
    if (!value)
        return;
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        const int num = gst_value_get_fraction_numerator(value);
        const int den = gst_value_get_fraction_denominator(value);
        if (num > 0 && den > 0)
            rates.push_back(double(num) / den);
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            CollectRates(gst_value_list_get_value(value, i), rates, rangeMin, rangeMax);
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        const GValue *lo = gst_value_get_fraction_range_min(value);
        const GValue *hi = gst_value_get_fraction_range_max(value);
        const double a = double(gst_value_get_fraction_numerator(lo))
            / std::max(1, gst_value_get_fraction_denominator(lo));
        const double b = double(gst_value_get_fraction_numerator(hi))
            / std::max(1, gst_value_get_fraction_denominator(hi));
        // A minimum of 0 means that no range has been seen; a plain std::min would keep it at 0.
        // Ranges 5 to 30 and 10 to 60 together give 5 to 60.
        rangeMin = rangeMin > 0 ? std::min(rangeMin, a) : a;
        rangeMax = std::max(rangeMax, b);
    }
}

// A range yields its upper end, so a width of 160 to 1920 counts as 1920. Other types, lists among
// them, give 0, and ModesFromCaps skips that entry.
int FixedInt(const GValue *value)
{
    if (!value)
        return 0;
    if (G_VALUE_HOLDS_INT(value))
        return g_value_get_int(value);
    if (GST_VALUE_HOLDS_INT_RANGE(value))
        return gst_value_get_int_range_max(value);
    return 0;
}

QStringList Formats(const GstStructure *s)
{
    QStringList out;
    const GValue *value = gst_structure_get_value(s, "format");
    // One empty name instead of an empty list lets the caller's loop run once for media without a
    // format field, such as image/jpeg.
    if (!value)
        return { QString() };
    if (G_VALUE_HOLDS_STRING(value))
        out << QString::fromUtf8(g_value_get_string(value));
    else if (GST_VALUE_HOLDS_LIST(value))
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue *v = gst_value_list_get_value(value, i);
            if (G_VALUE_HOLDS_STRING(v))
                out << QString::fromUtf8(g_value_get_string(v));
        }
    return out;
}

} // namespace

// Null or ANY caps give an empty list, as do caps whose entries lack a usable size or a format
// that GstFormatToMode accepts.
std::vector<TGstMode> ModesFromCaps(const GstCaps *caps)
{
    std::vector<TGstMode> modes;
    if (!caps || gst_caps_is_any(caps))
        return modes;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure *s = gst_caps_get_structure(caps, i);
        const QString mediaName = QString::fromUtf8(gst_structure_get_name(s));
        const int width = FixedInt(gst_structure_get_value(s, "width"));
        const int height = FixedInt(gst_structure_get_value(s, "height"));
        if (width <= 0 || height <= 0)
            continue;
        for (const QString &format : Formats(s)) {
            TGstMode m;
            if (!GstFormatToMode(mediaName, format, m.Mode))
                continue;
            m.MediaName = mediaName;
            m.Format = mediaName == QLatin1String("video/x-raw") ? format : QString();
            m.Mode.Width = width;
            m.Mode.Height = height;
            CollectRates(gst_structure_get_value(s, "framerate"), m.Rates, m.RangeMin, m.RangeMax);
            // The same format and size can appear in several caps entries with different rates;
            // these are folded into the first entry.
            auto same = std::find_if(modes.begin(), modes.end(), [&](const TGstMode &o) {
                return SameVCapMode(o.Mode, m.Mode);
            });
            if (same != modes.end()) {
                same->Rates.insert(same->Rates.end(), m.Rates.begin(), m.Rates.end());
                // With both minimums set the smaller wins. If one is 0, meaning no range, std::max
                // picks the other: 0 and 5 give 5.
                same->RangeMin = same->RangeMin > 0 && m.RangeMin > 0 ? std::min(same->RangeMin, m.RangeMin)
                                                                      : std::max(same->RangeMin, m.RangeMin);
                same->RangeMax = std::max(same->RangeMax, m.RangeMax);
                m = *same;
            }
            // Merged and new entries both pass through the sorting below: rates 30 merged with 15
            // and 30 end up as 15, 30.
            TGstMode &target = same != modes.end() ? *same : modes.emplace_back(m);
            std::sort(target.Rates.begin(), target.Rates.end());
            target.Rates.erase(std::unique(target.Rates.begin(), target.Rates.end()), target.Rates.end());
            // Listed rates take precedence over a range. The mode starts at its highest rate: a
            // range of 5 to 60 alone gives 60, and no rate at all gives 0.
            const double lo = target.Rates.empty() ? target.RangeMin : target.Rates.front();
            const double hi = target.Rates.empty() ? target.RangeMax : target.Rates.back();
            target.Mode.MinFrameRate = lo;
            target.Mode.MaxFrameRate = hi;
            target.Mode.FrameRate = hi;
        }
    }
    return modes;
}

// --- V4L2 device -----------------------------------------------------------------------------

TV4l2DeviceFilter::TV4l2DeviceFilter(std::shared_ptr<TGstDeviceMoniker> moniker)
    : FMoniker(std::move(moniker))
{
    GstDevice *device = FMoniker->Device();
    if (GstStructure *props = gst_device_get_properties(device)) {
        // The first key present wins. The path serves the control calls and IsPresent, and is
        // copied to a QString before the structure that owns it is freed.
        for (const char *key : { "api.v4l2.path", "device.path" }) {
            if (const gchar *path = gst_structure_get_string(props, key)) {
                FPath = QString::fromUtf8(path);
                break;
            }
        }
        gst_structure_free(props);
    }
    TCapsPtr caps(gst_device_get_caps(device));
    FModes = ModesFromCaps(caps.get());
    if (!FModes.empty())
        FRate = FModes.front().Mode.FrameRate;
}

QString TV4l2DeviceFilter::FriendlyName() const
{
    return FMoniker->FriendlyName();
}

// Makes a new element on every call and may return null, which AddDeviceFilter checks. That caller
// also gives the element its name.
GstElement *TV4l2DeviceFilter::CreateSource()
{
    return gst_device_create_element(FMoniker->Device(), nullptr);
}

// Controls are reached by device path rather than through the source element, so these calls do
// not depend on CreateSource.
std::vector<TDeviceControl> TV4l2DeviceFilter::Controls() const
{
    return QueryV4l2Controls(FPath);
}

bool TV4l2DeviceFilter::GetControl(std::uint32_t id, TDeviceControl &control) const
{
    return GetV4l2Control(FPath, id, control);
}

bool TV4l2DeviceFilter::SetControl(std::uint32_t id, std::int32_t value)
{
    return SetV4l2Control(FPath, id, value);
}

// Without a known path there is nothing to look up and the device counts as present. Otherwise the
// device node must still exist; the graph asks this before it runs or pauses.
bool TV4l2DeviceFilter::IsPresent() const
{
    return FPath.isEmpty() || QFile::exists(FPath);
}

// --- backend ---------------------------------------------------------------------------------

TGstCaptureBackend::TGstCaptureBackend()
{
    EnsureGstInit();
}

std::vector<TMonikerRef> TGstCaptureBackend::EnumerateVideoDevices()
{
    std::vector<TMonikerRef> found;
    if (EnsureGstInit()) {
        TGstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
        gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
        // The monitor is not started, so this call probes the devices once. Each moniker takes its
        // own reference, which lets the list be freed in full below.
        GList *devices = gst_device_monitor_get_devices(monitor.get());
        for (GList *l = devices; l; l = l->next)
            found.push_back(std::make_shared<TGstDeviceMoniker>(GST_DEVICE(l->data)));
        g_list_free_full(devices, gst_object_unref);
    }
    if (SimulatedEnabled() && SimulatedMicroscope().Plugged())
        found.push_back(std::make_shared<TSimulatedMoniker>());
    return found;
}

std::vector<TMonikerRef> TGstCaptureBackend::EnumerateVideoCompressors()
{
    std::vector<TMonikerRef> found;
    if (!EnsureGstInit())
        return found;
    // Without the AVI multiplexer no encoder could be used, so the list stays empty.
    TGstPtr<GstElementFactory> mux(gst_element_factory_find("avimux"));
    if (!mux)
        return found;
    // GST_RANK_NONE is the lowest rank and so lets in every video encoder, even those GStreamer
    // would not choose by itself.
    GList *encoders =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
    for (GList *l = encoders; l; l = l->next) {
        auto *factory = GST_ELEMENT_FACTORY(l->data);
        // An encoder whose output the multiplexer accepts on a video pad.
        bool fits = false;
        // The static pad templates belong to the factory, so the test needs no encoder instance.
        // One fitting source pad is enough.
        for (const GList *t = gst_element_factory_get_static_pad_templates(factory); t && !fits;
             t = t->next) {
            auto *tmpl = static_cast<GstStaticPadTemplate *>(t->data);
            if (tmpl->direction != GST_PAD_SRC)
                continue;
            TCapsPtr caps(gst_static_pad_template_get_caps(tmpl));
            fits = gst_element_factory_can_sink_any_caps(mux.get(), caps.get());
        }
        if (fits)
            found.push_back(std::make_shared<TGstCompressorMoniker>(factory));
    }
    gst_plugin_feature_list_free(encoders);
    // A stable sort keeps encoders of the same name in the order in which the registry listed
    // them.
    std::stable_sort(found.begin(), found.end(), [](const TMonikerRef &a, const TMonikerRef &b) {
        return a->FriendlyName() < b->FriendlyName();
    });
    return found;
}

// Returns null for a null moniker, for one of another backend, and for a simulated microscope that
// was unplugged after it was listed.
std::unique_ptr<TDeviceFilter> TGstCaptureBackend::BindDevice(const TMonikerRef &moniker)
{
    if (auto gst = std::dynamic_pointer_cast<TGstDeviceMoniker>(moniker))
        return std::make_unique<TV4l2DeviceFilter>(gst);
    if (std::dynamic_pointer_cast<TSimulatedMoniker>(moniker) && SimulatedMicroscope().Plugged())
        return std::make_unique<TSimulatedDeviceFilter>();
    return nullptr;
}

std::unique_ptr<TCaptureGraph> TGstCaptureBackend::CreateGraph()
{
    if (!EnsureGstInit())
        return nullptr;
    return std::make_unique<TGstCaptureGraph>();
}

// --- process-wide backend --------------------------------------------------------------------

namespace
{
// Guards only the pointer below; calls on the backend itself run without this lock.
std::mutex GBackendLock;
std::shared_ptr<TCaptureBackend> GBackend;
} // namespace

// The reference holds until SetCaptureBackend installs another backend, which may destroy this
// one, so fetch it again rather than keep it.
TCaptureBackend &CaptureBackend()
{
    std::lock_guard guard(GBackendLock);
    if (!GBackend)
        GBackend = std::make_shared<TGstCaptureBackend>();
    return *GBackend;
}

// Passing null makes the next CaptureBackend call create the GStreamer backend.
void SetCaptureBackend(std::shared_ptr<TCaptureBackend> backend)
{
    std::lock_guard guard(GBackendLock);
    GBackend = std::move(backend);
}

} // namespace sporalyx
