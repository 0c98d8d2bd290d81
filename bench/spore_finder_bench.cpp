// Benchmark of the spore finder: a full-size slide drawn by the tests' renderer at 8 pixels per
// micrometre, found and measured on one thread.
#include "../tests/common/synthetic_spores.h"
#include "measure/spore_finder.h"

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

void BM_DetectSpores(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    test::TSporeSlideSpec spec;
    spec.PxPerUm = 8;
    spec.JpegQuality = 90;
    // As many cells as fill the picture.
    const double cell = std::ceil(1.45 * 13.5 * spec.PxPerUm);
    spec.Columns = std::max(1, int((w - 0.95 * 13.5 * spec.PxPerUm) / cell));
    spec.Rows = std::max(1, int((h - 0.95 * 13.5 * spec.PxPerUm) / cell));
    const test::TSporeSlide slide = test::DrawSporeSlide(spec);
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(slide.Picture.pixel(slide.Picture.width() / 2, 2));
    for (int y = 0; y < std::min(h, slide.Picture.height()); ++y)
        std::copy_n(reinterpret_cast<const QRgb *>(slide.Picture.constScanLine(y)),
            std::min(w, slide.Picture.width()),
            reinterpret_cast<QRgb *>(picture.scanLine(y)));
    int accepted = 0;
    for (auto _ : state) {
        const TSporeDetection found = DetectSpores(picture, 1 / spec.PxPerUm);
        accepted = found.Accepted();
        benchmark::DoNotOptimize(accepted);
    }
    state.counters["spores"] = accepted;
}

} // namespace

BENCHMARK(BM_DetectSpores)->Args({ 2592, 1944 })->Unit(benchmark::kMillisecond);
