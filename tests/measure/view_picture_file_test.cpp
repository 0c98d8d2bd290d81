// Saving the measuring view's picture by extension.
#include "imaging/picture_files.h"
#include "measure/view_picture_file.h"

#include <QFileInfo>
#include <QIODevice>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Red on the left half, blue on the right, with one lighter pixel per row so that lossless formats
// are checked pixel by pixel.
QImage TwoHalves(int w, int h)
{
    // The extra 1 goes into the blue channel on the diagonal of the red half: at 16 by 12, pixel
    // (3, 3) is (250, 20, 21) and its neighbours are (250, 20, 20). A format that rounds colours
    // fails the exact comparison on it.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? qRgb(250, 20, 20 + (x == y)) : qRgb(10, 30, 240));
    return image;
}

} // namespace

TEST(ViewPictureFile, WritesByExtensionAndReadsBack)
{
    QTemporaryDir dir;
    const QImage picture = TwoHalves(16, 12);
    const struct {
        QString name;
        TSavePictureResult result;
        bool exact; // lossless format: pixels come back unchanged
        // Quality handed back through the last pointer: 90 for a JPEG that succeeds at the first
        // try, 0 whenever no JPEG is written.
        int quality;
    } cases[] = {
        { "a.png", spSaved, true, 0 },
        { "b.bmp", spSaved, true, 0 },
        { "c.gif", spSaved, true, 0 },
        { "d.jpg", spSaved, false, 90 },
        { "E.JPG", spSaved, false, 90 },
        { "f.PnG", spSaved, true, 0 },
        { "g.txt", spUnknownType, false, 0 },
        { "h.jpeg", spUnknownType, false, 0 },
        { "noext", spUnknownType, false, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir.filePath(c.name);
        // Starts at a value that no case expects, so a call that leaves the variable alone fails
        // the check below.
        int quality = -1;
        QString error;
        EXPECT_EQ(SaveViewPicture(picture, path, &error, &quality), c.result);
        EXPECT_EQ(quality, c.quality);
        // A refused extension must not leave an empty file behind either.
        EXPECT_EQ(QFileInfo::exists(path), c.result == spSaved);
        if (c.result != spSaved)
            continue;
        EXPECT_TRUE(error.isEmpty());
        QString loadError;
        const QImage back = LoadPictureFile(path, loadError);
        ASSERT_TRUE(loadError.isEmpty()) << loadError.toStdString();
        ASSERT_EQ(back.size(), picture.size());
        // The picture holds just three colours, so even the palette of a GIF keeps it exactly. The
        // conversion is needed because QImage compares formats as well as pixels, and a loader may
        // return another format.
        if (c.exact) {
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture);
        } else {
            // A JPEG keeps the two halves apart.
            EXPECT_GT(back.pixelColor(1, 1).red(), 200);
            // Column 14 lies in the blue half, which starts at column 8. The source value is 240,
            // so the limit of 200 leaves room for JPEG loss.
            EXPECT_GT(back.pixelColor(14, 1).blue(), 200);
        }
    }
}

TEST(ViewPictureFile, FailuresSayWhyAndLeaveNoFile)
{
    QTemporaryDir dir;
    // Two causes, each with a lossless format and with JPEG: a folder that does not exist, which
    // saving must not create, and a null image.
    const struct {
        QImage picture;
        QString path;
    } cases[] = {
        { TwoHalves(4, 4), dir.filePath("missing/folder/x.png") },
        { TwoHalves(4, 4), dir.filePath("missing/folder/x.jpg") },
        { QImage(), dir.filePath("empty.png") },
        { QImage(), dir.filePath("empty.jpg") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        int quality = -1;
        EXPECT_EQ(SaveViewPicture(c.picture, c.path, &error, &quality), spFailed);
        EXPECT_FALSE(error.isEmpty());
        // The quality is reset to 0 on failure, for the JPEG paths too.
        EXPECT_EQ(quality, 0);
        EXPECT_FALSE(QFileInfo::exists(c.path));
    }
}

TEST(ViewPictureFile, AJpegRefusedAtHighQualitiesIsWrittenAtTheFirstQualityThatWorks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stepped.jpg");
    const QImage picture = TwoHalves(16, 12);
    QList<int> tried;
    // Refuses 90 and 85 after writing a few bytes, as an encoder that gives up half way does.
    const TJpegEncoder encoder = [&](const QImage &image, int quality, QIODevice &out) {
        // Noted before the refusal, so the list holds the failed attempts as well.
        tried << quality;
        if (quality > 80) {
            out.write("partial");
            return false;
        }
        // At 80 the real encoder takes over, so the file can be read back below.
        return EncodeJpeg(image, quality, out);
    };
    QString error;
    int quality = -1;
    EXPECT_EQ(SaveViewPicture(picture, path, &error, &quality, encoder), spSaved);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(quality, 80);
    // The quality falls in steps of 5 and the search ends at the first success.
    EXPECT_EQ(tried, (QList<int> { 90, 85, 80 }));
    QString loadError;
    // Loading proves that the bytes of the two refused attempts did not end up in front of the
    // JPEG data.
    const QImage back = LoadPictureFile(path, loadError);
    ASSERT_TRUE(loadError.isEmpty()) << loadError.toStdString();
    EXPECT_EQ(back.size(), picture.size());
    EXPECT_GT(back.pixelColor(1, 1).red(), 200);
    EXPECT_GT(back.pixelColor(14, 1).blue(), 200);
}
