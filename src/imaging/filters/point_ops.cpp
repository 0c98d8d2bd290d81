/*
 * Recolours pictures pixel by pixel, each result word depending on no other pixel, so the work can
 * be cut anywhere. Negative and the converting branches of GrayScale send blocks of words through
 * LinearPass, where SPX_DISPATCH picks the widest loop the processor supports. ColorBalance,
 * Contrast and Normalize instead compute a 256-entry table per channel and leave the pass over the
 * pixels to ApplyChannelLuts.
 */
#include "imaging/filters/point_ops.h"

#include "imaging/cpu_dispatch.h"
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
template <typename K>
void LinearPass(const std::uint32_t *Src, std::uint32_t *Dst, std::size_t Count, K Kernel)
{
    // Blocks may run at the same time, so Kernel must touch only the words of its own range. Both
    // pointers advance by the same begin, which keeps source and destination words paired.
    ParallelBlocks(Count, [&](std::size_t begin, std::size_t end) {
        Kernel(Src + begin, Dst + begin, end - begin);
    });
}

// Each colour byte c becomes 255 - c, so a second pass restores the picture. Forced inlining lets
// the loop be compiled for the instruction set of each wrapper below.
[[gnu::always_inline]] inline void XorLoop(const std::uint32_t *S, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i)
        D[i] = S[i] ^ 0x00FFFFFFu;
}

// Luminance * 0x010101 with reserved byte 0 (colour to colour grey).
[[gnu::always_inline]] inline void GreyLoop(const std::uint32_t *S, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = S[i];
        // The weights add up to 100, so the sum is at most 25500 and fits the 16-bit cast. Red
        // 200, green 100 and blue 50 give 6000 + 5900 + 550 = 12450, cut to 124.
        const std::uint32_t l =
            static_cast<std::uint16_t>(30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF))
            / 100u;
        D[i] = l * 0x010101u;
    }
}

[[gnu::always_inline]] inline void LuminanceLoop(const std::uint32_t *S, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = S[i];
        D[i] = static_cast<std::uint16_t>(30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF))
            / 100u;
    }
}

// Relies on the upper three bytes of the source being 0, as LuminanceLoop leaves them; other bits
// there would be mixed into green, red and the reserved byte.
[[gnu::always_inline]] inline void SpreadLoop(const std::uint32_t *S, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i)
        D[i] = S[i] * 0x010101u;
}

#if SPX_X86_DISPATCH
// The loops widened by the compiler for each level.
#define SPX_WIDENED(Name)                                                                                    \
    SPX_TARGET_AVX512 void Name##Avx512(const std::uint32_t *S, std::uint32_t *D, std::size_t N)             \
    {                                                                                                        \
        Name##Loop(S, D, N);                                                                                 \
    }                                                                                                        \
    SPX_TARGET_AVX2 void Name##Avx2(const std::uint32_t *S, std::uint32_t *D, std::size_t N)                 \
    {                                                                                                        \
        Name##Loop(S, D, N);                                                                                 \
    }                                                                                                        \
    SPX_TARGET_SSE4 void Name##Sse4(const std::uint32_t *S, std::uint32_t *D, std::size_t N)                 \
    {                                                                                                        \
        Name##Loop(S, D, N);                                                                                 \
    }
// SPX_DISPATCH finds these copies by pasting the level onto the name, so a loop dispatched through
// it needs its own line here. It tests the widest level first because the first match wins.
SPX_WIDENED(Xor)
SPX_WIDENED(Grey)
SPX_WIDENED(Luminance)
SPX_WIDENED(Spread)
#undef SPX_WIDENED
#define SPX_DISPATCH(name, ...)                                                                              \
    do {                                                                                                     \
        if (HasAvx512())                                                                                     \
            name##Avx512(__VA_ARGS__);                                                                       \
        else if (HasAvx2())                                                                                  \
            name##Avx2(__VA_ARGS__);                                                                         \
        else if (HasSse4())                                                                                  \
            name##Sse4(__VA_ARGS__);                                                                         \
        else                                                                                                 \
            name##Loop(__VA_ARGS__);                                                                         \
    } while (false)
#else
#define SPX_DISPATCH(name, ...) name##Loop(__VA_ARGS__)
#endif

} // namespace

void Negative(const TVazudBitmap &Bmp, TVazudBitmap &Dst)
{
    if (!SameDims(Bmp, Dst))
        return;
    LinearPass(Bmp.Words(),
        Dst.Words(),
        static_cast<std::size_t>(Bmp.PixelCount()),
        [](const std::uint32_t *s, std::uint32_t *d, std::size_t n) {
            SPX_DISPATCH(Xor, s, d, n);
        });
}

// Factor 128 stands for 1.0: with R = 64 red 200 becomes 100, and with R = 192 it would become 300
// and is limited to 255.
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
    // The final false takes the reserved byte from Bmp; Contrast passes true, which leaves the one
    // in Dst.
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
        // Centring v on 0 makes the scaling pivot on mid-grey. For Amount 0, f is 0.25, so v = 255
        // gives 0.5 * 0.25 + 0.5 = 0.625, or 159.375 before rounding, and v = 0 gives 95.625.
        const double t = v / 255.0 - 0.5;
        const double u = t * f;
        const double w = u + 0.5;
        l.Red[v] = l.Green[v] = l.Blue[v] = RoundClampByte(w * 255.0);
    }
    return l;
}

void Contrast(const TVazudBitmap &Bmp, int Amount, TVazudBitmap &Dst)
{
    // The smaller count keeps the pass inside both pixel buffers.
    const std::size_t count = static_cast<std::size_t>(std::min(Bmp.PixelCount(), Dst.PixelCount()));
    ApplyChannelLuts(ContrastLuts(Amount), Bmp.Words(), Dst.Words(), count, true);
}

void Normalize(TVazudBitmap &Bmp, double NR, double NG, double NB)
{
    // Any factor of 2^16 or more already saturates every non-zero channel, so limiting the factors keeps
    // the products inside 32 bits without changing a result.
    auto factor = [](double n) {
        // Factors are held in steps of 1/256: 1.5 becomes 384, so channel 100 gives 38400 >> 8 =
        // 150, while 200 gives 300 and is limited to 255.
        const double k = std::nearbyint(n * 256.0);
        return static_cast<int>(std::clamp(k, -65536.0, 65536.0));
    };
    const int kr = factor(NR), kg = factor(NG), kb = factor(NB);
    TChannelLuts l;
    // The largest product, 65536 * 255 = 16711680, fits an int. Negative products stay negative
    // after the shift and are limited to 0.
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
        // memcpy does not allow overlapping ranges, and a picture converted onto itself already
        // holds the result.
        if (&Bmp != &Dst)
            std::memcpy(d, s, n * 4);
    } else if (!Bmp.Monochrome() && Dst.Monochrome()) {
        LinearPass(s, d, n, [](const std::uint32_t *a, std::uint32_t *b, std::size_t k) {
            SPX_DISPATCH(Luminance, a, b, k);
        });
    } else if (Bmp.Monochrome()) {
        LinearPass(s, d, n, [](const std::uint32_t *a, std::uint32_t *b, std::size_t k) {
            SPX_DISPATCH(Spread, a, b, k);
        });
    } else {
        LinearPass(s, d, n, [](const std::uint32_t *a, std::uint32_t *b, std::size_t k) {
            SPX_DISPATCH(Grey, a, b, k);
        });
    }
}

} // namespace sporalyx
