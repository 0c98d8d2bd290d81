#include "imaging/filters/convolve.h"

#include "imaging/filters/filter_support.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

// RoundClampByte(Round(Scale * Sum)) with the sum and product in extended precision.
std::uint32_t OutputByte(long double Sum, long double Scale)
{
    const long double v = std::nearbyint(Scale == 1.0L ? Sum : Scale * Sum);
    if (!(v >= 0.0L))
        return 0;
    if (v > 255.0L)
        return 255;
    return static_cast<std::uint32_t>(v);
}

struct TTap {
    int Dy;
    int Dx;
    long double Weight;
    std::int64_t IntWeight;
};

void ConvolveRows(const TVazudBitmap &Src,
    std::vector<std::uint32_t> &Target,
    const TVazudBitmap &Layout,
    int R,
    const std::vector<TTap> &Taps,
    bool Integer,
    const std::vector<std::uint8_t> &Lut,
    std::int64_t LutBase,
    long double Scale,
    int First,
    int Last)
{
    const int w = Src.Width();
    for (int y = First; y < Last; ++y) {
        std::uint32_t *out = Target.data() + (Layout.GetLine(y) - Layout.Bits());
        for (int x = R + 1; x < w - R - 1; ++x) {
            std::uint32_t channel[3];
            if (Integer) {
                std::int64_t s[3] = { 0, 0, 0 };
                for (const TTap &t : Taps) {
                    const std::uint32_t p = Src.GetLine(y + t.Dy)[x + t.Dx].Color();
                    s[0] += t.IntWeight * static_cast<std::int64_t>(p & 0xFF);
                    s[1] += t.IntWeight * static_cast<std::int64_t>((p >> 8) & 0xFF);
                    s[2] += t.IntWeight * static_cast<std::int64_t>((p >> 16) & 0xFF);
                }
                for (int c = 0; c < 3; ++c)
                    channel[c] =
                        Lut.empty() ? OutputByte(static_cast<long double>(s[c]), Scale) : Lut[s[c] - LutBase];
            } else {
                long double s[3] = { 0, 0, 0 };
                for (const TTap &t : Taps) {
                    const std::uint32_t p = Src.GetLine(y + t.Dy)[x + t.Dx].Color();
                    s[0] += t.Weight * static_cast<long double>(p & 0xFF);
                    s[1] += t.Weight * static_cast<long double>((p >> 8) & 0xFF);
                    s[2] += t.Weight * static_cast<long double>((p >> 16) & 0xFF);
                }
                for (int c = 0; c < 3; ++c)
                    channel[c] = OutputByte(s[c], Scale);
            }
            out[x] = channel[2] << 16 | channel[1] << 8 | channel[0];
        }
    }
}

// Kernels of one weight at the centre (A), one on the ring at distance 1 (B) and, for radius 2, one on
// the ring at distance 2 (C), with an integral sum and a scale of 2^-Shift (the live sharpening kernel
// is one): each sum is (A - B) centre + (B - C) box3 + C box5, from separable box sums in 16 bits.
struct TRingKernel {
    int R = 0;
    int A = 0, B = 0, C = 0;
    int Shift = 0;
};

bool FindRingKernel(int R, std::span<const long double> K, long double Scale, TRingKernel &Ring)
{
    if (R < 1 || R > 2)
        return false;
    const int side = 2 * R + 1;
    long double w[3] = { K[static_cast<std::size_t>(R * side + R)],
        K[static_cast<std::size_t>((R - 1) * side + R - 1)],
        R == 2 ? K[0] : 0.0L };
    for (int m = 0; m < side; ++m)
        for (int n = 0; n < side; ++n) {
            const int ring = std::max(std::abs(m - R), std::abs(n - R));
            if (K[static_cast<std::size_t>(m * side + n)] != w[ring])
                return false;
        }
    for (long double v : w)
        if (std::fabs(v) > 4096 || std::nearbyint(v) != v)
            return false;
    Ring.R = R;
    Ring.A = static_cast<int>(w[0]);
    Ring.B = static_cast<int>(w[1]);
    Ring.C = static_cast<int>(w[2]);
    // Every partial sum stays inside 16 bits.
    if ((std::abs(Ring.A - Ring.B) + 9 * std::abs(Ring.B - Ring.C) + 25 * std::abs(Ring.C)) * 255 > 32767)
        return false;
    for (int k = 0; k <= 14; ++k)
        if (Scale == std::ldexp(1.0L, -k)) {
            Ring.Shift = k;
            return true;
        }
    return false;
}

