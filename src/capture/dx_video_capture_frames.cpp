// The capture control's frame buffer and grabbed frames, and the reading of captured AVI files frame by
// frame.
#include "capture/dx_video_capture.h"
#include "capture/gst/gst_avi_reader.h"

#include <algorithm>

namespace sporalyx
{

// --- frame buffer ----------------------------------------------------------------------------

bool TDXVideoCapture::CaptureFrameStart()
{
    CaptureFrameStop();
    FGrabbed = false;
    const bool can = FHasGrabber.load() && (FPreviewing.load() || FCapturing.load());
    FCanGrab = can;
    FGrabberCB->GrabbingEnabled = can && FGrabberConnected.load();
    return can;
}

void TDXVideoCapture::CaptureFrameStop()
{
    FCanGrab = false;
    FGrabberCB->GrabbingEnabled = false;
    FGrabberCB->GrabSession.fetch_add(1, std::memory_order_acq_rel);
}

void TDXVideoCapture::ClearFrameBuffer()
{
    FRing.Clear();
}

int TDXVideoCapture::CaptureFrameRewind()
{
    CaptureFrameStop();
    return FRing.Rewind();
}

TGrabbedFrame TDXVideoCapture::GetGrabbedFrame(int Idx) const
{
    return FRing.Get(Idx);
}

void TDXVideoCapture::SetGrabbedFrame(int Idx, const TGrabbedFrame &Value)
{
    FRing.Set(Idx, Value);
}

int TDXVideoCapture::FrameBufferSize() const
{
    return FRing.Size();
}

void TDXVideoCapture::SetFrameBufferSize(int size)
{
    FRing.SetSize(size);
}

void TDXVideoCapture::SetBounds(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    FRing.ResetPictures(width, height);
    // The scratch holds a frame of the old size until the next grab, which may be long in coming.
    FGrabScratch = QImage();
    const bool changed = width != FWidth || height != FHeight;
    FWidth = width;
    FHeight = height;
    if (changed)
        emit DesiredSizeChanged(QSize(width, height));
}

void TDXVideoCapture::PostFrameGrabbed(TSampleGrabberCB *cb, std::uint32_t time)
{
    FMailbox.Post([this, cb, time] {
        WMFrameGrabbed(cb, time);
    });
}

void TDXVideoCapture::PostFrameRendered(TSampleGrabberCB *cb, std::uint32_t)
{
    // One pending hand-over is enough: it shows the latest frame, and a busy thread is not flooded.
    if (!FRenderPending.exchange(true))
        FMailbox.Post([this, cb] {
            WMFrameRendered(cb);
        });
}

void TDXVideoCapture::WMFrameGrabbed(TSampleGrabberCB *cb, std::uint32_t time)
{
    FGrabbed = false;
    if (!FCanGrab || cb != FGrabberCB.get())
        return;
    // The bytes are copied out under the grabber's lock and stored under the slot lock; the handler
    // runs after both are released, so it may read the buffer and the streaming thread never waits
    // for it.
    std::int64_t arrivalNs = 0;
    try {
        std::lock_guard cbGuard(cb->Lock);
        if (cb->BufferSession != cb->GrabSession.load(std::memory_order_acquire) || cb->BufferLength == 0
            || !CopyFrameToImage(cb->Buffer.data(), cb->BufferLength, cb->Layout, FGrabScratch))
            return;
        arrivalNs = cb->ArrivalNs;
    } catch (...) {
        return;
    }
    // The slot's old picture becomes the next scratch, so a steady stream reuses its memory.
    const TGrabbedFrame stored = FRing.Store(FGrabScratch, time, arrivalNs);
    if (OnFrameGrabbed) {
        try {
            OnFrameGrabbed(*this, stored);
        } catch (...) {
            // A handler's failure must not stop the frames that follow.
        }
    }
    FRing.Advance();
    // Set last, so that a thread that sees Grabbed also sees the frame counted.
    FGrabbed = true;
}

void TDXVideoCapture::WMFrameRendered(TSampleGrabberCB *cb)
{
    FRenderPending = false;
    if (cb != FGrabberCB.get())
        return;
    std::uint64_t serial = 0;
    if (cb->TakePreview(FPreviewImage, serial) && serial != FPreviewSerial) {
        FPreviewSerial = serial;
        const int size = FCrosshairSize.load();
        if (size != 0)
            DrawCrosshair(FPreviewImage.bits(),
                std::size_t(FPreviewImage.sizeInBytes()),
                FPreviewImage.width(),
                FPreviewImage.height(),
                size);
        emit FrameRendered();
    }
    Fire(OnFrameRendered);
}

// --- AVI reading -----------------------------------------------------------------------------

bool TDXVideoCapture::OpenAVIFile(const QString &CaptureFile)
{
    CloseAVIFile();
    FAvi = std::make_unique<TAviReader>();
    FAviError.clear();
    if (!FAvi->Open(CaptureFile)) {
        FAviError = FAvi->ErrorText();
        FAvi.reset();
        return false;
    }
    return true;
}

int TDXVideoCapture::GetFrame(int FrameNumber, QImage &BM)
{
    return FAvi ? FAvi->GetFrame(FrameNumber, BM) : -1;
}

void TDXVideoCapture::CloseAVIFile()
{
    FAvi.reset();
}

int TDXVideoCapture::AVIFrameCount() const
{
    return FAvi ? FAvi->FrameCount() : 0;
}

} // namespace sporalyx
