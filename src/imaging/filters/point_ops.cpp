#include "imaging/filters/point_ops.h"

#include "imaging/filters/lane_kernels.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

// Runs Kernel(src, dst, count) over the pixel memory in blocks, on two threads for large pictures.
void LinearPass(const std::uint32_t *Src, std::uint32_t *Dst, std::size_t Count, TWordLoop Kernel)
{
    ParallelBlocks(Count, [&](std::size_t begin, std::size_t end) {
        Kernel(Src + begin, Dst + begin, end - begin);
    });
}

} // namespace

void Negative(const TVazudBitmap &Bmp, TVazudBitmap &Dst)
{
    if (!SameDims(Bmp, Dst))
        return;
    LinearPass(
        Bmp.Words(), Dst.Words(), static_cast<std::size_t>(Bmp.PixelCount()), FilterKernels().Negative);
}

TChannelLuts ColorBalanceLuts(int R, int G, int B)
{
    TChannelLuts l;
    for (int v = 0; v < 256; ++v) {
        l.Red[v] = ClampByte(MulDiv(v, R, 128));
        l.Green[v] = ClampByte(MulDiv(v, G, 128));
        l.Blue[v] = ClampByte(MulDiv(v, B, 128));
    }
    return l;
}

void ColorBalance(const TVazudBitmap &Bmp, int R, int G, int B, TVazudBitmap &Dst)
{
    if (!SameDims(Bmp, Dst))
        return;
    ApplyChannelLuts(ColorBalanceLuts(R, G, B),
        Bmp.Words(),
        Dst.Words(),
        static_cast<std::size_t>(Bmp.PixelCount()),
        false);
}

void Brightness(const TVazudBitmap &Bmp, int Amount, TVazudBitmap &Dst)
{
    ColorBalance(Bmp, Amount, Amount, Amount, Dst);
}

TChannelLuts ContrastLuts(int Amount)
{
    const double a = (Amount + 128) / 256.0;
    const double f = a * a;
    TChannelLuts l;
    for (int v = 0; v < 256; ++v) {
        const double t = v / 255.0 - 0.5;
        const double u = t * f;
        const double w = u + 0.5;
        l.Red[v] = l.Green[v] = l.Blue[v] = RoundClampByte(w * 255.0);
    }
    return l;
}

void Contrast(const TVazudBitmap &Bmp, int Amount, TVazudBitmap &Dst)
{
    const std::size_t count = static_cast<std::size_t>(std::min(Bmp.PixelCount(), Dst.PixelCount()));
    ApplyChannelLuts(ContrastLuts(Amount), Bmp.Words(), Dst.Words(), count, true);
}

void Normalize(TVazudBitmap &Bmp, double NR, double NG, double NB)
{
    // Any factor of 2^16 or more already saturates every non-zero channel, so limiting the factors keeps
    // the products inside 32 bits without changing a result.
    auto factor = [](double n) {
        const double k = std::nearbyint(n * 256.0);
        return static_cast<int>(std::clamp(k, -65536.0, 65536.0));
    };
    const int kr = factor(NR), kg = factor(NG), kb = factor(NB);
    TChannelLuts l;
    for (int v = 0; v < 256; ++v) {
        l.Red[v] = ClampByte((kr * v) >> 8);
        l.Green[v] = ClampByte((kg * v) >> 8);
        l.Blue[v] = ClampByte((kb * v) >> 8);
    }
    ApplyChannelLuts(l, Bmp.Words(), Bmp.Words(), static_cast<std::size_t>(Bmp.PixelCount()), false);
}

void GrayScale(const TVazudBitmap &Bmp, TVazudBitmap &Dst)
{
    if (!SameDims(Bmp, Dst))
        return;
    const std::uint32_t *s = Bmp.Words();
    std::uint32_t *d = Dst.Words();
    const std::size_t n = static_cast<std::size_t>(Bmp.PixelCount());
    if (Bmp.Monochrome() && Dst.Monochrome()) {
        if (&Bmp != &Dst)
            std::memcpy(d, s, n * 4);
    } else if (!Bmp.Monochrome() && Dst.Monochrome()) {
        LinearPass(s, d, n, FilterKernels().Luminance);
    } else if (Bmp.Monochrome()) {
        LinearPass(s, d, n, FilterKernels().Spread);
    } else {
        LinearPass(s, d, n, FilterKernels().Grey);
    }
}

} // namespace sporalyx
