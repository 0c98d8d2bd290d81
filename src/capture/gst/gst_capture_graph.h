// The capture graph on GStreamer: device source (with a JPEG decoder for compressed formats) →
// tee; capture branch queue → valve → converter → encoder → avimux → filesink, held closed and
// its file untouched while previewing; preview branch queue → converter → appsink as the grabber.
#pragma once

#include "capture/capture_backend.h"
#include "capture/gst/gst_util.h"

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace sporalyx
{

class TGstDeviceFilter;

class TGstCaptureGraph : public TCaptureGraph
{
public:
    TGstCaptureGraph();
    ~TGstCaptureGraph() override;

    bool AddDeviceFilter(TDeviceFilter &device, std::uint32_t &code) override;
    bool AddSmartTee() override;
    bool SetOutputFileName(const QString &fileName) override;
    bool RenderCaptureStream(const TMonikerRef &compressor, const QByteArray &compressorState) override;
    bool RenderPreviewBranch(
        TBitmapPixelFormat format, TSampleGrabberCB *grabber, bool &grabberConnected) override;
    void RemoveFiltersDownstream() override;
    bool Run(std::uint32_t &code) override;
    bool Pause(std::uint32_t &code) override;
    bool Stop(std::uint32_t &code) override;
    bool SetCaptureStreamRunning(bool run) override;
    bool HasCaptureBranch() const override { return FValve != nullptr; }
    bool GetDroppedFrames(std::int64_t &dropped, std::int64_t &notDropped) const override;
    void SetEventSink(std::function<void(const TGraphEvent &)> sink) override;

    GstElement *Pipeline() const { return FPipeline; }

private:
    static GstBusSyncReply BusSync(GstBus *bus, GstMessage *message, gpointer self);
    static GstFlowReturn NewSample(GstElement *sink, gpointer self);
    static GstPadProbeReturn EosProbe(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static GstPadProbeReturn CountProbe(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static void QueueOverrun(GstElement *queue, gpointer self);
    void Post(const TGraphEvent &event);
    bool IsFromSource(GstObject *object) const;
    bool IsFromCaptureBranch(GstObject *object) const;
    bool LockCaptureBranch(bool locked);
    bool ChangeState(GstState state, std::uint32_t &code);

    GstElement *FPipeline = nullptr; // owned
    TGstDeviceFilter *FDevice = nullptr;
    GstElement *FSource = nullptr, *FSourceCaps = nullptr, *FTee = nullptr;
    std::vector<GstElement *> FSourceChain; // source .. tee, in link order
    GstElement *FMux = nullptr, *FFileSink = nullptr, *FValve = nullptr;
    std::vector<GstElement *> FCaptureTail; // elements after the valve, up to the file sink
    std::vector<GstElement *> FDownstream; // everything below the source chain
    GstElement *FAppSink = nullptr;
    // Set and cleared on the control's thread while the streaming thread may be in NewSample: it is
    // read there once, atomically.
    std::atomic<TSampleGrabberCB *> FGrabber { nullptr };

    std::mutex FLock;
    std::condition_variable FChanged;
    bool FCaptureOpen = false;
    bool FEosSeen = false;
    bool FCaptureFailed = false;
    bool FErrorPosted = false;
    std::function<void(const TGraphEvent &)> FSink;
    std::atomic<std::int64_t> FDropped { 0 }, FDelivered { 0 };
    std::atomic<bool> FRunning { false };
};

} // namespace sporalyx
