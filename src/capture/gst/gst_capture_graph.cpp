/*
 * Builds one pipeline in which a tee feeds the camera's frames to an AVI file branch and a preview
 * branch that ends in the bitmap grabber. The device comes first, then the tee; the capture branch
 * needs the output file set before it, while the preview only needs the tee. The elements from the
 * converter to the file writer are locked out of the pipeline's state changes, so the preview runs
 * alone until SetCaptureStreamRunning opens them. GStreamer calls back through a bus handler, pad
 * probes, a queue signal and the sink; FLock guards the flags they share with the callers, and
 * FChanged wakes the wait for the file's end.
 */
#include "capture/gst/gst_capture_graph.h"

#include "capture/gst/gst_device_filter.h"
#include "capture/gst/gst_monikers.h"
#include "capture/gst/gst_order.h"
#include "capture/sample_grabber_cb.h"

#include <QFile>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <chrono>

namespace sporalyx
{

namespace
{

constexpr int StateTimeoutMs = 5000;
// Finishing an AVI file writes its index; a slow disk gets this long.
constexpr auto FinishTimeout = std::chrono::seconds(10);

// Formats without a QImage counterpart, such as YUV passed through for pfDevice, give
// Format_Invalid; NewSample still hands such frames to the grabber with that mark.
QImage::Format ImageFormatOf(GstVideoFormat format)
{
    switch (format) {
    case GST_VIDEO_FORMAT_BGR:
        return QImage::Format_BGR888;
    case GST_VIDEO_FORMAT_BGRx:
        return QImage::Format_RGB32;
    case GST_VIDEO_FORMAT_RGB16:
        return QImage::Format_RGB16;
    case GST_VIDEO_FORMAT_RGB15:
        return QImage::Format_RGB555;
    case GST_VIDEO_FORMAT_GRAY8:
        return QImage::Format_Grayscale8;
    default:
        return QImage::Format_Invalid;
    }
}

// The raw format the grabber asks for; nullptr lets the device's format through.
const char *GrabberFormat(TBitmapPixelFormat format)
{
    switch (format) {
    case TBitmapPixelFormat::pfDevice:
        return nullptr;
    case TBitmapPixelFormat::pf8bit:
        return "GRAY8";
    case TBitmapPixelFormat::pf15bit:
        return "RGB15";
    case TBitmapPixelFormat::pf16bit:
        return "RGB16";
    case TBitmapPixelFormat::pf32bit:
        return "BGRx";
    // Besides 24 bits this covers pf1bit and pf4bit, though RenderPreviewBranch picks BGR for
    // those two without asking here.
    default:
        return "BGR";
    }
}

// Keeps a sample mapped for as long as the preview shows it.
struct TMappedSample {
    GstSample *Sample = nullptr;
    GstBuffer *Buffer = nullptr;
    GstMapInfo Map {};
    bool Mapped = false;
    ~TMappedSample()
    {
        // The buffer belongs to the sample, so it must be unmapped before the sample is released.
        // Mapped stays false if mapping failed, and then there is nothing to undo.
        if (Mapped)
            gst_buffer_unmap(Buffer, &Map);
        if (Sample)
            gst_sample_unref(Sample);
    }
};

// Returns null when the element's plugin is not installed. A new element has a floating reference
// that gst_bin_add takes over; the failure paths, which do not reach that call, sink and drop it
// themselves.
GstElement *Make(const char *factory, const char *name = nullptr)
{
    return gst_element_factory_make(factory, name);
}

// Reads the first four bytes of the compressor state as a little-endian number: 5A 00 00 00 gives
// 90. A shorter state gives 85. The cap is applied while the value is unsigned, so 500 and
// 0xFFFFFFFF both become 100 rather than the latter turning negative.
int QualityOf(const QByteArray &state)
{
    if (state.size() < 4)
        return 85;
    std::uint32_t q = 0;
    for (int i = 0; i < 4; ++i)
        q |= std::uint32_t(std::uint8_t(state[i])) << (8 * i);
    return int(std::min<std::uint32_t>(q, 100));
}

} // namespace

TGstCaptureGraph::TGstCaptureGraph()
{
    EnsureGstInit();
    FPipeline = gst_pipeline_new("capture-graph");
    gst_object_ref_sink(FPipeline);
    TGstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(FPipeline)));
    // The handler runs in whichever thread posts a message and holds a bare `this`, so the
    // destructor has to remove it.
    gst_bus_set_sync_handler(bus.get(), &TGstCaptureGraph::BusSync, this, nullptr);
}

