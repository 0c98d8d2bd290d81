// The frame grabber's callback: on the streaming thread it copies each frame under its lock and
// queues the hand-over to the capture control's thread; it never waits for that thread.
#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sporalyx
{

class TDXVideoCapture;

// Geometry of a delivered frame: top-down rows of `Stride` bytes, `BytesPerPixel` bytes each.
struct TFrameLayout {
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    int BytesPerPixel = 3;
    // The picture format the bytes are in; Format_Invalid when they cannot be drawn.
    QImage::Format Format = QImage::Format_BGR888;
    bool operator==(const TFrameLayout &) const = default;
};

// Milliseconds and nanoseconds of the steady clock (the program's multimedia clock).
std::uint32_t MultimediaClockMs();
std::int64_t SteadyClockNs();

class TSampleGrabberCB
{
public:
    explicit TSampleGrabberCB(TDXVideoCapture *owner);

    // Streaming thread, every frame. `keepAlive` holds the frame memory for the preview until the
    // next frame replaces it, so the preview costs no copy here.
    void BufferCB(double sampleTime,
        const std::uint8_t *buffer,
        std::size_t length,
        const TFrameLayout &layout,
        std::shared_ptr<const void> keepAlive);

    std::atomic<bool> GrabbingEnabled { false };
    TDXVideoCapture *const Owner;
    // Counts grab sessions; every stop of grabbing begins a new one. A copied frame carries the
    // session it was copied in, so a hand-over still queued from an earlier session (a frame of the
    // previous mode, say) is dropped instead of stored.
    std::atomic<std::uint64_t> GrabSession { 0 };

    // Guards Buffer, BufferLength, Layout, BufferSession and the preview fields below.
    std::mutex Lock;
    std::vector<std::uint8_t> Buffer;
    std::size_t BufferLength = 0;
    TFrameLayout Layout;
    std::int64_t ArrivalNs = 0;
    std::uint64_t BufferSession = 0;

    // The latest frame seen, copied or not; `PreviewSerial` counts frames.
    const std::uint8_t *PreviewData = nullptr;
    std::size_t PreviewLength = 0;
    TFrameLayout PreviewLayout;
    std::shared_ptr<const void> PreviewKeepAlive;
    std::uint64_t PreviewSerial = 0;

    // Copies the latest previewed frame into `image`; false when none came yet.
    bool TakePreview(QImage &image, std::uint64_t &serial);
    // Drops the held preview frame (the graph that owns its memory is going away).
    void ReleasePreview();
};

// Copies a frame of `layout` into `image`, reallocating it only when the size or format differs.
bool CopyFrameToImage(
    const std::uint8_t *data, std::size_t length, const TFrameLayout &layout, QImage &image);

// Inverts a crosshair of 2 × size + 1 pixels each way through the centre of a frame of `length`
// bytes, `height` rows and `width` pixels (B = length / (height × width) bytes per pixel, row
// length R = length / height, centre byte C = length / 2 + R / 2). Bytes outside the frame are
// left alone.
void DrawCrosshair(std::uint8_t *frame, std::size_t length, int width, int height, int size);

} // namespace sporalyx
