// Benchmarks of the measuring view: one mouse move of a line drag (the tools' move handling on the drawing
// overlay and the view's repaint of the changed area), and one zoom of a circle.
#include "imaging/resample.h"
#include "imaging/row_split.h"
#include "measure/measure_tools.h"
#include "measure/vazud_paint.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>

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

// Each iteration is one mouse move of a line drag, as the Measure page handles it: the tools' mouse move
// (erase the previous line, draw the new one with its end dots and the boxed label on the 2592 x 1944
// overlay), then the view's repaint of the area that changed, drawn from the overlay into a view-sized
// screen image. The line's free end walks round a circle of radius 900 pixels about the start in the
// middle of the picture, so every move erases a long line and draws another.
void BM_MeasureDrag(benchmark::State &State)
{
    const int W = int(State.range(0)), H = int(State.range(1));
    TVazudPaint paint;
    paint.SetSize(W, H);
    paint.SetStretch(true);
    paint.SetBackColor(Qt::gray);
    paint.SetBrushColor(Qt::white);
    paint.SetFillColor(QColor(0xE0, 0xE0, 0xE0));
    TMeasureTools tools(paint);
    tools.SetAnnotationLine(true);
    tools.SetCircleScaleFactor(0.2);
    tools.NewPicture(GradientPicture(W, H));
    QImage screen(W, H, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&screen);
        painter.drawImage(0, 0, paint.Paint());
    }
    const QPoint start(W / 2, H / 2);
    tools.MousePress(start, Qt::LeftButton, Qt::NoModifier);
    paint.TakeDirtyRect();
    int step = 0;
    double dirtyPixels = 0;
    for (auto _ : State) {
        const double a = step++ * 0.0137;
        tools.MouseMove(start + QPoint(int(900 * std::cos(a)), int(900 * std::sin(a))), Qt::NoModifier);
        const QRect dirty = paint.TakeDirtyRect();
        const QImage shown = paint.Paint();
        QPainter painter(&screen);
        painter.drawImage(dirty, shown, dirty);
        painter.end();
        dirtyPixels += double(dirty.width()) * dirty.height();
        benchmark::DoNotOptimize(screen.constBits());
    }
    State.counters["dirty_px"] = benchmark::Counter(dirtyPixels, benchmark::Counter::kAvgIterations);
}

// Each iteration is one zoom of a 400-pixel circle in the middle of the view: the circle's box (the
// view's aspect ratio, 400 pixels high) is resampled with Lanczos-3 over the whole view, and the view's
// shown bitmap is rebuilt from it. The picture is put back outside the timing. One thread.
void BM_MeasureZoom(benchmark::State &State)
{
    const int W = int(State.range(0)), H = int(State.range(1));
    const int threads = ImagingThreads();
    SetImagingThreads(1);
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
    SetImagingThreads(threads);
}

} // namespace

BENCHMARK(BM_MeasureZoom)->Args({ 2592, 1944 })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureDrag)->Args({ 2592, 1944 })->Unit(benchmark::kMicrosecond);
