#include "imaging/filters/despeckle.h"

#include "imaging/filters/lane_kernels.h"
#include "imaging/filters/source_rows.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

template <int Shift> [[gnu::always_inline]] inline std::uint32_t Ch(std::uint32_t W)
{
    return (W >> Shift) & 0xFFu;
}

// The order the network sorts by for the channel at bit Shift: that channel's byte first, then the
// whole colour (red, green, blue). Words of equal colour are the only ties, and either gives the same
// result. With ties broken by position instead, a lone pixel whose other channels equal its
// surroundings' (pure red on black, say) would survive as the median of those channels.
template <int Shift> [[gnu::always_inline]] inline std::uint32_t Key(std::uint32_t W)
{
    return (Ch<Shift>(W) << 24) | (W & 0xFFFFFFu);
}

// The median-of-nine network in the order of Key<Shift>; returns the word holding the median.
template <int Shift>
[[gnu::always_inline]] inline std::uint32_t MedianWord(std::uint32_t p0,
    std::uint32_t p1,
    std::uint32_t p2,
    std::uint32_t p3,
    std::uint32_t p4,
    std::uint32_t p5,
    std::uint32_t p6,
    std::uint32_t p7,
    std::uint32_t p8)
{
    auto sort = [](std::uint32_t &a, std::uint32_t &b) {
        if (Key<Shift>(a) > Key<Shift>(b))
            std::swap(a, b);
    };
    auto keepMax = [](std::uint32_t &dst, std::uint32_t other) {
        if (Key<Shift>(other) > Key<Shift>(dst))
            dst = other;
    };
    auto keepMin = [](std::uint32_t &dst, std::uint32_t other) {
        if (Key<Shift>(other) < Key<Shift>(dst))
            dst = other;
    };
    sort(p1, p2);
    sort(p4, p5);
    sort(p7, p8);
    sort(p0, p1);
    sort(p3, p4);
    sort(p6, p7);
    sort(p1, p2);
    sort(p4, p5);
    sort(p7, p8);
    keepMax(p3, p0);
    keepMin(p5, p8);
    sort(p4, p7);
    keepMax(p6, p3);
    keepMax(p4, p1);
    keepMin(p2, p5);
    keepMin(p4, p7);
    sort(p4, p2);
    keepMax(p4, p6);
    keepMin(p4, p2);
    return p4;
}

// Output rows [Y0, Y1) of one thread's part, worked in place. Every source row is copied before the
// output row that overwrites it is written; Above and Below hold rows Y0 - 1 and Y1 as they were before
// any part started, because a neighbouring part may overwrite those rows while this one still needs them.
struct TPart {
    std::uint32_t *Words;
    int W;
    int Y0;
    int Y1;
    const std::uint32_t *Above;
    const std::uint32_t *Below;

    const std::uint32_t *Source(int Y) const { return Y == Y0 - 1 ? Above : Y == Y1 ? Below : Row(Y); }
    std::uint32_t *Row(int Y) const { return Words + static_cast<std::ptrdiff_t>(Y) * W; }
};

// Rows of the part with the plain loop, or with Fast (when not null) for the columns it covers.
void DespecklePartRows(const TPart &P, TDespeckleRow Fast)
{
    const int w = P.W;
    std::vector<std::uint32_t> ring(static_cast<std::size_t>(w) * 3);
    auto copy = [&](int y) {
        std::copy_n(P.Source(y), w, ring.data() + static_cast<std::size_t>(y % 3) * w);
    };
    auto held = [&](int y) {
        return ring.data() + static_cast<std::size_t>(y % 3) * w;
    };
    copy(P.Y0 - 1);
    copy(P.Y0);
    for (int y = P.Y0; y < P.Y1; ++y) {
        copy(y + 1);
        const std::uint32_t *a = held(y - 1);
        const std::uint32_t *b = held(y);
        const std::uint32_t *c = held(y + 1);
        std::uint32_t *out = P.Row(y);
        for (int x = Fast ? Fast(a, b, c, out, w) : 1; x < w - 1; ++x) {
            const std::uint32_t mr =
                MedianWord<16>(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
            const std::uint32_t mg =
                MedianWord<8>(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
            const std::uint32_t mb =
                MedianWord<0>(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
            const std::uint32_t r = (Ch<16>(mr) + Ch<16>(mg) + Ch<16>(mb)) / 3;
            const std::uint32_t g = (Ch<8>(mr) + Ch<8>(mg) + Ch<8>(mb)) / 3;
            const std::uint32_t bl = (Ch<0>(mr) + Ch<0>(mg) + Ch<0>(mb)) / 3;
            out[x] = (r << 16) | (g << 8) | bl;
        }
        out[0] = 0;
        out[w - 1] = 0;
    }
}

void DespecklePart(const TPart &P)
{
    DespecklePartRows(P, NeighbourhoodVectorAllowed() ? DespeckleRowKernel() : nullptr);
}

} // namespace

std::uint32_t Despeckle(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    std::uint32_t *words = Bmp.Words();
    if (w < 3 || h < 3) {
        std::fill_n(words, Bmp.PixelCount(), 0u);
        return 0;
    }
    // Two parts on large pictures, split the same way whatever the thread count, so that results never
    // depend on it. Each part reads one row beyond its range on each side; where that row is the other
    // part's, it is copied before either part starts writing.
    const int rows = h - 2;
    const int parts = rows >= 2 && rows >= ParallelMinPixels / w ? 2 : 1;
    const int split = 1 + rows / 2;
    std::vector<std::uint32_t> edges;
    TPart part[2];
    if (parts == 1) {
        part[0] = { words, w, 1, h - 1, words, words + static_cast<std::ptrdiff_t>(h - 1) * w };
    } else {
        edges.resize(static_cast<std::size_t>(w) * 2);
        const std::uint32_t *rowAbove = words + static_cast<std::ptrdiff_t>(split - 1) * w;
        std::copy_n(rowAbove, w, edges.data());
        std::copy_n(rowAbove + w, w, edges.data() + w);
        part[0] = { words, w, 1, split, words, edges.data() + w };
        part[1] = { words, w, split, h - 1, edges.data(), words + static_cast<std::ptrdiff_t>(h - 1) * w };
    }
    ParallelFor(parts, 2, [&](int first, int last) {
        for (int p = first; p < last; ++p)
            DespecklePart(part[p]);
    });
    std::fill_n(words, w, 0u);
    std::fill_n(words + static_cast<std::ptrdiff_t>(h - 1) * w, w, 0u);
    return 0;
}

} // namespace sporalyx
