// Benchmark of focus stacking from JPEG frames on disk (quality 90, frames of the simulated slide at
// focal planes spread over its spores' depths) to the result picture, on one thread, with the peak
// memory the stacking adds to the process.
#include "capture/sim/simulated_slide.h"
#include "imaging/filters/filter_threads.h"
#include "imaging/focus_stack.h"
#include "imaging/picture_files.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace sporalyx
{
namespace
{

// Frames are written once per size and count and kept until the program ends.
QStringList Frames(int Count, int W, int H)
{
    static QTemporaryDir dir;
    static std::map<std::tuple<int, int, int>, QStringList> made;
    auto &files = made[{ Count, W, H }];
    if (!files.isEmpty())
        return files;
    TSimulatedSlide slide;
    TSlideRenderer renderer(slide);
    QImage image(W, H, QImage::Format_BGR888);
    for (int k = 0; k < Count; ++k) {
        TSimulatedExposure exposure;
        exposure.FocusUm = TSimulatedSlide::InFocusDepthUm - 4.0 + 8.0 * k / std::max(1, Count - 1);
        renderer.Render(
            image.bits(), int(image.bytesPerLine()), W, H, TSimulatedPixelFormat::BGR24, exposure, k);
        const QString name = dir.filePath(QString("stack%1-%2x%3-%4.jpg").arg(Count).arg(W).arg(H).arg(k));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || !EncodeJpeg(image, 90, file))
            return {};
        files << name;
    }
    return files;
}

// Resident set size now and its peak since the last ResetPeak, in bytes (Linux).
std::int64_t StatusBytes(const std::string &Key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(Key + ":", 0) == 0)
            return std::stoll(line.substr(Key.size() + 1)) * 1024;
    return -1;
}

bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

void BM_FocusStack(benchmark::State &State)
{
    const int count = int(State.range(0)), w = int(State.range(1)), h = int(State.range(2));
    const QStringList files = Frames(count, w, h);
    if (files.isEmpty()) {
        State.SkipWithError("cannot write the frames");
        return;
    }
    const int oldThreads = FilterThreads();
    SetFilterThreads(1);
    std::int64_t peakExtra = 0;
    bool peakKnown = true;
    for (auto _ : State) {
        State.PauseTiming();
        malloc_trim(0);
        peakKnown = ResetPeak() && peakKnown;
        const std::int64_t before = StatusBytes("VmRSS");
        State.ResumeTiming();
        TFocusStackResult result = FocusStack(files, {});
        benchmark::DoNotOptimize(result.Picture.constBits());
        State.PauseTiming();
        if (result.Outcome != TStackOutcome::Done)
            State.SkipWithError(result.Error.toStdString().c_str());
        peakExtra = std::max(peakExtra, StatusBytes("VmHWM") - before);
        result = {};
        State.ResumeTiming();
    }
    SetFilterThreads(oldThreads);
    // The picture the stacking returns counts as extra memory too.
    if (peakKnown)
        State.counters["PeakExtraBytes"] = double(peakExtra);
    State.SetLabel("1 thread, measure 11, JPEG quality 90");
}

BENCHMARK(BM_FocusStack)->Args({ 10, 1920, 1080 })->Args({ 20, 2592, 1944 })->Unit(benchmark::kMillisecond);

} // namespace
} // namespace sporalyx