// Stop comes first so that the streaming threads have ended before their callbacks lose this
// object. It also calls FDevice, so the device filter must outlive the graph.
TGstCaptureGraph::~TGstCaptureGraph()
{
    std::uint32_t code = 0;
    Stop(code);
    {
        TGstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(FPipeline)));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    gst_object_unref(FPipeline);
}

// The failure code is set up front and cleared only at the end, which covers every early return. A
// graph takes one device, and the device stays owned by the caller.
bool TGstCaptureGraph::AddDeviceFilter(TDeviceFilter &device, std::uint32_t &code)
{
    code = CaptureFailCode;
    auto *gstDevice = dynamic_cast<TGstDeviceFilter *>(&device);
    if (!gstDevice || FSource)
        return false;
    GstElement *source = gstDevice->CreateSource();
    if (!source)
        return false;
    gst_object_set_name(GST_OBJECT(source), "VideoCaptureSource");
    if (!gst_bin_add(GST_BIN(FPipeline), source))
        return false;
    FDevice = gstDevice;
    FSource = source;
    code = 0;
    return true;
}

bool TGstCaptureGraph::AddSmartTee()
{
    if (!FSource || FTee)
        return false;
    FSourceCaps = Make("capsfilter", "SourceCaps");
    FTee = Make("tee", "MySmartTee");
    // Compressed camera modes are decoded ahead of the tee, so that both branches receive raw
    // frames.
    GstElement *decoder = FDevice->CurrentIsCompressed() ? Make("jpegdec", "MJPGDecoder") : nullptr;
    if (!FSourceCaps || !FTee || (FDevice->CurrentIsCompressed() && !decoder)) {
        for (GstElement *e : { FSourceCaps, FTee, decoder })
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        FSourceCaps = FTee = nullptr;
        return false;
    }
    // Without this, a tee with no linked branch would return an error to the source and end the
    // stream.
    g_object_set(FTee, "allow-not-linked", TRUE, nullptr);
    TCapsPtr caps(FDevice->CurrentCaps());
    g_object_set(FSourceCaps, "caps", caps.get(), nullptr);
    FSourceChain = { FSourceCaps };
    if (decoder)
        FSourceChain.push_back(decoder);
    FSourceChain.push_back(FTee);
    GstElement *previous = FSource;
    bool ok = true;
    // After a failed link the remaining elements are still added to the pipeline, because
    // RemoveFiltersDownstream removes everything in FSourceChain from it.
    for (GstElement *e : FSourceChain) {
        gst_bin_add(GST_BIN(FPipeline), e);
        ok = ok && gst_element_link(previous, e);
        previous = e;
    }
    return ok;
}

// Needs the tee and works once until RemoveFiltersDownstream. The file is not opened here but when
// capture starts.
bool TGstCaptureGraph::SetOutputFileName(const QString &fileName)
{
    if (!FTee || FMux)
        return false;
    FMux = Make("avimux", "AviMux");
    FFileSink = Make("filesink", "FileWriter");
    if (!FMux || !FFileSink) {
        for (GstElement *e : { FMux, FFileSink })
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        FMux = FFileSink = nullptr;
        return false;
    }
    // With async off, the pipeline does not wait for a first buffer at this sink, and none comes
    // while the valve is shut. With sync off, frames are written as they arrive.
    g_object_set(FFileSink,
        "location",
        QFile::encodeName(fileName).constData(),
        "async",
        FALSE,
        "sync",
        FALSE,
        nullptr);
    for (GstElement *e : { FMux, FFileSink }) {
        // A locked element ignores the pipeline's state changes; otherwise starting the preview
        // would already open the file.
        gst_element_set_locked_state(e, TRUE);
        gst_bin_add(GST_BIN(FPipeline), e);
        FDownstream.push_back(e);
    }
    // An end of stream passes this pad only after the multiplexer has pushed its index, which
    // makes it the right place to learn that the file is complete.
    TGstPtr<GstPad> pad(gst_element_get_static_pad(FFileSink, "sink"));
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TGstCaptureGraph::EosProbe, this, nullptr);
    return gst_element_link(FMux, FFileSink);
}

