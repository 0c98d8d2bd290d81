// One capture mode (subtype GUID, size, bits, frame rates), the media GUIDs of the usual video
// formats, and the mode's list text such as "640x480x16b (YUY2)".
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace sporalyx
{

// A GUID as Windows lays it out in memory: Data1..Data3 little-endian, then 8 bytes.
struct TGuid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4 {};

    bool operator==(const TGuid &) const = default;
    bool IsNull() const { return *this == TGuid {}; }
    // The 16 bytes in memory order.
    std::array<std::uint8_t, 16> Bytes() const;
    static TGuid FromBytes(const std::array<std::uint8_t, 16> &bytes);
};

// {FOURCC-0000-0010-8000-00AA00389B71}: the subtype Windows gives a format named by a FOURCC.
TGuid FourccGuid(const char fourcc[4]);

// Major types and the fixed subtypes (RGB24 etc. have published GUIDs that are not FOURCC based).
TGuid MediaTypeVideo();
TGuid MediaTypeInterleaved();
TGuid SubtypeRGB1();
TGuid SubtypeRGB4();
TGuid SubtypeRGB8();
TGuid SubtypeRGB555();
TGuid SubtypeRGB565();
TGuid SubtypeRGB24();
TGuid SubtypeRGB32();
TGuid SubtypeARGB32();

struct TVCapMode {
    TGuid MediaType;
    TGuid MediaSubType;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t BitCount = 0;
    double FrameRate = 0; // frames per second, 0 when unknown
    double MinFrameRate = 0;
    double MaxFrameRate = 0;

    bool operator==(const TVCapMode &) const = default;
};

// Same subtype, width, height and bit count; major type and frame rates do not count.
bool SameVCapMode(const TVCapMode &a, const TVCapMode &b);

// "%dx%dx%db", followed by " (NAME)" when the subtype is one of the named uncompressed formats.
QString VCapModeToText(const TVCapMode &mode);

} // namespace sporalyx
