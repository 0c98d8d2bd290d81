/*
 * Checks the arithmetic between distances, printer pixels and page sizes with tables of inputs and
 * exact results. Two rounding rules live side by side: ConvertDistance sends halves to the even
 * neighbour, while PrintMulDiv and the proportional picture size send them away from zero.
 * Swapping one for the other shifts results by a pixel only at exact halves, so the tables include
 * such cases.
 */
#include "files/print_units.h"

#include <gtest/gtest.h>

using namespace sporalyx;

TEST(PrintUnits, DistancesBecomePrinterPixels)
{
    struct TCase {
        double distance;
        TPrintUnits units;
        int dpi;
        int pixels;
    };
    const TCase cases[] = {
        { 20, puMillimeters, 600, 472 }, // 600 × 20 / 25.4 = 472.44
        { 25.4, puMillimeters, 300, 300 },
        { 20, puMillimeters, 1200, 945 }, // 944.88
        { 1, puInches, 600, 600 },
        { 1.5, puInches, 300, 450 },
        { 0.5, puInches, 5, 2 }, // 2.5: halves go to even
        { 1.5, puInches, 3, 4 }, // 4.5
        { 472.5, puPixels, 600, 472 }, // pixels pass through, halves to even
        { 3.5, puPixels, 600, 4 },
        { -10, puMillimeters, 254, -100 },
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ConvertDistance(c.distance, c.units, c.dpi), c.pixels) << c.distance << " " << int(c.units);
}

TEST(PrintUnits, TextExtentsAndPageSizesInUnits)
{
    // Inches are rounded to two decimals and millimetres to one: 1000 / 600 = 1.667 gives 1.67,
    // and 42.33 gives 42.3. A resolution of zero gives 0 instead of a division.
    EXPECT_DOUBLE_EQ(PixelsToUnits(1000, puInches, 600), 1.67);
    EXPECT_DOUBLE_EQ(PixelsToUnits(1000, puMillimeters, 600), 42.3);
    EXPECT_DOUBLE_EQ(PixelsToUnits(1000, puPixels, 600), 1000);
    EXPECT_DOUBLE_EQ(PixelsToUnits(5, puMillimeters, 0), 0);
    // A4 printable at 600 dpi: 4960 × 7016 pixels.
    EXPECT_DOUBLE_EQ(PageInches(4960, 600), 8.27);
    EXPECT_DOUBLE_EQ(PageInches(7016, 600), 11.69);
    EXPECT_DOUBLE_EQ(PageInches(100, 0), 0);
}

TEST(PrintUnits, MulDivRoundsHalvesAwayFromZero)
{
    // 2.5 becomes 3 here, where ConvertDistance makes it 2.
    EXPECT_EQ(PrintMulDiv(5, 1, 2), 3);
    EXPECT_EQ(PrintMulDiv(-5, 1, 2), -3);
    EXPECT_EQ(PrintMulDiv(7, 1, 3), 2);
    EXPECT_EQ(PrintMulDiv(2000000000, 3, 4), 1500000000); // the product does not fit 32 bits
    // A zero divisor gives 0.
    EXPECT_EQ(PrintMulDiv(1, 1, 0), 0);
}

TEST(PrintUnits, ThreeScaleModes)
{
    // Proportional size scales each axis by its own printer resolution over the screen's: 960 ×
    // 600 / 96 = 6000. It ignores the page, so that result is wider than the 4800 available. With
    // poNone the picture's pixels are used unchanged.
    struct TCase {
        QSize picture;
        TPrintScale scale;
        int dpiX, dpiY, screen;
        QSize page;
        QSize printed;
    };
    const TCase cases[] = {
        { { 960, 720 }, poProportional, 600, 600, 96, { 4800, 6600 }, { 6000, 4500 } },
        { { 100, 50 }, poProportional, 600, 300, 96, { 4800, 6600 }, { 625, 156 } }, // 156.25
        { { 1, 1 }, poProportional, 300, 300, 200, { 4800, 6600 }, { 2, 2 } }, // 1.5 away from zero
        // Height first gives 13200 × 6600, too wide: full width instead.
        { { 1000, 500 }, poPrintToFit, 600, 600, 96, { 4800, 6600 }, { 4800, 2400 } },
        // A tall picture fits by height.
        { { 500, 1000 }, poPrintToFit, 600, 600, 96, { 4800, 6600 }, { 3300, 6600 } },
        // Exactly the page's proportions: the width is not below the page width, so full width.
        { { 48, 66 }, poPrintToFit, 600, 600, 96, { 4800, 6600 }, { 4800, 6600 } },
        { { 0, 10 }, poPrintToFit, 600, 600, 96, { 4800, 6600 }, { 0, 0 } },
        { { 960, 720 }, poNone, 600, 600, 96, { 4800, 6600 }, { 960, 720 } },
    };
    for (const TCase &c : cases)
        EXPECT_EQ(PrintedSize(c.picture, c.scale, c.dpiX, c.dpiY, c.screen, c.page), c.printed)
            << c.picture.width() << "x" << c.picture.height() << " mode " << int(c.scale);
}
