// TVazudBitmap files: round trips of every format, the 48-bit TIFF layout, and damaged or hostile input.
#include "imaging/picture_files.h"
#include "imaging/vazud_bitmap.h"
#include "picture_fixtures.h"
#include "settings/ini_file32.h"
#include "test_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cstring>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>
#include <tiffio.h>

using namespace sporalyx;

namespace
{

using sporalyx::testing_support::ReadFileBytes;
using sporalyx::testing_support::WriteFileBytes;

// The same seed gives the same picture on any platform, because the output of std::mt19937 is
// fixed by the standard. With colours = 0 each pixel gets its own random 24-bit value. Otherwise
// pixels pick from a palette of that many draws, so the picture holds at most that many different
// colours, which is what a GIF needs to come back unchanged. The high byte of each word stays
// zero.
void FillRandom(TVazudBitmap &b, unsigned seed, int colours = 0)
{
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back(std::uint32_t(rng()) & 0xFFFFFFu);
    for (int i = 0; i < b.PixelCount(); ++i)
        b.Words()[i] = colours ? palette[rng() % palette.size()] : (std::uint32_t(rng()) & 0xFFFFFFu);
}

// Compares only the low 24 bits: the XOR leaves bits set where two words differ, and the mask
// drops the high byte, which carries no colour.
bool SameColours(const TVazudBitmap &a, const TVazudBitmap &b)
{
    // The sizes must be compared first, since the loops below use a's size to index b.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if ((a.GetLine(y)[x].Color() ^ b.GetLine(y)[x].Color()) & 0xFFFFFFu)
                return false;
    return true;
}

// Bit-by-bit CRC-32 as PNG stores it after each chunk. Tests that patch a PNG header need it to
// keep the chunk valid. The term 0u - (crc & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
std::uint32_t Crc32(const QByteArray &data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // Without the cast a byte from 0x80 up would be sign-extended where char is signed, and
        // would disturb the upper 24 bits of the sum.
        crc ^= std::uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four existing bytes from position at, most significant first, as PNG stores its
// numbers: 100000 = 0x000186A0 becomes 00 01 86 A0. The array is not lengthened, so it must
// already reach at + 3.
void PutBig32(QByteArray &d, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// A TIFF written directly with libtiff, for layouts the program itself never writes.
void WriteTiff(
    const QString &path, std::uint32_t w, std::uint32_t h, int samples, int bits, std::size_t stripBytes)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    // ASSERT_NE returns from the function it stands in, which is why this helper returns void. A
    // failure here ends the helper, not the test that called it.
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row per strip for huge claims, so that the writer does not set up a strip of the whole size.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h > 1000 ? 1u : h);
    // RGB accounts for three samples only, so a fourth has to be declared as an extra one, here as
    // alpha that is not multiplied into the colours.
    if (samples == 4) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Only strip 0 gets data, however many strips the header implies. The byte 0x40 repeated reads
    // as 0x40 in 8-bit samples and as 0x4040 in 16-bit ones, whatever the byte order.
    std::vector<std::uint8_t> data(stripBytes, 0x40);
    TIFFWriteEncodedStrip(tif, 0, data.data(), tmsize_t(data.size()));
    // Closing also writes the directory with the tags set above; until then the file is
    // incomplete.
    TIFFClose(tif);
}

// GoogleTest builds a new fixture for each test, so every test works in its own empty folder and
// file names may repeat between tests. The folder is deleted together with the fixture.
class PictureFiles : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(PictureFiles, LosslessFormatsRoundTrip)
{
    for (const char *ext : { "bmp", "png", "tif", "gif" }) {
        TVazudBitmap b;
        b.SetSize(37, 23);
        // GIF holds at most 256 colours: a picture of 40 colours must come back exactly.
        FillRandom(b, 1, QByteArray(ext) == "gif" ? 40 : 0);
        const QString path = Path(QStringLiteral("pic.") + QLatin1String(ext));
        b.SaveToFile(path);
        ASSERT_TRUE(QFile::exists(path)) << ext;
        TVazudBitmap loaded;
        // Loading goes into a fresh bitmap, so size and colours can only have come from the file.
        loaded.LoadFromFile(path);
        EXPECT_TRUE(SameColours(b, loaded)) << ext;
    }
}

TEST_F(PictureFiles, JpegIsWrittenWithQuality75)
{
    TVazudBitmap b;
    b.SetSize(64, 48);
    FillRandom(b, 2);
    b.SaveToFile(Path("a.JPG")); // the extension is compared in lower case
    // The expected bytes come from encoding the same picture directly at quality 75. Comparing
    // whole files fixes the quality exactly, which a comparison of decoded colours could not do.
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    ASSERT_TRUE(EncodeJpeg(b.ToImage(), 75, expected));
    EXPECT_EQ(ReadFileBytes(Path("a.JPG")), expected.data());

    TVazudBitmap loaded;
    loaded.LoadFromFile(Path("a.JPG"));
    // Random noise does not survive JPEG compression, so only the size is checked here; the next
    // test looks at colours.
    EXPECT_EQ(loaded.Width(), 64);
    EXPECT_EQ(loaded.Height(), 48);
}

TEST_F(PictureFiles, JpegKeepsASmoothPictureClose)
{
    TVazudBitmap b;
    b.SetSize(40, 30);
    // The ramps stay inside a byte, x * 6 up to 234 and y * 8 up to 232, so no channel wraps round
    // and makes a sharp edge that JPEG would smear beyond the tolerance.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            b.SetPixel(x, y, TColor(x * 6) | (TColor(y * 8) << 8) | (TColor(128) << 16));
    b.SaveToFile(Path("s.jpg"));
    TVazudBitmap loaded;
    loaded.LoadFromFile(Path("s.jpg"));
    // Keeps the largest difference found in any channel of any pixel, so a single bad pixel is
    // enough to fail the test.
    int worst = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int shift : { 0, 8, 16 })
                worst = std::max(worst,
                    std::abs(int((b.GetPixel(x, y) >> shift) & 0xFF)
                        - int((loaded.GetPixel(x, y) >> shift) & 0xFF)));
    EXPECT_LE(worst, 12);
}

