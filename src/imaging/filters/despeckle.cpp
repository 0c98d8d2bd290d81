#include "imaging/filters/despeckle.h"

#include "imaging/filters/filter_support.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cstring>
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

// The median-of-nine network on the channel at bit Shift; returns the word holding the median.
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
        if (Ch<Shift>(a) > Ch<Shift>(b))
            std::swap(a, b);
    };
    auto keepMax = [](std::uint32_t &dst, std::uint32_t other) {
        if (Ch<Shift>(other) > Ch<Shift>(dst))
            dst = other;
    };
    auto keepMin = [](std::uint32_t &dst, std::uint32_t other) {
        if (Ch<Shift>(other) < Ch<Shift>(dst))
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

void DespeckleRowsScalar(const std::uint32_t *Src, std::uint32_t *Dst, int W, int First, int Last)
{
    for (int y = First; y < Last; ++y) {
        const std::uint32_t *a = Src + static_cast<std::ptrdiff_t>(y - 1) * W;
        const std::uint32_t *b = a + W;
        const std::uint32_t *c = b + W;
        std::uint32_t *out = Dst + static_cast<std::ptrdiff_t>(y) * W;
        for (int x = 1; x < W - 1; ++x) {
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
    }
}

} // namespace

std::uint32_t Despeckle(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    std::vector<std::uint32_t> result(static_cast<std::size_t>(Bmp.PixelCount()), 0u);
    if (w >= 3 && h >= 3) {
        const std::uint32_t *src = Bmp.Words();
        ParallelFor(h - 2, ParallelMinPixels / w, [&](int first, int last) {
            DespeckleRowsScalar(src, result.data(), w, first + 1, last + 1);
        });
    }
    std::memcpy(Bmp.Words(), result.data(), result.size() * 4);
    return 0;
}

} // namespace sporalyx
