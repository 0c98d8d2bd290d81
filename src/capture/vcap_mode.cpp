/*
 * Packs and unpacks media GUIDs, builds those of the usual video formats and turns a capture mode
 * into list text. FOURCC formats and the two major types come from FourccGuid, the RGB ones from
 * fixed numbers, and both routes end in MakeGuid. VCapModeToText compares a mode's subtype with
 * these values to find its name. Nothing here keeps state beyond that constant name table.
 */
#include "capture/vcap_mode.h"

#include <utility>

namespace sporalyx
{

std::array<std::uint8_t, 16> TGuid::Bytes() const
{
    std::array<std::uint8_t, 16> b {};
    for (int i = 0; i < 4; ++i)
        b[std::size_t(i)] = std::uint8_t(Data1 >> (8 * i));
    // Shifts, not a memory copy, set the byte order, so the result is the same on any host.
    b[4] = std::uint8_t(Data2);
    b[5] = std::uint8_t(Data2 >> 8);
    b[6] = std::uint8_t(Data3);
    b[7] = std::uint8_t(Data3 >> 8);
    for (int i = 0; i < 8; ++i)
        b[std::size_t(8 + i)] = Data4[std::size_t(i)];
    return b;
}

TGuid TGuid::FromBytes(const std::array<std::uint8_t, 16> &b)
{
    TGuid g;
    // Each byte is widened before its shift, because b[3] << 24 in plain int could run into the
    // sign bit.
    g.Data1 = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
        | std::uint32_t(b[3]) << 24;
    g.Data2 = std::uint16_t(b[4] | b[5] << 8);
    g.Data3 = std::uint16_t(b[6] | b[7] << 8);
    for (int i = 0; i < 8; ++i)
        g.Data4[std::size_t(i)] = b[std::size_t(8 + i)];
    return g;
}

namespace
{

TGuid MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::array<std::uint8_t, 8> d4)
{
    TGuid g;
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    g.Data4 = d4;
    return g;
}

// The RGB subtypes share every group but the first.
TGuid RgbGuid(std::uint32_t d1)
{
    return MakeGuid(d1, 0x524f, 0x11ce, { 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70 });
}

} // namespace

TGuid FourccGuid(const char fourcc[4])
{
    // The first character lands in the lowest byte: "YUY2" (59 55 59 32 hex) gives 0x32595559. The
    // inner cast to an unsigned byte stops a negative char from filling the higher bits with ones.
    const std::uint32_t d1 = std::uint32_t(std::uint8_t(fourcc[0]))
        | std::uint32_t(std::uint8_t(fourcc[1])) << 8 | std::uint32_t(std::uint8_t(fourcc[2])) << 16
        | std::uint32_t(std::uint8_t(fourcc[3])) << 24;
    return MakeGuid(d1, 0x0000, 0x0010, { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 });
}

TGuid MediaTypeVideo()
{
    return FourccGuid("vids");
}
TGuid MediaTypeInterleaved()
{
    return FourccGuid("iavs");
}
TGuid SubtypeRGB1()
{
    return RgbGuid(0xe436eb78);
}
TGuid SubtypeRGB4()
{
    return RgbGuid(0xe436eb79);
}
TGuid SubtypeRGB8()
{
    return RgbGuid(0xe436eb7a);
}
TGuid SubtypeRGB565()
{
    return RgbGuid(0xe436eb7b);
}
TGuid SubtypeRGB555()
{
    return RgbGuid(0xe436eb7c);
}
TGuid SubtypeRGB24()
{
    return RgbGuid(0xe436eb7d);
}
TGuid SubtypeRGB32()
{
    return RgbGuid(0xe436eb7e);
}
TGuid SubtypeARGB32()
{
    return MakeGuid(0x773c9ac0, 0x3274, 0x11d0, { 0xb7, 0x24, 0x00, 0xaa, 0x00, 0x6c, 0x1a, 0x01 });
}

bool SameVCapMode(const TVCapMode &a, const TVCapMode &b)
{
    // The defaulted == of TVCapMode would also compare the major type and the frame rates, so the
    // fields are listed here.
    return a.MediaSubType == b.MediaSubType && a.Width == b.Width && a.Height == b.Height
        && a.BitCount == b.BitCount;
}

QString VCapModeToText(const TVCapMode &mode)
{
    // Searched in this order; only uncompressed formats carry a name.
    static const std::pair<TGuid, const char *> names[] = {
        { FourccGuid("YVU9"), "(YVU9)" },
        { FourccGuid("Y411"), "(Y411)" },
        { FourccGuid("Y41P"), "(Y41P)" },
        { FourccGuid("YUY2"), "(YUY2)" },
        { FourccGuid("YVYU"), "(YVYU)" },
        { FourccGuid("UYVY"), "(UYVY)" },
        { FourccGuid("Y211"), "(Y211)" },
        { SubtypeRGB24(), "(RGB24)" },
        { SubtypeRGB32(), "(RGB32)" },
        { SubtypeRGB565(), "(RGB565)" },
        { SubtypeRGB555(), "(RGB555)" },
        { SubtypeARGB32(), "(ARGB32)" },
    };
    QString text = QStringLiteral("%1x%2x%3b").arg(mode.Width).arg(mode.Height).arg(mode.BitCount);
    // A subtype outside the table, such as RGB8, leaves the text at its size and bits, for example
    // "640x480x8b".
    for (const auto &[guid, name] : names) {
        if (guid == mode.MediaSubType) {
            text += QLatin1Char(' ') + QLatin1String(name);
            break;
        }
    }
    return text;
}

} // namespace sporalyx
