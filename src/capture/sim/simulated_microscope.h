// The simulated microscope as a capture device: listed as "Simulated Microscope", offering
// 640x480, 1280x960 and 2592x1944 in YUY2 and RGB24 at 5 to 30 frames per second, with the
// controls "Focus", "Exposure", "Gain" and "Slide" (the spore slide or a stage micrometer). Its frames come
// from an appsrc fed by its own thread at the graph's rate, so it shares the graph with real devices. It can
// be unplugged to raise a device loss.
#pragma once

#include "capture/gst/gst_device_filter.h"
#include "capture/sim/simulated_slide.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sporalyx
{

// Process-wide state of the one simulated microscope: its slide and its control values.
class TSimulatedMicroscope
{
public:
    static constexpr std::int32_t FocusMin = 0, FocusMax = 200, FocusDefault = 100; // 0.1 µm
    static constexpr std::int32_t ExposureMin = 1, ExposureMax = 1000, ExposureDefault = 100; // 100 µs
    static constexpr std::int32_t GainMin = 0, GainMax = 100, GainDefault = 0;
    // The "Slide" control: what lies under the lens.
    static constexpr std::int32_t SlideSpores = 0, SlideStageMicrometer = 1;

    TSimulatedMicroscope();
    const TSimulatedSlide &Slide() const { return FSlide; }

    bool Plugged() const { return FPlugged.load(); }
    // A running source reports the device as gone at its next frame.
    void Unplug() { FPlugged.store(false); }
    void Plug() { FPlugged.store(true); }

    std::int32_t Focus() const { return FFocus.load(); }
    std::int32_t Exposure() const { return FExposure.load(); }
    std::int32_t Gain() const { return FGain.load(); }
    std::int32_t SlideKind() const { return FSlideKind.load(); }
    bool SetControl(std::uint32_t id, std::int32_t value);
    bool GetControl(std::uint32_t id, TDeviceControl &control) const;
    std::vector<TDeviceControl> Controls() const;
    // Back to the defaults, plugged in.
    void Reset();

    // Amplitude of the slow drift of the focal plane (µm, period 20 s); 0 keeps it still.
    double FocusDriftUm() const { return FDrift.load(); }
    void SetFocusDriftUm(double amplitude) { FDrift.store(amplitude); }

    // The camera settings at `seconds` since the source started.
    TSimulatedExposure ExposureAt(double seconds) const;

private:
    TSimulatedSlide FSlide;
    std::atomic<bool> FPlugged { true };
    std::atomic<std::int32_t> FFocus { FocusDefault }, FExposure { ExposureDefault }, FGain { GainDefault };
    std::atomic<double> FDrift { 0.3 };
    std::atomic<std::int32_t> FSlideKind { SlideSpores };
};

TSimulatedMicroscope &SimulatedMicroscope();

class TSimulatedMoniker : public TDeviceMoniker
{
public:
    QString FriendlyName() const override { return QStringLiteral("Simulated Microscope"); }
};

class TSimulatedDeviceFilter : public TGstDeviceFilter
{
public:
    TSimulatedDeviceFilter();
    ~TSimulatedDeviceFilter() override;

    QString FriendlyName() const override { return QStringLiteral("Simulated Microscope"); }
    GstElement *CreateSource() override;
    void GraphStarting(GstElement *source) override;
    void GraphStopped() override;
    std::vector<TDeviceControl> Controls() const override { return SimulatedMicroscope().Controls(); }
    bool GetControl(std::uint32_t id, TDeviceControl &control) const override
    {
        return SimulatedMicroscope().GetControl(id, control);
    }
    bool SetControl(std::uint32_t id, std::int32_t value) override
    {
        return SimulatedMicroscope().SetControl(id, value);
    }
    bool IsPresent() const override { return SimulatedMicroscope().Plugged(); }

private:
    void Feed(GstElement *source, TGstMode mode, double rate);
    void FeedFrames(GstElement *source, TGstMode mode, double rate);

    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
};

} // namespace sporalyx
