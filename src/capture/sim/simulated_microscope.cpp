/*
 * Plays a live camera in a GStreamer graph by rendering pictures and pushing them into an appsrc.
 * One process-wide microscope object holds the focus, exposure, gain, slide kind and plugged
 * state; the feeding thread reads them again for each frame, so a change shows in the next picture
 * without a restart. The device filter lists the modes and creates the source element. Between
 * GraphStarting and GraphStopped it runs a single thread, which shares only the stop flag with the
 * filter, under FLock.
 */
#include "capture/sim/simulated_microscope.h"

#include "capture/gst/gst_order.h"
#include "capture/gst/gst_util.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace sporalyx
{

TSimulatedMicroscope::TSimulatedMicroscope() = default;

TSimulatedMicroscope &SimulatedMicroscope()
{
    // Built on the first call; C++ makes that initialisation happen once even if two threads
    // arrive together.
    static TSimulatedMicroscope microscope;
    return microscope;
}

void TSimulatedMicroscope::Reset()
{
    FPlugged = true;
    FFocus = FocusDefault;
    FExposure = ExposureDefault;
    FGain = GainDefault;
    FDrift = 0.3;
    FSlideKind = SlideSpores;
}

std::vector<TDeviceControl> TSimulatedMicroscope::Controls() const
{
    std::vector<TDeviceControl> controls;
    for (std::uint32_t id : { ControlIdFocus, ControlIdExposure, ControlIdGain, ControlIdSimulatedSlide }) {
        TDeviceControl c;
        GetControl(id, c);
        controls.push_back(c);
    }
    return controls;
}

bool TSimulatedMicroscope::GetControl(std::uint32_t id, TDeviceControl &c) const
{
    // An unknown id still overwrites `c`, leaving a blank control that carries only the id, kind
    // and step.
    c = TDeviceControl {};
    c.Id = id;
    c.Kind = TDeviceControl::TKind::Integer;
    c.Step = 1;
    if (id == ControlIdFocus) {
        c.Name = QStringLiteral("Focus");
        c.Minimum = FocusMin;
        c.Maximum = FocusMax;
        c.Default = FocusDefault;
        c.Value = Focus();
    } else if (id == ControlIdExposure) {
        c.Name = QStringLiteral("Exposure");
        c.Minimum = ExposureMin;
        c.Maximum = ExposureMax;
        c.Default = ExposureDefault;
        c.Value = Exposure();
    } else if (id == ControlIdGain) {
        c.Name = QStringLiteral("Gain");
        c.Minimum = GainMin;
        c.Maximum = GainMax;
        c.Default = GainDefault;
        c.Value = Gain();
    } else if (id == ControlIdSimulatedSlide) {
        c.Name = QStringLiteral("Slide");
        c.Kind = TDeviceControl::TKind::Menu;
        c.Minimum = SlideSpores;
        c.Maximum = SlideStageMicrometer;
        c.Default = SlideSpores;
        c.Value = SlideKind();
        c.MenuItems = { QStringLiteral("Spores"), QStringLiteral("Stage Micrometer") };
    } else {
        return false;
    }
    return true;
}

bool TSimulatedMicroscope::SetControl(std::uint32_t id, std::int32_t value)
{
    TDeviceControl c;
    // GetControl supplies both the id check and the range. Values outside the range are refused,
    // not clamped, and since unknown ids end here, the last branch below can only be the slide.
    if (!GetControl(id, c) || value < c.Minimum || value > c.Maximum)
        return false;
    (id == ControlIdFocus             ? FFocus
            : id == ControlIdExposure ? FExposure
            : id == ControlIdGain     ? FGain
                                      : FSlideKind)
        .store(value);
    return true;
}

// Focus is kept in tenths of a micrometre: 10 gives 1.0, plus a slow sine of 20 s period, so a
// drift of 0.3 adds 0.3 at 5 s and takes 0.3 away at 15 s. Gain raises brightness and noise
// together: 50 gives a factor of 2, hence a sigma of 3.0.
TSimulatedExposure TSimulatedMicroscope::ExposureAt(double seconds) const
{
    TSimulatedExposure e;
    e.FocusUm = Focus() / 10.0 + FocusDriftUm() * std::sin(2 * std::numbers::pi * seconds / 20.0);
    const double gain = 1.0 + Gain() / 50.0;
    e.Brightness = Exposure() / double(ExposureDefault) * gain;
    e.NoiseSigma = 1.5 * gain;
    e.StageMicrometer = SlideKind() == SlideStageMicrometer;
    return e;
}

// ---------------------------------------------------------------------------------------------

TSimulatedDeviceFilter::TSimulatedDeviceFilter()
{
    // Six modes, 640 x 480 in YUY2 first, which is the one FCurrent selects at the start. Rates
    // stays empty because a range of 5 to 30 is offered instead.
    for (const auto &[w, h] : { std::pair { 640, 480 }, std::pair { 1280, 960 }, std::pair { 2592, 1944 } }) {
        for (const char *format : { "YUY2", "BGR" }) {
            TGstMode m;
            m.MediaName = QStringLiteral("video/x-raw");
            m.Format = QString::fromLatin1(format);
            GstFormatToMode(m.MediaName, m.Format, m.Mode);
            m.Mode.Width = w;
            m.Mode.Height = h;
            m.RangeMin = 5;
            m.RangeMax = 30;
            m.Mode.MinFrameRate = 5;
            m.Mode.MaxFrameRate = 30;
            m.Mode.FrameRate = 30;
            FModes.push_back(m);
        }
    }
    FRate = FModes.front().Mode.FrameRate;
}

TSimulatedDeviceFilter::~TSimulatedDeviceFilter()
{
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // would end the program.
    GraphStopped();
}

GstElement *TSimulatedDeviceFilter::CreateSource()
{
    GstElement *src = gst_element_factory_make("appsrc", nullptr);
    if (!src)
        return nullptr;
    // The source stamps each buffer on arrival, so the feeder sets no times itself; with blocking
    // off, a push does not wait for room in the queue.
    g_object_set(src,
        "is-live",
        TRUE,
        "format",
        GST_FORMAT_TIME,
        "do-timestamp",
        TRUE,
        "block",
        FALSE,
        "emit-signals",
        FALSE,
        nullptr);
    // A stalled graph drops old frames instead of queueing them without bound.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(src), "leaky-type"))
        g_object_set(src, "max-buffers", guint64(2), "leaky-type", 2, nullptr);
    return src;
}

void TSimulatedDeviceFilter::GraphStarting(GstElement *source)
{
    // An earlier thread must be joined first: assigning to a joinable std::thread terminates the
    // program, and clearing FStop too early could keep the old thread running.
    GraphStopped();
    if (!source || FCurrent < 0 || FCurrent >= int(FModes.size()))
        return;
    // The appsrc states no caps of its own: the graph's caps filter right after it fixes the format.
    // An appsrc keeps the caps of its previous run and would refuse the link to another format.
    {
        std::lock_guard guard(FLock);
        FStop = false;
    }
    // This reference belongs to the thread, and Feed gives it back as its last step.
    gst_object_ref(source);
    // Mode and rate are copied, so a later format change takes effect only at the next start.
    FThread = std::thread(&TSimulatedDeviceFilter::Feed, this, source, FModes[std::size_t(FCurrent)], FRate);
}

void TSimulatedDeviceFilter::GraphStopped()
{
    {
        // Set under the lock so that the feeder cannot miss the wake-up between testing the flag
        // and going to sleep.
        std::lock_guard guard(FLock);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TSimulatedDeviceFilter::Feed(GstElement *source, TGstMode mode, double rate)
{
    // The feeding thread's boundary: a failure (no memory for a frame) ends the stream with an error
    // the graph reports, never the program.
    try {
        FeedFrames(source, mode, rate);
    } catch (const std::exception &e) {
        GError *error = g_error_new(
            GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED, "The simulated microscope stopped: %s", e.what());
        gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error, nullptr));
        g_error_free(error);
    }
    gst_object_unref(source);
}

void TSimulatedDeviceFilter::FeedFrames(GstElement *source, TGstMode mode, double rate)
{
    using clock = std::chrono::steady_clock;
    const int w = mode.Mode.Width, h = mode.Mode.Height;
    const bool yuy2 = mode.Format == QLatin1String("YUY2");
    // BGR rows are rounded up to a multiple of 4 bytes: a width of 642 needs 1926 and gets 1928.
    const int stride = yuy2 ? w * 2 : (w * 3 + 3) / 4 * 4;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / std::clamp(rate > 0 ? rate : 30.0, 1.0, 100.0)));
    TSlideRenderer renderer(SimulatedMicroscope().Slide());
    const auto start = clock::now();
    auto next = start;
    for (std::uint64_t frame = 0;; ++frame) {
        {
            std::unique_lock lock(FLock);
            // Waits until the frame is due, or leaves at once on a stop; the first frame is due
            // immediately.
            if (FWake.wait_until(lock, next, [this] {
                    return FStop;
                }))
                break;
        }
        if (!SimulatedMicroscope().Plugged()) {
            GError *error = g_error_new_literal(
                GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "The simulated microscope was unplugged.");
            gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error, nullptr));
            g_error_free(error);
            // The thread ends here, so plugging in again brings no frames until the graph is
            // started anew.
            break;
        }
        // Elapsed time, not the frame count, drives the drift, so skipped beats do not slow it.
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, gsize(stride) * gsize(h), nullptr);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            renderer.Render(map.data,
                stride,
                w,
                h,
                yuy2 ? TSimulatedPixelFormat::YUY2 : TSimulatedPixelFormat::BGR24,
                SimulatedMicroscope().ExposureAt(seconds),
                frame);
            // Must come before the push, which gives the buffer away.
            gst_buffer_unmap(buffer, &map);
            const TGstCall call;
            gst_app_src_push_buffer(GST_APP_SRC(source), buffer); // takes the buffer
        } else if (buffer) {
            gst_buffer_unref(buffer);
        }
        // At 30 frames per second, a frame due at 0 ms and done at 50 ms keeps the beat, and the
        // next, due at 33 ms, follows at once. Done at 80 ms, it is past 67 ms and the beat
        // restarts, which avoids a burst of late frames.
        next += period;
        // Behind by more than a frame (slow machine): start the beat again from now.
        if (clock::now() > next + period)
            next = clock::now();
    }
}

} // namespace sporalyx
