/*
 * Translates GStreamer's format names into the control's modes and keeps the mode and frame rate
 * selected on a device. The selection is an index into FModes plus a rate, where a rate of 0
 * leaves the mode's own rate in force. SetFormat picks the mode and resets the rate, so a wished
 * rate has to be set after the format. CurrentCaps then turns the pair into caps.
 */
#include "capture/gst/gst_device_filter.h"

#include <algorithm>
#include <cmath>

namespace sporalyx
{

// MediaType is written before the format is checked, so on false the mode is partly overwritten
// and must not be used.
bool GstFormatToMode(const QString &mediaName, const QString &format, TVCapMode &mode)
{
    struct TEntry {
        const char *format;
        const char *fourcc; // nullptr: a fixed subtype below
        int bits;
    };
    mode.MediaType = MediaTypeVideo();
    if (mediaName == QLatin1String("image/jpeg")) {
        mode.MediaSubType = FourccGuid("MJPG");
        mode.BitCount = 24;
        return true;
    }
    if (mediaName != QLatin1String("video/x-raw"))
        return false;
    // GStreamer names formats by memory order: "BGR" is what Windows calls RGB24.
    if (format == QLatin1String("BGR")) {
        mode.MediaSubType = SubtypeRGB24();
        mode.BitCount = 24;
    } else if (format == QLatin1String("BGRx")) {
        mode.MediaSubType = SubtypeRGB32();
        mode.BitCount = 32;
    } else if (format == QLatin1String("BGRA")) {
        mode.MediaSubType = SubtypeARGB32();
        mode.BitCount = 32;
    } else if (format == QLatin1String("RGB16")) {
        mode.MediaSubType = SubtypeRGB565();
        mode.BitCount = 16;
    } else if (format == QLatin1String("RGB15")) {
        mode.MediaSubType = SubtypeRGB555();
        mode.BitCount = 16;
    } else {
        // These formats share one rule: the subtype comes from a four-character code. The two
        // names usually agree, but GRAY8 becomes Y800, so a lookup by fourcc would miss it.
        static const TEntry table[] = { { "YUY2", "YUY2", 16 },
            { "YVYU", "YVYU", 16 },
            { "UYVY", "UYVY", 16 },
            { "GRAY8", "Y800", 8 },
            { "I420", "I420", 12 },
            { "YV12", "YV12", 12 },
            { "NV12", "NV12", 12 },
            { "YUV9", "YUV9", 9 },
            { "YVU9", "YVU9", 9 },
            { "Y41B", "Y41B", 12 },
            { "Y42B", "Y42B", 16 } };
        const auto it = std::find_if(std::begin(table), std::end(table), [&](const TEntry &e) {
            return format == QLatin1String(e.format);
        });
        if (it == std::end(table))
            return false;
        mode.MediaSubType = FourccGuid(it->fourcc);
        mode.BitCount = it->bits;
    }
    return true;
}

std::vector<TVCapMode> TGstDeviceFilter::Modes() const
{
    std::vector<TVCapMode> modes;
    modes.reserve(FModes.size());
    for (const TGstMode &m : FModes)
        modes.push_back(m.Mode);
    return modes;
}

TVCapMode TGstDeviceFilter::CurrentFormat() const
{
    if (FCurrent < 0 || FCurrent >= int(FModes.size()))
        return TVCapMode {};
    TVCapMode mode = FModes[std::size_t(FCurrent)].Mode;
    mode.FrameRate = FRate > 0 ? FRate : mode.FrameRate;
    return mode;
}

bool TGstDeviceFilter::SetFormat(const TVCapMode &mode)
{
    for (std::size_t i = 0; i < FModes.size(); ++i) {
        if (SameVCapMode(FModes[i].Mode, mode)) {
            FCurrent = int(i);
            // Drops any rate chosen for the previous mode, which this one may not offer.
            FRate = FModes[i].Mode.FrameRate;
            return true;
        }
    }
    return false;
}

bool TGstDeviceFilter::SetFrameRate(double framesPerSecond, std::uint32_t &code)
{
    code = 0;
    if (FCurrent < 0 || FCurrent >= int(FModes.size()))
        return false;
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(framesPerSecond > 0)) {
        code = CaptureFailCode;
        return false;
    }
    const TGstMode &m = FModes[std::size_t(FCurrent)];
    if (!m.Rates.empty()) {
        // With rates 15 and 30 and a wish of 20 the distances are 5 and 10, so 15 wins. On a tie
        // the rate listed first is kept.
        FRate = *std::min_element(m.Rates.begin(), m.Rates.end(), [&](double a, double b) {
            return std::abs(a - framesPerSecond) < std::abs(b - framesPerSecond);
        });
    } else if (m.RangeMax > 0) {
        // A range of 5 to 30 turns a wish of 60 into 30.
        FRate = std::clamp(framesPerSecond, m.RangeMin, m.RangeMax);
    } else {
        FRate = framesPerSecond;
    }
    return true;
}

bool TGstDeviceFilter::CurrentIsCompressed() const
{
    return FCurrent >= 0 && FCurrent < int(FModes.size())
        && FModes[std::size_t(FCurrent)].MediaName != QLatin1String("video/x-raw");
}

GstCaps *TGstDeviceFilter::CurrentCaps() const
{
    // Without a valid selection the caps restrict nothing. The caller owns the returned caps on
    // either path and has to unref them.
    if (FCurrent < 0 || FCurrent >= int(FModes.size()))
        return gst_caps_new_any();
    const TGstMode &m = FModes[std::size_t(FCurrent)];
    GstStructure *s = gst_structure_new_empty(m.MediaName.toUtf8().constData());
    if (!m.Format.isEmpty())
        gst_structure_set(s, "format", G_TYPE_STRING, m.Format.toUtf8().constData(), nullptr);
    gst_structure_set(s, "width", G_TYPE_INT, m.Mode.Width, "height", G_TYPE_INT, m.Mode.Height, nullptr);
    const double rate = FRate > 0 ? FRate : m.Mode.FrameRate;
    if (rate > 0) {
        gint num = 0, den = 1;
        // Caps carry the rate as a fraction: 7.5 becomes 15/2.
        gst_util_double_to_fraction(rate, &num, &den);
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, num, den, nullptr);
    }
    GstCaps *caps = gst_caps_new_empty();
    // The caps take ownership of the structure here, so it is not freed separately.
    gst_caps_append_structure(caps, s);
    return caps;
}

} // namespace sporalyx
