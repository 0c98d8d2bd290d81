// Despeckle with the vector rows and the plain loop: widths with whole and partial 4-, 8- and 16-pixel
// steps, the split into two parts on one and on two threads, the tie order and lone pixels.
#include "filters_test_support.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/source_rows.h"
#include "imaging/row_split.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

// The median-of-nine exchange network on the channel at bit Shift, with ties of that channel's byte
// broken by the whole colour (red, green, blue).
std::uint32_t NetworkMedian(std::uint32_t p[9], int Shift)
{
    auto key = [&](int i) {
        return (std::uint64_t(Ch(p[i], Shift)) << 24) | (p[i] & 0xFFFFFFu);
    };
    auto sort = [&](int a, int b) {
        if (key(a) > key(b))
            std::swap(p[a], p[b]);
    };
    auto keepMax = [&](int dst, int other) {
        if (key(other) > key(dst))
            p[dst] = p[other];
    };
    auto keepMin = [&](int dst, int other) {
        if (key(other) < key(dst))
            p[dst] = p[other];
    };
    sort(1, 2), sort(4, 5), sort(7, 8), sort(0, 1), sort(3, 4), sort(6, 7), sort(1, 2), sort(4, 5),
        sort(7, 8);
    keepMax(3, 0), keepMin(5, 8), sort(4, 7), keepMax(6, 3), keepMax(4, 1), keepMin(2, 5), keepMin(4, 7),
        sort(4, 2), keepMax(4, 6), keepMin(4, 2);
    return p[4];
}

std::vector<std::uint32_t> Expected(const std::vector<std::uint32_t> &In, int W, int H)
{
    std::vector<std::uint32_t> out(In.size(), 0);
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            std::uint32_t m[3];
            for (int c = 0; c < 3; ++c) {
                std::uint32_t win[9];
                for (int k = 0; k < 9; ++k)
                    win[k] = In[static_cast<std::size_t>((y - 1 + k / 3) * W + x - 1 + k % 3)];
                m[c] = NetworkMedian(win, 8 * c);
            }
            std::uint32_t v = 0;
            for (int s = 0; s < 24; s += 8)
                v |= std::uint32_t((Ch(m[0], s) + Ch(m[1], s) + Ch(m[2], s)) / 3) << s;
            out[static_cast<std::size_t>(y * W + x)] = v;
        }
    return out;
}

struct TRestoreThreads {
    int Old = ImagingThreads();
    ~TRestoreThreads() { SetImagingThreads(Old); }
};

// Every case runs with the vector code (where the processor has it) and with the plain loops.
class FiltersDespecklePaths : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { filters_detail::SetNeighbourhoodVectorCode(GetParam()); }
    void TearDown() override { filters_detail::SetNeighbourhoodVectorCode(true); }
};

INSTANTIATE_TEST_SUITE_P(VectorAndPlain, FiltersDespecklePaths, ::testing::Bool());

TEST_P(FiltersDespecklePaths, ALonePixelOfAnyColourOnBlackVanishes)
{
    // Primaries and secondaries share all but one or two channels with black: ties in those channels
    // must not let the pixel through as their median.
    const std::uint32_t colours[] = {
        0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00, 0x00FF00FF, 0x0000FFFF, 0x00FFFFFF, 0x00010000
    };
    for (const std::uint32_t colour : colours) {
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        TVazudBitmap b;
        b.SetSize(5, 5);
        b.Fill(0);
        b.Words()[12] = colour;
        Despeckle(b);
        ASSERT_EQ(FirstDifference(Words(b), std::vector<std::uint32_t>(25, 0u)), -1);
    }
}

TEST_P(FiltersDespecklePaths, EveryWidthAndHeightClassMatchesTheNetwork)
{
    TRestoreThreads restore;
    SetImagingThreads(1);
    // Widths around the 64-pixel step and the 512-column blocks of the vector rows (the inner columns
    // are W - 2), heights around the row blocks.
    for (int w : { 1, 2, 3, 4, 5, 63, 64, 65, 66, 67, 130, 131, 513, 514, 515, 530, 1027, 1040 })
        for (int h : { 1, 2, 3, 4, 5, 17, 18, 19, 20, 35 })
            for (int levels : { 0, 2 }) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " levels " << levels);
                TVazudBitmap b;
                MakeRandom(b, w, h, static_cast<unsigned>(w * 1000 + h), levels);
                const auto expect = Expected(Words(b), w, h);
                EXPECT_EQ(Despeckle(b), 0u);
                ASSERT_EQ(FirstDifference(Words(b), expect), -1);
            }
}

TEST_P(FiltersDespecklePaths, SplitIntoPartsGivesTheSameResultOnOneAndTwoThreads)
{
    TRestoreThreads restore;
    // Large enough to be split in two parts (with a block remainder in each); few levels give many ties.
    const struct {
        int W, H, Levels;
    } cases[] = { { 641, 479, 3 }, { 2600, 80, 0 }, { 1000, 203, 2 } };
    for (const auto c : cases) {
        TVazudBitmap b;
        MakeRandom(b, c.W, c.H, 5 + c.Levels, c.Levels);
        const auto source = Words(b);
        const auto expect = Expected(source, c.W, c.H);
        for (int threads : { 1, 2 }) {
            SCOPED_TRACE(
                testing::Message() << c.W << "x" << c.H << " levels " << c.Levels << " threads " << threads);
            SetImagingThreads(threads);
            std::copy(source.begin(), source.end(), b.Words());
            Despeckle(b);
            ASSERT_EQ(FirstDifference(Words(b), expect), -1);
        }
    }
}

// Worked by hand: the centre column's three medians and their mean per channel.
TEST_P(FiltersDespecklePaths, TiedKeysAreOrderedByTheWholeColour)
{
    // 3 x 3 of words that all share red 10 but differ in green and blue: the red ties are broken by
    // green, so Mr is the word with the median green 0x50 (the centre), as is Mg. Blue keys are a
    // permutation whose median 5 sits at p0.
    const std::uint32_t words[9] = { Rgb(10, 0x10, 5),
        Rgb(10, 0x20, 9),
        Rgb(10, 0x30, 1),
        Rgb(10, 0x40, 8),
        Rgb(10, 0x50, 7),
        Rgb(10, 0x60, 2),
        Rgb(10, 0x70, 3),
        Rgb(10, 0x80, 6),
        Rgb(10, 0x90, 4) };
    TVazudBitmap b;
    b.SetSize(3, 3);
    std::copy(words, words + 9, b.Words());
    Despeckle(b);
    // Mr = centre (10, 0x50, 7), Mg = centre, Mb = p0 (10, 0x10, 5):
    // red 30 / 3 = 10, green (0x50 + 0x50 + 0x10) / 3 = 0xB0 / 3 = 58, blue (7 + 7 + 5) / 3 = 6.
    EXPECT_EQ(b.Words()[4], Rgb(10, 58, 6));
    for (int i : { 0, 1, 2, 3, 5, 6, 7, 8 })
        EXPECT_EQ(b.Words()[i], 0u) << i;
}

} // namespace
} // namespace sporalyx
