/*
 * Accumulates float colours per pixel, turns them back into 8-bit pixels, and derives one integer
 * per pixel for measuring or display. A running average clears the float buffer, blends pictures
 * in with FillFloatColors and writes it out with ShowFloatColors. For flat-field work,
 * FillFloatFactors builds up correction factors in one bitmap and ApplyFloatFactors multiplies
 * another bitmap's float colours by them. Three of the inner loops are compiled for several vector
 * levels and picked at run time, over pixel blocks that may run in parallel. Separately, GetValues
 * fills the integer value buffer, which ShowValues paints as pixels.
 */
#include "imaging/float_colors.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/local_contrast.h"
#include "imaging/filters/source_rows.h"
#include "imaging/row_split.h"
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

// F is a flat run of 3 * N floats in the order blue, green, red, the order of the low three bytes
// of a pixel word. Forced inlining puts the body inside each SPX_WIDENED function, where it is
// compiled for that function's target. With D = 0.75, S = 0.25, a stored 100 and a byte of 200
// give 75 + 50 = 125.
[[gnu::always_inline]] inline void FillLoop(
    float *F, const std::uint32_t *P, std::size_t N, double D, double S)
{
    // Each product of two singles is exact in double, so a fused multiply-add gives the same sum.
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = P[i];
        F[3 * i] = static_cast<float>(D * F[3 * i] + S * static_cast<double>(p & 0xFF));
        F[3 * i + 1] = static_cast<float>(D * F[3 * i + 1] + S * static_cast<double>((p >> 8) & 0xFF));
        F[3 * i + 2] = static_cast<float>(D * F[3 * i + 2] + S * static_cast<double>((p >> 16) & 0xFF));
    }
}

// N counts floats here, not pixels, so the caller passes three times the pixel count.
[[gnu::always_inline]] inline void MulLoop(float *F, const float *S, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i)
        F[i] *= S[i];
}

[[gnu::always_inline]] inline std::uint32_t ClampRound(float v)
{
    // Limits first so that the conversion never overflows; NaN falls to 0 through the first test.
    const float c = v >= 0.0f ? (v > 255.0f ? 255.0f : v) : 0.0f;
    // nearbyint follows the current rounding mode; the default one sends ties to the even number,
    // so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::uint32_t>(std::nearbyint(c));
}

// The colours are limited to 0..255 before they are shifted, otherwise a bright channel would
// spill into its neighbour. The top byte of D is read back and kept.
[[gnu::always_inline]] inline void Show1Loop(const float *F, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i)
        D[i] = (D[i] & 0xFF000000u) | ClampRound(F[3 * i + 2]) << 16 | ClampRound(F[3 * i + 1]) << 8
            | ClampRound(F[3 * i]);
}

#if SPX_X86_DISPATCH
// The loops widened by the compiler for each level.
#define SPX_WIDENED(Target, Level)                                                                           \
    Target void Fill##Level(float *F, const std::uint32_t *P, std::size_t N, double D, double S)             \
    {                                                                                                        \
        FillLoop(F, P, N, D, S);                                                                             \
    }                                                                                                        \
    Target void Mul##Level(float *F, const float *S, std::size_t N)                                          \
    {                                                                                                        \
        MulLoop(F, S, N);                                                                                    \
    }                                                                                                        \
    Target void Show1##Level(const float *F, std::uint32_t *D, std::size_t N)                                \
    {                                                                                                        \
        Show1Loop(F, D, N);                                                                                  \
    }
