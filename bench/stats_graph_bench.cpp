// Cost of plotting a series with its linear fit and ellipse into a 640x480 plot layer, and of composing
// three full-size layers of the layered control.
#include "imaging/vazud.h"
#include "stats/vazud_graph.h"

#include <QStringList>

#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

// Argument: the number of points (length-width pairs of a spore-like cloud).
void BM_GraphPlot(benchmark::State &State)
{
    TVazud control;
    control.SetSize(640, 480);
    control.SetLayerCount(2);
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::Monospace);
    control.Layers(0)->SetFont(font);
    TVazudGraph graph;
    graph.SetBackground(control.Layers(0));
    graph.SetPlotLayer(control.Layers(1));
    graph.SetLeft(0);
    graph.SetBottom(0);
    graph.SetWidth(640);
    graph.SetHeight(480);
    graph.SetMargin(QMargins(60, 20, 5, 60));
    graph.SetXScaleFormat({ 0, 0, 0, QStringLiteral("##0.0#") });
    graph.SetYScaleFormat({ 0, 0, 0, QStringLiteral("##0.0#") });
    graph.SetCurveType(rg_Linear);
    graph.ShowEllipse = true;
    TRegress &series = *graph.Series(0);
    series.SetRegType(rg_Linear);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> length(8, 16), ratio(0.42, 0.68);
    QStringList lines;
    for (int i = 0; i < State.range(0); ++i) {
        const double l = length(rng);
        lines << QStringLiteral("%1,%2").arg(l, 0, 'f', 1).arg(l * ratio(rng), 0, 'f', 1);
    }
    series.SetValues(lines);
    graph.UseMinXValue = graph.UseMaxXValue = graph.UseMinYValue = graph.UseMaxYValue = true;
    graph.MinXValue = 7;
    graph.MaxXValue = 17;
    graph.MinYValue = 3;
    graph.MaxYValue = 12;
    for (auto _ : State) {
        graph.PlotPoints();
        benchmark::DoNotOptimize(control.Layers(1)->Bits());
    }
}
BENCHMARK(BM_GraphPlot)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// Arguments: width, height, layers. The layers above the first are two-thirds transparent.
void BM_VazudCompose(benchmark::State &State)
{
    TVazud control;
    control.SetNoFloatColors(true);
    control.SetSize(int(State.range(0)), int(State.range(1)));
    control.SetLayerCount(int(State.range(2)));
    std::mt19937 rng(9);
    for (int l = 0; l < control.LayerCount(); ++l) {
        TVazudBitmap &layer = *control.Layers(l);
        for (int i = 0; i < layer.PixelCount(); ++i)
            layer.Words()[i] = l > 0 && rng() % 3 != 0 ? 0x02000000u : std::uint32_t(rng()) & 0xFFFFFFu;
    }
    for (auto _ : State) {
        control.Compose();
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * control.Bitmap().Size());
}
BENCHMARK(BM_VazudCompose)->Args({ 2592, 1944, 3 })->Unit(benchmark::kMillisecond);

// The yardstick of the composition: a plain copy of one picture of the same size into another, row by
// row as the composition writes its result.
void BM_VazudPlainCopy(benchmark::State &State)
{
    TVazudBitmap from, to;
    from.SetSize(int(State.range(0)), int(State.range(1)));
    to.SetSize(int(State.range(0)), int(State.range(1)));
    std::mt19937 rng(9);
    for (int i = 0; i < from.PixelCount(); ++i)
        from.Words()[i] = std::uint32_t(rng()) & 0xFFFFFFu;
    const std::size_t rowBytes = std::size_t(from.Width()) * sizeof(std::uint32_t);
    for (auto _ : State) {
        for (int y = 0; y < from.Height(); ++y)
            std::memcpy(to.GetLine(y), from.GetLine(y), rowBytes);
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * to.Size());
}
BENCHMARK(BM_VazudPlainCopy)->Args({ 2592, 1944 })->Unit(benchmark::kMillisecond);

} // namespace
