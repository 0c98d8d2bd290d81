// One buffered frame of the capture control: a 24-bit BGR picture, its arrival time and number.
#pragma once

#include <QImage>

#include <cstdint>
#include <limits>

namespace sporalyx
{

struct TGrabbedFrame {
    static constexpr std::int32_t EmptyFrameNumber = std::numeric_limits<std::int32_t>::max();

    // Format_BGR888: bytes blue, green, red per pixel, rows top-down and 4-byte aligned.
    QImage Bitmap;
    std::uint32_t FrameTime = 0; // milliseconds on the steady clock when the frame arrived
    std::int32_t FrameNumber = 0; // EmptyFrameNumber marks an empty slot
    std::int32_t Tag = 0;
    std::int64_t ArrivalNs = 0; // steady clock in nanoseconds, for latency figures

    std::uint32_t Color() const { return FColor; }
    // A colour 0x00BBGGRR: fills the whole picture with it.
    void SetColor(std::uint32_t color);
    void Clear()
    {
        FrameTime = 0;
        FrameNumber = EmptyFrameNumber;
    }
    bool IsEmpty() const { return FrameNumber == EmptyFrameNumber; }

private:
    std::uint32_t FColor = 0;
};

} // namespace sporalyx
