// Device and compressor handles of the GStreamer backend.
#pragma once

#include "capture/capture_backend.h"
#include "capture/gst/gst_util.h"

#include <gst/gst.h>

namespace sporalyx
{

// A device the device monitor found (a V4L2 node in practice).
class TGstDeviceMoniker : public TDeviceMoniker
{
public:
    explicit TGstDeviceMoniker(GstDevice *device); // takes a new reference
    QString FriendlyName() const override;
    GstDevice *Device() const { return FDevice.get(); }

private:
    TGstPtr<GstDevice> FDevice;
};

// A video encoder that can feed avimux.
class TGstCompressorMoniker : public TDeviceMoniker
{
public:
    explicit TGstCompressorMoniker(GstElementFactory *factory); // takes a new reference
    QString FriendlyName() const override;
    GstElementFactory *Factory() const { return FFactory.get(); }

private:
    TGstPtr<GstElementFactory> FFactory;
};

} // namespace sporalyx
