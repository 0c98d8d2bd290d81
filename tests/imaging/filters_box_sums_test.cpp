// The box-sum forms of the sharpening convolution, the edge strength and the local contrast values
// against plain references: vector and plain row kernels, one and two filter threads, in place and into
// a separate picture, on widths and heights around the vector lengths and the row split.
#include "filters_test_support.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/source_rows.h"
#include "imaging/float_colors.h"
#include "imaging/row_split.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

// Sum over the eight neighbours of the squared channel differences, memory rows, frame 0.
std::vector<std::int32_t> RefContrast(const std::vector<std::uint32_t> &In, int W, int H)
{
    // Pixels of the outer frame stay 0, and a picture under 3 pixels wide or high is all frame, as
    // neither loop finds an inner pixel. The 3 x 3 window is symmetric, so rows stored top-down or
    // bottom-up give the same sums.
    std::vector<std::int32_t> out(In.size(), 0);
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const std::uint32_t c = In[static_cast<std::size_t>(y) * W + x];
            // At most 8 neighbours * 3 channels * 255 * 255 = 1560600, far inside an int. The
            // centre is visited too but adds 0.
            int s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int sh = 0; sh < 24; sh += 8) {
                        const int d = Ch(In[static_cast<std::size_t>(y + dy) * W + x + dx], sh) - Ch(c, sh);
                        s += d * d;
                    }
            out[static_cast<std::size_t>(y) * W + x] = s;
        }
    return out;
}

std::vector<std::uint32_t> RefEdges(const std::vector<std::uint32_t> &In, int W, int H, bool Mono)
{
    const auto n = RefContrast(In, W, H);
    std::vector<std::uint32_t> out(In.size(), 0);
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            const double r = std::nearbyint(std::sqrt(static_cast<double>(n[i])));
            // The root can reach 1249, so it is cut to 255 before the cast to keep the strength
            // within one byte. A root of a whole number never ends in exactly .5, so the rounding
            // has no ties here.
            const std::uint32_t d = r > 255 ? 255u : static_cast<std::uint32_t>(r);
            // A neighbourhood sum of 100 gives d = 10: the mono form is the grey 0x0A0A0A, the
            // other keeps the pixel's 24 colour bits and puts 10 into the top byte. Frame pixels
            // are 0 in both forms, colour included.
            out[i] = Mono ? d * 0x010101u : (In[i] & 0xFFFFFFu) | d << 24;
        }
    return out;
}

// Square convolution with extended-precision sums through the row tables, reserved byte 0: the written
// pixels over Start (laid out by Layout's row table).
struct TRefConvolve {
    TRefConvolve(const TVazudBitmap &B, int Dims, const std::vector<long double> &K, long double Scale)
        : R(Dims / 2)
        , W(B.Width())
        , H(B.Height())
        , Pixels(static_cast<std::size_t>(W) * H)
    {
        const int side = 2 * R + 1;
        // The untouched frame is R + 1 wide, one more than the kernel needs: with Dims 5 it is 3
        // pixels, so a picture needs at least 7 columns and 7 rows before anything is written.
        for (int y = R + 1; y <= H - R - 2; ++y)
            for (int x = R + 1; x <= W - R - 2; ++x) {
                std::uint32_t v = 0;
                for (int sh = 0; sh < 24; sh += 8) {
                    long double s = 0;
                    for (int m = 0; m < side; ++m)
                        for (int n = 0; n < side; ++n)
                            s += K[static_cast<std::size_t>(m * side + n)]
                                * Ch(At(B, x - R + n, y - R + m), sh);
                    // Rounding comes before the clamp and takes halves to even, so 2.5 gives 2 and
                    // 3.5 gives 4. The clamp then works on the long double, ahead of the
                    // conversion to int, because sharpening sums run below 0 and above 255.
                    const long double q = std::nearbyint(Scale == 1 ? s : Scale * s);
                    v |= std::uint32_t(q < 0 ? 0 : q > 255 ? 255 : static_cast<int>(q)) << sh;
                }
                Pixels[static_cast<std::size_t>(y) * W + x] = v;
            }
    }

    // Start is a copy, and only pixels inside the frame are replaced in it. What Start holds
    // therefore decides the expected frame: zeros for a separate target, the source's own words
    // for a run in place.
    std::vector<std::uint32_t> Over(std::vector<std::uint32_t> Start, const TVazudBitmap &Layout) const
    {
        for (int y = R + 1; y <= H - R - 2; ++y)
            for (int x = R + 1; x <= W - R - 2; ++x)
                Start[static_cast<std::size_t>(Layout.GetLine(y) - Layout.Bits() + x)] =
                    Pixels[static_cast<std::size_t>(y) * W + x];
        return Start;
    }

