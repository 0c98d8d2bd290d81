// Benchmark of the gallery grid's own loading path: 200 new 5-megapixel JPEGs on disk (2592 x 1944,
// quality 90) turned into thumbnails for cells of 160 x 120: BM_Thumbnails/200 on the grid's own pool (one
// decoding thread per core of the machine, as the Gallery page has it), BM_ThumbnailsOnThreads/200/N on N.
#include "files/image_grid_model.h"
#include "imaging/picture_files.h"
#include "imaging/thumbnail.h"
#include "slide_picture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <ctime>
#include <memory>

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

// The files are made once for all runs (encoding them takes longer than the benchmark).
// SPORALYX_BENCH_GALLERY_DIR names a folder that keeps them after the run, for a peer tool to make
// thumbnails of the same files (bench/compare_thumbnails.sh).
struct TGalleryFiles {
    QTemporaryDir Temporary;
    QString Folder;
    TWatchedFileList List;
    TGalleryFiles()
    {
        Folder = qEnvironmentVariable("SPORALYX_BENCH_GALLERY_DIR");
        if (Folder.isEmpty())
            Folder = Temporary.path();
        QDir().mkpath(Folder);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        EncodeJpeg(bench::SlidePicture(2592, 1944, { 777, 170, 90, 40, 30 }), 90, buffer);
        for (int i = 0; i < 200; ++i) {
            const QString path = Folder + QStringLiteral("/Z%1.jpg").arg(i + 1, 4, 10, QChar('0'));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(jpeg);
            List.append({ path, false });
        }
    }
};

// CPU time of the whole process (all decoding threads), in milliseconds: on a busy machine the wall time
// also counts the time the threads waited for a core.
double ProcessCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

TGalleryFiles &GalleryFiles()
{
    static TGalleryFiles files;
    return files;
}

void RunThumbnails(benchmark::State &State, int threads)
{
    const int count = int(State.range(0));
    TGalleryFiles &files = GalleryFiles();
    const TWatchedFileList list = files.List.mid(0, count);
    int made = 0;
    double cpuMs = 0;
    for (auto _ : State) {
        const double cpuStart = ProcessCpuMs();
        TImageGridModel model(&MakeThumbnail, threads);
        model.SetSorted(true);
        model.SetKeepAspectRatio(true);
        model.SetImageSize(160, 120);
        model.Update(list);
        while (model.PendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        made = 0;
        for (int i = 0; i < model.Count(); ++i)
            made += model.Images(i).isNull() ? 0 : 1;
        cpuMs += ProcessCpuMs() - cpuStart;
    }
    State.counters["thumbnails"] = made;
    State.counters["threads"] = threads;
    State.counters["process_cpu_ms"] = cpuMs / double(State.iterations());
    State.counters["per_second"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_Thumbnails(benchmark::State &State)
{
    RunThumbnails(State, ThumbnailThreads());
}
BENCHMARK(BM_Thumbnails)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailsOnThreads(benchmark::State &State)
{
    RunThumbnails(State, int(State.range(1)));
}
BENCHMARK(BM_ThumbnailsOnThreads)
    ->Args({ 200, 1 })
    ->Args({ 200, 2 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
