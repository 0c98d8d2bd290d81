/*
 * Processes a picture of 32-bit pixels in three separate steps: a chain of flips, colour tables
 * and filters, a flat-field correction, and a running average over frames. The chain works in
 * place on Capture, with Temp as scratch space for edge finding. The other two steps keep
 * unrounded results in float colours, three floats per pixel with blue first, and write the
 * rounded values to the pixel words. Their loops run in parallel blocks, through an AVX-512 build
 * of the same loop body where the processor has it.
 */
#include "imaging/filters/live_chain.h"

#include "imaging/filters/channel_luts.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/filter_support.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

bool SameDims(const TVazudBitmap &A, const TVazudBitmap &B)
{
    return A.Width() == B.Width() && A.Height() == B.Height();
}

// Splits Count pixels into blocks and gives Kernel pixel ranges, while ParallelFor counts in
// blocks, which is why the minimum is divided too. With Count 10000 there are 3 blocks, and the
// min cuts the last range to 8192..10000.
template <typename K> void Blocks(std::size_t Count, K Kernel)
{
    constexpr std::size_t block = 4096;
    ParallelFor(
        static_cast<int>((Count + block - 1) / block), ParallelMinPixels / block, [&](int first, int last) {
            Kernel(static_cast<std::size_t>(first) * block,
                std::min(Count, static_cast<std::size_t>(last) * block));
        });
}

[[gnu::always_inline]] inline std::uint32_t ClampRound(float v)
{
    // NaN fails the first test and becomes 0, and limiting before the cast keeps the conversion in
    // range.
    const float c = v >= 0.0f ? (v > 255.0f ? 255.0f : v) : 0.0f;
    return static_cast<std::uint32_t>(std::nearbyint(c));
}

// Stack = pixels of Frame (optionally times the factors), and Frame's colour bytes = those rounded.
template <bool Apply>
[[gnu::always_inline]] inline void FlatLoop(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = P[i];
        float b = static_cast<float>(p & 0xFF);
        float g = static_cast<float>((p >> 8) & 0xFF);
        float r = static_cast<float>((p >> 16) & 0xFF);
        // K is read only when Apply is set, so the other form may be given a null pointer.
        if (Apply) {
            b *= K[3 * i];
            g *= K[3 * i + 1];
            r *= K[3 * i + 2];
        }
        // The floats are stored before limiting: 200 times a factor of 1.5 stays 300 here, while
        // the pixel byte becomes 255.
        F[3 * i] = b;
        F[3 * i + 1] = g;
        F[3 * i + 2] = r;
        P[i] = (p & 0xFF000000u) | ClampRound(r) << 16 | ClampRound(g) << 8 | ClampRound(b);
    }
}

// Process floats = D * F + S * pixel (products exact in double), Process pixels = those rounded.
[[gnu::always_inline]] inline void AverageLoop(
    std::uint32_t *Out, float *F, const std::uint32_t *P, std::size_t N, double D, double S)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = P[i];
        const float b = static_cast<float>(D * F[3 * i] + S * static_cast<double>(p & 0xFF));
        const float g = static_cast<float>(D * F[3 * i + 1] + S * static_cast<double>((p >> 8) & 0xFF));
        const float r = static_cast<float>(D * F[3 * i + 2] + S * static_cast<double>((p >> 16) & 0xFF));
        F[3 * i] = b;
        F[3 * i + 1] = g;
        F[3 * i + 2] = r;
        // The reserved byte comes from Out itself, not from the source pixel P.
        Out[i] = (Out[i] & 0xFF000000u) | ClampRound(r) << 16 | ClampRound(g) << 8 | ClampRound(b);
    }
}

#if SPX_X86_DISPATCH
// The loop body is forced inline, so these wrappers get it built for their own instruction set.
template <bool Apply>
SPX_TARGET_AVX512 void FlatAvx512(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    FlatLoop<Apply>(P, F, K, N);
}
SPX_TARGET_AVX512 void AverageAvx512(
    std::uint32_t *Out, float *F, const std::uint32_t *P, std::size_t N, double D, double S)
{
    AverageLoop(Out, F, P, N, D, S);
}
#endif

template <bool Apply> void FlatPass(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    Blocks(N, [&](std::size_t begin, std::size_t end) {
        // Pixel offsets are tripled for the float arrays; without Apply no offset is added to the
        // null K.
        const float *k = Apply ? K + 3 * begin : nullptr;
#if SPX_X86_DISPATCH
        if (HasAvx512())
            return FlatAvx512<Apply>(P + begin, F + 3 * begin, k, end - begin);
#endif
        FlatLoop<Apply>(P + begin, F + 3 * begin, k, end - begin);
    });
}

} // namespace

