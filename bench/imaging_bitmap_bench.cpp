// Benchmarks of the pixel buffer: the plain frame copy (yardstick), Lanczos3 resampling and JPEG load + save,
// with libjpeg-turbo used directly as the reference for the JPEG figures.
#include "imaging/picture_files.h"
#include "imaging/resample.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

using namespace sporalyx;

namespace
{

// A slide-like picture: a smooth background with dark-rimmed ellipses and a little noise, so that the
// codecs see realistic content.
QImage SlideImage(int W, int H, QImage::Format Format)
{
    QImage image(W, H, QImage::Format_RGB32);
    // The fixed seed gives the same noise and ellipses on every run, so timings of different runs
    // compare the same content.
    std::mt19937 rng(17);
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        for (int x = 0; x < W; ++x) {
            // The background lies between 130 and 210 and the noise adds -4 to 4, so v stays
            // within 126 to 214; green is 12 lower and blue 30 lower, a warm tint.
            const int base = 170 + int(40.0 * std::sin(x * 0.003) * std::cos(y * 0.004));
            const int noise = int(rng() % 9) - 4;
            const int v = std::clamp(base + noise, 0, 255);
            line[x] = 0xFF000000u | (std::uint32_t(v) << 16)
                | (std::uint32_t(std::clamp(v - 12, 0, 255)) << 8)
                | std::uint32_t(std::clamp(v - 30, 0, 255));
        }
    }
    for (int i = 0; i < 200; ++i) {
        const int cx = int(rng() % std::uint32_t(W)), cy = int(rng() % std::uint32_t(H));
        // Radii run from 10 to 39 across and from 6 to 25 down; they are never zero, so the
        // divisions below are defined.
        const int rx = 10 + int(rng() % 30), ry = 6 + int(rng() % 20);
        for (int y = std::max(0, cy - ry); y < std::min(H, cy + ry); ++y) {
            auto *line = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
            for (int x = std::max(0, cx - rx); x < std::min(W, cx + rx); ++x) {
                // Squared distance from the centre in units of the radii: 1.0 is the outline and
                // above 0.8 is the dark rim. With rx = 20 on the centre row, x - cx = 17 gives
                // 0.7225 (fill) and 18 gives 0.81 (rim).
                const double d = std::pow(double(x - cx) / rx, 2) + std::pow(double(y - cy) / ry, 2);
                if (d < 1.0)
                    line[x] = d > 0.8 ? 0xFF302818u : 0xFF8C7A50u;
            }
        }
    }
    // Drawing needs 32-bit words, so another format is converted to at the end.
    return Format == QImage::Format_RGB32 ? image : image.convertToFormat(Format);
}

void BM_Copy(benchmark::State &State)
{
    TVazudBitmap src, dst;
    src.SetSize(int(State.range(0)), int(State.range(1)));
    dst.SetSize(src.Width(), src.Height());
    for (auto _ : State) {
        // Source and target have the same dimensions, so the source's byte count fits both.
        std::memcpy(dst.Bits(), src.Bits(), std::size_t(src.Size()));
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * src.Size());
}
BENCHMARK(BM_Copy)
    ->Args({ 640, 480 })
    ->Args({ 1920, 1080 })
    ->Args({ 2592, 1944 })
    ->Unit(benchmark::kMillisecond);

// Resamples one fixed 2592 x 1944 picture to W x H. The thread count is a program-wide setting, so
// the old value is put back after the loop for the benchmarks that follow.
void ResampleBench(benchmark::State &State, int W, int H)
{
    QImage src = SlideImage(2592, 1944, QImage::Format_BGR888);
    QImage dst(W, H, QImage::Format_BGR888);
    const TFilterFunction filter = FilterFunction(sfLanczos3);
    const int threads = ImagingThreads();
    SetImagingThreads(int(State.range(0)));
    for (auto _ : State) {
        StretchFiltered(filter, src, dst, 3.0);
        benchmark::DoNotOptimize(dst.constBits());
    }
    SetImagingThreads(threads);
}

void BM_Resample_Lanczos3_Half(benchmark::State &State)
{
    ResampleBench(State, 1296, 972);
}
// Argument: threads (1 is the single-threaded figure).
BENCHMARK(BM_Resample_Lanczos3_Half)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Twice the width and height means four times the source's pixels: about 20.2 million, or 60 MB at
// 3 bytes each.
void BM_Resample_Lanczos3_Double(benchmark::State &State)
{
    ResampleBench(State, 5184, 3888);
}
BENCHMARK(BM_Resample_Lanczos3_Double)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