// A loop used through SPX_AT_LEVEL needs a variant for all three levels here as well as its plain
// Name##Loop, which is the fallback when the processor has none of them.
SPX_WIDENED(SPX_TARGET_AVX512, Avx512)
SPX_WIDENED(SPX_TARGET_AVX2, Avx2)
SPX_WIDENED(SPX_TARGET_SSE4, Sse4)
#undef SPX_WIDENED
// Name##Loop(...) at the highest level allowed.
#define SPX_AT_LEVEL(Name, ...)                                                                              \
    (HasAvx512()        ? Name##Avx512(__VA_ARGS__)                                                          \
            : HasAvx2() ? Name##Avx2(__VA_ARGS__)                                                            \
            : HasSse4() ? Name##Sse4(__VA_ARGS__)                                                            \
                        : Name##Loop(__VA_ARGS__))
#else
#define SPX_AT_LEVEL(Name, ...) Name##Loop(__VA_ARGS__)
#endif

// Hue with the 42-step sectors of value index 5 (0 when grey), as a wrapped byte.
std::int32_t Hue42(int R, int G, int B)
{
    const int mx = std::max({ R, G, B });
    const int mn = std::min({ R, G, B });
    // Testing mx first avoids a division by zero. The second test holds only for mx == mn, since a
    // difference of 1 already gives at least 255 / 255 = 1; the divisor d below is therefore never
    // 0.
    if (mx == 0 || MulDiv(mx - mn, 255, mx) == 0)
        return 0;
    const int d = mx - mn;
    int h;
    // Ties go to red first, then green. For R 200, G 50, B 100 this gives -50 * 42 / 150 = -14,
    // which the mask at the end wraps to 242.
    if (R == mx)
        h = MulDiv(G - B, 42, d);
    else if (G == mx)
        h = 85 + MulDiv(B - R, 42, d);
    else
        h = 170 + MulDiv(R - G, 42, d);
    return h & 0xFF;
}

std::int32_t Saturation(int R, int G, int B)
{
    const int mx = std::max({ R, G, B });
    const int mn = std::min({ R, G, B });
    return mx == 0 ? 0 : MulDiv(mx - mn, 255, mx);
}

std::int32_t Selector(std::uint32_t Hsv, int Index)
{
    const int value = Hsv & 0xFF;
    const int saturation = (Hsv >> 8) & 0xFF;
    const int hue = (Hsv >> 16) & 0xFF;
    switch (Index) {
    case 8:
        // Red lies around hue 0, so its range wraps: hue 250 counts as 6 steps away and gives 255
        // - 48 = 207. Grey pixels also have hue 0, and the saturation test keeps them out.
        if ((hue >= 217 || hue <= 39) && value > 64 && saturation > 128)
            return 255 - 8 * (hue <= 216 ? hue : 256 - hue);
        return 0;
    case 9:
        if (hue >= 45 && hue <= 125 && value > 16 && saturation > 128)
            return 255 - 8 * std::abs(hue - 85);
        return 0;
    // GetValues passes 8, 9 or 10 only, so this is the blue selector, centred on hue 170: hue 180
    // gives 255 - 80 = 175.
    default:
        if (hue >= 130 && hue <= 210 && value > 128 && saturation > 128)
            return 255 - 8 * std::abs(hue - 170);
        return 0;
    }
}

// Local contrast sums of the W x H pixels at Src into V (memory rows), frame 0; with Summed, the 3x3
// sums of those instead, made from a ring of three rows of contrast sums (row y % 3) per row part.
void LocalContrastValues(std::int32_t *V, const std::uint32_t *Src, int W, int H, bool Summed)
{
    const std::size_t rowWords = static_cast<std::size_t>(W);
    // Without an inner row and column no pixel has all its neighbours, so the whole buffer is 0.
    if (W < 3 || H < 3) {
        std::fill(V, V + rowWords * static_cast<std::size_t>(H), 0);
        return;
    }
    const TRowTable src { const_cast<std::uint32_t *>(Src), W };
    auto valueRow = [&](int y) {
        return V + rowWords * static_cast<std::size_t>(y);
    };
    // The outer rows lack a neighbour above or below and the passes cover rows 1 to H - 2, so
    // these two are set here.
    std::fill(valueRow(0), valueRow(1), 0);
    std::fill(valueRow(H - 1), valueRow(H), 0);
    if (!Summed) {
        ForRowParts(src, W, 1, H - 1, 1, false, [&](TSourceRows &rows, int first, int last) {
            for (int y = first; y < last; ++y)
                ContrastRow(rows(y - 1),
                    rows(y),
                    rows(y + 1),
                    W,
                    reinterpret_cast<std::uint32_t *>(valueRow(y)),
                    TContrastOutput::Sums,
                    y + 2 < H ? rows(y + 2) : nullptr);
        });
        return;
    }
    // Each part owns its ring, so parts share no contrast rows; those next to a boundary are
    // computed by both sides.
    ForRowParts(src, W, 1, H - 1, 2, false, [&](TSourceRows &rows, int first, int last) {
        std::vector<std::int32_t> ring(3 * rowWords);
        auto sums = [&](int y) {
            return ring.data() + rowWords * static_cast<std::size_t>(y % 3);
        };
        // The contrast sums of the first and last rows are 0 and count as such.
        auto fill = [&](int y) {
            if (y == 0 || y == H - 1)
                std::fill(sums(y), sums(y) + rowWords, 0);
            else
                ContrastRow(rows(y - 1),
                    rows(y),
                    rows(y + 1),
                    W,
                    reinterpret_cast<std::uint32_t *>(sums(y)),
                    TContrastOutput::Sums,
                    y + 2 < H ? rows(y + 2) : nullptr);
        };
        // The loop adds just the row below y, so the two rows before it must be in the ring first.
        fill(first - 1);
        fill(first);
        for (int y = first; y < last; ++y) {
            // Row y + 1 takes the slot of row y - 2, which is no longer needed. At y = 5, row 6
            // replaces row 3 in slot 0, while rows 4 and 5 stay in slots 1 and 2.
            fill(y + 1);
            BoxSumRow(sums(y - 1), sums(y), sums(y + 1), W, valueRow(y));
        }
    });
}

} // namespace

