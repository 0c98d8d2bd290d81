#include "imaging/live/live_chain.h"

#include "imaging/filters/channel_luts.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/geometry.h"
#include "imaging/filters/lane_kernels.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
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

// The flat-field step over the whole picture, in blocks on the filter threads.
void FlatPass(bool Apply, bool Store, std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    const TFlatLoop flat = FilterKernels().Flat[Apply][Store];
    ParallelBlocks(N, [&](std::size_t begin, std::size_t end) {
        flat(P + begin, Store ? F + 3 * begin : nullptr, Apply ? K + 3 * begin : nullptr, end - begin);
    });
}

// The end of the chain (see FinishLoop) over [Begin, Begin + N), on this thread.
void FinishPart(bool Mono,
    bool Negative,
    const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t Begin,
    std::size_t N,
    double D,
    double S)
{
    const bool average = F != nullptr;
    Src += Begin;
    Cap = Cap ? Cap + Begin : nullptr;
    F = average ? F + 3 * Begin : nullptr;
    Out = average ? Out + Begin : nullptr;
    if (!Mono && !Negative && !average) {
        if (Cap)
            std::memcpy(Cap, Src, N * 4);
        return;
    }
    FilterKernels().Finish[Mono][Negative][average](Src, Cap, F, Out, N, D, S);
}

// The last pass of the chain over the whole picture, in blocks on the filter threads. Without mono,
// negative or a separate source, Capture is not written (its words stay as they are).
void Finish(bool Mono,
    bool Negative,
    const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
    if (!Mono && !Negative && Src == Cap)
        Cap = nullptr;
    if (!Cap && !F)
        return;
    ParallelBlocks(N, [&](std::size_t begin, std::size_t end) {
        FinishPart(Mono, Negative, Src, Cap, F, Out, begin, end - begin, D, S);
    });
}

// The weights of the running average: a copy when restarting or below two frames.
void AverageScales(int Frames, bool Restart, double &D, double &S)
{
    const bool copy = Restart || Frames < 2;
    D = copy ? 0.0f : static_cast<float>(1.0 - 1.0 / Frames);
    S = copy ? 1.0f : static_cast<float>(1.0 / Frames);
}

TChannelLuts ChainLuts(const TLiveChainSettings &S)
{
    // Colour balance then contrast: two per-channel maps, applied as one table.
    return ColorBalanceLuts(MulDiv(S.Redness, S.Brightness, 128),
        MulDiv(S.Greenness, S.Brightness, 128),
        MulDiv(S.Blueness, S.Brightness, 128))
        .Then(ContrastLuts(S.Contrast));
}

// Despeckle, sharpen and edge finding on Capture; true when the edge picture went into Temp.
bool MiddleSteps(const TLiveChainSettings &S, TVazudBitmap &Capture, TVazudBitmap &Temp)
{
    if (S.Despeckle)
        Despeckle(Capture);
    if (S.Sharpen)
        Convolve(Capture, Capture, 5, SharpenKernel5x5, 0.125L);
    // Temp's switch to monochrome form would convert pixels that ColorDifference then overwrites
    // entirely, and it returns to colour form at once; only the monochrome output form matters.
    const bool edges = S.FindEdges && SameDims(Capture, Temp);
    if (edges)
        ColorDifferenceMono(Capture, Temp);
    Temp.SetMonochrome(false);
    return edges;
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
    ApplyChannelLuts(ChainLuts(S),
        Capture.Words(),
        Capture.Words(),
        static_cast<std::size_t>(Capture.PixelCount()),
        false);
    const bool edges = MiddleSteps(S, Capture, Temp);
    const std::uint32_t *src = edges ? Temp.Words() : Capture.Words();
    const std::size_t n = static_cast<std::size_t>(Capture.PixelCount());
    if (S.Mono && !Capture.Monochrome()) {
        // The form switch itself converts the pixels; the negative follows on the grey words.
        if (src != Capture.Words())
            std::memcpy(Capture.Words(), src, n * 4);
        Capture.SetMonochrome(true);
        if (S.Negative)
            Negative(Capture, Capture);
        return;
    }
    Finish(false, S.Negative, src, Capture.Words(), nullptr, nullptr, n, 0, 0);
    Capture.SetMonochrome(S.Mono);
}