[[gnu::always_inline]] inline void RingRows(
    const TVazudBitmap &Src, std::uint32_t *const *Out, const TRingKernel &K, int First, int Last)
{
    const int w = Src.Width();
    const int r = K.R;
    const std::size_t stride = static_cast<std::size_t>(w) + 16;
    // Ring of 2r + 1 rows of planes (blue, green, red) in 16-bit lanes, and the row work arrays.
    std::vector<std::int16_t> planes(stride * 3 * 5), work(stride * 6);
    auto plane = [&](int y, int ch) {
        return planes.data() + stride * (3 * (y % 5) + ch);
    };
    auto load = [&](int y) {
        const std::uint32_t *row = reinterpret_cast<const std::uint32_t *>(Src.GetLine(y));
        std::int16_t *b = plane(y, 0), *g = plane(y, 1), *rd = plane(y, 2);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            b[x] = static_cast<std::int16_t>(p & 0xFF);
            g[x] = static_cast<std::int16_t>((p >> 8) & 0xFF);
            rd[x] = static_cast<std::int16_t>((p >> 16) & 0xFF);
        }
    };
    for (int y = First - r; y < First + r; ++y)
        load(y);
    const std::int16_t ab = static_cast<std::int16_t>(K.A - K.B), bc = static_cast<std::int16_t>(K.B - K.C),
                       c = static_cast<std::int16_t>(K.C);
    const int shift = K.Shift;
    const std::int16_t bias = static_cast<std::int16_t>(shift > 0 ? (1 << (shift - 1)) - 1 : 0);
    std::int16_t *v3 = work.data(), *v5 = v3 + stride,
                 *res[3] = { v5 + stride, v5 + 2 * stride, v5 + 3 * stride };
    const int x0 = r + 1, x1 = w - r - 1; // written columns [x0, x1)
    for (int y = First; y < Last; ++y) {
        load(y + r);
        for (int ch = 0; ch < 3; ++ch) {
            const std::int16_t *p1 = plane(y - 1, ch), *p0 = plane(y, ch), *q1 = plane(y + 1, ch);
            for (int x = 0; x < w; ++x)
                v3[x] = static_cast<std::int16_t>(p1[x] + p0[x] + q1[x]);
            if (r == 2) {
                const std::int16_t *p2 = plane(y - 2, ch), *q2 = plane(y + 2, ch);
                for (int x = 0; x < w; ++x)
                    v5[x] = static_cast<std::int16_t>(v3[x] + p2[x] + q2[x]);
            }
            std::int16_t *out = res[ch];
            for (int x = x0; x < x1; ++x) {
                const std::int16_t box3 = static_cast<std::int16_t>(v3[x - 1] + v3[x] + v3[x + 1]);
                std::int16_t s = static_cast<std::int16_t>(ab * p0[x] + bc * box3);
                if (r == 2)
                    s = static_cast<std::int16_t>(
                        s + c * (v5[x - 2] + v5[x - 1] + v5[x] + v5[x + 1] + v5[x + 2]));
                // Division by 2^shift rounding halves to even, then limited to a byte.
                const std::int16_t q =
                    shift > 0 ? static_cast<std::int16_t>((s + bias + ((s >> shift) & 1)) >> shift) : s;
                out[x] = std::min<std::int16_t>(std::max<std::int16_t>(q, 0), 255);
            }
        }
        std::uint32_t *o = Out[y];
        for (int x = x0; x < x1; ++x)
            o[x] = std::uint32_t(res[2][x]) << 16 | std::uint32_t(res[1][x]) << 8 | std::uint32_t(res[0][x]);
    }
}

void RingRowsDefault(
    const TVazudBitmap &Src, std::uint32_t *const *Out, const TRingKernel &K, int First, int Last)
{
    RingRows(Src, Out, K, First, Last);
}