TEST_F(PictureFiles, TiffLayoutAndSampleValues)
{
    TVazudBitmap b;
    b.SetSize(3, 2);
    b.FloatColors()[0] = TFloatColor { 1.5f, 2.5f, 200.0f }; // blue, green, red
    // Blue sits exactly on the upper limit, green lies below the range and red above it, so this
    // pixel tests the limiting at both ends.
    b.FloatColors()[1] = TFloatColor { 255.0f, -3.0f, 300.0f };
    QByteArray stream;
    ASSERT_TRUE(b.MakeTiff48Stream(&stream));
    ASSERT_TRUE(WriteFileBytes(Path("t.tif"), stream));

    // The file is read back through libtiff directly, so the layout is checked independently of
    // the program's own loader.
    TIFF *tif = TIFFOpen(QFile::encodeName(Path("t.tif")).constData(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t w = 0, h = 0, rows = 0;
    std::uint16_t spp = 0, bps = 0, photometric = 0, planar = 0, compression = 0, orientation = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(spp, 3);
    EXPECT_EQ(bps, 16);
    EXPECT_EQ(photometric, 2);
    EXPECT_EQ(planar, 1);
    EXPECT_EQ(compression, 5);
    EXPECT_EQ(orientation, 1);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    // 3 x 2 pixels of 3 samples make 18 values, 36 bytes, which must be the whole of the single
    // strip.
    std::uint16_t samples[18] = {};
    EXPECT_EQ(TIFFReadEncodedStrip(tif, 0, samples, sizeof samples), tmsize_t(sizeof samples));
    TIFFClose(tif);
    // Red, green, blue per pixel, the picture's range spread over 16 bits (times 257), rounded halves
    // to even, values beyond the range limited to it.
    const std::uint16_t expected[6] = { 51400, 642, 386, 65535, 0, 65535 };
    // The first pixel gives 200 * 257 = 51400, 2.5 * 257 = 642.5 to the even 642, and 1.5 * 257 =
    // 385.5 to the even 386. The second gives 300 limited to 65535, -3 limited to 0, and 255 * 257
    // = 65535.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(samples[i], expected[i]) << i;

    // Loading divides by 257 again: the float colours come back, shown rounded.
    TVazudBitmap loaded;
    loaded.LoadFromFile(Path("t.tif"));
    // 51400 / 257 is exactly 200, so this channel comes back without loss.
    EXPECT_EQ(loaded.FloatColors()[0].fRed, 200.0f);
    // 2.5 was stored as 642 instead of 642.5, and half a step of 1/257 is the largest error that
    // rounding to 16 bits can cause.
    EXPECT_NEAR(loaded.FloatColors()[0].fGreen, 2.5f, 0.5f / 257);
    EXPECT_NEAR(loaded.FloatColors()[0].fBlue, 1.5f, 0.5f / 257);
    // Red went in as 300; the limiting on writing cannot be undone, so 255 comes back.
    EXPECT_EQ(loaded.FloatColors()[1].fRed, 255.0f);
    // GetPixel has red in the low byte: 200 is 0xC8, green 642 / 257 = 2.498 rounds to 2, and blue
    // 386 / 257 = 1.502 rounds to 2.
    EXPECT_EQ(loaded.GetPixel(0, 0), 0x000202C8u);

    EXPECT_FALSE(b.MakeTiff48Stream(nullptr));
    TVazudBitmap none;
    // With float colours switched off there is nothing to build the 48-bit samples from, so the
    // call reports false although the stream pointer is good.
    none.SetNoFloatColors(true);
    none.SetSize(2, 2);
    EXPECT_FALSE(none.MakeTiff48Stream(&stream));
}

TEST_F(PictureFiles, SixteenBitTiffsTravelBetweenPrograms)
{
    using namespace testing_support;
    const QImage picture = DetailedPicture(37, 23, 1);

    // A file another program converted from this 8-bit picture opens as the picture itself.
    ASSERT_TRUE(WriteTiff16(Path("other.tif"), picture));
    QString error;
    EXPECT_EQ(LoadPictureFile(Path("other.tif"), error), picture);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    TVazudBitmap b;
    b.LoadFromFile(Path("other.tif"));
    // Color() of a line's pixel keeps red in the third byte, as QRgb does, so the two words
    // compare directly. GetPixel uses the opposite order.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(b.GetLine(y)[x].Color() & 0xFFFFFFu, picture.pixel(x, y) & 0xFFFFFFu) << x << "," << y;

    // What the program writes, another program reads as the picture's values times 257.
    b.SaveToFile(Path("ours.tif"));
    const std::vector<std::uint16_t> samples = ReadTiff16Samples(Path("ours.tif"));
    ASSERT_EQ(samples.size(), std::size_t(37 * 23 * 3));
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const QRgb c = picture.pixel(x, y);
            // Samples lie row by row, three to a pixel with red first: pixel (1, 1) starts at (37
            // + 1) * 3 = 114.
            const std::size_t i = std::size_t(y * 37 + x) * 3;
            ASSERT_EQ(samples[i], qRed(c) * 257) << x << "," << y;
            ASSERT_EQ(samples[i + 1], qGreen(c) * 257) << x << "," << y;
            ASSERT_EQ(samples[i + 2], qBlue(c) * 257) << x << "," << y;
        }

    // A file an older version wrote holds the 8-bit values themselves: it reads as it was written.
    std::vector<std::uint16_t> older(std::size_t(37 * 23 * 3));
    // All samples stay at 255 or below, so they are plain 8-bit values held in 16-bit fields.
    for (std::size_t i = 0; i < older.size(); ++i)
        older[i] = std::uint16_t(i % 256);
    ASSERT_TRUE(WriteTiff16(Path("older.tif"), picture, older));
    const QImage old = LoadPictureFile(Path("older.tif"), error);
    ASSERT_EQ(old.size(), QSize(37, 23));
    // Pixel 5 of the first row holds samples 15, 16 and 17. Dividing them by 257, as for a file of
    // the present layout, would have given almost black.
    EXPECT_EQ(old.pixel(5, 0) & 0xFFFFFFu, qRgb(15, 16, 17) & 0xFFFFFFu);
    TVazudBitmap oldBitmap;
    oldBitmap.LoadFromFile(Path("older.tif"));
    EXPECT_EQ(oldBitmap.FloatColors()[5].fRed, 15.0f);
}

TEST_F(PictureFiles, DamagedPicturesAreRefusedNamingTheFile)
{
    using namespace testing_support;
    const QImage picture = DetailedPicture(200, 150, 2);
    // JPEG and GIF go through the program's own encoders, BMP and PNG through Qt, which has no GIF
    // writer. All results are the same picture, so the damaged copies below differ from a good
    // file only by the damage.
    const auto encoded = [&](const char *Format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (QByteArray(Format) == "jpg")
            EncodeJpeg(picture, 90, buffer);
        else if (QByteArray(Format) == "gif")
            EncodeGif(picture, buffer);
        else
            QImageWriter(&buffer, Format).write(picture);
        return bytes;
    };
    const QByteArray jpg = encoded("jpg"), bmp = encoded("bmp"), gif = encoded("gif"), png = encoded("png");
    ASSERT_TRUE(WriteTiff16(Path("whole.tif"), picture));
    const QByteArray tif = ReadFileBytes(Path("whole.tif"));
    // Each format has a whole file beside its damaged ones. The whole ones show that the checks do
    // not refuse good files, and nearly.bmp, short by one byte, shows that the data must be
    // complete to its very end.
    const struct {
        const char *Name;
        QByteArray Bytes;
        bool Damaged;
    } cases[] = {
        { "whole.jpg", jpg, false },
        { "flipped.jpg", FlipJpegBits(jpg, 50, 3), true },
        { "half.jpg", CutFile(jpg, 0.5), true },
        { "whole.bmp", bmp, false },
        { "cut.bmp", CutFile(bmp, 0.001), true },
        { "nearly.bmp", bmp.left(bmp.size() - 1), true },
        { "whole.gif", gif, false },
        { "half.gif", CutFile(gif, 0.5), true },
        { "whole.png", png, false },
        { "half.png", CutFile(png, 0.5), true },
        { "whole.tiff", tif, false },
        { "cut.tif", CutFile(tif, 0.6), true },
    };
    for (const auto &c : cases) {
        const QString path = Path(QLatin1String(c.Name));
        ASSERT_TRUE(WriteFileBytes(path, c.Bytes));
        QString error;
        const QImage image = LoadPictureFile(path, error);
        if (!c.Damaged) {
            EXPECT_TRUE(error.isEmpty()) << c.Name << ": " << error.toStdString();
            EXPECT_EQ(image.size(), picture.size()) << c.Name;
            continue;
        }
        // The message starts with the full path in quotes, so the user can tell which file failed;
        // the reason follows it.
        EXPECT_TRUE(error.startsWith("Cannot load picture \"" + path + "\": "))
            << c.Name << ": " << error.toStdString();
        TVazudBitmap b;
        // The same file must also fail through the bitmap, which throws where LoadPictureFile
        // fills in an error text.
        EXPECT_THROW(b.LoadFromFile(path), EFileError) << c.Name;
    }
    // A 48-bit TIFF whose directory is whole but whose later strips were never written.
    WriteTiff(Path("strips.tif"), 2, 1001, 3, 16, 12);
    QString error;
    EXPECT_TRUE(LoadPictureFile(Path("strips.tif"), error).isNull());
    EXPECT_TRUE(error.contains("ends early")) << error.toStdString();
}

TEST_F(PictureFiles, BmpAndGifChecksFollowTheFileLayout)
{
    // A run-length coded BMP of 4 x 2: complete with its end code, cut before it, and ending with the
    // last row's end code instead.
    QByteArray rle("BM", 2);
    // Eight zero bytes stand for the file size and the reserved fields, so the check has to manage
    // without a size from the header.
    rle.append(QByteArray(8, 0));
    // The pixel data starts after the 14-byte file header, the 40-byte info header and two palette
    // entries of four bytes, at 62.
    const std::uint32_t offset = 14 + 40 + 8;
    rle.append(reinterpret_cast<const char *>(&offset), 4);
    const std::int32_t info[] = { 40, 4, 2 };
    rle.append(reinterpret_cast<const char *>(info), sizeof info);
    const std::uint16_t planesBits[] = { 1, 8 };
    rle.append(reinterpret_cast<const char *>(planesBits), sizeof planesBits);
    // Compression 1 is run-length coding with 8 bits per pixel, the image size is left at 0, and 2
    // is the number of palette colours.
    const std::uint32_t rest[] = { 1, 0, 0, 0, 2, 0 };
    rle.append(reinterpret_cast<const char *>(rest), sizeof rest);
    rle.append(QByteArray("\0\0\0\0\xFF\xFF\xFF\0", 8));
    // The first row is a run of four pixels of colour 1 and the end-of-row code 00 00. The second
    // is two pixels of colour 0, two of colour 1 and the same code. The length is given explicitly
    // because the data contains zero bytes.
    const QByteArray rows("\x04\x01\x00\x00\x02\x00\x02\x01\x00\x00", 10);
    EXPECT_EQ(BmpDataProblem(rle + rows + QByteArray("\x00\x01", 2)), QString());
    EXPECT_EQ(BmpDataProblem(rle + rows), QString());
    // Four bytes hold only the first row, so the second one is missing.
    EXPECT_NE(BmpDataProblem(rle + rows.left(4)), QString());
    // Not a BMP at all: the reader's own message applies.
    EXPECT_EQ(BmpDataProblem("PNG"), QString());

    // A GIF's first picture must reach its end; a second one cut off does not matter.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13);
    // A descriptor of ten bytes for a 1 x 1 picture, the code size, one block of two data bytes
    // with its length before it, and the zero that ends the blocks.
    const QByteArray image("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    EXPECT_EQ(GifDataProblem(gif + image + ";"), QString());
    // The second picture stops right after its block length, but the first is already complete.
    EXPECT_EQ(GifDataProblem(gif + image + image.left(12)), QString());
    // Thirteen bytes end inside the data block: its length says two and only one follows.
    EXPECT_NE(GifDataProblem(gif + image.left(13)), QString());
    // An extension announces four bytes and the file ends after one, so no picture is reached.
    EXPECT_NE(GifDataProblem(gif + QByteArray("\x21\xF9\x04\x00", 4)), QString());
    EXPECT_EQ(GifDataProblem("JFIF"), QString());
}

TEST_F(PictureFiles, PicturesUpToTheProgramsLimitOpenInEveryFormat)
{
    // Sizes that Qt's own memory limit used to refuse; flat bands keep the files quick to write.
    const struct {
        const char *Name;
        int W, H;
        QImage::Format Format;
    } cases[] = {
        { "big8.png", 6000, 6000, QImage::Format_RGB32 },
        { "big16.png", 5000, 5000, QImage::Format_RGBX64 },
        { "square.bmp", 6000, 6000, QImage::Format_RGB32 },
        { "wide.bmp", 7000, 5000, QImage::Format_RGB32 },
    };
    for (const auto &c : cases) {
        QImage image(c.W, c.H, c.Format);
        image.fill(QColor(10, 20, 30));
        // Filling the lower half with 0xFF bytes gives white in both pixel formats used here, so
        // no per-format code is needed.
        for (int y = c.H / 2; y < c.H; ++y)
            std::memset(image.scanLine(y), 0xFF, std::size_t(image.bytesPerLine()));
        const QString path = Path(QLatin1String(c.Name));
        ASSERT_TRUE(QImageWriter(path).write(image)) << c.Name;
        QString error;
        const QImage loaded = LoadPictureFile(path, error);
        EXPECT_TRUE(error.isEmpty()) << c.Name << ": " << error.toStdString();
        ASSERT_EQ(loaded.size(), QSize(c.W, c.H)) << c.Name;
        // The two corners checked lie in different halves and at opposite ends of their rows, so a
        // picture that was flipped or cut short would show.
        EXPECT_EQ(loaded.pixel(c.W - 1, 0), qRgb(10, 20, 30)) << c.Name;
        EXPECT_EQ(loaded.pixel(0, c.H - 1), qRgb(255, 255, 255)) << c.Name;
    }

    // Beyond the limit: refused with a message that names it.
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(small));
    // 10001 x 10000 is 100,010,000 pixels, just over the limit. Width and height stand at 16 and
    // 20, after the 8-byte signature and the chunk's length and type.
    PutBig32(png, 16, 10001);
    PutBig32(png, 20, 10000);
    // The checksum covers the 4-byte type and 13 data bytes from position 12. It has to match the
    // new size, or the file could be refused for a bad checksum instead of its pixel count.
    PutBig32(png, 29, Crc32(png.mid(12, 17)));
    ASSERT_TRUE(WriteFileBytes(Path("over.png"), png));
    QString error;
    EXPECT_TRUE(LoadPictureFile(Path("over.png"), error).isNull());
    EXPECT_TRUE(error.contains("100 million pixels")) << error.toStdString();

    // The largest picture that opens is saved as a 48-bit TIFF too.
    const std::vector<std::uint16_t> samples(std::size_t(MaxPicturePixels) * 3, 0x1234);
    QByteArray tiff;
    // 100 million pixels with three 16-bit samples are 600 MB before compression, so sizes must be
    // worked out without overflowing.
    EXPECT_TRUE(EncodeTiff48(10000, 10000, samples, tiff));

    // A JPEG cannot hold a side beyond 65500 pixels: that format is refused before anything is written,
    // the others take the picture.
    EXPECT_TRUE(PictureFormatProblem(TPictureType::Jpeg, 65535, 2).contains("65500"));
    for (const TPictureType type :
        { TPictureType::Bmp, TPictureType::Gif, TPictureType::Png, TPictureType::Tiff })
        EXPECT_EQ(PictureFormatProblem(type, 65535, 2), QString());
    // A side of exactly 65500 is still accepted.
    EXPECT_EQ(PictureFormatProblem(TPictureType::Jpeg, 65500, 2), QString());
    TVazudBitmap wide;
    // 65535 x 2 is only 131070 pixels, so it is the length of the side that is refused here, not
    // the pixel count.
    wide.SetSize(65535, 2);
    try {
        wide.SaveToFile(Path("wide.jpg"));
        ADD_FAILURE() << "saved";
    } catch (const EFileError &e) {
        EXPECT_TRUE(e.Message().contains(Path("wide.jpg")) && e.Message().contains("65500"))
            << e.Message().toStdString();
    }
    // The refusal has to come before the file is created, or an empty file would be left behind.
    EXPECT_FALSE(QFile::exists(Path("wide.jpg")));
}

TEST_F(PictureFiles, TiffOfAnotherLayoutIsNotA48BitTiffButStillLoads)
{
    // The strip sizes of the first two cases are the whole picture: 4 * 4 * 3 = 48 bytes and 4 * 4
    // * 4 * 2 = 128. The last case writes 600 bytes of a first row that would need 600000.
    const struct {
        const char *name;
        std::uint32_t w, h;
        int samples, bits;
        std::size_t strip;
        bool loads;
    } cases[] = {
        { "rgb8.tif", 4, 4, 3, 8, 48, true },
        { "rgba16.tiff", 4, 4, 4, 16, 128, true },
        { "huge.tif", 100000, 100000, 3, 16, 600, false }, // claims 60 GB of samples
    };
    for (const auto &c : cases) {
        const QString path = Path(QLatin1String(c.name));
        WriteTiff(path, c.w, c.h, c.samples, c.bits, c.strip);
        TVazudBitmap b;
        // 5 x 4 differs from the 4 x 4 of the files that load, so a bitmap changed by a refused
        // OpenTiff48 would already show in its size.
        b.SetSize(5, 4);
        FillRandom(b, 3);
        auto before = b.CreateCopy();
        // Not the program's own layout: the float colours are not touched.
        EXPECT_FALSE(b.OpenTiff48(path)) << c.name;
        EXPECT_TRUE(SameColours(b, *before)) << c.name;
        if (c.loads) {
            // Any other TIFF goes through the general reader: 0x40 in every 8-bit channel, 0x4040 in
            // every 16-bit one.
            EXPECT_NO_THROW(b.LoadFromFile(path)) << c.name;
            EXPECT_EQ(b.Width(), 4) << c.name;
            // 0x4040 / 257 is 0x40, so both depths give the same colour. The alpha sample of the
            // second file neither darkens the colours nor appears in the high byte.
            EXPECT_EQ(b.GetPixel(3, 3), 0x00404040u) << c.name;
        } else {
            EXPECT_THROW(b.LoadFromFile(path), EFileError) << c.name;
            // A refused load does not keep the earlier 5 x 4 picture; it leaves a bitmap of one
            // pixel.
            EXPECT_EQ(b.PixelCount(), 1) << c.name;
        }
    }
}

TEST_F(PictureFiles, EmptyTruncatedAndCorruptFilesFailCleanly)
{
    TVazudBitmap source;
    source.SetSize(96, 64);
    // Thirty colours fit a GIF palette, so one source serves all five formats.
    FillRandom(source, 4, 30);
    for (const char *ext : { "bmp", "png", "gif", "jpg", "tif" }) {
        const QString good = Path(QStringLiteral("good.") + QLatin1String(ext));
        source.SaveToFile(good);
        const QByteArray bytes = ReadFileBytes(good);
        // Makes sure that there is enough data for the cut and for the damage from byte 30 on to
        // mean something.
        ASSERT_GT(bytes.size(), 100) << ext;
        QByteArray corrupt = bytes;
        std::mt19937 rng(5);
        // The first 30 bytes stay as they were, so the signature still matches and the damage
        // reaches the decoder instead of stopping at the file type.
        for (qsizetype i = 30; i < corrupt.size(); ++i)
            corrupt[i] = char(rng());
        const struct {
            const char *what;
            QByteArray data;
        } damaged[] = {
            { "empty", {} }, { "truncated", bytes.left(bytes.size() / 2) }, { "corrupt", corrupt }
        };
        for (const auto &d : damaged) {
            const QString path =
                Path(QStringLiteral("bad_%1.%2").arg(QLatin1String(d.what), QLatin1String(ext)));
            ASSERT_TRUE(WriteFileBytes(path, d.data));
            TVazudBitmap b;
            b.SetSize(7, 5);
            // For TIFF only OpenTiff48 is tested. It reports false without throwing and must leave
            // the 7 x 5 bitmap as it was.
            if (QByteArray(ext) == "tif") {
                EXPECT_FALSE(b.OpenTiff48(path)) << d.what;
                EXPECT_EQ(b.Width(), 7) << d.what;
                continue;
            }
            bool threw = false;
            try {
                b.LoadFromFile(path);
            } catch (const std::runtime_error &e) {
                threw = true;
                EXPECT_NE(std::string(e.what()).find("Cannot load picture"), std::string::npos);
            }
            // An empty file always fails; a damaged one fails or yields at most the original size.
            if (d.data.isEmpty()) {
                EXPECT_TRUE(threw) << ext;
                EXPECT_EQ(b.Width(), 1) << ext;
                EXPECT_EQ(b.Height(), 1) << ext;
            }
            // Holds whether the load threw or not: damaged data must not make the bitmap larger
            // than the picture that was saved.
            EXPECT_LE(b.Width(), 96) << ext << " " << d.what;
            EXPECT_LE(b.Height(), 64) << ext << " " << d.what;
        }
    }
}

TEST_F(PictureFiles, TruncatedJpegIsReportedAfterTakingWhatWasRead)
{
    TVazudBitmap source;
    source.SetSize(64, 64);
    FillRandom(source, 6);
    source.SaveToFile(Path("full.jpg"));
    const QByteArray bytes = ReadFileBytes(Path("full.jpg"));
    ASSERT_TRUE(WriteFileBytes(Path("half.jpg"), bytes.left(bytes.size() / 2)));
    TVazudBitmap b;
    EXPECT_THROW(b.LoadFromFile(Path("half.jpg")), std::runtime_error);
    // Unlike an empty file, which leaves 1 x 1, a JPEG cut in its data still gives the bitmap the
    // full size before the exception is thrown. Callers that catch it therefore hold a changed
    // bitmap.
    EXPECT_EQ(b.Width(), 64);
    EXPECT_EQ(b.Height(), 64);
}

TEST_F(PictureFiles, HeadersClaimingHugePicturesAreRefusedBeforeAllocating)
{
    TVazudBitmap source;
    source.SetSize(16, 16);
    // Eight colours on 16 x 16 pixels keep the files tiny, so only the patched headers claim
    // anything large.
    FillRandom(source, 7, 8);
    for (const char *ext : { "bmp", "png", "gif", "jpg" })
        source.SaveToFile(Path(QStringLiteral("small.") + QLatin1String(ext)));

    QByteArray bmp = ReadFileBytes(Path("small.bmp"));
    const std::int32_t big = 100000;
    // The info header starts at 14 with its own 4-byte size, which puts the width at 18 and the
    // height at 22.
    std::memcpy(bmp.data() + 18, &big, 4); // BITMAPINFOHEADER width and height, little-endian
    std::memcpy(bmp.data() + 22, &big, 4);

    QByteArray png = ReadFileBytes(Path("small.png"));
    PutBig32(png, 16, 100000); // IHDR width and height, then its CRC over type and data
    PutBig32(png, 20, 100000);
    PutBig32(png, 29, Crc32(png.mid(12, 17)));

    QByteArray gif = ReadFileBytes(Path("small.gif"));
    gif[6] = gif[7] = gif[8] = gif[9] = char(0xFF); // screen 65535 x 65535
    const qsizetype descriptor = gif.indexOf(char(0x2C), 13);
    ASSERT_GT(descriptor, 0);
    // In an image descriptor bytes 5 to 8 are width and height. They are raised together with the
    // screen size, so that the picture does not exceed its screen.
    for (int i = 5; i < 9; ++i)
        gif[descriptor + i] = char(0xFF);

    QByteArray jpg = ReadFileBytes(Path("small.jpg"));
    // FF C0 starts the baseline frame header. After these two bytes come a 2-byte length and one
    // byte of precision, so height and width take bytes 5 to 8.
    const qsizetype sof = jpg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    for (int i = 5; i < 9; ++i)
        jpg[sof + i] = char(0xFF); // 65535 x 65535

    const struct {
        const char *name;
        QByteArray data;
    } cases[] = { { "huge.bmp", bmp }, { "huge.png", png }, { "huge.gif", gif }, { "huge.jpg", jpg } };
    for (const auto &c : cases) {
        ASSERT_TRUE(WriteFileBytes(Path(QLatin1String(c.name)), c.data));
        TVazudBitmap b;
        EXPECT_THROW(b.LoadFromFile(Path(QLatin1String(c.name))), std::runtime_error) << c.name;
        // The bitmap must not have taken on the claimed size before the exception: at most the 256
        // pixels of the true picture are allowed.
        EXPECT_LE(b.PixelCount(), 16 * 16) << c.name;
    }
}

TEST_F(PictureFiles, UsualExtensionVariantsInAnyCase)
{
    TVazudBitmap b;
    b.SetSize(21, 13);
    FillRandom(b, 10, 30);
    for (const char *name : { "v.jpeg", "v.JPE", "v.Jpg", "v.tiff", "v.TIF", "v.PNG", "v.Bmp", "v.GIF" }) {
        const QString path = Path(QLatin1String(name));
        b.SaveToFile(path);
        ASSERT_TRUE(QFile::exists(path)) << name;
        TVazudBitmap loaded;
        loaded.LoadFromFile(path);
        EXPECT_EQ(loaded.Width(), 21) << name;
        EXPECT_EQ(loaded.Height(), 13) << name;
        // JPEG changes colours, so the exact comparison with the source is left out for it. The
        // comparison of the two loaders below still applies, since both decode the same file.
        const bool jpeg = PictureTypeOf(path) == TPictureType::Jpeg;
        if (!jpeg) {
            EXPECT_TRUE(SameColours(b, loaded)) << name;
        }
        // The loader for pictures from outside gives the same picture as 32-bit words.
        QString error;
        const QImage image = LoadPictureFile(path, error);
        EXPECT_TRUE(error.isEmpty()) << name << " " << error.toStdString();
        ASSERT_EQ(image.format(), QImage::Format_RGB32) << name;
        ASSERT_EQ(image.size(), QSize(21, 13)) << name;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_EQ(image.pixel(x, y) & 0xFFFFFFu, loaded.GetLine(y)[x].Color() & 0xFFFFFFu)
                    << name << " " << x << "," << y;
    }
}

TEST_F(PictureFiles, LoaderNamesTheFileAndRefusesHugeHeaders)
{
    WriteTiff(Path("huge.tiff"), 100000, 100000, 3, 8, 300);
    ASSERT_TRUE(WriteFileBytes(Path("empty.png"), {}));
    ASSERT_TRUE(WriteFileBytes(Path("x.xyz"), "not a picture"));
    // Four different causes, a huge claim, an empty file, an unknown type and a missing file, must
    // all produce the same start of the message.
    for (const char *name : { "huge.tiff", "empty.png", "x.xyz", "missing.jpg" }) {
        QString error;
        const QImage image = LoadPictureFile(Path(QLatin1String(name)), error);
        EXPECT_TRUE(image.isNull()) << name;
        EXPECT_TRUE(
            error.startsWith(QStringLiteral("Cannot load picture \"%1\": ").arg(Path(QLatin1String(name)))))
            << error.toStdString();
    }
}

TEST_F(PictureFiles, UnknownExtensionIsReported)
{
    TVazudBitmap b;
    b.SetSize(9, 9);
    b.SaveToFile(Path("x.png"));
    // The copy holds a valid PNG, so the load is refused because of the extension and not the
    // contents.
    QFile::copy(Path("x.png"), Path("x.xyz"));
    EXPECT_THROW(b.LoadFromFile(Path("x.xyz")), EFileError);
    // The failed load has replaced the 9 x 9 picture by a single pixel.
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.Height(), 1);
    EXPECT_THROW(b.SaveToFile(Path("out.xyz")), EFileError);
    EXPECT_FALSE(QFile::exists(Path("out.xyz")));
}

