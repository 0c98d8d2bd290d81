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

#if SPX_X86_DISPATCH && !defined(__SANITIZE_ADDRESS__)
// Sanitizer builds keep the plain network: instrumenting the vector form takes the compiler very long.
#define SPX_DESPECKLE_VECTOR 1

// 64 pixels at a time in planar bytes (one plane per channel, rows kept in a ring of three): the
// median-of-nine network on one channel with lane-wise selects that move all three channels of an
// element together. sort(a, b) exchanges when a's channel is greater; keep-max/keep-min replace the
// destination only when the other element is strictly greater/smaller, so ties keep the word in place.
typedef std::uint8_t V64 __attribute__((vector_size(64), aligned(1), may_alias));

#define SPX_LOADV(p) (*reinterpret_cast<const V64 *>(p))
#define SPX_STOREV(p, v) (*reinterpret_cast<V64 *>(p) = (v))
#define SPX_SORT(i, j)                                                                                       \
    do {                                                                                                     \
        const auto m = e[i][C] > e[j][C];                                                                    \
        for (int ch = 0; ch < 3; ++ch) {                                                                     \
            const V64 lo = m ? e[j][ch] : e[i][ch];                                                          \
            e[j][ch] = m ? e[i][ch] : e[j][ch];                                                              \
            e[i][ch] = lo;                                                                                   \
        }                                                                                                    \
    } while (false)
#define SPX_KEEPMAX(d, o)                                                                                    \
    do {                                                                                                     \
        const auto m = e[o][C] > e[d][C];                                                                    \
        for (int ch = 0; ch < 3; ++ch)                                                                       \
            e[d][ch] = m ? e[o][ch] : e[d][ch];                                                              \
    } while (false)
#define SPX_KEEPMIN(d, o)                                                                                    \
    do {                                                                                                     \
        const auto m = e[o][C] < e[d][C];                                                                    \
        for (int ch = 0; ch < 3; ++ch)                                                                       \
            e[d][ch] = m ? e[o][ch] : e[d][ch];                                                              \
    } while (false)

// Network on channel C (0 blue, 1 green, 2 red) over the nine planar elements; the median element's
// three channels go to Out[0..2].
template <int C>
[[gnu::always_inline]] inline void NetworkV(const std::uint8_t *const Src[9][3], std::uint8_t *Out)
{
    V64 e[9][3];
    for (int k = 0; k < 9; ++k)
        for (int ch = 0; ch < 3; ++ch)
            e[k][ch] = SPX_LOADV(Src[k][ch]);
    SPX_SORT(1, 2);
    SPX_SORT(4, 5);
    SPX_SORT(7, 8);
    SPX_SORT(0, 1);
    SPX_SORT(3, 4);
    SPX_SORT(6, 7);
    SPX_SORT(1, 2);
    SPX_SORT(4, 5);
    SPX_SORT(7, 8);
    SPX_KEEPMAX(3, 0);
    SPX_KEEPMIN(5, 8);
    SPX_SORT(4, 7);
    SPX_KEEPMAX(6, 3);
    SPX_KEEPMAX(4, 1);
    SPX_KEEPMIN(2, 5);
    SPX_KEEPMIN(4, 7);
    SPX_SORT(4, 2);
    SPX_KEEPMAX(4, 6);
    SPX_KEEPMIN(4, 2);
    for (int ch = 0; ch < 3; ++ch)
        SPX_STOREV(Out + 64 * ch, e[4][ch]);
}

// Rows First..Last-1 (each with rows above and below) into Dst; columns 1..W-2 only.
[[gnu::always_inline]] inline void DespeckleRowsVector(
    const std::uint32_t *Src, std::uint32_t *Dst, int W, int First, int Last)
{
    const std::size_t stride = static_cast<std::size_t>(W) + 128;
    std::vector<std::uint8_t> planes(stride * 9);
    auto plane = [&](int y, int ch) {
        return planes.data() + stride * (3 * (y % 3) + ch);
    };
    auto load = [&](int y) {
        const std::uint32_t *row = Src + static_cast<std::ptrdiff_t>(y) * W;
        std::uint8_t *b = plane(y, 0), *g = plane(y, 1), *r = plane(y, 2);
        for (int x = 0; x < W; ++x) {
            const std::uint32_t p = row[x];
            b[x] = static_cast<std::uint8_t>(p);
            g[x] = static_cast<std::uint8_t>(p >> 8);
            r[x] = static_cast<std::uint8_t>(p >> 16);
        }
    };
    load(First - 1);
    load(First);
    alignas(64) std::uint8_t med[3][3 * 64];
    for (int y = First; y < Last; ++y) {
        load(y + 1);
        std::uint32_t *out = Dst + static_cast<std::ptrdiff_t>(y) * W;
        for (int x = 1; x < W - 1; x += 64) {
            const std::uint8_t *src[9][3];
            for (int k = 0; k < 9; ++k)
                for (int ch = 0; ch < 3; ++ch)
                    src[k][ch] = plane(y - 1 + k / 3, ch) + x - 1 + k % 3;
            NetworkV<2>(src, med[0]);
            NetworkV<1>(src, med[1]);
            NetworkV<0>(src, med[2]);
            const int n = std::min(64, W - 1 - x);
            for (int i = 0; i < n; ++i) {
                const std::uint32_t bl = (med[0][i] + med[1][i] + med[2][i]) / 3u;
                const std::uint32_t g = (med[0][64 + i] + med[1][64 + i] + med[2][64 + i]) / 3u;
                const std::uint32_t r = (med[0][128 + i] + med[1][128 + i] + med[2][128 + i]) / 3u;
                out[x + i] = r << 16 | g << 8 | bl;
            }
        }
    }
}

SPX_TARGET_AVX512 void DespeckleRowsAvx512(
    const std::uint32_t *Src, std::uint32_t *Dst, int W, int First, int Last)
{
    DespeckleRowsVector(Src, Dst, W, First, Last);
}
#endif

} // namespace

std::uint32_t Despeckle(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    std::vector<std::uint32_t> result(static_cast<std::size_t>(Bmp.PixelCount()), 0u);
    if (w >= 3 && h >= 3) {
        const std::uint32_t *src = Bmp.Words();
        ParallelFor(h - 2, ParallelMinPixels / w, [&](int first, int last) {
#ifdef SPX_DESPECKLE_VECTOR
            if (HasAvx512())
                return DespeckleRowsAvx512(src, result.data(), w, first + 1, last + 1);
#endif
            DespeckleRowsScalar(src, result.data(), w, first + 1, last + 1);
        });
    }
    std::memcpy(Bmp.Words(), result.data(), result.size() * 4);
    return 0;
}

} // namespace sporalyx
