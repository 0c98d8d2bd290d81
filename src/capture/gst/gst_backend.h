// The GStreamer capture backend: devices from the device monitor ("Video/Source") followed by
// the simulated microscope when it is enabled, encoders that can feed avimux as compressors,
// V4L2 devices opened with their formats and controls.
#pragma once

#include "capture/capture_backend.h"
#include "capture/gst/gst_device_filter.h"
#include "capture/gst/gst_monikers.h"

namespace sporalyx
{

class TV4l2DeviceFilter : public TGstDeviceFilter
{
public:
    explicit TV4l2DeviceFilter(std::shared_ptr<TGstDeviceMoniker> moniker);
    QString FriendlyName() const override;
    GstElement *CreateSource() override;
    std::vector<TDeviceControl> Controls() const override;
    bool GetControl(std::uint32_t id, TDeviceControl &control) const override;
    bool SetControl(std::uint32_t id, std::int32_t value) override;
    bool IsPresent() const override;
    QString DevicePath() const { return FPath; }

private:
    std::shared_ptr<TGstDeviceMoniker> FMoniker;
    QString FPath;
};

// Formats of a device's caps: one mode per format and size, rates merged.
std::vector<TGstMode> ModesFromCaps(const GstCaps *caps);

class TGstCaptureBackend : public TCaptureBackend
{
public:
    TGstCaptureBackend();
    std::vector<TMonikerRef> EnumerateVideoDevices() override;
    std::vector<TMonikerRef> EnumerateVideoCompressors() override;
    std::unique_ptr<TDeviceFilter> BindDevice(const TMonikerRef &moniker) override;
    std::unique_ptr<TCaptureGraph> CreateGraph() override;
};

} // namespace sporalyx