// A null compressor selects jpegenc; a moniker of another kind leaves no encoder and fails.
// SetOutputFileName must have come before.
bool TGstCaptureGraph::RenderCaptureStream(const TMonikerRef &compressor, const QByteArray &compressorState)
{
    if (!FTee || !FMux || FValve)
        return false;
    GstElement *queue = Make("queue", "CaptureQueue");
    GstElement *valve = Make("valve", "CaptureValve");
    GstElement *convert = Make("videoconvert", "CaptureConvert");
    GstElement *encoder = nullptr;
    if (auto *c = dynamic_cast<TGstCompressorMoniker *>(compressor.get()))
        encoder = gst_element_factory_create(c->Factory(), "MyVideoCompressor");
    else if (!compressor)
        encoder = Make("jpegenc", "MyVideoCompressor");
    if (!queue || !valve || !convert || !encoder) {
        for (GstElement *e : { queue, valve, convert, encoder })
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return false;
    }
    // A slow disk drops frames here rather than stalling the preview; each overrun is one drop.
    g_object_set(queue,
        "leaky",
        2,
        "max-size-buffers",
        guint(60),
        "max-size-bytes",
        guint(0),
        "max-size-time",
        guint64(0),
        nullptr);
    // The byte and time limits are off, so the queue overruns at 60 frames, two seconds' worth at
    // 30 frames per second.
    g_signal_connect(queue, "overrun", G_CALLBACK(&TGstCaptureGraph::QueueOverrun), this);
    // The valve starts shut because the elements behind it are still switched off and could not
    // accept a frame.
    g_object_set(valve, "drop", TRUE, nullptr);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), "quality"))
        g_object_set(encoder, "quality", QualityOf(compressorState), nullptr);
    // Queue and valve stay unlocked: they run along with the preview and discard frames until
    // capture starts.
    for (GstElement *e : { convert, encoder })
        gst_element_set_locked_state(e, TRUE);
    for (GstElement *e : { queue, valve, convert, encoder }) {
        gst_bin_add(GST_BIN(FPipeline), e);
        FDownstream.push_back(e);
    }
    FValve = valve;
    // Kept in stream order: LockCaptureBranch starts it from the back, and the end of stream
    // enters at the front.
    FCaptureTail = { convert, encoder, FMux, FFileSink };
    // Counting behind the valve leaves out the frames that a shut valve discards.
    TGstPtr<GstPad> pad(gst_element_get_static_pad(valve, "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &TGstCaptureGraph::CountProbe, this, nullptr);
    return gst_element_link_many(FTee, queue, valve, convert, encoder, nullptr)
        && gst_element_link(encoder, FMux);
}

bool TGstCaptureGraph::RenderPreviewBranch(
    TBitmapPixelFormat format, TSampleGrabberCB *grabber, bool &grabberConnected)
{
    if (!FTee || FAppSink)
        return false;
    // There is no raw format for 1 and 4 bits. The branch is built in BGR all the same, and the
    // flag tells the caller that the wanted format was not met.
    grabberConnected = format != TBitmapPixelFormat::pf1bit && format != TBitmapPixelFormat::pf4bit;
    GstElement *queue = Make("queue", "PreviewQueue");
    GstElement *convert = Make("videoconvert", "PreviewConvert");
    GstElement *filter = Make("capsfilter", "PreviewCaps");
    GstElement *sink = Make("appsink", "MyBitmapGrabber");
    if (!queue || !convert || !filter || !sink) {
        for (GstElement *e : { queue, convert, filter, sink })
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return false;
    }
    // Only the newest frame matters to the preview: older ones are dropped, never queued up.
    g_object_set(queue,
        "leaky",
        2,
        "max-size-buffers",
        guint(2),
        "max-size-bytes",
        guint(0),
        "max-size-time",
        guint64(0),
        nullptr);
    // A null format (pfDevice) turns into ANY caps, which let the frames through as they are.
    const char *raw = grabberConnected ? GrabberFormat(format) : "BGR";
    TCapsPtr caps(
        raw ? gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, raw, nullptr) : gst_caps_new_any());
    g_object_set(filter, "caps", caps.get(), nullptr);
    // Frames are shown on arrival, not by their timestamps, and a newer one replaces a frame not
    // yet fetched.
    g_object_set(sink, "sync", FALSE, "max-buffers", guint(1), "drop", TRUE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink *appsink, gpointer self) {
        return TGstCaptureGraph::NewSample(GST_ELEMENT(appsink), self);
    };
    // GStreamer copies the callback table, so a local one will do; `this` must stay valid for as
    // long as the sink runs.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    for (GstElement *e : { queue, convert, filter, sink }) {
        gst_bin_add(GST_BIN(FPipeline), e);
        FDownstream.push_back(e);
    }
    FAppSink = sink;
    FGrabber = grabber;
    return gst_element_link_many(FTee, queue, convert, filter, sink, nullptr);
}

