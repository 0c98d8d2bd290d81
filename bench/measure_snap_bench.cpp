// Benchmarks of the Measure page's spore tools: one mouse move of a line dragged across a spore with
// edge snapping on (and off, for comparison) on a full-size picture, the snapping itself on the whole
// picture, and the hit test of a click among the spores found on it.
#include "../tests/common/synthetic_spores.h"
#include "measure/edge_snap.h"
#include "measure/measure_tools.h"
#include "measure/spore_selection.h"

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

// A 2592 x 1944 picture filled with the tests' slide at 8 px per micrometre, and its objects.
const test::TSporeSlide &FullSlide()
{
    static const test::TSporeSlide slide = [] {
        test::TSporeSlideSpec spec;
        spec.PxPerUm = 8;
        spec.Columns = 14;
        spec.Rows = 10;
        test::TSporeSlide s = test::DrawSporeSlide(spec);
        QImage picture(2592, 1944, QImage::Format_RGB32);
        picture.fill(s.Picture.pixel(s.Picture.width() / 2, 2));
        for (int y = 0; y < std::min(1944, s.Picture.height()); ++y)
            std::copy_n(reinterpret_cast<const QRgb *>(s.Picture.constScanLine(y)),
                std::min(2592, s.Picture.width()),
                reinterpret_cast<QRgb *>(picture.scanLine(y)));
        s.Picture = picture;
        return s;
    }();
    return slide;
}

// Arg: 1 with snapping, 0 without. The view is the picture's size, as on the Measure page.
void BM_SnappedDragMove(benchmark::State &state)
{
    const test::TSporeSlide &slide = FullSlide();
    TVazudPaint paint;
    paint.SetSize(slide.Picture.width(), slide.Picture.height());
    paint.SetStretch(true);
    TMeasureTools tools(paint);
    tools.NewPicture(slide.Picture);
    tools.SetAnnotationLine(true);
    tools.SetEdgeSnap(state.range(0) != 0);
    const test::TTrueObject &o = slide.Objects[slide.Objects.size() / 2];
    const double a = o.AngleDeg * test::SporePi / 180;
    const int h = slide.Picture.height();
    auto drawing = [&](double x, double y) {
        return QPoint(int(x), h - int(y) - 1);
    };
    const double half = o.LengthPx / 2 + 3;
    const QPoint from = drawing(o.X - half * std::cos(a), o.Y - half * std::sin(a));
    const QPoint to = drawing(o.X + half * std::cos(a), o.Y + half * std::sin(a));
    tools.MousePress(from, Qt::LeftButton, Qt::NoModifier);
    int k = 0;
    for (auto _ : state) {
        // The pointer wobbles by a pixel, as a hand does.
        tools.MouseMove(to + QPoint(k++ & 1, 0), Qt::NoModifier);
        benchmark::DoNotOptimize(tools.CircleDiam());
    }
    state.counters["snapped"] = tools.LineSnapped();
}

// SnapLineToEdges given the whole picture (what the tool avoids by handing over the part around the line).
void BM_SnapLineWholePicture(benchmark::State &state)
{
    const test::TSporeSlide &slide = FullSlide();
    const test::TTrueObject &o = slide.Objects[slide.Objects.size() / 2];
    const double a = o.AngleDeg * test::SporePi / 180;
    const QPointF u(std::cos(a), std::sin(a));
    const QPointF c(o.X, o.Y);
    const double half = o.LengthPx / 2 + 3;
    for (auto _ : state) {
        const TSnappedLine line = SnapLineToEdges(slide.Picture, c - half * u, c + half * u);
        benchmark::DoNotOptimize(line.Length());
    }
}

// The hit test of one click among the objects found on the full picture.
void BM_SporeHitTest(benchmark::State &state)
{
    const test::TSporeSlide &slide = FullSlide();
    static const TSporeDetection found = DetectSpores(slide.Picture, 1 / slide.PxPerUm);
    TSporeSelection selection;
    selection.SetDetection(found, slide.Picture.size());
    int k = 0;
    for (auto _ : state) {
        const TDetectedSpore &s = found.Spores[std::size_t(k++) % found.Spores.size()];
        benchmark::DoNotOptimize(selection.HitTest(QPointF(s.X + 1, s.Y)));
    }
    state.counters["objects"] = double(found.Spores.size());
}

} // namespace

BENCHMARK(BM_SnappedDragMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapLineWholePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SporeHitTest)->Unit(benchmark::kMicrosecond);
