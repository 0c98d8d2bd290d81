// Despeckle, convolution, edge strength, blur, smoothing and thinning against plain references.
#include "filters_test_support.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/smooth.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

// The median of nine words for one channel, by sorting: ordered by that channel's byte, then by the
// whole colour (red, green, blue), so that only words of equal colour tie.
std::uint32_t RefMedian(std::uint32_t p[9], int Shift)
{
    // The channel byte goes above the 24 colour bits and the reserved byte is masked off. For
    // 0x00102030 the key is 0x10102030 when ordering by red (Shift 16) and 0x30102030 when
    // ordering by blue (Shift 0).
    auto key = [&](std::uint32_t w) {
        return (std::uint64_t(Ch(w, Shift)) << 24) | (w & 0xFFFFFFu);
    };
    std::sort(p, p + 9, [&](std::uint32_t a, std::uint32_t b) {
        return key(a) < key(b);
    });
    return p[4];
}

// This is not a separate median per channel. Three whole colours are picked, the medians by red,
// by green and by blue, and their bytes are averaged with truncation: red bytes 10, 20 and 31 give
// 61 / 3 = 20. The outermost rows and columns stay 0, and a picture under three pixels in either
// direction is entirely 0.
std::vector<std::uint32_t> RefDespeckle(const TVazudBitmap &B)
{
    const int w = B.Width(), h = B.Height();
    const auto in = Words(B);
    std::vector<std::uint32_t> out(in.size(), 0);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            std::uint32_t win[9];
            for (int k = 0; k < 9; ++k)
                win[k] = in[(y - 1 + k / 3) * w + x - 1 + k % 3];
            std::uint32_t m[3];
            for (int c = 0; c < 3; ++c) {
                // Each channel orders the window differently, and the sort would disturb it for
                // the next one.
                std::uint32_t copy[9];
                std::copy(win, win + 9, copy);
                m[c] = RefMedian(copy, 16 - 8 * c); // red, green, blue
            }
            std::uint32_t v = 0;
            for (int s = 0; s < 24; s += 8)
                v |= std::uint32_t((Ch(m[0], s) + Ch(m[1], s) + Ch(m[2], s)) / 3) << s;
            out[y * w + x] = v;
        }
    return out;
}

// Adds the squared differences to the eight neighbours over the three colour bytes, leaving out
// the reserved byte. X and Y must lie at least one pixel inside the picture, as nothing is checked
// here. The largest sum, 8 * 3 * 255^2 = 1560600, fits easily in an int.
int RefEdgeSum(const std::vector<std::uint32_t> &In, int W, int X, int Y)
{
    const std::uint32_t c = In[Y * W + X];
    int s = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy)
                continue;
            const std::uint32_t n = In[(Y + dy) * W + X + dx];
            for (int sh = 0; sh < 24; sh += 8)
                s += (Ch(c, sh) - Ch(n, sh)) * (Ch(c, sh) - Ch(n, sh));
        }
    return s;
}

std::vector<std::uint32_t> RefColorDifference(const TVazudBitmap &B, bool Mono)
{
    const int w = B.Width(), h = B.Height();
    const auto in = Words(B);
    std::vector<std::uint32_t> out(in.size(), 0);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            double d = std::nearbyint(std::sqrt(static_cast<double>(RefEdgeSum(in, w, x, y))));
            const std::uint32_t D = d > 255 ? 255 : static_cast<std::uint32_t>(d);
            // With D = 0x20 and the colour 0x123456, the monochrome form is 0x00202020 and the
            // colour form 0x20123456, where the strength travels in the reserved byte.
            // SmartSmooth's expected picture below is built on that second form.
            out[y * w + x] = Mono ? D * 0x010101u : (in[y * w + x] & 0xFFFFFFu) | D << 24;
        }
    return out;
}