void ClearFloatColors(TVazudBitmap &Bmp)
{
    if (TFloatColor *f = Bmp.FloatColors())
        std::memset(
            static_cast<void *>(f), 0, sizeof(TFloatColor) * static_cast<std::size_t>(Bmp.PixelCount()));
}

void FillFloatColors(TVazudBitmap &Bmp, const TVazudBitmap &Source, float DstScale, float SrcScale)
{
    TFloatColor *fc = Bmp.FloatColors();
    if (!fc || !SameDims(Bmp, Source))
        return;
    // The buffer is walked as plain floats from the first blue on, which relies on TFloatColor
    // being exactly three floats in the order blue, green, red, without padding.
    float *f = &fc->fBlue;
    const std::uint32_t *p = Source.Words();
    ParallelBlocks(static_cast<std::size_t>(Bmp.PixelCount()), [&](std::size_t begin, std::size_t end) {
        SPX_AT_LEVEL(Fill, f + 3 * begin, p + begin, end - begin, DstScale, SrcScale);
    });
}

// Calls add up, so the buffer has to be cleared before a new series. To average three flats, pass
// Mult 1 twice and 1/3 with the last one, because Mult scales the whole sum so far and not just
// the new term.
void FillFloatFactors(TVazudBitmap &Bmp, const TVazudBitmap &Source, TFloatColor Value, float Mult)
{
    TFloatColor *f = Bmp.FloatColors();
    const TFloatColor *s = Source.FloatColors();
    if (!f || !s || !SameDims(Bmp, Source))
        return;
    auto add = [](float &F, float S, float V) {
        // A zero divisor counts as the neutral factor 1. With V = 120, S = 100 adds 1.2 and
        // brightens a pixel that the flat shows too dark.
        const long double q = S != 0.0f ? static_cast<long double>(V) / S : 1.0L;
        F = static_cast<float>(F + q);
    };
    ParallelBlocks(static_cast<std::size_t>(Bmp.PixelCount()), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            add(f[i].fRed, s[i].fRed, Value.fRed);
            add(f[i].fGreen, s[i].fGreen, Value.fGreen);
            add(f[i].fBlue, s[i].fBlue, Value.fBlue);
            if (Mult != 1.0f) {
                f[i].fRed *= Mult;
                f[i].fGreen *= Mult;
                f[i].fBlue *= Mult;
            }
        }
    });
}