// Takes the graph back to the bare source, ready for AddSmartTee again. Stop must come first, as
// elements have to be in the NULL state before they are disposed of. The members are borrowed
// pointers that removal can leave dangling, hence the reset.
void TGstCaptureGraph::RemoveFiltersDownstream()
{
    std::uint32_t code = 0;
    Stop(code);
    for (GstElement *e : FDownstream)
        gst_bin_remove(GST_BIN(FPipeline), e);
    for (GstElement *e : FSourceChain)
        gst_bin_remove(GST_BIN(FPipeline), e);
    FDownstream.clear();
    FSourceChain.clear();
    FCaptureTail.clear();
    FSourceCaps = FTee = FMux = FFileSink = FValve = FAppSink = nullptr;
    FGrabber = nullptr;
    std::lock_guard guard(FLock);
    FCaptureOpen = false;
}

bool TGstCaptureGraph::ChangeState(GstState state, std::uint32_t &code)
{
    code = 0;
    if (!SetStateAndWait(FPipeline, state, StateTimeoutMs)) {
        code = CaptureFailCode;
        return false;
    }
    return true;
}

bool TGstCaptureGraph::Run(std::uint32_t &code)
{
    code = CaptureFailCode;
    if (!FDevice || !FSource || !FDevice->IsPresent())
        return false;
    // A paused graph counts as running and only changes state; the device is not told again and
    // the error flag stays as it is.
    if (FRunning)
        return ChangeState(GST_STATE_PLAYING, code);
    if (FSourceCaps) {
        // The device's mode may have changed since AddSmartTee, so its caps are fetched again for
        // each start.
        TCapsPtr caps(FDevice->CurrentCaps());
        g_object_set(FSourceCaps, "caps", caps.get(), nullptr);
    }
    {
        std::lock_guard guard(FLock);
        // Lets BusSync report one error again for this run.
        FErrorPosted = false;
    }
    FDevice->GraphStarting(FSource);
    if (!ChangeState(GST_STATE_PLAYING, code)) {
        // Stop sets its argument to 0, so it gets a spare variable and the failure code survives.
        std::uint32_t ignored = 0;
        Stop(ignored);
        code = CaptureFailCode;
        return false;
    }
    FRunning = true;
    return true;
}

bool TGstCaptureGraph::Pause(std::uint32_t &code)
{
    if (!FDevice || !FSource || !FDevice->IsPresent()) {
        code = CaptureFailCode;
        return false;
    }
    // Pausing a stopped graph announces the start to the device as Run does; a later Run then only
    // switches to PLAYING.
    if (!FRunning)
        FDevice->GraphStarting(FSource);
    FRunning = true;
    return ChangeState(GST_STATE_PAUSED, code);
}

// Sends no end of stream, so call SetCaptureStreamRunning(false) first if the AVI file is to be
// finished with its index.
bool TGstCaptureGraph::Stop(std::uint32_t &code)
{
    code = 0;
    {
        const TGstCall call;
        gst_element_set_state(FPipeline, GST_STATE_NULL);
    }
    if (FDevice)
        FDevice->GraphStopped();
    FRunning = false;
    // A capture branch left open would reopen (and truncate) its file at the next run.
    bool open = false;
    {
        // The flag is taken under the lock, but the branch is switched off without it: a state
        // change may wait for a streaming thread that itself needs FLock in BusSync.
        std::lock_guard guard(FLock);
        open = FCaptureOpen;
        FCaptureOpen = false;
    }
    if (open)
        LockCaptureBranch(true);
    return true;
}

bool TGstCaptureGraph::LockCaptureBranch(bool locked)
{
    bool ok = true;
    if (locked) {
        for (GstElement *e : FCaptureTail) {
            // Locking comes before the change to NULL, so that a state change of the pipeline
            // cannot bring the element up again in between.
            gst_element_set_locked_state(e, TRUE);
            const TGstCall call;
            gst_element_set_state(e, GST_STATE_NULL);
        }
    } else {
        // From the file writer upstream, so that each element finds its peer ready.
        for (auto it = FCaptureTail.rbegin(); it != FCaptureTail.rend(); ++it) {
            gst_element_set_locked_state(*it, FALSE);
            // A failure does not end the loop; the caller then locks the whole branch again.
            if (!gst_element_sync_state_with_parent(*it))
                ok = false;
        }
    }
    return ok;
}

