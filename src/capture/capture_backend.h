// The platform layer behind the capture control: device handles, an opened device with its formats
// and controls, and the graph that the control assembles step by step. The control keeps the
// logic (order of steps, flags, texts); a backend only performs the steps.
#pragma once

#include "capture/capture_types.h"
#include "capture/vcap_mode.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sporalyx
{

class TSampleGrabberCB;

// Generic failure code reported in "%x" messages when the platform gives none (E_FAIL).
constexpr std::uint32_t CaptureFailCode = 0x80004005u;

// A handle to a device or compressor as one scan found it; the control compares handles by reference.
class TDeviceMoniker
{
public:
    virtual ~TDeviceMoniker() = default;
    virtual QString FriendlyName() const = 0;
};
using TMonikerRef = std::shared_ptr<TDeviceMoniker>;

// One adjustable control of a device, with V4L2 semantics (ids from <linux/videodev2.h>).
struct TDeviceControl {
    enum class TKind { Integer, Boolean, Menu, Button };
    std::uint32_t Id = 0;
    QString Name;
    TKind Kind = TKind::Integer;
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Step = 1;
    std::int32_t Default = 0;
    std::int32_t Value = 0;
    std::uint32_t Flags = 0;
    QStringList MenuItems; // for Menu: the text of each value from Minimum, empty where unused
};

// Control ids the capture control uses by itself.
constexpr std::uint32_t ControlIdExposure = 0x009a0902; // V4L2_CID_EXPOSURE_ABSOLUTE
constexpr std::uint32_t ControlIdGain = 0x00980913; // V4L2_CID_GAIN
constexpr std::uint32_t ControlIdFocus = 0x009a090a; // V4L2_CID_FOCUS_ABSOLUTE
// The simulated microscope's choice of slide, in the range that drivers keep for their own controls.
constexpr std::uint32_t ControlIdSimulatedSlide = 0x08000001;

// An opened capture device: its formats and its controls.
class TDeviceFilter
{
public:
    virtual ~TDeviceFilter() = default;
    virtual QString FriendlyName() const = 0;
    // The formats the device offers, with frame rates (fixed, or the minimum and maximum of a range).
    virtual std::vector<TVCapMode> Modes() const = 0;
    // The format the capture pin is set to (size, bits, subtype and frame rate).
    virtual TVCapMode CurrentFormat() const = 0;
    // Makes one offered format current; false when the device refuses it.
    virtual bool SetFormat(const TVCapMode &mode) = 0;
    // Sets the frame rate of the current format; false with a code when refused.
    virtual bool SetFrameRate(double framesPerSecond, std::uint32_t &code) = 0;
    virtual std::vector<TDeviceControl> Controls() const = 0;
    // False when the device lacks the control.
    virtual bool GetControl(std::uint32_t id, TDeviceControl &control) const = 0;
    virtual bool SetControl(std::uint32_t id, std::int32_t value) = 0;
    // False once the device is gone (unplugged); a graph does not run without it.
    virtual bool IsPresent() const = 0;
};

// Events a running graph reports; delivered to the control's thread by the control itself.
enum class TGraphEventCode { Aborted = 3, DeviceLost = 31, Complete = 1 };
struct TGraphEvent {
    TGraphEventCode Code = TGraphEventCode::Aborted;
    std::uint32_t Param = 0;
    QString Text;
};

// One graph: the device source, a tee, a capture branch held closed while previewing and a
// preview branch ending in the frame grabber.
class TCaptureGraph
{
public:
    virtual ~TCaptureGraph() = default;
    virtual bool AddDeviceFilter(TDeviceFilter &device, std::uint32_t &code) = 0;
    // Source → tee; the device's current format (and frame rate) fixes the caps.
    virtual bool AddSmartTee() = 0;
    // The multiplexer and the file writer for an AVI file.
    virtual bool SetOutputFileName(const QString &fileName) = 0;
    // Tee → encoder (the chosen compressor or the default JPEG encoder) → multiplexer.
    virtual bool RenderCaptureStream(const TMonikerRef &compressor, const QByteArray &compressorState) = 0;
    // Tee → converter → grabber; every frame goes to `grabber`. `grabberConnected` is false when
    // the pixel format cannot be delivered (the preview then runs in 24-bit BGR, grabbing gets none).
    virtual bool RenderPreviewBranch(
        TBitmapPixelFormat format, TSampleGrabberCB *grabber, bool &grabberConnected) = 0;
    // Takes every filter downstream of the device out of the graph (the device stays).
    virtual void RemoveFiltersDownstream() = 0;
    virtual bool Run(std::uint32_t &code) = 0;
    virtual bool Pause(std::uint32_t &code) = 0;
    virtual bool Stop(std::uint32_t &code) = 0;
    // Opens or closes the capture branch; closing finishes the file (index written). False when
    // the graph has no capture branch.
    virtual bool SetCaptureStreamRunning(bool run) = 0;
    virtual bool HasCaptureBranch() const = 0;
    // Frames dropped and delivered by the capture branch since the graph was assembled.
    virtual bool GetDroppedFrames(std::int64_t &dropped, std::int64_t &notDropped) const = 0;
    // Called from any thread; the control forwards events to its own thread.
    virtual void SetEventSink(std::function<void(const TGraphEvent &)> sink) = 0;
};

class TCaptureBackend
{
public:
    virtual ~TCaptureBackend() = default;
    virtual std::vector<TMonikerRef> EnumerateVideoDevices() = 0;
    virtual std::vector<TMonikerRef> EnumerateVideoCompressors() = 0;
    // Nullptr when the device cannot be opened (gone, busy).
    virtual std::unique_ptr<TDeviceFilter> BindDevice(const TMonikerRef &moniker) = 0;
    virtual std::unique_ptr<TCaptureGraph> CreateGraph() = 0;
};

// The process-wide backend (GStreamer); replaceable for tests.
TCaptureBackend &CaptureBackend();
void SetCaptureBackend(std::shared_ptr<TCaptureBackend> backend);

} // namespace sporalyx
