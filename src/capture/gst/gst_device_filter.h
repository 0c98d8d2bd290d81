// An opened device that can feed a GStreamer graph: its source element and the caps of its
// current format. V4L2 devices and the simulated microscope both implement it.
#pragma once

#include "capture/capture_backend.h"

#include <gst/gst.h>

#include <vector>

namespace sporalyx
{

// One offered format: the mode as the control sees it and what GStreamer calls it.
struct TGstMode {
    TVCapMode Mode;
    QString MediaName; // "video/x-raw" or "image/jpeg"
    QString Format; // raw format name ("YUY2", "BGR"...), empty when compressed
    std::vector<double> Rates; // fixed rates offered, or empty when a range is
    double RangeMin = 0, RangeMax = 0;
};

// Maps a GStreamer raw format (or "image/jpeg" with an empty format) to subtype and bit count.
bool GstFormatToMode(const QString &mediaName, const QString &format, TVCapMode &mode);

class TGstDeviceFilter : public TDeviceFilter
{
public:
    // A new source element; the graph owns it once added.
    virtual GstElement *CreateSource() = 0;
    // Around the graph's run: the source may start or stop its own producer.
    virtual void GraphStarting(GstElement *) { }
    virtual void GraphStopped() { }

    std::vector<TVCapMode> Modes() const override;
    TVCapMode CurrentFormat() const override;
    bool SetFormat(const TVCapMode &mode) override;
    // Picks the offered rate nearest to the wish (inside the range when a range is offered).
    bool SetFrameRate(double framesPerSecond, std::uint32_t &code) override;
    // Caps of the current format with its frame rate.
    GstCaps *CurrentCaps() const;
    bool CurrentIsCompressed() const;

protected:
    std::vector<TGstMode> FModes;
    int FCurrent = 0;
    double FRate = 0;
};

} // namespace sporalyx