#if SPX_X86_DISPATCH
SPX_TARGET_AVX512 void RingRowsAvx512(
    const TVazudBitmap &Src, std::uint32_t *const *Out, const TRingKernel &K, int First, int Last)
{
    RingRows(Src, Out, K, First, Last);
}
#endif

} // namespace

void Convolve(
    TVazudBitmap &Bmp, TVazudBitmap &Dst, int Dims, std::span<const long double> Kernel, long double Scale)
{
    if (Dims < 1)
        return;
    const int r = Dims / 2;
    const std::size_t side = static_cast<std::size_t>(2 * r + 1);
    if (Kernel.size() < side * side)
        return;
    const bool inPlace = &Dst == &Bmp;
    if (!inPlace)
        Dst.Clear();
    if (Bmp.Width() != Dst.Width() || Bmp.Height() != Dst.Height())
        return;
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    if (w < 2 * r + 3 || h < 2 * r + 3)
        return;

    TRingKernel ring;
    if (FindRingKernel(r, Kernel, Scale, ring)) {
        // Rows of the result: straight into a separate Dst, or into a buffer copied back afterwards.
        const auto buffer = std::make_unique_for_overwrite<std::uint32_t[]>(
            inPlace ? static_cast<std::size_t>(Bmp.PixelCount()) : 0);
        std::vector<std::uint32_t *> rows(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            rows[static_cast<std::size_t>(y)] = inPlace ? buffer.get() + (Bmp.GetLine(y) - Bmp.Bits())
                                                        : reinterpret_cast<std::uint32_t *>(Dst.GetLine(y));
        ParallelFor(h - 2 * r - 2, ParallelMinPixels / w, [&](int first, int last) {
#if SPX_X86_DISPATCH
            if (HasAvx512())
                return RingRowsAvx512(Bmp, rows.data(), ring, first + r + 1, last + r + 1);
#endif
            RingRowsDefault(Bmp, rows.data(), ring, first + r + 1, last + r + 1);
        });
        if (inPlace)
            for (int y = r + 1; y < h - r - 1; ++y)
                std::memcpy(Bmp.GetLine(y) + r + 1,
                    rows[static_cast<std::size_t>(y)] + r + 1,
                    static_cast<std::size_t>(w - 2 * r - 2) * 4);
        return;
    }

    // Zero weights are skipped; integral weights sum exactly in 64-bit integers.
    std::vector<TTap> taps;
    bool integer = true;
    std::int64_t low = 0, high = 0;
    for (std::size_t m = 0; m < side; ++m)
        for (std::size_t n = 0; n < side; ++n) {
            const long double wt = Kernel[m * side + n];
            if (wt == 0)
                continue;
            const bool whole = std::fabs(wt) <= 1048576.0L && std::nearbyint(wt) == wt;
            integer = integer && whole;
            const std::int64_t iw = whole ? static_cast<std::int64_t>(wt) : 0;
            (iw < 0 ? low : high) += iw * 255;
            taps.push_back({ static_cast<int>(m) - r, static_cast<int>(n) - r, wt, iw });
        }
    // Every possible integer sum maps to its output byte through one table when the range is modest.
    std::vector<std::uint8_t> lut;
    if (integer && high - low < (1 << 22)) {
        lut.resize(static_cast<std::size_t>(high - low + 1));
        for (std::int64_t s = low; s <= high; ++s)
            lut[static_cast<std::size_t>(s - low)] =
                static_cast<std::uint8_t>(OutputByte(static_cast<long double>(s), Scale));
    }

    std::vector<std::uint32_t> target(Bmp.Words(), Bmp.Words() + Bmp.PixelCount());
    if (!inPlace)
        std::fill(target.begin(), target.end(), 0u);
    ParallelFor(h - 2 * r - 2, ParallelMinPixels / w, [&](int first, int last) {
        ConvolveRows(Bmp, target, Dst, r, taps, integer, lut, low, Scale, first + r + 1, last + r + 1);
    });
    std::memcpy(Dst.Words(), target.data(), target.size() * 4);
}

} // namespace sporalyx