// Starting an open capture or stopping a closed one does nothing and returns true. After a stop,
// true means that the file was finished without an error.
bool TGstCaptureGraph::SetCaptureStreamRunning(bool run)
{
    if (!FValve)
        return false;
    if (run) {
        {
            std::lock_guard guard(FLock);
            if (FCaptureOpen)
                return true;
            // Both flags are cleared before the branch starts, since a file that cannot be opened
            // may already set FCaptureFailed while it does.
            FEosSeen = false;
            FCaptureFailed = false;
        }
        // The file writer opens its file here; a file that cannot be created ends the attempt.
        if (!LockCaptureBranch(false)) {
            LockCaptureBranch(true);
            return false;
        }
        {
            std::lock_guard guard(FLock);
            FCaptureOpen = true;
        }
        // The valve opens last, when every element behind it is ready for frames.
        g_object_set(FValve, "drop", FALSE, nullptr);
        return true;
    }
    // The valve shuts first so that no new frame follows the end of stream.
    g_object_set(FValve, "drop", TRUE, nullptr);
    bool open = false;
    {
        std::lock_guard guard(FLock);
        open = FCaptureOpen;
    }
    if (!open)
        return true;
    bool finished = false;
    if (FRunning && !FCaptureTail.empty()) {
        // End of stream below the closed valve: the multiplexer writes its index and the file
        // writer flushes; then the branch is switched off.
        TGstPtr<GstPad> pad(gst_element_get_static_pad(FCaptureTail.front(), "sink"));
        // Sent without holding FLock, because the event can travel down to EosProbe in this very
        // thread, and the probe takes that lock.
        gst_pad_send_event(pad.get(), gst_event_new_eos());
        std::unique_lock lock(FLock);
        // The condition is tested before waiting, so an end of stream that has already passed is
        // not missed. An error in the branch ends the wait early.
        FChanged.wait_for(lock, FinishTimeout, [this] {
            return FEosSeen || FCaptureFailed;
        });
        finished = FEosSeen && !FCaptureFailed;
    }
    LockCaptureBranch(true);
    std::lock_guard guard(FLock);
    FCaptureOpen = false;
    return finished;
}

// Dropped frames are the queue's overruns, the others are those that passed the valve. Without a
// capture branch both arguments stay untouched.
bool TGstCaptureGraph::GetDroppedFrames(std::int64_t &dropped, std::int64_t &notDropped) const
{
    if (!FValve)
        return false;
    dropped = FDropped.load();
    notDropped = FDelivered.load();
    return true;
}

// Waits while Post is delivering an event, so the old sink is not called any more once this
// returns.
void TGstCaptureGraph::SetEventSink(std::function<void(const TGraphEvent &)> sink)
{
    std::lock_guard guard(FLock);
    FSink = std::move(sink);
}

// The sink runs with FLock held, in the thread that posted the message. It must not call methods
// that take the lock, such as Stop or SetEventSink, but pass the event on and return.
void TGstCaptureGraph::Post(const TGraphEvent &event)
{
    std::lock_guard guard(FLock);
    if (FSink)
        FSink(event);
}

// The source may be a bin, so errors from elements inside it count as its own.
bool TGstCaptureGraph::IsFromSource(GstObject *object) const
{
    return FSource
        && (object == GST_OBJECT(FSource) || gst_object_has_as_ancestor(object, GST_OBJECT(FSource)));
}

bool TGstCaptureGraph::IsFromCaptureBranch(GstObject *object) const
{
    for (GstElement *e : FCaptureTail)
        if (object == GST_OBJECT(e) || gst_object_has_as_ancestor(object, GST_OBJECT(e)))
            return true;
    return false;
}