    // The members are initialised in the order declared here, and the size of Pixels is computed
    // from W and H, so these must stay ahead of it.
    int R, W, H;
    std::vector<std::uint32_t> Pixels; // picture row y, column x at y * W + x
};

// Runs Check() with the vector row kernels on and off, on one and two filter threads.
template <typename F> void EveryPath(F Check)
{
    // A failed ASSERT inside Check returns from Check alone, so the remaining combinations still
    // run and the settings below are still put back.
    const int oldThreads = ImagingThreads();
    for (bool vector : { true, false })
        for (int threads : { 1, 2 }) {
            SCOPED_TRACE(testing::Message() << (vector ? "vector" : "plain") << ", threads " << threads);
            filters_detail::SetNeighbourhoodVectorCode(vector);
            SetImagingThreads(threads);
            Check();
        }
    filters_detail::SetNeighbourhoodVectorCode(true);
    SetImagingThreads(oldThreads);
}

// Widths and heights around the frame, the 8- and 16-pixel vectors and, at the end, pictures large
// enough to be split between two threads.
std::vector<TSize> Sizes()
{
    // 16 widths by 7 heights and the two large pictures make 114 sizes. A 5 x 5 kernel writes W -
    // 6 columns, so width 22 gives exactly 16 of them, and among the small heights only 8 gives it
    // rows to write.
    std::vector<TSize> sizes;
    for (int w : { 1, 2, 3, 4, 5, 6, 7, 9, 15, 16, 17, 22, 63, 64, 65, 130 })
        for (int h : { 1, 2, 3, 4, 5, 6, 8 })
            sizes.push_back({ w, h });
    sizes.push_back({ 641, 479 });
    sizes.push_back({ 1031, 203 });
    return sizes;
}

// Random pictures; Levels 2 gives only 0 and 255, the largest sums and the clamps at both ends.
void MakeCase(TVazudBitmap &B, TSize S, int Levels, bool BottomUp = false)
{
    // The seed depends on size and levels alone, so a failing case gives the same picture on the
    // next run.
    MakeRandom(B, S.W, S.H, static_cast<unsigned>(S.W * 1000 + S.H + Levels), Levels, BottomUp);
}

TEST(FiltersBoxSums, SharpenMatchesReferenceInPlaceAndSeparate)
{
    const std::vector<long double> sharpen(SharpenKernel5x5.begin(), SharpenKernel5x5.end());
    // The weights add up to 12 - 8 = 4, which the scale 0.25 used with them brings back to 1: flat
    // areas keep their colour.
    const std::vector<long double> ring3 = { -1, -1, -1, -1, 12, -1, -1, -1, -1 };
    const struct {
        const std::vector<long double> *K;
        int Dims;
        long double Scale;
    } kernels[] = { { &sharpen, 5, 0.125L }, { &sharpen, 5, 1.0L }, { &ring3, 3, 0.25L } };
    for (const TSize s : Sizes())
        for (int levels : { 0, 2 })
            for (const auto &k : kernels) {
                // The long references: the large pictures check the live kernel, one of them tie-heavy.
                if (s.W > 200 && (k.K != &sharpen || k.Scale != 0.125L || levels != (s.W == 641 ? 2 : 0)))
                    continue;
                // The target always gets the opposite row order to the source, so a kernel that
                // steps through both with one row stride would fail here.
                const bool bottomUp = (s.W + s.H) % 2 == 1;
                SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " levels " << levels << " dims "
                                                << k.Dims << " scale " << static_cast<double>(k.Scale));
                TVazudBitmap b, dst;
                MakeCase(b, s, levels, bottomUp);
                // The target starts with random pixels, and the expected frame is 0, so a frame
                // that is not cleared shows up as a difference.
                MakeRandom(dst, s.W, s.H, 3, 0, !bottomUp);
                const auto start = Words(b);
                // The slow reference is computed once, from the source before any filter call, and
                // then serves all four paths.
                const TRefConvolve ref(b, k.Dims, *k.K, k.Scale);
                const auto separate = ref.Over(std::vector<std::uint32_t>(start.size(), 0), dst);
                const auto inPlace = ref.Over(start, b);
                EveryPath([&] {
                    // The in-place call at the end of the previous path has overwritten b, so each
                    // path first puts the source back. For the same reason the separate target is
                    // tested before the in-place form.
                    std::copy(start.begin(), start.end(), b.Words());
                    Convolve(b, dst, k.Dims, *k.K, k.Scale);
                    ASSERT_EQ(FirstDifference(Words(dst), separate), -1);
                    Convolve(b, b, k.Dims, *k.K, k.Scale);
                    ASSERT_EQ(FirstDifference(Words(b), inPlace), -1);
                });
            }
}

