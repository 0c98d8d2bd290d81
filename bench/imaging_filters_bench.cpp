// Benchmarks of the live filter chain and of each of its operations on camera-sized frames, and of the
// local-contrast values used by focus stacking.
#include "imaging/cpu_dispatch.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/geometry.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
#include "imaging/live/live_chain.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <random>

#include <benchmark/benchmark.h>

namespace sporalyx
{
namespace
{

void Randomise(TVazudBitmap &Bmp, int W, int H, unsigned Seed)
{
    Bmp.SetSize(W, H);
    std::mt19937 rng(Seed);
    std::uint32_t *p = Bmp.Words();
    for (int i = 0; i < Bmp.PixelCount(); ++i)
        p[i] = rng() & 0x00FFFFFFu;
}

void SetBytes(benchmark::State &State, const TVazudBitmap &Bmp)
{
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * Bmp.PixelCount() * 4);
}

// Threads: the second argument chooses 1 or 2 filter threads; the figures name it in the label.
struct TThreads {
    explicit TThreads(int Count)
        : FOld(ImagingThreads())
    {
        SetImagingThreads(Count);
    }
    ~TThreads() { SetImagingThreads(FOld); }
    int FOld;
};

TLiveChainSettings AllOn()
{
    TLiveChainSettings s;
    s.FlipX = s.FlipY = true;
    s.Despeckle = s.Sharpen = s.FindEdges = s.Mono = s.Negative = true;
    return s;
}

// One pass of the processing thread with every option on: flat-field correction of the fetched frame,
// the render step with radial correction, the filter chain and the running average (3 frames), through
// the fused entry points the thread uses.
void BM_LiveChain(benchmark::State &State)
{
    const int w = static_cast<int>(State.range(0)), h = static_cast<int>(State.range(1));
    TThreads threads(static_cast<int>(State.range(2)));
    TVazudBitmap frame, stack, flat, capture, temp, process;
    Randomise(frame, w, h, 1);
    stack.SetSize(w, h);
    flat.SetSize(w, h);
    capture.SetSize(w, h);
    temp.SetSize(w, h);
    process.SetSize(w, h);
    for (int i = 0; i < flat.PixelCount(); ++i)
        flat.FloatColors()[i] = { 1.01f, 0.99f, 1.0f };
    TFlatFieldState flatState;
    flatState.ApplyFlat = true;
    const TLiveChainSettings settings = AllOn();
    const double radial = 100.0 / 90 - 1;
    const TLiveAverage average { &process, 3, false };
    // The first pass builds the kept offset table and touches every buffer once.
    ProcessLiveFrame(settings, radial, frame, capture, temp, &average);
    for (auto _ : State) {
        ApplyFlatField(flatState, frame, stack, flat, false);
        ProcessLiveFrame(settings, radial, frame, capture, temp, &average);
        benchmark::ClobberMemory();
    }
    SetBytes(State, frame);
    State.SetLabel(State.range(2) == 1 ? "1 thread" : "2 threads");
}
BENCHMARK(BM_LiveChain)
    ->ArgsProduct({ { 640 }, { 480 }, { 1, 2 } })
    ->Args({ 1920, 1080, 1 })
    ->Args({ 1920, 1080, 2 })
    ->Args({ 2592, 1944, 1 })
    ->Args({ 2592, 1944, 2 })
    ->Unit(benchmark::kMillisecond);

// The memory-bound part of that pass alone: the same with despeckle, sharpen and edges off (flat field,
// radial correction, flips, colour tables, mono, negative and the running average).
void BM_LiveChainPointSteps(benchmark::State &State)
{
    const int w = static_cast<int>(State.range(0)), h = static_cast<int>(State.range(1));
    TThreads threads(static_cast<int>(State.range(2)));
    TVazudBitmap frame, stack, flat, capture, temp, process;
    Randomise(frame, w, h, 1);
    for (TVazudBitmap *b : { &stack, &flat, &capture, &temp, &process })
        b->SetSize(w, h);
    for (int i = 0; i < flat.PixelCount(); ++i)
        flat.FloatColors()[i] = { 1.01f, 0.99f, 1.0f };
    TFlatFieldState flatState;
    flatState.ApplyFlat = true;
    TLiveChainSettings settings = AllOn();
    settings.Despeckle = settings.Sharpen = settings.FindEdges = false;
    const double radial = 100.0 / 90 - 1;
    const TLiveAverage average { &process, 3, false };
    ProcessLiveFrame(settings, radial, frame, capture, temp, &average);
    for (auto _ : State) {
        ApplyFlatField(flatState, frame, stack, flat, false);
        ProcessLiveFrame(settings, radial, frame, capture, temp, &average);
        benchmark::ClobberMemory();
    }
    SetBytes(State, frame);
    State.SetLabel(State.range(2) == 1 ? "1 thread" : "2 threads");
}
BENCHMARK(BM_LiveChainPointSteps)
    ->Args({ 2592, 1944, 1 })
    ->Args({ 2592, 1944, 2 })
    ->Unit(benchmark::kMillisecond);

// Runs Body(picture) on a random 2592 x 1944 frame; range(0) is the thread count.
template <typename F> void OnFrame(benchmark::State &State, F Body)
{
    TThreads threads(static_cast<int>(State.range(0)));
    TVazudBitmap bmp;
    Randomise(bmp, 2592, 1944, 7);
    for (auto _ : State) {
        Body(bmp);
        benchmark::ClobberMemory();
    }
    SetBytes(State, bmp);
    State.SetLabel(State.range(0) == 1 ? "1 thread" : "2 threads");
}

#define SPX_FRAME_BENCH(Op, Body)                                                                            \
    void BM_##Op(benchmark::State &State)                                                                    \
    {                                                                                                        \
        OnFrame(State, [&](TVazudBitmap &B) {                                                                \
            Body;                                                                                            \
        });                                                                                                  \
    }                                                                                                        \
    BENCHMARK(BM_##Op)->Name("BM_" #Op "/2592/1944")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)

SPX_FRAME_BENCH(FlipX, FlipX(B));
SPX_FRAME_BENCH(FlipY, FlipY(B));
SPX_FRAME_BENCH(FlipXY, FlipXY(B));
SPX_FRAME_BENCH(ColorBalance, ColorBalance(B, 131, 120, 140, B));
SPX_FRAME_BENCH(Contrast, Contrast(B, 127, B));
SPX_FRAME_BENCH(Despeckle, Despeckle(B));
SPX_FRAME_BENCH(Sharpen, Convolve(B, B, 5, SharpenKernel5x5, 0.125L));
SPX_FRAME_BENCH(Negative, Negative(B, B));
SPX_FRAME_BENCH(Monochrome, GrayScale(B, B));
SPX_FRAME_BENCH(RadialCorrect, RadialCorrect(B, 100.0 / 90 - 1));

// The render step's radial correction into another picture with the flips and both colour tables
// folded in (one pass).
void BM_RadialFlipLuts(benchmark::State &State)
{
    TVazudBitmap capture;
    capture.SetSize(2592, 1944);
    const TChannelLuts luts = ColorBalanceLuts(131, 120, 140).Then(ContrastLuts(127));
    OnFrame(State, [&](TVazudBitmap &B) {
        filters_detail::RadialFlipLuts(B, capture, 100.0 / 90 - 1, true, true, &luts);
    });
}
BENCHMARK(BM_RadialFlipLuts)
    ->Name("BM_RadialFlipLuts/2592/1944")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// A new distortion amount (a slider move): the source positions are computed again on every call.
void BM_RadialNewAmount(benchmark::State &State)
{
    TVazudBitmap capture;
    capture.SetSize(2592, 1944);
    int step = 0;
    OnFrame(State, [&](TVazudBitmap &B) {
        RadialCorrectFrom(B, capture, 100.0 / (85 + step++ % 2) - 1);
    });
}
BENCHMARK(BM_RadialNewAmount)
    ->Name("BM_RadialNewAmount/2592/1944")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

void BM_ColorDifference(benchmark::State &State)
{
    TVazudBitmap temp;
    temp.SetSize(2592, 1944);
    temp.SetMonochrome(true);
    OnFrame(State, [&](TVazudBitmap &B) {
        ColorDifference(B, temp);
    });
}
BENCHMARK(BM_ColorDifference)
    ->Name("BM_ColorDifference/2592/1944")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

void BM_SetMonochrome(benchmark::State &State)
{
    OnFrame(State, [&](TVazudBitmap &B) {
        B.SetMonochrome(true);
        B.SetMonochrome(false);
    });
}
BENCHMARK(BM_SetMonochrome)->Name("BM_SetMonochrome/2592/1944")->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FlatField(benchmark::State &State)
{
    TVazudBitmap stack, flat;
    stack.SetSize(2592, 1944);
    flat.SetSize(2592, 1944);
    for (int i = 0; i < flat.PixelCount(); ++i)
        flat.FloatColors()[i] = { 1.01f, 0.99f, 1.0f };
    TFlatFieldState s;
    s.ApplyFlat = true;
    OnFrame(State, [&](TVazudBitmap &B) {
        ApplyFlatField(s, B, stack, flat);
    });
}
BENCHMARK(BM_FlatField)->Name("BM_FlatField/2592/1944")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Average(benchmark::State &State)
{
    TVazudBitmap process;
    process.SetSize(2592, 1944);
    OnFrame(State, [&](TVazudBitmap &B) {
        AverageInto(process, B, 3, false);
    });
}
BENCHMARK(BM_Average)->Name("BM_Average/2592/1944")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The separate float operations that the fused steps stand for.
void BM_FloatSteps(benchmark::State &State)
{
    TVazudBitmap stack, flat;
    stack.SetSize(2592, 1944);
    flat.SetSize(2592, 1944);
    OnFrame(State, [&](TVazudBitmap &B) {
        ClearFloatColors(stack);
        FillFloatColors(stack, B, 1, 1);
        ApplyFloatFactors(stack, flat);
        ShowFloatColors(stack, B, 1);
    });
}
BENCHMARK(BM_FloatSteps)->Name("BM_FloatSteps/2592/1944")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GetValues(benchmark::State &State)
{
    TThreads threads(static_cast<int>(State.range(1)));
    TVazudBitmap bmp;
    Randomise(bmp, 2592, 1944, 9);
    const int index = static_cast<int>(State.range(0));
    for (auto _ : State) {
        GetValues(bmp, bmp.Bits(), index);
        benchmark::ClobberMemory();
    }
    SetBytes(State, bmp);
    State.SetLabel(State.range(1) == 1 ? "2592x1944, 1 thread" : "2592x1944, 2 threads");
}
BENCHMARK(BM_GetValues)
    ->ArgNames({ "", "threads" })
    ->Args({ 11, 1 })
    ->Args({ 11, 2 })
    ->Args({ 12, 1 })
    ->Args({ 12, 2 })
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace sporalyx