GstBusSyncReply TGstCaptureGraph::BusSync(GstBus *, GstMessage *message, gpointer data)
{
    const TGstCallback order;
    auto *self = static_cast<TGstCaptureGraph *>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        TGraphEvent event;
        const bool fromSource = self->IsFromSource(GST_MESSAGE_SRC(message));
        const bool fromCapture = self->IsFromCaptureBranch(GST_MESSAGE_SRC(message));
        // Only a resource error from the source means that the device is gone. A full disk is a
        // resource error too, but it comes from the file writer and gives Aborted.
        event.Code = fromSource && error && error->domain == GST_RESOURCE_ERROR ? TGraphEventCode::DeviceLost
                                                                                : TGraphEventCode::Aborted;
        event.Param = error ? std::uint32_t(error->code) : 0;
        event.Text = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        g_free(debug);
        bool first = false;
        {
            std::lock_guard guard(self->FLock);
            // Set for every error of the branch, even one that is not passed on below, so that the
            // wait in SetCaptureStreamRunning ends.
            if (fromCapture)
                self->FCaptureFailed = true;
            first = !self->FErrorPosted;
            self->FErrorPosted = true;
        }
        self->FChanged.notify_all();
        // One error per run: the elements downstream of a failing one report it again.
        if (first)
            self->Post(event);
    }
    // Nothing is left on the bus; a message that matters has to be handled in this function.
    return GST_BUS_DROP;
}

GstPadProbeReturn TGstCaptureGraph::EosProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    const TGstCallback order;
    auto *self = static_cast<TGstCaptureGraph *>(data);
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    // The probe also sees other events, such as caps and segments. All of them pass on, as the
    // file writer needs the end of stream as well.
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        {
            std::lock_guard guard(self->FLock);
            self->FEosSeen = true;
        }
        self->FChanged.notify_all();
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TGstCaptureGraph::CountProbe(GstPad *, GstPadProbeInfo *, gpointer data)
{
    const TGstCallback order;
    ++static_cast<TGstCaptureGraph *>(data)->FDelivered;
    return GST_PAD_PROBE_OK;
}

void TGstCaptureGraph::QueueOverrun(GstElement *, gpointer data)
{
    const TGstCallback order;
    ++static_cast<TGstCaptureGraph *>(data)->FDropped;
}

GstFlowReturn TGstCaptureGraph::NewSample(GstElement *sink, gpointer data)
{
    const TGstCallback order;
    auto *self = static_cast<TGstCaptureGraph *>(data);
    // The holder releases the sample, and the mapping if there is one, at every early return.
    // Unusable frames still return GST_FLOW_OK, since an error would stop the stream.
    auto hold = std::make_shared<TMappedSample>();
    hold->Sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!hold->Sample)
        return GST_FLOW_OK;
    hold->Buffer = gst_sample_get_buffer(hold->Sample);
    GstCaps *caps = gst_sample_get_caps(hold->Sample);
    GstVideoInfo info;
    if (!hold->Buffer || !caps || !gst_video_info_from_caps(&info, caps))
        return GST_FLOW_OK;
    if (!gst_buffer_map(hold->Buffer, &hold->Map, GST_MAP_READ))
        return GST_FLOW_OK;
    hold->Mapped = true;
    TFrameLayout layout;
    layout.Width = GST_VIDEO_INFO_WIDTH(&info);
    layout.Height = GST_VIDEO_INFO_HEIGHT(&info);
    layout.Stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    layout.BytesPerPixel = GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0);
    std::size_t offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    // A buffer's own layout overrides the one computed from the caps. For BGR 642 pixels wide the
    // caps give 1928 bytes per row, while a padded buffer may use 2048.
    if (const GstVideoMeta *meta = gst_buffer_get_video_meta(hold->Buffer)) {
        layout.Stride = meta->stride[0];
        offset = meta->offset[0];
    }
    layout.Format = ImageFormatOf(GST_VIDEO_INFO_FORMAT(&info));
    // Loaded once, so that the test and the call below use the same pointer.
    TSampleGrabberCB *grabber = self->FGrabber.load();
    if (offset > hold->Map.size || !grabber)
        return GST_FLOW_OK;
    // Nanoseconds to seconds: 1,500,000,000 gives 1.5. A frame without a timestamp is given 0.
    const double seconds =
        GST_BUFFER_PTS_IS_VALID(hold->Buffer) ? double(GST_BUFFER_PTS(hold->Buffer)) / GST_SECOND : 0;
    // Pointer and length are taken out beforehand, because arguments have no fixed order of
    // evaluation and `hold` may be moved away first. The bytes stay valid while the holder passed
    // to BufferCB lives.
    const std::uint8_t *bytes = hold->Map.data + offset;
    const std::size_t length = hold->Map.size - offset;
    grabber->BufferCB(seconds, bytes, length, layout, std::move(hold));
    return GST_FLOW_OK;
}

} // namespace sporalyx
