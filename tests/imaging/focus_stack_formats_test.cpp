// Focus stacking from frames of every picture kind the loader reads: each kind's rows reach the stacking
// as the loader gives the picture whole, whether a row reader decodes them a few at a time or the frame
// is decoded once into a temporary file; damaged frames fail naming the file; no temporary file is left
// behind after a result, a refusal or a cancelled run.
#include "imaging/decoded_rows.h"
#include "imaging/focus_stack.h"
#include "imaging/picture_files.h"
#include "imaging/png_rows.h"
#include "imaging/tiff_rows.h"
#include "picture_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

namespace sporalyx
{
namespace
{

using testing_support::DetailedPicture;

// Colour bytes of both pictures equal (the reserved byte is not part of a result).
::testing::AssertionResult SameColours(const QImage &A, const QImage &B)
{
    if (A.size() != B.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if ((A.pixel(x, y) & 0xFFFFFF) != (B.pixel(x, y) & 0xFFFFFF))
                return ::testing::AssertionFailure()
                    << "pixel " << x << ", " << y << ": " << std::hex << (A.pixel(x, y) & 0xFFFFFF) << " vs "
                    << (B.pixel(x, y) & 0xFFFFFF);
    return ::testing::AssertionSuccess();
}

// The libpng calls that may jump back to the setjmp: no local with a destructor lives here.
bool PngWriteRows(png_structp Png,
    png_infop Info,
    std::FILE *File,
    int W,
    int H,
    int ColourType,
    int Depth,
    bool Interlaced,
    png_bytepp Rows,
    const std::function<void(png_structp, png_infop)> &Setup)
{
    if (setjmp(png_jmpbuf(Png)))
        return false;
    png_init_io(Png, File);
    png_set_IHDR(Png,
        Info,
        png_uint_32(W),
        png_uint_32(H),
        Depth,
        ColourType,
        Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (Setup)
        Setup(Png, Info);
    png_set_rows(Png, Info, Rows);
    png_write_png(Png, Info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// A PNG written through libpng: the rows' bytes come from Row (y, the row to fill, packed as libpng
// takes them); Setup adds a palette or a transparent colour.
bool WritePng(const QString &Path,
    int W,
    int H,
    int ColourType,
    int Depth,
    bool Interlaced,
    const std::function<void(int, std::vector<std::uint8_t> &)> &Row,
    const std::function<void(png_structp, png_infop)> &Setup = {})
{
    std::FILE *file = std::fopen(QFile::encodeName(Path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The rows are made before any libpng call that may jump back here.
    const int channels = ColourType == PNG_COLOR_TYPE_RGB ? 3
        : ColourType == PNG_COLOR_TYPE_RGBA               ? 4
        : ColourType == PNG_COLOR_TYPE_GA                 ? 2
                                                          : 1;
    const std::size_t rowBytes = (std::size_t(W) * std::size_t(channels * Depth) + 7) / 8;
    std::vector<std::vector<std::uint8_t>> rows(std::size_t(H), std::vector<std::uint8_t>(rowBytes, 0));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < H; ++y) {
        Row(y, rows[std::size_t(y)]);
        pointers.push_back(rows[std::size_t(y)].data());
    }
    const bool ok =
        PngWriteRows(png, info, file, W, H, ColourType, Depth, Interlaced, pointers.data(), Setup);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

// A sample of 8 or 16 bits with detail everywhere; 16-bit ones with detail below the 8-bit steps.
unsigned Sample(int X, int Y, int C, int Depth)
{
    const unsigned v = unsigned(X * 37 + Y * 11 + C * 73 + (X ^ Y) * 5);
    return Depth == 16 ? (v * 2741u) & 0xFFFF : v & 0xFF;
}

void PutSample(std::vector<std::uint8_t> &Row, int Index, unsigned Value, int Depth)
{
    if (Depth == 16) {
        Row[std::size_t(Index) * 2] = std::uint8_t(Value >> 8);
        Row[std::size_t(Index) * 2 + 1] = std::uint8_t(Value);
    } else {
        Row[std::size_t(Index)] = std::uint8_t(Value);
    }
}

// A PNG whose Channels samples per pixel come from Sample (an alpha channel, when there is one, with
// every level from clear to opaque).
bool WriteSamplePng(const QString &Path, int W, int H, int ColourType, int Depth, bool Interlaced)
{
    const int channels = ColourType == PNG_COLOR_TYPE_RGB ? 3
        : ColourType == PNG_COLOR_TYPE_RGBA               ? 4
        : ColourType == PNG_COLOR_TYPE_GA                 ? 2
                                                          : 1;
    return WritePng(Path, W, H, ColourType, Depth, Interlaced, [&](int Y, std::vector<std::uint8_t> &Row) {
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < channels; ++c)
                PutSample(Row, x * channels + c, Sample(x, Y, c, Depth), Depth);
    });
}

// A 24- or 32-bit BMP without compression, or an 8-bit one with run-length coding (RLE8), bottom-up or
// top-down, written byte by byte.
QByteArray MakeBmp(const QImage &Picture, int Bits, bool TopDown)
{
    const int w = Picture.width(), h = Picture.height();
    QByteArray pixels;
    QByteArray palette;
    const QImage indexed = Picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    if (Bits == 8) {
        for (const QRgb c : indexed.colorTable()) {
            const char entry[4] = { char(qBlue(c)), char(qGreen(c)), char(qRed(c)), 0 };
            palette.append(entry, 4);
        }
    }
    for (int i = 0; i < h; ++i) {
        const int y = TopDown ? i : h - 1 - i;
        if (Bits == 8) {
            // Runs of one index, each at most 255 long, then the end of the row.
            for (int x = 0; x < w;) {
                int run = 1;
                while (x + run < w && run < 255 && indexed.pixelIndex(x + run, y) == indexed.pixelIndex(x, y))
                    ++run;
                pixels.append(char(run)).append(char(indexed.pixelIndex(x, y)));
                x += run;
            }
            pixels.append(char(0)).append(char(0));
            continue;
        }
        QByteArray row;
        for (int x = 0; x < w; ++x) {
            const QRgb c = Picture.pixel(x, y);
            row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            if (Bits == 32)
                row.append(char(0x5A));
        }
        while (row.size() % 4)
            row.append(char(0));
        pixels += row;
    }
    if (Bits == 8)
        pixels.append(char(0)).append(char(1));
    QByteArray file(54, 0);
    const auto put32 = [&](int At, std::uint32_t V) {
        for (int k = 0; k < 4; ++k)
            file[At + k] = char(V >> (8 * k));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, std::uint32_t(54 + palette.size() + pixels.size()));
    put32(10, std::uint32_t(54 + palette.size()));
    put32(14, 40);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(TopDown ? -h : h));
    file[26] = 1;
    file[28] = char(Bits);
    put32(30, Bits == 8 ? 1 : 0);
    put32(34, std::uint32_t(pixels.size()));
    put32(46, Bits == 8 ? std::uint32_t(palette.size() / 4) : 0);
    return file + palette + pixels;
}

// An 8-bit RGB TIFF in tiles of 16 x 16 pixels.
bool WriteTiledTiff(const QString &Path, const QImage &Picture)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(Path).constData(), "w");
    if (!tif)
        return false;
    const int w = Picture.width(), h = Picture.height(), tile = 16;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, std::uint32_t(tile));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, std::uint32_t(tile));
    std::vector<std::uint8_t> bytes(std::size_t(tile * tile * 3));
    bool ok = true;
    for (int ty = 0; ty < h && ok; ty += tile)
        for (int tx = 0; tx < w && ok; tx += tile) {
            std::fill(bytes.begin(), bytes.end(), 0);
            for (int y = ty; y < std::min(h, ty + tile); ++y)
                for (int x = tx; x < std::min(w, tx + tile); ++x) {
                    const QRgb c = Picture.pixel(x, y);
                    std::uint8_t *p = bytes.data() + std::size_t(((y - ty) * tile + (x - tx)) * 3);
                    p[0] = std::uint8_t(qRed(c));
                    p[1] = std::uint8_t(qGreen(c));
                    p[2] = std::uint8_t(qBlue(c));
                }
            ok = TIFFWriteTile(tif, bytes.data(), std::uint32_t(tx), std::uint32_t(ty), 0, 0) > 0;
        }
    TIFFClose(tif);
    return ok;
}

bool WriteBytes(const QString &Path, const QByteArray &Bytes)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

QByteArray ReadBytes(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The system's temporary folder is a folder of the test's own while the test runs, so that what is
// left in it can be seen.
class FocusStackFormats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FTemp.isValid());
        FOldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(FTemp.path()));
        ASSERT_EQ(QDir(QDir::tempPath()).canonicalPath(), QDir(FTemp.path()).canonicalPath());
    }
    void TearDown() override
    {
        if (FOldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FOldTemp);
    }
    QString Path(const QString &Name) const { return FDir.filePath(Name); }
    QStringList LeftInTemp() const { return QDir(FTemp.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir FDir, FTemp;
    QByteArray FOldTemp;
};

constexpr int W = 43, H = 29;

struct TKind {
    const char *Name;
    std::function<bool(const QString &)> Write;
};

// One file of every kind that no row reader took before: all of the same size, with a known content.
std::vector<TKind> Kinds()
{
    const QImage picture = DetailedPicture(W, H, 5);
    const auto save = [](const QImage &Image, const char *Format) {
        return [Image, Format](const QString &File) {
            return Image.save(File, Format);
        };
    };
    const auto png = [](int Colour, int Depth, bool Interlaced) {
        return [=](const QString &File) {
            return WriteSamplePng(File, W, H, Colour, Depth, Interlaced);
        };
    };
    const auto bmp = [picture](int Bits, bool TopDown) {
        return [=](const QString &File) {
            return WriteBytes(File, MakeBmp(picture, Bits, TopDown));
        };
    };
    QImage transparentPalette = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    {
        QList<QRgb> table = transparentPalette.colorTable();
        for (int i = 0; i < int(table.size()); i += 3)
            table[i] = qRgba(qRed(table[i]), qGreen(table[i]), qBlue(table[i]), (i * 40) & 0xFF);
        transparentPalette.setColorTable(table);
    }
    return {
        { "gif.gif",
            [picture](const QString &File) {
                QFile f(File);
                return f.open(QIODevice::WriteOnly) && EncodeGif(picture, f);
            } },
        { "rgba.png", png(PNG_COLOR_TYPE_RGBA, 8, false) },
        { "grey-alpha.png", png(PNG_COLOR_TYPE_GA, 8, false) },
        { "rgb16.png", png(PNG_COLOR_TYPE_RGB, 16, false) },
        { "rgba16.png", png(PNG_COLOR_TYPE_RGBA, 16, false) },
        { "grey16.png", png(PNG_COLOR_TYPE_GRAY, 16, false) },
        { "grey-alpha16.png", png(PNG_COLOR_TYPE_GA, 16, false) },
        { "interlaced.png", png(PNG_COLOR_TYPE_RGB, 8, true) },
        { "interlaced-alpha.png", png(PNG_COLOR_TYPE_RGBA, 8, true) },
        { "palette-alpha.png", save(transparentPalette, "png") },
        { "grey-clear.png",
            [](const QString &File) {
                // Grey with one grey level marked transparent (a tRNS colour).
                return WritePng(
                    File,
                    W,
                    H,
                    PNG_COLOR_TYPE_GRAY,
                    8,
                    false,
                    [](int Y, std::vector<std::uint8_t> &Row) {
                        for (int x = 0; x < W; ++x)
                            Row[std::size_t(x)] = std::uint8_t((x * 9 + Y * 4) & 0x3F);
                    },
                    [](png_structp Png, png_infop Info) {
                        png_color_16 clear {};
                        clear.gray = 7;
                        png_set_tRNS(Png, Info, nullptr, 0, &clear);
                    });
            } },
        { "bmp32.bmp", bmp(32, false) },
        { "bmp32-topdown.bmp", bmp(32, true) },
        { "palette.bmp", save(picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "bmp") },
        { "rle8.bmp", bmp(8, false) },
        { "tiled.tif",
            [picture](const QString &File) {
                return WriteTiledTiff(File, picture);
            } },
        { "grey.tif", save(picture.convertToFormat(QImage::Format_Grayscale8), "tiff") },
        { "palette.tif",
            save(picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "tiff") },
        { "progressive.jpg",
            [picture](const QString &File) {
                QImageWriter writer(File, "jpeg");
                writer.setQuality(90);
                writer.setProgressiveScanWrite(true);
                return writer.write(picture) && ReadBytes(File).contains(QByteArray("\xFF\xC2", 2));
            } },
    };
}

TEST_F(FocusStackFormats, EveryKindOfFrameStacksAsTheLoaderReadsIt)
{
    QStringList files;
    for (const TKind &kind : Kinds()) {
        files << Path(kind.Name);
        ASSERT_TRUE(kind.Write(files.back())) << kind.Name;
        QString error;
        const QImage whole = LoadPictureFile(files.back(), error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(whole.size(), QSize(W, H)) << kind.Name;
        // A single frame is its own result: its rows as the stacking reads them, in bands of 4 rows.
        TFocusStackOptions o;
        o.BandRows = 4;
        const TFocusStackResult r = FocusStack({ files.back() }, o);
        ASSERT_EQ(r.Outcome, TStackOutcome::Done) << kind.Name << ": " << r.Error.toStdString();
        EXPECT_TRUE(SameColours(r.Picture, whole)) << kind.Name;
    }
    // All of them in one stack: small bands give the result of one band.
    for (int measure : { 11, WideMeasure }) {
        TFocusStackOptions o;
        o.Measure = measure;
        o.BandRows = 1000;
        const TFocusStackResult one = FocusStack(files, o);
        ASSERT_EQ(one.Outcome, TStackOutcome::Done) << one.Error.toStdString();
        o.BandRows = 3;
        const TFocusStackResult banded = FocusStack(files, o);
        ASSERT_EQ(banded.Outcome, TStackOutcome::Done) << banded.Error.toStdString();
        EXPECT_TRUE(SameColours(banded.Picture, one.Picture)) << measure;
    }
    EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(' ').toStdString();
}

TEST_F(FocusStackFormats, PngRowsOfEveryKindButInterlacedAreThePicture)
{
    // Every level of alpha, 16-bit samples of every value (their scaling to 8 bits), a palette with
    // transparency: the rows read one at a time equal the picture loaded whole. Interlaced pictures and
    // a transparent grey level (which the loader makes black) are left to be decoded whole.
    std::vector<TKind> kinds;
    for (const TKind &kind : Kinds())
        if (QFileInfo(kind.Name).suffix() == "png")
            kinds.push_back(kind);
    kinds.push_back({ "every16.png", [](const QString &File) {
                         // 256 x 256 pixels: the grey sample of pixel (x, y) is y * 256 + x.
                         return WritePng(
                             File, 256, 256, PNG_COLOR_TYPE_GRAY, 16, false, [](int Y, auto &Row) {
                                 for (int x = 0; x < 256; ++x)
                                     PutSample(Row, x, unsigned(Y * 256 + x), 16);
                             });
                     } });
    kinds.push_back({ "grey2.png", [](const QString &File) {
                         return WritePng(File, W, H, PNG_COLOR_TYPE_GRAY, 2, false, [](int Y, auto &Row) {
                             for (int x = 0; x < W; ++x)
                                 Row[std::size_t(x / 4)] |= std::uint8_t(((x + Y) % 4) << (6 - 2 * (x % 4)));
                         });
                     } });
    for (const TKind &kind : kinds) {
        const QString file = Path(kind.Name);
        ASSERT_TRUE(kind.Write(file)) << kind.Name;
        QString error;
        const QImage whole = LoadPictureFile(file, error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        TPngRows rows;
        const TPngRows::TOpen open = rows.Open(file);
        if (QString(kind.Name).startsWith("interlaced") || QString(kind.Name) == "grey-clear.png") {
            EXPECT_EQ(open, TPngRows::NotStreamable) << kind.Name;
            continue;
        }
        ASSERT_EQ(open, TPngRows::Opened) << kind.Name << ": " << rows.Problem().toStdString();
        ASSERT_EQ(rows.Width(), whole.width());
        ASSERT_EQ(rows.Height(), whole.height());
        std::vector<std::uint32_t> row(std::size_t(whole.width()));
        for (int y = 0; y < whole.height(); ++y) {
            std::uint32_t *out = row.data();
            ASSERT_TRUE(rows.Read(&out, 1)) << rows.Problem().toStdString();
            for (int x = 0; x < whole.width(); ++x)
                ASSERT_EQ(row[std::size_t(x)] & 0xFFFFFF, whole.pixel(x, y) & 0xFFFFFF)
                    << kind.Name << " " << x << ", " << y;
        }
    }
}

TEST_F(FocusStackFormats, DecodedRowsAreThePictureAndTheirFileGoesAfterTheLastRow)
{
    const QString gif = Path("frame.gif");
    ASSERT_TRUE(Kinds()[0].Write(gif));
    QString error;
    const QImage whole = LoadPictureFile(gif, error);
    ASSERT_TRUE(error.isEmpty());
    TDecodedRows rows;
    ASSERT_TRUE(rows.Open(gif)) << rows.Problem().toStdString();
    ASSERT_EQ(rows.Width(), W);
    ASSERT_EQ(rows.Height(), H);
    EXPECT_FALSE(rows.Deep());
    const QString temporary = rows.TemporaryName();
    EXPECT_TRUE(QFileInfo::exists(temporary));
    EXPECT_EQ(QFileInfo(temporary).absolutePath(), QFileInfo(FTemp.path()).absoluteFilePath());
    // Rows in pieces of 1, 5 and the rest.
    std::vector<std::uint32_t> words(std::size_t(W * H));
    int y = 0;
    for (int count : { 1, 5, H - 6 }) {
        std::vector<std::uint32_t *> targets;
        for (int i = 0; i < count; ++i)
            targets.push_back(words.data() + std::size_t((y + i) * W));
        ASSERT_TRUE(rows.Read(targets.data(), count)) << rows.Problem().toStdString();
        y += count;
    }
    for (int v = 0; v < H; ++v)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(words[std::size_t(v * W + x)], whole.pixel(x, v) | 0xFF000000u) << x << ", " << v;
    EXPECT_FALSE(QFileInfo::exists(temporary));
    std::uint32_t *more = words.data();
    EXPECT_FALSE(rows.Read(&more, 1));
    EXPECT_FALSE(rows.Problem().isEmpty());

    // A file left half read is removed with its reader.
    {
        TDecodedRows half;
        ASSERT_TRUE(half.Open(gif));
        ASSERT_TRUE(half.Read(&more, 1));
        ASSERT_TRUE(QFileInfo::exists(half.TemporaryName()));
    }
    EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(' ').toStdString();
}

// A 48-bit TIFF that no row reader takes (rows stored bottom-up by its orientation tag, which the
// loader does not turn), with samples of every 16-bit value.
bool WriteTurnedTiff48(const QString &Path, unsigned Seed)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(Path).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(W));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(H));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
    std::vector<std::uint16_t> row(std::size_t(W) * 3);
    bool ok = true;
    for (int y = 0; y < H && ok; ++y) {
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(x * 3 + c)] = std::uint16_t(Sample(x + int(Seed) * 7, y, c, 16) * (Seed + 1));
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

TEST_F(FocusStackFormats, SixteenBitFramesDecodedOnceKeepTheirSamples)
{
    QStringList files;
    for (unsigned k = 0; k < 3; ++k) {
        files << Path(QString("turned%1.tif").arg(k));
        ASSERT_TRUE(WriteTurnedTiff48(files.back(), k));
    }
    TTiffRows rows;
    ASSERT_EQ(rows.Open(files[0]), TTiffRows::NotStreamable) << "the frames are decoded once";
    int w = 0, h = 0;
    std::vector<std::uint16_t> samples;
    ASSERT_TRUE(ReadTiff48(files[0], w, h, samples));
    // A single frame gives its own samples; three frames the same samples through bands of any size.
    TFocusStackOptions o;
    o.BandRows = 3;
    const TFocusStackResult single = FocusStack({ files[0] }, o);
    ASSERT_EQ(single.Outcome, TStackOutcome::Done) << single.Error.toStdString();
    EXPECT_EQ(single.Samples16, samples);
    o.BandRows = 1000;
    const TFocusStackResult whole = FocusStack(files, o);
    ASSERT_EQ(whole.Outcome, TStackOutcome::Done) << whole.Error.toStdString();
    ASSERT_EQ(whole.Samples16.size(), std::size_t(W * H * 3));
    for (int band : { 1, 4 }) {
        o.BandRows = band;
        const TFocusStackResult r = FocusStack(files, o);
        ASSERT_EQ(r.Outcome, TStackOutcome::Done) << r.Error.toStdString();
        EXPECT_EQ(r.Samples16, whole.Samples16) << band;
        EXPECT_TRUE(SameColours(r.Picture, whole.Picture)) << band;
    }
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

TEST_F(FocusStackFormats, DamagedFramesFailNamingThemAndLeaveNoTemporaryFiles)
{
    const std::vector<TKind> kinds = Kinds();
    QStringList good;
    for (const TKind &kind : kinds) {
        good << Path(kind.Name);
        ASSERT_TRUE(kind.Write(good.back())) << kind.Name;
    }
    // Cut-off copies of the kinds decoded once: the stacking fails exactly when the loader refuses the
    // file, naming it, after frames before it were already decoded.
    int refused = 0;
    for (const QString &source : good) {
        const QByteArray bytes = ReadBytes(source);
        for (const double cut : { 0.4, 0.9 }) {
            const QString name =
                Path(QString("cut%1-%2").arg(int(cut * 100)).arg(QFileInfo(source).fileName()));
            ASSERT_TRUE(WriteBytes(name, testing_support::CutFile(bytes, cut)));
            QString loadError;
            LoadPictureFile(name, loadError);
            const TFocusStackResult r = FocusStack({ good[0], good[7], name }, {});
            EXPECT_EQ(r.Outcome == TStackOutcome::Failed, !loadError.isEmpty())
                << name.toStdString() << " " << r.Error.toStdString();
            if (r.Outcome == TStackOutcome::Failed) {
                ++refused;
                EXPECT_TRUE(r.Error.contains(name)) << r.Error.toStdString();
                EXPECT_TRUE(r.Picture.isNull());
            }
            EXPECT_TRUE(LeftInTemp().isEmpty()) << name.toStdString();
        }
    }
    EXPECT_GT(refused, int(good.size())) << "most cut files are refused";

    // A cancelled stacking leaves nothing behind either.
    const TFocusStackResult cancelled = FocusStack(good, {}, [](int, int) {
        return false;
    });
    EXPECT_EQ(cancelled.Outcome, TStackOutcome::Cancelled);
    EXPECT_TRUE(LeftInTemp().isEmpty());

    // A temporary folder that cannot be written (a file in its place): a clear refusal naming the frame
    // and the folder.
    ASSERT_TRUE(WriteBytes(Path("not a folder"), "x"));
    qputenv("TMPDIR", QFile::encodeName(Path("not a folder")));
    const TFocusStackResult r = FocusStack({ good[0] }, {});
    EXPECT_EQ(r.Outcome, TStackOutcome::Failed);
    EXPECT_TRUE(r.Error.contains(good[0])) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains("temporary folder")) << r.Error.toStdString();
}

} // namespace
} // namespace sporalyx