QString JpegBenchFile()
{
    // The initialiser runs on the first call, so the picture is drawn and encoded once per
    // process. The file closes as the lambda returns, before a caller opens the path.
    static const QString path = [] {
        const QString p = QDir::temp().filePath(QStringLiteral("sporalyx_bench_2592x1944.jpg"));
        QFile file(p);
        if (file.open(QIODevice::WriteOnly))
            EncodeJpeg(SlideImage(2592, 1944, QImage::Format_RGB32), 90, file);
        return p;
    }();
    return path;
}

// The picture program's way: load the file into a picture, save it as a quality-75 JPEG file.
void BM_Jpeg_LoadSave(benchmark::State &State)
{
    const QString in = JpegBenchFile();
    const QString out = QDir::temp().filePath(QStringLiteral("sporalyx_bench_out.jpg"));
    TVazudBitmap b;
    // Frames of one camera have one size: the picture keeps its memory from one load to the next.
    b.LoadFromFile(in);
    for (auto _ : State) {
        b.LoadFromFile(in);
        b.SaveToFile(out);
    }
    // The output goes; the input stays in the temporary folder and is written anew by the next
    // process that needs it.
    QFile::remove(out);
}
BENCHMARK(BM_Jpeg_LoadSave)->Unit(benchmark::kMillisecond);

// Reference: libjpeg-turbo on its own, decoding from memory into 32-bit rows and encoding them at
// quality 75 into memory (no file reads or writes).
void BM_Jpeg_LoadSave_LibjpegTurbo(benchmark::State &State)
{
    QFile file(JpegBenchFile());
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.readAll();
    // Kept outside the loop so that the rows are allocated in the first iteration and reused
    // afterwards.
    std::vector<std::uint8_t> pixels;
    for (auto _ : State) {
        jpeg_decompress_struct d;
        jpeg_error_mgr de;
        // The error handler must be in place before the create call, which can already report
        // errors through it. The standard handler ends the process on a fatal error.
        d.err = jpeg_std_error(&de);
        jpeg_create_decompress(&d);
        jpeg_mem_src(
            &d, reinterpret_cast<const unsigned char *>(data.constData()), (unsigned long)data.size());
        jpeg_read_header(&d, TRUE);
        // Must follow jpeg_read_header, which sets the default output colour space, and precede
        // jpeg_start_decompress, which fixes the output size used below.
        d.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&d);
        const std::size_t stride = std::size_t(d.output_width) * 4;
        pixels.resize(stride * d.output_height);
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the
        // next row's place.
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = pixels.data() + stride * d.output_scanline;
            jpeg_read_scanlines(&d, &row, 1);
        }
        // Copied out because the encoder needs them after the decompressor is destroyed.
        const JDIMENSION w = d.output_width, h = d.output_height;
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);

        jpeg_compress_struct c;
        jpeg_error_mgr ce;
        c.err = jpeg_std_error(&ce);
        jpeg_create_compress(&c);
        // A null buffer of size 0 makes jpeg_mem_dest allocate the memory itself and enlarge it as
        // needed.
        unsigned char *buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &buffer, &size);
        c.image_width = w;
        c.image_height = h;
        c.input_components = 4;
        c.in_color_space = JCS_EXT_BGRX;
        // The defaults depend on in_color_space, so that is set first; they also reset the
        // quantisation tables, so the quality comes after.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 75, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = pixels.data() + stride * c.next_scanline;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        benchmark::DoNotOptimize(buffer);
        // Destroying the compressor does not release the output buffer; without this each
        // iteration would leak one JPEG.
        std::free(buffer);
    }
}
BENCHMARK(BM_Jpeg_LoadSave_LibjpegTurbo)->Unit(benchmark::kMillisecond);

// For comparison: the same load and save through Qt's JPEG plugin.
void BM_Jpeg_LoadSave_Qt(benchmark::State &State)
{
    const QString in = JpegBenchFile();
    for (auto _ : State) {
        // Reads the file from disk in each iteration but saves into memory, so unlike
        // BM_Jpeg_LoadSave no file write is timed.
        QImage image(in, "jpeg");
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        image.save(&out, "jpeg", 75);
        benchmark::DoNotOptimize(out.data().size());
    }
}
BENCHMARK(BM_Jpeg_LoadSave_Qt)->Unit(benchmark::kMillisecond);

} // namespace
