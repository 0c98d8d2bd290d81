// Benchmark of focus stacking from JPEG frames on disk (quality 90, frames of the simulated slide at
// focal planes spread over its spores' depths) to the result picture, on one thread, with the peak
// memory the stacking adds to the process; PNG, TIFF and frames decoded once into a temporary file
// (progressive JPEG, PNG with alpha, GIF); the sample matrices and aligned stacking side by side; and
// the registration of moved frames (each shifted, scaled and turned a little) on two threads.
#include "../tests/common/synthetic_focus_stack.h"
#include "capture/sim/simulated_slide.h"
#include "imaging/focus_stack.h"
#include "imaging/picture_files.h"
#include "imaging/row_split.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>

namespace sporalyx
{
namespace
{

// Frames are written once per size, count and kind (JPEG or PNG) and kept until the program ends.
QStringList Frames(int Count, int W, int H, bool Png = false)
{
    static QTemporaryDir dir;
    static std::map<std::tuple<int, int, int, bool>, QStringList> made;
    auto &files = made[{ Count, W, H, Png }];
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
        const QString name = dir.filePath(
            QString("stack%1-%2x%3-%4.%5").arg(Count).arg(W).arg(H).arg(k).arg(Png ? "png" : "jpg"));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly)
            || !(Png ? image.save(&file, "png") : EncodeJpeg(image, 90, file)))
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

// Times FocusStack(Files, Options) on one thread and counts the peak memory it adds beyond what was
// resident before each run (the returned picture included) as PeakExtraBytes; NeedSamples16: a result
// without 16-bit samples is an error.
void TimeStacking(benchmark::State &State,
    const QStringList &Files,
    const TFocusStackOptions &Options = {},
    bool NeedSamples16 = false)
{
    if (Files.isEmpty()) {
        State.SkipWithError("cannot write the frames");
        return;
    }
    const int oldThreads = ImagingThreads();
    SetImagingThreads(1);
    std::int64_t peakExtra = 0;
    bool peakKnown = true;
    for (auto _ : State) {
        State.PauseTiming();
        malloc_trim(0);
        peakKnown = ResetPeak() && peakKnown;
        const std::int64_t before = StatusBytes("VmRSS");
        State.ResumeTiming();
        TFocusStackResult result = FocusStack(Files, Options);
        benchmark::DoNotOptimize(result.Picture.constBits());
        State.PauseTiming();
        if (result.Outcome != TStackOutcome::Done)
            State.SkipWithError(result.Error.toStdString().c_str());
        if (NeedSamples16 && result.Samples16.empty())
            State.SkipWithError("the 16-bit samples were not kept");
        peakExtra = std::max(peakExtra, StatusBytes("VmHWM") - before);
        result = {};
        State.ResumeTiming();
    }
    SetImagingThreads(oldThreads);
    if (peakKnown)
        State.counters["PeakExtraBytes"] = double(peakExtra);
}

void BM_FocusStack(benchmark::State &State)
{
    const int count = int(State.range(0)), w = int(State.range(1)), h = int(State.range(2));
    const QStringList files = Frames(count, w, h);
    TimeStacking(State, files);
    State.SetLabel("1 thread, measure 11, JPEG quality 90");
}

BENCHMARK(BM_FocusStack)->Args({ 10, 1920, 1080 })->Args({ 20, 2592, 1944 })->Unit(benchmark::kMillisecond);

// BM_FocusStack on lossless PNG frames (decoded row by row as JPEG frames are).
void BM_FocusStackPng(benchmark::State &State)
{
    const int count = int(State.range(0)), w = int(State.range(1)), h = int(State.range(2));
    const QStringList files = Frames(count, w, h, true);
    TimeStacking(State, files);
    State.SetLabel("1 thread, measure 11, PNG");
}

BENCHMARK(BM_FocusStackPng)->Args({ 40, 1920, 1080 })->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_FocusStack on TIFF frames read scanline by scanline: 8-bit RGB as Qt writes them (strips of a few
// rows) and 48-bit as the program writes them (one LZW strip), the latter keeping 16-bit samples in the
// result.
QStringList TiffFrames(int Count, int W, int H, bool Deep)
{
    static QTemporaryDir dir;
    static std::map<std::tuple<int, int, int, bool>, QStringList> made;
    auto &files = made[{ Count, W, H, Deep }];
    if (!files.isEmpty())
        return files;
    const QStringList still = Frames(Count, W, H, true);
    for (int k = 0; k < int(still.size()); ++k) {
        QString error;
        const QImage frame = LoadPictureFile(still[k], error);
        if (frame.isNull())
            return {};
        const QString name = dir.filePath(
            QString("tiff%1-%2x%3-%4-%5.tif").arg(Count).arg(W).arg(H).arg(k).arg(Deep ? 48 : 24));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        if (Deep) {
            std::vector<std::uint16_t> samples;
            samples.reserve(std::size_t(W) * std::size_t(H) * 3);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const QRgb c = frame.pixel(x, y);
                    for (int part : { qRed(c), qGreen(c), qBlue(c) })
                        samples.push_back(std::uint16_t(part * 257 + (x + y) % 200));
                }
            QByteArray bytes;
            if (!EncodeTiff48(W, H, samples, bytes) || file.write(bytes) != bytes.size())
                return {};
        } else if (!frame.convertToFormat(QImage::Format_RGB888).save(&file, "tiff")) {
            return {};
        }
        files << name;
    }
    return files;
}

void BM_FocusStackTiff(benchmark::State &State)
{
    const int count = int(State.range(0)), w = int(State.range(1)), h = int(State.range(2));
    const bool deep = State.range(3) != 0;
    const QStringList files = TiffFrames(count, w, h, deep);
    TimeStacking(State, files, {}, deep);
    State.SetLabel(
        deep ? "1 thread, measure 11, 48-bit TIFF, one LZW strip" : "1 thread, measure 11, 24-bit TIFF");
}

BENCHMARK(BM_FocusStackTiff)
    ->Args({ 40, 1920, 1080, 0 })
    ->Args({ 40, 1920, 1080, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// BM_FocusStack on frames that no row reader took at first: progressive JPEG (quality 90), interlaced
// PNG and GIF, each decoded once, whole, into a temporary file of 24-bit rows and read back in bands;
// PNG with an alpha channel, now read row by row.
enum TWholeKind { ProgressiveJpeg, AlphaPng, Gif, InterlacedPng };

// The libpng calls that may jump back to the setjmp: no local with a destructor lives here.
bool WriteInterlacedRows(png_structp Png, png_infop Info, std::FILE *File, int W, int H, png_bytepp Rows)
{
    if (setjmp(png_jmpbuf(Png)))
        return false;
    png_init_io(Png, File);
    png_set_IHDR(Png,
        Info,
        png_uint_32(W),
        png_uint_32(H),
        8,
        PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_ADAM7,
        PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(Png, Info, Rows);
    png_write_png(Png, Info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// An 8-bit RGB PNG of Frame with Adam7 interlacing (which Qt's writer does not offer).
bool WriteInterlacedPng(const QString &Name, const QImage &Frame)
{
    const QImage rgb = Frame.convertToFormat(QImage::Format_RGB888);
    std::vector<png_bytep> rows;
    for (int y = 0; y < rgb.height(); ++y)
        rows.push_back(const_cast<png_bytep>(rgb.constScanLine(y)));
    std::FILE *file = std::fopen(QFile::encodeName(Name).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = WriteInterlacedRows(png, info, file, rgb.width(), rgb.height(), rows.data());
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

QStringList WholeKindFrames(int Count, int W, int H, TWholeKind Kind)
{
    static QTemporaryDir dir;
    static std::map<std::tuple<int, int, int, int>, QStringList> made;
    auto &files = made[{ Count, W, H, int(Kind) }];
    if (!files.isEmpty())
        return files;
    const QStringList still = Frames(Count, W, H, true);
    for (int k = 0; k < int(still.size()); ++k) {
        QString error;
        const QImage frame = LoadPictureFile(still[k], error);
        if (frame.isNull())
            return {};
        const char *extension = Kind == ProgressiveJpeg ? "jpg" : Kind == Gif ? "gif" : "png";
        const QString name =
            dir.filePath(QString("whole%1-%2x%3-%4.%5").arg(Count).arg(W).arg(H).arg(k).arg(extension));
        bool ok = false;
        if (Kind == ProgressiveJpeg) {
            QImageWriter writer(name, "jpeg");
            writer.setQuality(90);
            writer.setProgressiveScanWrite(true);
            ok = writer.write(frame);
        } else if (Kind == AlphaPng) {
            // Opaque but stored with an alpha channel, as some programs save every PNG.
            ok = frame.convertToFormat(QImage::Format_ARGB32).save(name, "png");
        } else if (Kind == InterlacedPng) {
            ok = WriteInterlacedPng(name, frame);
        } else {
            QFile file(name);
            ok = file.open(QIODevice::WriteOnly) && EncodeGif(frame, file);
        }
        if (!ok)
            return {};
        files << name;
    }
    return files;
}

void BM_FocusStackDecoded(benchmark::State &State)
{
    const int count = int(State.range(0)), w = int(State.range(1)), h = int(State.range(2));
    const auto kind = TWholeKind(State.range(3));
    const QStringList files = WholeKindFrames(count, w, h, kind);
    TimeStacking(State, files);
    State.SetLabel(std::string("1 thread, measure 11, ")
        + (kind == ProgressiveJpeg ? "progressive JPEG quality 90"
                : kind == AlphaPng ? "PNG with alpha"
                : kind == Gif      ? "GIF"
                                   : "interlaced PNG"));
}

BENCHMARK(BM_FocusStackDecoded)
    ->Args({ 40, 1920, 1080, ProgressiveJpeg })
    ->Args({ 40, 1920, 1080, AlphaPng })
    ->Args({ 40, 1920, 1080, Gif })
    ->Args({ 40, 1920, 1080, InterlacedPng })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The move of frame K of a benchmark stack: up to 20 pixels, 1.5 % scale and 0.4 degrees.
test::TStackMove StackMove(int K)
{
    if (K == 0)
        return {};
    return { 1 + 0.015 * std::sin(1.7 * K),
        0.4 * std::sin(2.3 * K + 1),
        20 * std::sin(0.9 * K + 0.5),
        20 * std::cos(1.3 * K) };
}

// The same as a map from first-frame pixels to frame K's pixels.
TFrameMove BenchMove(int K, int W, int H)
{
    const test::TStackMove s = StackMove(K);
    TFrameMove m;
    double ox = 0, oy = 0, xx = 0, xy = 0, yx = 0, yy = 0;
    s.Apply(0, 0, W, H, ox, oy);
    s.Apply(1, 0, W, H, xx, xy);
    s.Apply(0, 1, W, H, yx, yy);
    m.M[0][0] = xx - ox;
    m.M[1][0] = xy - oy;
    m.M[0][1] = yx - ox;
    m.M[1][1] = yy - oy;
    m.M[0][2] = ox;
    m.M[1][2] = oy;
    return m;
}

// A stack with a known truth (the tests' synthetic stack: detail in patches, a depth varying across
// the picture, each frame focused at its own depth), each frame moved by StackMove, as JPEG of
// quality 90.
QStringList SyntheticFrames(int Count, int W, int H)
{
    static QTemporaryDir dir;
    static std::map<std::tuple<int, int, int>, QStringList> made;
    auto &files = made[{ Count, W, H }];
    if (!files.isEmpty())
        return files;
    test::TSyntheticFocusStack::TSpec spec;
    spec.Width = W;
    spec.Height = H;
    spec.Frames = Count;
    const test::TSyntheticFocusStack stack(spec);
    for (int k = 0; k < Count; ++k) {
        const QString name =
            dir.filePath(QString("synthetic%1-%2x%3-%4.jpg").arg(Count).arg(W).arg(H).arg(k));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || !EncodeJpeg(stack.Frame(k, StackMove(k)), 90, file))
            return {};
        files << name;
    }
    return files;
}

// The frames of Frames(Count, W, H), each K > 0 showing the slide moved by BenchMove(K): resampled from
// the unmoved frame with the inverse move.
QStringList MovedFrames(int Count, int W, int H)
{
    static QTemporaryDir dir;
    static std::map<std::tuple<int, int, int>, QStringList> made;
    auto &files = made[{ Count, W, H }];
    if (!files.isEmpty())
        return files;
    const QStringList still = Frames(Count, W, H);
    for (int k = 0; k < int(still.size()); ++k) {
        QString error;
        const QImage frame = LoadPictureFile(still[k], error);
        if (frame.isNull())
            return {};
        const TFrameMove m = BenchMove(k, W, H);
        // The inverse of the similarity: frame pixel -> slide pixel.
        const double det = m.M[0][0] * m.M[1][1] - m.M[0][1] * m.M[1][0];
        TFrameMove inverse;
        inverse.M[0][0] = m.M[1][1] / det;
        inverse.M[0][1] = -m.M[0][1] / det;
        inverse.M[1][0] = -m.M[1][0] / det;
        inverse.M[1][1] = m.M[0][0] / det;
        inverse.M[0][2] = -(inverse.M[0][0] * m.M[0][2] + inverse.M[0][1] * m.M[1][2]);
        inverse.M[1][2] = -(inverse.M[1][0] * m.M[0][2] + inverse.M[1][1] * m.M[1][2]);
        const TFrameWarp warp(inverse, W, H);
        QImage moved(W, H, QImage::Format_RGB32);
        for (int y = 0; y < H; ++y)
            warp.WarpRow(
                y,
                [&](int r) {
                    return reinterpret_cast<const std::uint32_t *>(frame.constScanLine(r));
                },
                reinterpret_cast<std::uint32_t *>(moved.scanLine(y)));
        const QString name = dir.filePath(QString("moved%1-%2x%3-%4.jpg").arg(Count).arg(W).arg(H).arg(k));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || !EncodeJpeg(moved, 90, file))
            return {};
        files << name;
    }
    return files;
}

// Registration of moved JPEG frames (decoding, pyramids, registration, chaining) on two threads; the
// counter WorstErrorPx is the largest distance of a found from a true place at the picture's corners.
// BM_AlignFrames on the synthetic stack, BM_AlignSlideFrames on the simulated slide's frames (sparse
// spores on a bare ground, focused 8 micrometres apart from first to last), which are harder to align.
void AlignFrames(benchmark::State &State, const QStringList &files)
{
    const int w = int(State.range(1)), h = int(State.range(2));
    if (files.isEmpty()) {
        State.SkipWithError("cannot write the frames");
        return;
    }
    const int oldThreads = ImagingThreads();
    SetImagingThreads(2);
    std::vector<TFrameMove> moves;
    for (auto _ : State) {
        QString error;
        if (!FindFrameMoves(files, moves, error))
            State.SkipWithError(error.toStdString().c_str());
        benchmark::DoNotOptimize(moves.data());
    }
    SetImagingThreads(oldThreads);
    double worst = 0;
    for (int k = 0; k < int(moves.size()); ++k)
        for (double y : { 0.0, double(h - 1) })
            for (double x : { 0.0, double(w - 1) }) {
                double ax = 0, ay = 0, bx = 0, by = 0;
                moves[std::size_t(k)].Apply(x, y, ax, ay);
                BenchMove(k, w, h).Apply(x, y, bx, by);
                worst = std::max(worst, std::hypot(ax - bx, ay - by));
            }
    State.counters["WorstErrorPx"] = worst;
    State.SetLabel("2 threads, JPEG quality 90");
}

void BM_AlignFrames(benchmark::State &State)
{
    AlignFrames(State, SyntheticFrames(int(State.range(0)), int(State.range(1)), int(State.range(2))));
}

void BM_AlignSlideFrames(benchmark::State &State)
{
    AlignFrames(State, MovedFrames(int(State.range(0)), int(State.range(1)), int(State.range(2))));
}

BENCHMARK(BM_AlignFrames)->Args({ 10, 1920, 1080 })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlignSlideFrames)->Args({ 10, 1920, 1080 })->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole stacking with each sample matrix (11 "Nearest", 12 "3x3", 13 "Wide"), without and with
// "Align Frames" (then on the moved frames), on one thread as BM_FocusStack.
void BM_FocusStackMatrix(benchmark::State &State)
{
    const int measure = int(State.range(0)), align = int(State.range(1));
    const int count = int(State.range(2)), w = int(State.range(3)), h = int(State.range(4));
    const QStringList files = align ? MovedFrames(count, w, h) : Frames(count, w, h);
    TFocusStackOptions options;
    options.Measure = measure;
    options.AlignFrames = align != 0;
    TimeStacking(State, files, options);
    State.SetLabel(std::string("1 thread, ")
        + (measure == 11        ? "Nearest"
                : measure == 12 ? "3x3"
                                : "Wide")
        + (align ? ", Align Frames" : "") + ", JPEG quality 90");
}

BENCHMARK(BM_FocusStackMatrix)
    ->Args({ 11, 0, 10, 1920, 1080 })
    ->Args({ 12, 0, 10, 1920, 1080 })
    ->Args({ WideMeasure, 0, 10, 1920, 1080 })
    ->Args({ WideMeasure, 1, 10, 1920, 1080 })
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace sporalyx