TEST_F(PictureFiles, SavingWhereNoFileCanBeMadeRaisesWithTheName)
{
    TVazudBitmap b;
    b.SetSize(8, 6);
    FillRandom(b, 8);
    // A failed save must not alter the picture, so that the user can try again elsewhere; the copy
    // is compared after every attempt.
    auto before = b.CreateCopy();
    // A folder below a plain file cannot exist, whoever runs the test.
    ASSERT_TRUE(WriteFileBytes(Path("plain"), "x"));
    for (const char *ext : { "bmp", "png", "gif", "jpg", "tif" }) {
        const QString impossible = Path(QStringLiteral("plain/p.") + QLatin1String(ext));
        try {
            b.SaveToFile(impossible);
            ADD_FAILURE() << "no error for " << ext;
        } catch (const EFileError &e) {
            // The message gives the full path and then the reason, whose text is left open because
            // it depends on the system.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot write file \"%1\". ").arg(impossible)))
                << e.what();
        }
        EXPECT_FALSE(QFile::exists(impossible));
        EXPECT_TRUE(SameColours(b, *before)) << ext;
    }
}

TEST_F(PictureFiles, JpegToStreamScalesFirst)
{
    TVazudBitmap b;
    b.SetSize(50, 40);
    FillRandom(b, 9);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // 50 x 40 to 20 x 10 does not keep the proportions, so the picture is stretched to exactly the
    // size asked for.
    b.JPEGToStream(20, 10, 90, buffer);
    QString error;
    const QImage decoded = DecodeJpeg(buffer.data(), error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(decoded.size(), QSize(20, 10));
}
