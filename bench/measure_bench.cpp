// Benchmark of the measuring view's rubber band: one mouse move of a line drag on the drawing overlay
// (erase the tool, draw the line, its end dots and the boxed label, take the area to repaint).
#include "imaging/resample.h"
#include "measure/measure_tools.h"
#include "measure/vazud_paint.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <numbers>

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

QImage GradientPicture(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        for (int x = 0; x < W; ++x)
            line[x] = 0xFF000000u | (std::uint32_t(x & 0xFF) << 16) | (std::uint32_t(y & 0xFF) << 8) | 0x80u;
    }
    return image;
}

// The line form of the measuring tool, colour scheme 0 (black line and text on a white label box).
void DrawLineTool(TVazudPaint &Paint, QPoint Start, QPoint End, double Scale)
{
    Paint.EraseDrawing();
    const double diam = std::hypot(double(End.x() - Start.x()), double(End.y() - Start.y()));
    double angle = std::atan2(double(End.y() - Start.y()), double(End.x() - Start.x()));
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    const QPoint centre((Start.x() + End.x()) / 2, (Start.y() + End.y()) / 2);
    const QPoint offset(
        int(std::lround(std::cos(angle) * diam / 2)), int(std::lround(std::sin(angle) * diam / 2)));
    const QPoint e1 = centre + offset, e2 = centre - offset;
    Paint.SetPenColor(Qt::black);
    Paint.SetBrushColor(Qt::white);
    Paint.SetFontColor(Qt::black);
    Paint.MoveTo(e1.x(), e1.y());
    Paint.LineTo(e2.x(), e2.y());
    Paint.Circle2(e1.x(), e1.y(), 5, pmCopy, Qt::SolidPattern);
    Paint.Circle2(e2.x(), e2.y(), 5, pmCopy, Qt::SolidPattern);
    const QString label = QString::number(diam * Scale, 'f', 1);
    const int w = Paint.TextWidth(label);
    const int x = e1.x() < centre.x() ? e1.x() - w - 10 : e1.x() + 5;
    Paint.Rectangle(x, e1.y() - 8, w + 7, 18, Qt::SolidPattern);
    Paint.Bitmap().Brush().setStyle(Qt::NoBrush);
    Paint.TextOut(x + 2, e1.y() - 4, label);
}

// Each iteration is one mouse move: the line's free end walks round a circle of radius 900 pixels
// about the start in the middle of the picture, so every move erases a long line and draws another.
void BM_MeasureDrag(benchmark::State &State)
{
    const int W = int(State.range(0)), H = int(State.range(1));
    TVazudPaint paint;
    paint.SetSize(W, H);
    paint.SetStretch(true);
    paint.SetBackColor(Qt::gray);
    paint.SetFillColor(QColor(0xE0, 0xE0, 0xE0));
    paint.SetPicture(GradientPicture(W, H));
    paint.Paint();
    paint.TakeDirtyRect();
    const QPoint start(W / 2, H / 2);
    int step = 0;
    double dirtyPixels = 0;
    for (auto _ : State) {
        const double a = step++ * 0.0137;
        const QPoint end = start + QPoint(int(900 * std::cos(a)), int(900 * std::sin(a)));
        DrawLineTool(paint, start, end, 0.2);
        const QRect dirty = paint.TakeDirtyRect();
        dirtyPixels += double(dirty.width()) * dirty.height();
        benchmark::DoNotOptimize(dirty);
    }
    State.counters["dirty_px"] = benchmark::Counter(dirtyPixels, benchmark::Counter::kAvgIterations);
}

// Each iteration is one zoom of a 400-pixel circle in the middle of the view: the circle's box (the
// view's aspect ratio, 400 pixels high) is resampled with Lanczos-3 over the whole view, and the view's
// shown bitmap is rebuilt from it. The picture is put back outside the timing. One thread.
void BM_MeasureZoom(benchmark::State &State)
{
    const int W = int(State.range(0)), H = int(State.range(1));
    const int threads = ResampleThreads();
    SetResampleThreads(1);
    TVazudPaint paint;
    paint.SetSize(W, H);
    paint.SetStretch(true);
    paint.SetBackColor(Qt::gray);
    paint.SetFillColor(QColor(0xE0, 0xE0, 0xE0));
    TMeasureTools tools(paint);
    const QImage picture = GradientPicture(W, H);
    tools.NewPicture(picture);
    paint.Paint();
    for (auto _ : State) {
        State.PauseTiming();
        tools.UndoAllPictureChanges();
        paint.Paint();
        tools.SetCircleDiam(400);
        tools.MouseMove(QPoint(W / 2, H / 2), Qt::NoModifier);
        paint.TakeDirtyRect();
        State.ResumeTiming();
        const TZoomResult result = tools.Zoom();
        const QImage shown = paint.Paint();
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(shown.constBits());
    }
    State.counters["magnification"] = tools.Magnification();
    SetResampleThreads(threads);
}

} // namespace

BENCHMARK(BM_MeasureZoom)->Args({ 2592, 1944 })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureDrag)->Args({ 2592, 1944 })->Unit(benchmark::kMicrosecond);
