// Benchmark of the calibration from a stage micrometer: the whole ruler finder on a full-size picture.
#include "../tests/common/synthetic_micrometer.h"
#include "measure/ruler_finder.h"

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

void BM_CalibrateMicrometer(benchmark::State &state)
{
    test::TMicrometer m;
    m.W = int(state.range(0));
    m.H = int(state.range(1));
    m.UnitsPerPixel = 0.137;
    m.AngleDeg = 17;
    m.Blur = 1.5;
    m.Noise = 3;
    const QImage picture = test::DrawMicrometer(m);
    for (auto _ : state) {
        const TRulerFit fit = FindRuler(picture, m.Spacing);
        if (!fit.Found)
            state.SkipWithError("no ruler found");
        benchmark::DoNotOptimize(fit.UnitsPerPixel);
    }
}

} // namespace

BENCHMARK(BM_CalibrateMicrometer)->Args({ 2592, 1944 })->Unit(benchmark::kMillisecond);
