// Pixel words, colour exchange, Luminance and the rounding helpers, on hand-worked values.
#include "imaging/pixel_math.h"

#include <climits>

#include <gtest/gtest.h>

using namespace sporalyx;

TEST(PixelMath, ColorAndPixelExchangeTheLowAndThirdByte)
{
    EXPECT_EQ(ColorToPixel(0x00112233u), 0x00332211u);
    EXPECT_EQ(PixelToColor(0x00332211u), 0x00112233u);
    // The high byte of a colour stays where it is (system colour codes are not resolved).
    EXPECT_EQ(ColorToPixel(0x80000005u), 0x80050000u);
    TRGB4 p = TRGB4::FromColor(ColorToPixel(0x000000FFu)); // red
    EXPECT_EQ(p.rgbRed, 255);
    EXPECT_EQ(p.rgbBlue, 0);
    EXPECT_EQ(p.bgrBlue(), 255);
    EXPECT_EQ(p.hsvHue(), 255);
}

TEST(PixelMath, LuminanceTruncates)
{
    EXPECT_EQ(Luminance(0x00FFFFFFu), 255u);
    // (30*1 + 59*1 + 11*1) div 100 = 1; (30*1) div 100 = 0.
    EXPECT_EQ(Luminance(0x00010101u), 1u);
    EXPECT_EQ(Luminance(0x00010000u), 0u);
    // (30*200 + 59*100 + 11*50) div 100 = 12450 div 100 = 124; reserved byte ignored.
    EXPECT_EQ(Luminance(0xAAC86432u), 124u);
}

TEST(PixelMath, RoundingHelpers)
{
    const struct {
        double x;
        int expected;
    } rounding[] = { { -3.2, 0 },
        { -0.5, 0 },
        { 0.5, 0 },
        { 1.5, 2 },
        { 2.5, 2 },
        { 3.5, 4 },
        { 254.5, 254 },
        { 255.4, 255 },
        { 300, 255 } };
    for (const auto &c : rounding)
        EXPECT_EQ(RoundClampByte(c.x), c.expected) << c.x;
    EXPECT_EQ(ClampByte(-1), 0);
    EXPECT_EQ(ClampByte(256), 255);
    EXPECT_EQ(ClampByte(77), 77);

    const struct {
        int a, b, c, expected;
    } muldiv[] = {
        { 64, 1, 128, 1 }, // 0.5 away from zero
        { -64, 1, 128, -1 }, // -0.5 away from zero
        { 63, 1, 128, 0 }, // below a half
        { 200, 256, 128, 400 }, // exact
        { -7, 3, -2, 11 }, // 10.5 away from zero
        { INT_MAX, INT_MAX, INT_MAX, INT_MAX }, // the product needs 64 bits
        { 5, 5, 0, -1 }, // division by zero
        { INT_MAX, 4, 1, -1 }, // result outside 32 bits
    };
    for (const auto &c : muldiv)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}