// Convolution in its plainest form: extended sums in kernel order, picture rows, reserved byte 0.
std::vector<std::uint32_t> RefConvolve(const TVazudBitmap &B,
    const std::vector<std::uint32_t> &Start,
    const TVazudBitmap &Layout,
    int Dims,
    const long double *K,
    long double Scale)
{
    // The side is derived from the radius, so an even Dims is treated as the next odd one: 4 gives
    // r = 2 and reads 25 coefficients, just like 5.
    const int r = Dims / 2, side = 2 * r + 1;
    std::vector<std::uint32_t> out = Start;
    // A margin of r + 1 pixels keeps the words of Start. With r = 2 on a 9x8 picture only columns
    // 3 to 5 and rows 3 and 4 are computed, and a side shorter than 2r + 3 yields nothing at all.
    for (int y = r + 1; y <= B.Height() - r - 2; ++y)
        for (int x = r + 1; x <= B.Width() - r - 2; ++x) {
            long double s[3] = { 0, 0, 0 };
            for (int m = 0; m < side; ++m)
                for (int n = 0; n < side; ++n) {
                    const long double wt = K[m * side + n];
                    if (wt == 0)
                        continue;
                    // Kernel row m is paired with picture row y - r + m, so the kernel is applied
                    // without mirroring.
                    const std::uint32_t p = At(B, x - r + n, y - r + m);
                    s[0] += wt * Ch(p, 0);
                    s[1] += wt * Ch(p, 8);
                    s[2] += wt * Ch(p, 16);
                }
            std::uint32_t v = 0;
            for (int c = 0; c < 3; ++c) {
                // Scaling comes after the whole sum, and rounding happens in extended precision
                // before the value is narrowed to double. A sum of 100 at scale 0.125 is 12.5 and
                // becomes 12, since ties go to the even number.
                const long double rounded = Scale == 1 ? std::nearbyint(s[c]) : std::nearbyint(Scale * s[c]);
                const double d = static_cast<double>(rounded);
                const int byte = d < 0 ? 0 : d > 255 ? 255 : static_cast<int>(std::nearbyint(d));
                v |= std::uint32_t(byte) << (8 * c);
            }
            // Rows are read from B in picture order but placed by Layout's row order, so source
            // and destination may be stored in opposite directions.
            out[Layout.GetLine(y) - Layout.Bits() + x] = v;
        }
    return out;
}

TEST(FiltersDespeckle, MatchesTheNetworkOnRandomAndTiedPictures)
{
    // With 3 passed as levels many words in a window tie, which exercises the ordering rule of
    // RefMedian; 0 is the setting used for the other random pictures.
    for (const TSize s : OddSizes)
        for (int levels : { 0, 3 }) {
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " levels " << levels);
            TVazudBitmap b;
            MakeRandom(b, s.W, s.H, 31 + levels, levels);
            const auto expect = RefDespeckle(b);
            EXPECT_EQ(Despeckle(b), 0u);
            const auto got = Words(b);
            EXPECT_EQ(FirstDifference(got, expect), -1);
        }
}

TEST(FiltersDespeckle, UniformKeepsInsideAndBlacksOutTheFrame)
{
    TVazudBitmap b;
    b.SetSize(6, 5);
    b.Fill(0x00336699);
    Despeckle(b);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool frame = x == 0 || y == 0 || x == 5 || y == 4;
            EXPECT_EQ(At(b, x, y), frame ? 0u : ColorToPixel(0x00336699)) << x << "," << y;
        }
}

TEST(FiltersConvolve, SharpenAndGeneralKernelsMatchReference)
{
    const std::vector<long double> identity3 = { 0, 0, 0, 0, 1, 0, 0, 0, 0 };
    const std::vector<long double> odd3 = { 0.1L, -0.3L, 0.25L, 1.5L, 0.7L, -0.2L, 0, 0.05L, -0.4L };
    const std::vector<long double> sharpen(SharpenKernel5x5.begin(), SharpenKernel5x5.end());
    const std::vector<long double> ones7(49, 1.0L);
    const struct {
        // The cases point to the vectors above, and the skip for the large picture below compares
        // these addresses, so the kernels have to stay separate objects.
        const std::vector<long double> *K;
        int Dims;
        long double Scale;
    } cases[] = { { &sharpen, 5, 0.125L },
        { &sharpen, 5, 1.0L },
        { &identity3, 3, 1.0L },
        { &odd3, 3, 1.3L },
        { &ones7, 7, 1.0L / 49 },
        { &sharpen, 4, 0.3L } };
    for (const TSize s :
        { TSize { 1, 1 }, TSize { 2, 3 }, TSize { 7, 5 }, TSize { 9, 8 }, TSize { 641, 479 } })
        for (const auto &c : cases)
            for (bool bottomUp : { false, true }) {
                if (s.W == 641 && (c.K != &sharpen || bottomUp))
                    continue; // the long references are slow; the large picture checks the live kernel
                SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " dims " << c.Dims << " scale "
                                                << static_cast<double>(c.Scale) << " bottomUp " << bottomUp);
                TVazudBitmap b;
                MakeRandom(b, s.W, s.H, 41, 0, bottomUp);
                const auto start = Words(b);
                // Both expected pictures are computed before any Convolve call, because the second
                // call overwrites b.
                const auto inPlace = RefConvolve(b, start, b, c.Dims, c.K->data(), c.Scale);
                TVazudBitmap dst;
                // dst gets noise and the opposite row order, yet the expected picture starts from
                // zeros. Convolve therefore has to clear the margin of a separate destination,
                // whereas in place the margin keeps its old words.
                MakeRandom(dst, s.W, s.H, 42, 0, !bottomUp);
                const auto separate = RefConvolve(
                    b, std::vector<std::uint32_t>(start.size(), 0), dst, c.Dims, c.K->data(), c.Scale);
                Convolve(b, dst, c.Dims, *c.K, c.Scale);
                EXPECT_EQ(FirstDifference(Words(dst), separate), -1);
                // Uses b as source once more, so the first call must not have changed it.
                Convolve(b, b, c.Dims, *c.K, c.Scale);
                EXPECT_EQ(FirstDifference(Words(b), inPlace), -1);
            }
}