TEST(FiltersBoxSums, SharpenOfOneBrightPixelRoundsHalvesToEven)
{
    // A lone centre value v on black: the centre becomes 8 v / 8 = v, its ring-1 neighbours 2 v / 8.
    const struct {
        // The ring values are 2 V / 8: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2, 3.5 gives 4 and
        // 63.75 gives 64. Rounding halves up would fail for 2 and 10.
        int V, Centre, Ring;
    } cases[] = { { 2, 2, 0 }, { 6, 6, 2 }, { 10, 10, 2 }, { 14, 14, 4 }, { 255, 255, 64 } };
    EveryPath([&] {
        for (const auto &c : cases) {
            TVazudBitmap b;
            // With a frame of 3 pixels, a 9 x 9 picture has just the 3 x 3 pixels checked below as
            // its written area.
            b.SetSize(9, 9);
            b.Fill(0);
            b.SetPixel(4, 4, static_cast<TColor>(c.V * 0x010101));
            Convolve(b, b, 5, SharpenKernel5x5, 0.125L);
            for (int y = 3; y <= 5; ++y)
                for (int x = 3; x <= 5; ++x) {
                    const int expect = x == 4 && y == 4 ? c.Centre : c.Ring;
                    ASSERT_EQ(At(b, x, y), Rgb(expect, expect, expect)) << c.V << " at " << x << "," << y;
                }
        }
    });
}

TEST(FiltersBoxSums, EdgeStrengthMatchesReferenceInPlaceAndSeparate)
{
    for (const TSize s : Sizes())
        for (int levels : { 0, 2 })
            for (bool mono : { true, false }) {
                SCOPED_TRACE(
                    testing::Message() << s.W << "x" << s.H << " levels " << levels << " mono " << mono);
                TVazudBitmap b, dst;
                MakeCase(b, s, levels);
                // Random contents in the target prove that the frame is written as 0 and not
                // merely left alone.
                MakeRandom(dst, s.W, s.H, 5);
                const auto start = Words(b);
                const auto expect = RefEdges(start, s.W, s.H, mono);
                EveryPath([&] {
                    std::copy(start.begin(), start.end(), b.Words());
                    if (mono)
                        ColorDifferenceMono(b, dst);
                    else
                        ColorDifference(b, dst);
                    // Whole words are compared, so the strength in the top byte of the colour form
                    // is checked as well.
                    ASSERT_EQ(FirstDifference(Words(dst), expect), -1);
                    if (mono)
                        ColorDifferenceMono(b, b);
                    else
                        ColorDifference(b, b);
                    ASSERT_EQ(FirstDifference(Words(b), expect), -1) << "in place";
                });
            }
}

TEST(FiltersBoxSums, LocalContrastValuesMatchReference)
{
    for (const TSize s : Sizes())
        for (int levels : { 0, 2 }) {
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " levels " << levels);
            TVazudBitmap b;
            MakeCase(b, s, levels);
            const auto px = Words(b);
            const auto contrast = RefContrast(px, s.W, s.H);
            // Each inner pixel gets the contrast of its 3 x 3 window, itself included. Neighbours
            // on the frame add 0, and the largest total, 9 * 1560600 = 14045400, still fits 32
            // bits.
            std::vector<std::int32_t> summed(px.size(), 0);
            for (int y = 1; y < s.H - 1; ++y)
                for (int x = 1; x < s.W - 1; ++x)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            summed[static_cast<std::size_t>(y) * s.W + x] +=
                                contrast[static_cast<std::size_t>(y + dy) * s.W + x + dx];
            const std::size_t n = px.size();
            EveryPath([&] {
                // Sums of squares are never negative, so a -3 that is left over marks a value
                // GetValues did not write. This covers the frame, which must become 0.
                std::fill(b.Values(), b.Values() + n, -3);
                GetValues(b, b.Bits(), 11);
                ASSERT_TRUE(std::equal(contrast.begin(), contrast.end(), b.Values())) << "index 11";
                // Filled again so that results left from index 11 cannot pass for those of index
                // 12.
                std::fill(b.Values(), b.Values() + n, -3);
                GetValues(b, b.Bits(), 12);
                ASSERT_TRUE(std::equal(summed.begin(), summed.end(), b.Values())) << "index 12";
            });
        }
}

} // namespace
} // namespace sporalyx