void ApplyFloatFactors(TVazudBitmap &Bmp, const TVazudBitmap &Source)
{
    TFloatColor *f = Bmp.FloatColors();
    const TFloatColor *s = Source.FloatColors();
    if (!f || !s || !SameDims(Bmp, Source))
        return;
    ParallelBlocks(static_cast<std::size_t>(Bmp.PixelCount()), [&](std::size_t begin, std::size_t end) {
        // The length is in floats, unlike the pixel counts that Fill and Show1 take.
        SPX_AT_LEVEL(Mul, &f[begin].fBlue, &s[begin].fBlue, 3 * (end - begin));
    });
}

void ShowFloatColors(const TVazudBitmap &Bmp, TVazudBitmap &Dest, float Mult)
{
    const TFloatColor *fc = Bmp.FloatColors();
    if (!fc || !SameDims(Bmp, Dest))
        return;
    const float *f = &fc->fBlue;
    std::uint32_t *d = Dest.Words();
    const double mult = Mult;
    ParallelBlocks(static_cast<std::size_t>(Bmp.PixelCount()), [&](std::size_t begin, std::size_t end) {
        // A factor of 1 needs no product, so the widened loop can be used. The return leaves the
        // lambda for this block alone; the other blocks take the same branch.
        if (Mult == 1.0f) {
            return SPX_AT_LEVEL(Show1, f + 3 * begin, d + begin, end - begin);
        }
        for (std::size_t i = begin; i < end; ++i)
            d[i] = (d[i] & 0xFF000000u) | std::uint32_t(RoundClampByte(mult * f[3 * i + 2])) << 16
                | std::uint32_t(RoundClampByte(mult * f[3 * i + 1])) << 8 | RoundClampByte(mult * f[3 * i]);
    });
}

TFloatColor AverageFloatColors(const TVazudBitmap &Bmp)
{
    const TFloatColor *f = Bmp.FloatColors();
    if (!f)
        return {};
    // Single precision stops counting in ones at 2^24, which about 65,800 pixels of 255 would
    // exceed. One thread adds in a fixed order, so the result does not depend on how work is
    // split.
    long double s[3] = { 0, 0, 0 };
    const std::size_t n = static_cast<std::size_t>(Bmp.PixelCount());
    for (std::size_t i = 0; i < n; ++i) {
        s[0] += f[i].fBlue;
        s[1] += f[i].fGreen;
        s[2] += f[i].fRed;
    }
    TFloatColor result;
    result.fBlue = static_cast<float>(s[0] / n);
    result.fGreen = static_cast<float>(s[1] / n);
    result.fRed = static_cast<float>(s[2] / n);
    return result;
}

void Integrate(TVazudBitmap &Bmp, const TVazudBitmap &Source, int Frames)
{
    if (Frames == 0 || !SameDims(Bmp, Source))
        return;
    const long double inv = 1.0L / Frames;
    const long double keep = 1.0L - inv;
    // The result depends on two bytes only, so 65,536 entries cover all pairs and the extended
    // arithmetic runs once per pair rather than per channel. With Frames = 4, table[100][200] is
    // 75 + 50 = 125. Frames = 1 simply takes over Source. A negative Frames can leave 0..255,
    // which ClampByte limits.
    std::uint8_t table[256][256];
    for (int p = 0; p < 256; ++p)
        for (int s = 0; s < 256; ++s)
            table[p][s] = ClampByte(static_cast<int>(std::nearbyint(keep * p + inv * s)));
    std::uint32_t *d = Bmp.Words();
    const std::uint32_t *s = Source.Words();
    const std::size_t n = static_cast<std::size_t>(Bmp.PixelCount());
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = d[i] & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            v |= std::uint32_t(table[(d[i] >> shift) & 0xFF][(s[i] >> shift) & 0xFF]) << shift;
        d[i] = v;
    }
}

