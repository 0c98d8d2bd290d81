// Rotation and radial corrections against references computed per pixel in extended precision.
#include "filters_test_support.h"
#include "imaging/filters/geometry.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

// Works backwards: every target pixel is turned about (OX, OY) by the negated angle to find the
// source pixel nearest to it. Going from target to source leaves no holes, and positions outside
// the picture stay 0.
std::vector<std::uint32_t> RefRotate(const TVazudBitmap &B, int OX, int OY, long double Angle)
{
    const int w = B.Width(), h = B.Height();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
    const long double a = -Angle * 3.141592653589793238462643383279502884L / 180;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const long double dx = x - OX, dy = y - OY;
            const long double sx = std::nearbyint(OX + std::cos(a) * dx - std::sin(a) * dy);
            const long double sy = std::nearbyint(OY + std::sin(a) * dx + std::cos(a) * dy);
            // The range is tested on the rounded long double values, before the casts to int, so
            // At is never asked for a pixel outside the picture.
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                out[B.GetLine(y) - B.Bits() + x] = At(B, static_cast<int>(sx), static_cast<int>(sy));
        }
    return out;
}

// Each pixel is read from a place moved along its line through the centre. The factor is Amount at
// the centre and falls to 0 at half the diagonal. In a 30 x 40 picture with Amount 0.25, pixel
// (20, 20) has r = 5 of 25, factor 0.2 and shift 1, so it reads (21, 20).
std::vector<std::uint32_t> RefRadial(const TVazudBitmap &B, long double Amount)
{
    const int w = B.Width(), h = B.Height();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
    const long double d = std::sqrt(static_cast<long double>(w) * w + static_cast<long double>(h) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const long double dx = x - w / 2, dy = y - h / 2;
            const long double r = std::sqrt(dx * dx + dy * dy);
            const long double b = Amount * (1 - r / (d / 2));
            // The shift is rounded, not the final position. The two differ on ties: at x = 1 a
            // shift of 0.5 rounds to 0 and reads 1, while rounding 1.5 would read 2.
            const long double sx = x + std::nearbyint(b * dx), sy = y + std::nearbyint(b * dy);
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                out[B.GetLine(y) - B.Bits() + x] = At(B, static_cast<int>(sx), static_cast<int>(sy));
        }
    return out;
}

TEST(FiltersGeometry, RotateMatchesReference)
{
    for (const TSize s : OddSizes)
        for (bool bottomUp : { false, true })
            for (long double angle : { 0.0L, 90.0L, -33.3L, 180.0L }) {
                // The wide pictures skip the bottom-up layout and the half turn, which the smaller
                // sizes cover.
                if (s.W > 100 && (bottomUp || angle == 180.0L))
                    continue;
                SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " angle "
                                                << static_cast<double>(angle) << " bottomUp " << bottomUp);
                TVazudBitmap b;
                MakeRandom(b, s.W, s.H, 71, 0, bottomUp);
                const auto in = Words(b);
                // The reference must be taken before Rotate, which overwrites the picture both of
                // them read.
                const auto expect = RefRotate(b, s.W / 2, s.H / 2, angle);
                Rotate(b, s.W / 2, s.H / 2, angle);
                EXPECT_EQ(FirstDifference(Words(b), expect), -1);
                // A turn by 0 must return the input word for word, a check that does not lean on
                // the reference.
                if (angle == 0.0L) {
                    EXPECT_EQ(Words(b), in);
                }
            }
}

TEST(FiltersGeometry, RotateByNinetyLeavesBlackOutside)
{
    TVazudBitmap b;
    b.SetSize(6, 2);
    b.Fill(0x00FFFFFF);
    // Pixel (0, 0) lies at (-3, -1) from the centre and reads row 1 + 3 = 4, while (5, 1) reads
    // row 1 - 2 = -1. Both rows are outside the 2 that exist; the centre reads itself.
    Rotate(b, 3, 1, 90.0L);
    EXPECT_EQ(At(b, 0, 0), 0u);
    EXPECT_EQ(At(b, 5, 1), 0u);
    EXPECT_EQ(At(b, 3, 1), 0x00FFFFFFu);
}

TEST(FiltersGeometry, RadialCorrectMatchesReferenceAndRepeats)
{
    // 45 columns: after the widest vector steps of a row come whole narrower ones, then single words.
    std::vector<TSize> sizes = OddSizes;
    sizes.push_back({ 45, 6 });
    for (const TSize s : sizes)
        for (bool bottomUp : { false, true })
            for (long double amount : { 0.0L, 0.25L, -1.0L / 6, 100.0L / 93 - 1 }) {
                SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " amount "
                                                << static_cast<double>(amount) << " bottomUp " << bottomUp);
                TVazudBitmap b;
                MakeRandom(b, s.W, s.H, 81, 0, bottomUp);
                const auto in = Words(b);
                const auto expect = RefRadial(b, amount);
                RadialCorrect(b, amount);
                EXPECT_EQ(FirstDifference(Words(b), expect), -1);
                if (amount == 0) {
                    EXPECT_EQ(Words(b), in);
                }

                // The kept table serves a second picture of the same size, and the two-picture form.
                TVazudBitmap src, dst;
                MakeRandom(src, s.W, s.H, 82, 0, bottomUp);
                MakeRandom(dst, s.W, s.H, 83, 0, bottomUp);
                const auto expect2 = RefRadial(src, amount);
                RadialCorrectFrom(src, dst, amount);
                EXPECT_EQ(FirstDifference(Words(dst), expect2), -1);
                // Comparing with the same expect2 also shows that the two-picture call left src
                // unchanged.
                RadialCorrect(src, amount);
                EXPECT_EQ(FirstDifference(Words(src), expect2), -1);
            }
}

TEST(FiltersGeometry, RadialCorrect2KeepsCentreAndWhitensOutside)
{
    TVazudBitmap b;
    b.SetSize(21, 15);
    b.Fill(0x00406080);
    RadialCorrect2(b, 0.0f);
    // K = 0 samples every pixel at its own position: a uniform picture stays uniform inside, and the
    // first column and row (truncated position 0) are left white.
    EXPECT_EQ(At(b, 10, 7), ColorToPixel(0x00406080));
    // This correction fills unsampled pixels with white, where Rotate leaves black.
    EXPECT_EQ(At(b, 0, 7), 0x00FFFFFFu);
    EXPECT_EQ(At(b, 10, 0), 0x00FFFFFFu);

    // The first call left white edges, so the picture is made uniform again before the second.
    b.Fill(0x00406080);
    RadialCorrect2(b, 0.5f);
    EXPECT_EQ(At(b, 10, 7), ColorToPixel(0x00406080)) << "the centre maps onto itself";
}

} // namespace
} // namespace sporalyx