void ApplyLiveChain(const TLiveChainSettings &S, TVazudBitmap &Capture, TVazudBitmap &Temp)
{
    if (S.FlipX && S.FlipY)
        FlipXY(Capture);
    else if (S.FlipX)
        FlipX(Capture);
    else if (S.FlipY)
        FlipY(Capture);

    // Colour balance then contrast: two per-channel maps, applied as one table.
    const TChannelLuts luts = ColorBalanceLuts(MulDiv(S.Redness, S.Brightness, 128),
        MulDiv(S.Greenness, S.Brightness, 128),
        MulDiv(S.Blueness, S.Brightness, 128))
                                  .Then(ContrastLuts(S.Contrast));
    ApplyChannelLuts(
        luts, Capture.Words(), Capture.Words(), static_cast<std::size_t>(Capture.PixelCount()), false);

    if (S.Despeckle)
        Despeckle(Capture);
    if (S.Sharpen)
        Convolve(Capture, Capture, 5, SharpenKernel5x5, 0.125L);
    // When the sizes differ, edge finding is skipped and the rest of the chain still runs.
    if (S.FindEdges && SameDims(Capture, Temp)) {
        // Temp's switch to monochrome form would convert pixels that ColorDifference then overwrites
        // entirely, and it returns to colour form at once; only the monochrome output form matters.
        ColorDifferenceMono(Capture, Temp);
        // The result goes back to Capture because the steps below work on Capture alone.
        std::memcpy(Capture.Words(), Temp.Words(), static_cast<std::size_t>(Capture.PixelCount()) * 4);
    }
    Temp.SetMonochrome(false);
    // Set on every call, so a Capture left monochrome by an earlier frame returns to colour when
    // Mono is off. The inversion follows, and so acts on the final form.
    Capture.SetMonochrome(S.Mono);
    if (S.Negative)
        Negative(Capture, Capture);
}

void ApplyFlatField(TFlatFieldState &State, TVazudBitmap &Frame, TVazudBitmap &Stack, TVazudBitmap &Flat)
{
    if (!SameDims(Frame, Stack) || !SameDims(Frame, Flat) || !Stack.FloatColors())
        return;
    // MakeFlat counts down one per frame. A count of 10 clears the old factors, counts 10 to 2
    // pass a scale of 1, and count 1 passes 0.1 and then sets FlatMade. Starting below 10 adds to
    // whatever Flat already holds.
    if (State.MakeFlat > 0) {
        ClearFloatColors(Stack);
        FillFloatColors(Stack, Frame, 1, 1);
        if (State.MakeFlat == 10)
            ClearFloatColors(Flat);
        FillFloatFactors(Flat, Stack, State.FlatFieldColor, State.MakeFlat > 1 ? 1.0f : 0.1f);
        if (--State.MakeFlat == 0)
            State.FlatMade = true;
        ShowFloatColors(Stack, Frame, 1);
        return;
    }
    // Clearing and filling with both scales 1 gives exactly the pixel values.
    const std::size_t n = static_cast<std::size_t>(Frame.PixelCount());
    // If Flat has no float colours the frame passes uncorrected, but Stack is still filled from
    // it.
    if (State.ApplyFlat && Flat.FloatColors())
        FlatPass<true>(Frame.Words(), &Stack.FloatColors()->fBlue, &Flat.FloatColors()->fBlue, n);
    else
        FlatPass<false>(Frame.Words(), &Stack.FloatColors()->fBlue, nullptr, n);
}

void AverageInto(TVazudBitmap &Process, const TVazudBitmap &Capture, int Frames, bool Restart)
{
    if (!SameDims(Process, Capture) || !Process.FloatColors())
        return;
    // Testing Frames < 2 also keeps a zero count away from the divisions below.
    const bool copy = Restart || Frames < 2;
    // With Frames 4 the weights are 0.75 and 0.25, so an old value of 100 and a new 200 give 125.
    // Rounding the weights to float is what keeps the double products in AverageLoop exact.
    const float d = copy ? 0.0f : static_cast<float>(1.0 - 1.0 / Frames);
    const float s = copy ? 1.0f : static_cast<float>(1.0 / Frames);
    float *f = &Process.FloatColors()->fBlue;
    std::uint32_t *out = Process.Words();
    const std::uint32_t *p = Capture.Words();
    Blocks(static_cast<std::size_t>(Process.PixelCount()), [&](std::size_t begin, std::size_t end) {
#if SPX_X86_DISPATCH
        if (HasAvx512())
            return AverageAvx512(out + begin, f + 3 * begin, p + begin, end - begin, d, s);
#endif
        AverageLoop(out + begin, f + 3 * begin, p + begin, end - begin, d, s);
    });
}

} // namespace sporalyx
