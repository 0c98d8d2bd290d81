/*
 * Takes every frame on the streaming thread and serves two uses from it: a private copy for
 * grabbing, made only while grabbing is enabled and the owner agrees, and a borrowed pointer for
 * the preview, kept valid by a shared owner. One lock guards both, and the capture owner is
 * notified only after it is released. The preview becomes an image when TakePreview asks for it.
 * The crosshair drawing works on plain bytes and touches none of this state.
 */
#include "capture/sample_grabber_cb.h"

#include "capture/dx_video_capture.h"

#include <chrono>
#include <cstring>

namespace sporalyx
{

std::uint32_t MultimediaClockMs()
{
    // Wraps to 0 after 2^32 ms, about 49.7 days, so compare two values by their unsigned
    // difference.
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

std::int64_t SteadyClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TSampleGrabberCB::TSampleGrabberCB(TDXVideoCapture *owner)
    : Owner(owner)
{
}

void TSampleGrabberCB::BufferCB(double,
    const std::uint8_t *buffer,
    std::size_t length,
    const TFrameLayout &layout,
    std::shared_ptr<const void> keepAlive)
{
    const std::uint32_t t = MultimediaClockMs();
    const std::int64_t ns = SteadyClockNs();
    if (GrabbingEnabled.load(std::memory_order_acquire) && (!Owner || Owner->CanGrab())) {
        {
            std::lock_guard guard(Lock);
            BufferLength = length;
            if (Buffer.size() != length)
                Buffer.resize(length);
            if (length)
                std::memcpy(Buffer.data(), buffer, length);
            Layout = layout;
            ArrivalNs = ns;
            BufferSession = GrabSession.load(std::memory_order_acquire);
        }
        if (Owner)
            Owner->PostFrameGrabbed(this, t);
    }
    {
        std::lock_guard guard(Lock);
        PreviewData = buffer;
        PreviewLength = length;
        PreviewLayout = layout;
        PreviewKeepAlive.swap(keepAlive);
        ++PreviewSerial;
    }
    // The frame this replaced is released here, outside the lock.
    keepAlive.reset();
    if (Owner)
        Owner->PostFrameRendered(this, t);
}

bool CopyFrameToImage(const std::uint8_t *data, std::size_t length, const TFrameLayout &l, QImage &image)
{
    if (!data || l.Format == QImage::Format_Invalid || l.Width <= 0 || l.Height <= 0 || l.BytesPerPixel <= 0)
        return false;
    const std::size_t rowBytes = std::size_t(l.Width) * std::size_t(l.BytesPerPixel);
    // The last row needs no padding after it: 2 pixels of 3 bytes at stride 8 in 2 rows need 8 + 6
    // = 14 bytes, not 16.
    if (std::size_t(l.Stride) < rowBytes
        || std::size_t(l.Stride) * std::size_t(l.Height - 1) + rowBytes > length)
        return false;
    if (image.width() != l.Width || image.height() != l.Height || image.format() != l.Format)
        image = QImage(l.Width, l.Height, l.Format);
    if (image.isNull() || std::size_t(image.bytesPerLine()) < rowBytes)
        return false;
    // Rows are copied one by one because QImage pads its own to 4 bytes: 3 BGR pixels take 9 bytes
    // but a row of 12.
    for (int y = 0; y < l.Height; ++y)
        std::memcpy(image.scanLine(y), data + std::size_t(y) * std::size_t(l.Stride), rowBytes);
    return true;
}

bool TSampleGrabberCB::TakePreview(QImage &image, std::uint64_t &serial)
{
    // Held during the whole copy; otherwise BufferCB could swap out the keep-alive and the memory
    // could be freed while it is being read.
    std::lock_guard guard(Lock);
    if (!CopyFrameToImage(PreviewData, PreviewLength, PreviewLayout, image))
        return false;
    serial = PreviewSerial;
    return true;
}

void TSampleGrabberCB::ReleasePreview()
{
    // Declared outside the locked block, so the last reference to the frame is dropped after the
    // lock is released.
    std::shared_ptr<const void> old;
    {
        std::lock_guard guard(Lock);
        PreviewData = nullptr;
        PreviewLength = 0;
        old.swap(PreviewKeepAlive);
    }
}

void DrawCrosshair(std::uint8_t *frame, std::size_t length, int width, int height, int size)
{
    if (!frame || width <= 0 || height <= 0 || size == 0)
        return;
    // For 640x480 with 921600 bytes: 3 bytes per pixel, rows of 1920, centre 460800 + 960 =
    // 461760, which is row 240, pixel 320.
    const std::size_t bytesPerPixel = length / (std::size_t(height) * std::size_t(width));
    const std::size_t rowLength = length / std::size_t(height);
    const std::int64_t centre = std::int64_t(length / 2 + rowLength / 2);
    const int extent = size < 0 ? -size : size;
    auto invert = [&](std::int64_t at) {
        if (at >= 0 && at < std::int64_t(length))
            frame[at] = std::uint8_t(~frame[at]);
    };
    for (int k = -extent; k <= extent; ++k) {
        for (std::size_t j = 0; j < bytesPerPixel; ++j) {
            invert(centre + std::int64_t(k) * std::int64_t(bytesPerPixel) + std::int64_t(j));
            invert(centre + std::int64_t(k) * std::int64_t(rowLength) + std::int64_t(j));
        }
    }
}

} // namespace sporalyx