TEST(FiltersConvolve, IdentityKeepsColoursAndMismatchClearsDst)
{
    TVazudBitmap b;
    MakeRandom(b, 9, 7, 5);
    const auto in = Words(b);
    const long double identity[9] = { 0, 0, 0, 0, 1, 0, 0, 0, 0 };
    Convolve(b, b, 3, identity, 1.0L);
    const auto out = Words(b);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i] & 0xFFFFFFu, in[i] & 0xFFFFFFu) << i;

    TVazudBitmap other;
    MakeRandom(other, 4, 4, 6);
    // The 9x7 source does not fit the 4x4 destination, and the noise there must be replaced by
    // zeros.
    Convolve(b, other, 3, identity, 1.0L);
    EXPECT_EQ(Words(other), std::vector<std::uint32_t>(16, 0u));
}

TEST(FiltersColorDifference, MatchesReferenceInBothForms)
{
    for (const TSize s : OddSizes)
        for (bool mono : { false, true }) {
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " mono " << mono);
            TVazudBitmap b, dst;
            MakeRandom(b, s.W, s.H, 51, s.W > 100 ? 0 : 4);
            MakeRandom(dst, s.W, s.H, 52);
            // The form of the destination, not of the source, selects which of the two results is
            // written.
            dst.SetMonochrome(mono);
            ColorDifference(b, dst);
            EXPECT_EQ(FirstDifference(Words(dst), RefColorDifference(b, mono)), -1);
        }
    TVazudBitmap u;
    u.SetSize(5, 5);
    u.Fill(0x00123456);
    u.SetMonochrome(false);
    TVazudBitmap d;
    d.SetSize(5, 5);
    d.SetMonochrome(true);
    ColorDifference(u, d);
    EXPECT_EQ(Words(d), std::vector<std::uint32_t>(25, 0u)) << "uniform picture has no edges";
}

TEST(FiltersColorDifference, EdgeStrengthRoundsAndSaturates)
{
    // One bright centre on black: the centre sees 8 neighbours each differing by v in every channel.
    for (int v : { 0, 1, 5, 17, 52, 53, 255 }) {
        TVazudBitmap b;
        b.SetSize(3, 3);
        b.Fill(0);
        b.Words()[4] = Rgb(v, v, v);
        TVazudBitmap d;
        d.SetSize(3, 3);
        d.SetMonochrome(true);
        ColorDifference(b, d);
        // All 24 differences equal v, so the strength is the root of 24 * v^2. For 1 it is 4.90
        // and rounds to 5, for 5 it is 24.49 and rounds to 24, for 52 it is 254.75 and just
        // reaches 255, and for 53 it is 259.65 and is clamped.
        const double e = std::nearbyint(std::sqrt(24.0 * v * v));
        EXPECT_EQ(d.Words()[4], std::uint32_t(std::min(255.0, e)) * 0x010101u) << v;
    }
}

