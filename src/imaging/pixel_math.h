// Pixel words, colour values and the small integer helpers shared by every pixel operation.
// Pixel layout: one 32-bit little-endian word per pixel, bytes blue, green, red, reserved in memory.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sporalyx
{

static_assert(std::endian::native == std::endian::little, "pixel words assume a little-endian machine");

// A colour value 0x00BBGGRR: red in the low byte. The high byte is carried along untouched.
using TColor = std::uint32_t;

// One pixel: four bytes blue, green, red, reserved; read as a word it is 0xXXRRGGBB.
// The reversed-name and HSV views are the same four bytes under other names.
// Trivial (no initialisers), so that buffers of pixels may be cleared and copied as bytes.
struct alignas(4) TRGB4 {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;

    static TRGB4 FromColor(std::uint32_t word)
    {
        TRGB4 p {};
        p.SetColor(word);
        return p;
    }
    // The whole word.
    std::uint32_t Color() const
    {
        std::uint32_t w;
        std::memcpy(&w, this, 4);
        return w;
    }
    void SetColor(std::uint32_t w) { std::memcpy(this, &w, 4); }
    // The whole word as a single-precision float (bit pattern shared with Color).
    float Value() const { return std::bit_cast<float>(Color()); }
    void SetValue(float v) { SetColor(std::bit_cast<std::uint32_t>(v)); }

    // Reversed names: byte 0 is called red in this view.
    std::uint8_t &bgrRed() { return rgbBlue; }
    std::uint8_t &bgrGreen() { return rgbGreen; }
    std::uint8_t &bgrBlue() { return rgbRed; }
    std::uint8_t &bgrReserved() { return rgbReserved; }
    // HSV view: value, saturation, hue, intensity in bytes 0..3.
    std::uint8_t &hsvValue() { return rgbBlue; }
    std::uint8_t &hsvSaturation() { return rgbGreen; }
    std::uint8_t &hsvHue() { return rgbRed; }
    std::uint8_t &hsvIntensity() { return rgbReserved; }
    std::uint8_t hsvValue() const { return rgbBlue; }
    std::uint8_t hsvSaturation() const { return rgbGreen; }
    std::uint8_t hsvHue() const { return rgbRed; }
    std::uint8_t hsvIntensity() const { return rgbReserved; }

    friend bool operator==(const TRGB4 &a, const TRGB4 &b) { return a.Color() == b.Color(); }
};
static_assert(sizeof(TRGB4) == 4);
using PRGB4 = TRGB4 *;

// Float colour of one pixel, in the units of the 8-bit channels (not limited).
struct TFloatColor {
    float fBlue;
    float fGreen;
    float fRed;
};
static_assert(sizeof(TFloatColor) == 12);
using PFloatColor = TFloatColor *;

// Exchanges bytes 0 and 2: TColor 0x00BBGGRR <-> pixel word 0x00RRGGBB. The high byte stays.
constexpr std::uint32_t ColorToPixel(TColor c)
{
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}
constexpr TColor PixelToColor(std::uint32_t p)
{
    return ColorToPixel(p);
}

// Grey level of a pixel word: (30 R + 59 G + 11 B) div 100.
constexpr std::uint32_t Luminance(std::uint32_t p)
{
    return (30u * ((p >> 16) & 0xFFu) + 59u * ((p >> 8) & 0xFFu) + 11u * (p & 0xFFu)) / 100u;
}

// An integer limited to 0..255.
constexpr std::uint8_t ClampByte(int v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Nearest integer, halves to even (the default floating-point rounding mode).
inline double RoundEven(double x)
{
    return std::nearbyint(x);
}

// A double rounded to the nearest integer (halves to even), limited to 0..255. NaN gives 0.
inline std::uint8_t RoundClampByte(double x)
{
    if (!(x >= 0.0))
        return 0;
    if (x > 255.0)
        return 255;
    return static_cast<std::uint8_t>(std::nearbyint(x));
}

// a * b / c with the exact 64-bit product, rounded to the nearest integer, halves away from zero.
// c == 0 and results outside 32 bits give -1, which callers take as "no result".
constexpr std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (c == 0)
        return -1;
    const std::int64_t p = static_cast<std::int64_t>(a) * b;
    const std::int64_t ap = p < 0 ? -p : p;
    const std::int64_t ac = c < 0 ? -static_cast<std::int64_t>(c) : c;
    std::int64_t q = (ap + ac / 2) / ac;
    if ((p < 0) != (c < 0))
        q = -q;
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<std::int32_t>(q);
}

} // namespace sporalyx