// Works like Hue42 but with half sectors of 85 / 2 instead of 42, so the two hues may differ
// slightly. Red 50, green 200, blue 100 gives value 200, saturation 191, hue 85 + 50 * 85 / 300 =
// 99 and intensity 116.
std::uint32_t RGBToHSV(std::uint32_t Pixel)
{
    const int b = Pixel & 0xFF, g = (Pixel >> 8) & 0xFF, r = (Pixel >> 16) & 0xFF;
    const int mx = std::max({ r, g, b });
    const int mn = std::min({ r, g, b });
    const int saturation = mx == 0 ? 0 : MulDiv(mx - mn, 255, mx);
    int hue = 0;
    // A non-zero saturation means mx and mn differ, so d is not 0. Greys keep hue 0.
    if (saturation != 0) {
        const int d = 2 * (mx - mn);
        if (r == mx)
            hue = MulDiv(g - b, 85, d);
        else if (g == mx)
            hue = 85 + MulDiv(b - r, 85, d);
        else
            hue = 170 + MulDiv(r - g, 85, d);
    }
    const int mean = (r + g + b) / 3;
    // Hue may be negative in the red sector; without the mask its sign bits would run into the
    // intensity byte.
    return std::uint32_t(mx) | std::uint32_t(saturation & 0xFF) << 8 | std::uint32_t(hue & 0xFF) << 16
        | std::uint32_t(mean) << 24;
}

// The size comes from Bmp, so Src must hold at least that many pixels. The focus stacking calls
// this on every frame band and compares the resulting values between frames to choose a pixel's
// source.
void GetValues(TVazudBitmap &Bmp, const TRGB4 *Src, int Index)
{
    if (!Src || Index < 0 || Index > 12)
        return;
    std::int32_t *v = Bmp.Values();
    const std::uint32_t *p = reinterpret_cast<const std::uint32_t *>(Src);
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    const std::size_t n = static_cast<std::size_t>(Bmp.PixelCount());
    // Contrast depends on neighbouring pixels, so it cannot go through the per-pixel loop below.
    if (Index == 11 || Index == 12) {
        LocalContrastValues(v, p, w, h, Index == 12);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const int b = p[i] & 0xFF, g = (p[i] >> 8) & 0xFF, r = (p[i] >> 16) & 0xFF;
        std::int32_t value = 0;
        switch (Index) {
        case 0:
            value = r;
            break;
        case 1:
            value = g;
            break;
        case 2:
            value = b;
            break;
        case 3:
            // The weights add up to 256, so white stays 255. Red 100, green 150, blue 200 gives
            // 36000 >> 8 = 140.
            value = (77 * r + 150 * g + 29 * b) >> 8;
            break;
        case 4:
            value = (r + g + b) / 3;
            break;
        case 5:
            value = Hue42(r, g, b);
            break;
        case 6:
            value = Saturation(r, g, b);
            break;
        case 7:
            value = std::max({ r, g, b });
            break;
        default:
            value = Selector(RGBToHSV(p[i]), Index);
            break;
        }
        v[i] = value;
    }
}

// A value of 200 becomes the grey 0xC8C8C8 with a top byte of 0. Values are not limited to a byte
// first: larger ones carry into the higher bytes, and the unsigned product wraps. Pixels are
// matched by memory position, so rows line up only when both widths are equal.
void ShowValues(const TVazudBitmap &Bmp, TVazudBitmap &Dest)
{
    const std::int32_t *v = Bmp.Values();
    std::uint32_t *d = Dest.Words();
    const std::size_t n = static_cast<std::size_t>(std::min(Bmp.PixelCount(), Dest.PixelCount()));
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<std::uint32_t>(v[i]) * 0x010101u;
}

} // namespace sporalyx
