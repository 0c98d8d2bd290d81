#include "imaging/filters/convolve.h"

#include "imaging/filters/filter_support.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