void ProcessLiveFrame(const TLiveChainSettings &S,
    long double RadialAmount,
    const TVazudBitmap &Frame,
    TVazudBitmap &Capture,
    TVazudBitmap &Temp,
    const TLiveAverage *Average)
{
    TVazudBitmap *process = Average ? Average->Process : nullptr;
    const bool average = process && SameDims(*process, Capture) && process->FloatColors();
    if (&Frame == &Capture || &Temp == &Capture || !SameDims(Frame, Capture)
        || Frame.BottomUp() != Capture.BottomUp()) {
        // The steps one by one, for pictures that share memory or do not fit together.
        Capture.SetMonochrome(false);
        RadialCorrectFrom(Frame, Capture, RadialAmount);
        ApplyLiveChain(S, Capture, Temp);
        if (average)
            AverageInto(*process, Capture, Average->Frames, Average->Restart);
        return;
    }
    // Every pixel of Capture is replaced below and no step before the last looks at its form, so the
    // form can be set now: a picture that is already monochrome is not converted again, and the last
    // pass does the grey conversion of the new pixels.
    if (!S.Mono)
        Capture.SetMonochrome(false);
    else if (!Capture.Monochrome())
        Capture.SetMonochrome(true);
    const TChannelLuts luts = ChainLuts(S);
    double d = 0, s = 0;
    if (average)
        AverageScales(Average->Frames, Average->Restart, d, s);
    float *floats = average ? &process->FloatColors()->fBlue : nullptr;
    std::uint32_t *out = average ? process->Words() : nullptr;
    if (!S.Despeckle && !S.Sharpen && !S.FindEdges) {
        // No step looks at neighbours: the end of the chain and the average follow each band of
        // corrected rows while it is still in the cache.
        const std::size_t w = static_cast<std::size_t>(Capture.Width());
        std::uint32_t *cap = Capture.Words();
        const bool rewrite = S.Mono || S.Negative;
        RadialFlipLuts(Frame, Capture, RadialAmount, S.FlipX, S.FlipY, &luts, [&](int first, int last) {
            if (rewrite || floats)
                FinishPart(S.Mono,
                    S.Negative,
                    cap,
                    rewrite ? cap : nullptr,
                    floats,
                    out,
                    first * w,
                    (last - first) * w,
                    d,
                    s);
        });
        Temp.SetMonochrome(false);
        return;
    }
    RadialFlipLuts(Frame, Capture, RadialAmount, S.FlipX, S.FlipY, &luts);
    const bool edges = MiddleSteps(S, Capture, Temp);
    Finish(S.Mono,
        S.Negative,
        edges ? Temp.Words() : Capture.Words(),
        Capture.Words(),
        floats,
        out,
        static_cast<std::size_t>(Capture.PixelCount()),
        d,
        s);
}

void ApplyFlatField(TFlatFieldState &State,
    TVazudBitmap &Frame,
    TVazudBitmap &Stack,
    TVazudBitmap &Flat,
    bool KeepStackColors)
{
    if (!SameDims(Frame, Stack) || !SameDims(Frame, Flat) || !Stack.FloatColors())
        return;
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
    float *stack = &Stack.FloatColors()->fBlue;
    if (State.ApplyFlat && Flat.FloatColors()) {
        if (KeepStackColors)
            FlatPass(true, true, Frame.Words(), stack, &Flat.FloatColors()->fBlue, n);
        else
            FlatPass(true, false, Frame.Words(), nullptr, &Flat.FloatColors()->fBlue, n);
    } else if (KeepStackColors) {
        FlatPass(false, true, Frame.Words(), stack, nullptr, n);
    }
    // Otherwise the rounded pixel values are the pixels themselves: nothing changes.
}

void AverageInto(TVazudBitmap &Process, const TVazudBitmap &Capture, int Frames, bool Restart)
{
    if (!SameDims(Process, Capture) || !Process.FloatColors())
        return;
    double d = 0, s = 0;
    AverageScales(Frames, Restart, d, s);
    Finish(false,
        false,
        Capture.Words(),
        nullptr,
        &Process.FloatColors()->fBlue,
        Process.Words(),
        static_cast<std::size_t>(Process.PixelCount()),
        d,
        s);
}

} // namespace sporalyx
