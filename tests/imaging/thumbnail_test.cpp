/*
 * Checks thumbnail making in three parts: the size arithmetic alone, files taken from disk to a
 * scaled picture, and inputs that must end in a null image. Test pictures are made in memory, then
 * written to a temporary folder that lives as long as its test. Damaged files come from a good
 * JPEG that is cut short or has its frame size overwritten, from a hand-built BMP header, or from
 * plain text.
 */
#include "imaging/picture_files.h"
#include "imaging/thumbnail.h"
#include "test_files.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

using sporalyx::testing_support::WriteFileBytes;

QByteArray JpegBytes(const QImage &Image, int Quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function with a result cannot
    // do.
    EXPECT_TRUE(EncodeJpeg(Image, Quality, buffer));
    return bytes;
}

// Left half red, right half blue.
QImage TwoColours(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so nothing still paints on the
    // image when it is returned.
    QPainter(&image).fillRect(0, 0, W / 2, H, Qt::red);
    return image;
}

// Sets the frame size in a baseline JPEG's SOF0 marker.
QByteArray WithJpegSize(QByteArray Jpeg, int W, int H)
{
    const int sof = Jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(sof, 0);
    // Two marker bytes, a two-byte length and one precision byte come first, so height is at +5
    // and width at +7, high byte first: 65000 is 0xFDE8, stored as FD E8.
    Jpeg[sof + 5] = char(H >> 8);
    Jpeg[sof + 6] = char(H & 0xFF);
    Jpeg[sof + 7] = char(W >> 8);
    Jpeg[sof + 8] = char(W & 0xFF);
    return Jpeg;
}

// A BMP header claiming Width x Height 24-bit pixels, followed by a few bytes only.
QByteArray BmpHeader(int W, int H)
{
    QByteArray bytes(54 + 16, '\0');
    // BMP fields are stored low byte first: 100000 is 0x186A0, written as A0 86 01 00.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, quint32(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(W));
    put32(22, quint32(H));
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

} // namespace

TEST(ThumbnailTest, SizeKeepsProportionsOrFillsTheCell)
{
    struct TCase {
        int W, H;
        bool Keep;
        QSize Size;
    };
    // The tighter side of the 96 x 60 cell decides: 2592 x 1944 gets 60 * 2592 / 1944 = 80
    // columns, while 1000 x 100 is held by the width and its 9.6 rows become 10. Small sources are
    // enlarged, as 11 x 11 shows.
    const TCase cases[] = {
        { 2592, 1944, true, QSize(80, 60) },
        { 1944, 2592, true, QSize(45, 60) },
        { 1000, 100, true, QSize(96, 10) },
        { 2592, 1944, false, QSize(96, 60) },
        { 11, 11, true, QSize(60, 60) },
        { 11, 5000, true, QSize(1, 60) }, // never narrower than one pixel
        { 10, 500, true, QSize() }, // 10 pixels or less: no thumbnail
        { 500, 10, false, QSize() },
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ThumbnailSize(c.W, c.H, 96, 60, c.Keep), c.Size) << c.W << "x" << c.H;
}

TEST(ThumbnailTest, JpegAndOtherFormatsGiveResampledThumbnails)
{
    QTemporaryDir tmp;
    const QString jpeg = tmp.path() + QString::fromUtf8("/Spore à été 1.jpg");
    ASSERT_TRUE(WriteFileBytes(jpeg, JpegBytes(TwoColours(2592, 1944))));
    const QString png = tmp.path() + "/b.png";
    ASSERT_TRUE(TwoColours(300, 100).save(png));

    const QImage fromJpeg = MakeThumbnail(jpeg, 96, 60, true);
    ASSERT_EQ(fromJpeg.size(), QSize(80, 60));
    EXPECT_EQ(fromJpeg.format(), QImage::Format_BGR888);
    const QImage fromPng = MakeThumbnail(png, 96, 60, false);
    ASSERT_EQ(fromPng.size(), QSize(96, 60));
    for (const QImage &thumbnail : { fromJpeg, fromPng }) {
        // Both samples lie far from the colour edge at column 40 or 48, so blending there cannot
        // reach them; the margins allow for JPEG loss.
        const QColor left = thumbnail.pixelColor(5, 30);
        const QColor right = thumbnail.pixelColor(thumbnail.width() - 5, 30);
        EXPECT_GT(left.red(), 230);
        EXPECT_LT(left.blue(), 25);
        EXPECT_GT(right.blue(), 230);
        EXPECT_LT(right.red(), 25);
    }
}

TEST(ThumbnailTest, BadFilesGiveNoThumbnail)
{
    QTemporaryDir tmp;
    const QByteArray jpeg = JpegBytes(TwoColours(400, 300));
    struct TCase {
        const char *Name;
        QByteArray Bytes;
    };
    const TCase cases[] = {
        { "text.jpg", "This is not a picture at all." },
        { "empty.jpg", QByteArray() },
        { "truncated.jpg", jpeg.left(jpeg.size() / 2) },
        { "header-only.jpg", jpeg.left(300) },
        { "huge.jpg", WithJpegSize(jpeg, 65000, 65000) },
        { "huge.bmp", BmpHeader(100000, 100000) },
        { "text.png", "\x89PNG but not really" },
        { "tiny.png", QByteArray() }, // written below: 8 x 8 pixels
    };
    for (const TCase &c : cases) {
        const QString path = tmp.path() + "/" + c.Name;
        // This one is a valid picture, so its size is the only ground for refusing it.
        if (QString(c.Name) == "tiny.png")
            ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(path));
        else
            ASSERT_TRUE(WriteFileBytes(path, c.Bytes));
        EXPECT_TRUE(MakeThumbnail(path, 96, 60, true).isNull()) << c.Name;
    }
    EXPECT_TRUE(MakeThumbnail(tmp.path() + "/missing.jpg", 96, 60, true).isNull());
}