TEST(FiltersSmooth, BlurSmoothSmartSmoothAndThinMatchReference)
{
    for (const TSize s : { TSize { 1, 1 }, TSize { 2, 3 }, TSize { 7, 5 }, TSize { 64, 41 } })
        for (bool bottomUp : { false, true }) {
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " bottomUp " << bottomUp);
            TVazudBitmap b;
            MakeRandom(b, s.W, s.H, 61, 0, bottomUp);
            const auto in = Words(b);
            const int w = s.W, h = s.H;

            std::vector<std::uint32_t> blur(in.size(), 0);
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x)
                    for (int sh = 0; sh < 24; sh += 8) {
                        int sum = 0;
                        for (int k = 0; k < 9; ++k)
                            sum += Ch(in[(y - 1 + k / 3) * w + x - 1 + k % 3], sh);
                        // The three channels are merged with OR into a word that starts at 0, and
                        // the mean is truncated. Frame pixels are never visited and stay 0.
                        blur[y * w + x] |= std::uint32_t(sum / 9) << sh;
                    }
            Blur(b);
            EXPECT_EQ(FirstDifference(Words(b), blur), -1);

            for (int rad : { 0, 1, 3, 100 }) {
                // Blur and the previous radius have changed b, so the same seed restores the
                // original picture.
                MakeRandom(b, s.W, s.H, 61, 0, bottomUp);
                std::vector<std::uint32_t> expect(in.size(), 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        std::uint32_t v = 0;
                        for (int sh = 0; sh < 24; sh += 8) {
                            int sum = 0, n = 0;
                            // The window is clipped at the borders and n counts only the pixels
                            // really visited, so a corner with radius 1 divides by 4 in a picture
                            // of at least 2x2. Radius 100 covers the whole picture from any
                            // position.
                            for (int yy = std::max(0, y - rad); yy <= std::min(h - 1, y + rad); ++yy)
                                for (int xx = std::max(0, x - rad); xx <= std::min(w - 1, x + rad); ++xx, ++n)
                                    sum += Ch(At(b, xx, yy), sh);
                            v |= std::uint32_t(sum / n) << sh;
                        }
                        expect[b.GetLine(y) - b.Bits() + x] = v;
                    }
                Smooth(b, rad);
                EXPECT_EQ(FirstDifference(Words(b), expect), -1) << "rad " << rad;
            }

            // SmartSmooth: the edge copy holds E in the reserved byte (frame 0), radius carried along.
            MakeRandom(b, s.W, s.H, 62, 4, bottomUp);
            const auto src = Words(b);
            std::vector<std::uint32_t> edge(src.size(), 0);
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    const double d = std::nearbyint(std::sqrt(double(RefEdgeSum(src, w, x, y))));
                    // Frame pixels of the edge copy remain 0 in colour and strength, so they enter
                    // the means of their neighbours as black.
                    edge[y * w + x] = (src[y * w + x] & 0xFFFFFF) | std::uint32_t(std::min(255.0, d)) << 24;
                }
            // Edge strengths can be computed in memory order because the neighbourhood is
            // symmetric, but the radius carried along below depends on picture order, so positions
            // are translated through GetLine.
            auto mem = [&](int x, int y) {
                return (b.GetLine(y) - b.Bits()) + x;
            };
            std::vector<std::uint32_t> smart(src.size(), 0);
            int rad = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int e = edge[mem(x, y)] >> 24;
                    // Strengths from 32 to 63 keep the radius of the pixel before, also across the
                    // end of a row. Strengths 10, 40, 70 and 50 in sequence give the radii 2, 2, 1
                    // and 1.
                    rad = e < 32 ? 2 : e < 64 ? rad : e < 128 ? 1 : 0;
                    int sum[3] = { 0, 0, 0 }, n = 0;
                    for (int yy = std::max(0, y - rad); yy <= std::min(h - 1, y + rad); ++yy)
                        for (int xx = std::max(0, x - rad); xx <= std::min(w - 1, x + rad); ++xx) {
                            const std::uint32_t q = edge[mem(xx, yy)];
                            // Neighbours above strength 30 are left out, but the pixel itself
                            // always counts, so n is at least 1 and the divisions below are
                            // defined.
                            if ((q >> 24) > 30 && !(xx == x && yy == y))
                                continue;
                            for (int c = 0; c < 3; ++c)
                                sum[c] += Ch(q, 8 * c);
                            ++n;
                        }
                    smart[mem(x, y)] = Rgb(sum[2] / n, sum[1] / n, sum[0] / n);
                }
            SmartSmooth(b);
            EXPECT_EQ(FirstDifference(Words(b), smart), -1);

            MakeRandom(b, s.W, s.H, 63, 2, bottomUp);
            for (int i = 0; i < b.PixelCount(); ++i)
                b.Words()[i] &= 0xFFFFFFu; // whole-word ties need equal reserved bytes too
            std::vector<std::uint32_t> thin = Words(b);
            b.SetTransparentColor(0x00ABCDEF);
            // Pixels are replaced during the scan, so later pixels see the earlier changes and the
            // order matters. In an isolated run of three equal pixels, the first has one equal
            // neighbour and is replaced, then the second has only the third left and is replaced,
            // and the third finds none and stays.
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    const std::uint32_t c = thin[y * w + x];
                    int eq = 0;
                    const int order[8][2] = {
                        { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 }, { 1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 }
                    };
                    for (const auto &o : order)
                        if (eq < 2 && thin[(y + o[1]) * w + x + o[0]] == c)
                            ++eq;
                    if (eq == 1)
                        thin[y * w + x] = 0x00ABCDEF;
                }
            Thin(b);
            EXPECT_EQ(FirstDifference(Words(b), thin), -1);
        }
}

} // namespace
} // namespace sporalyx
