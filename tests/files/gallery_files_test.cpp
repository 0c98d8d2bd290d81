/*
 * Fills temporary folders with empty files and checks the gallery helpers by the names they return
 * or leave behind. Only names matter, so no file gets content. Folder arguments end in a slash,
 * and GalleryCamFile is checked to swap the extension and put the folder directly in front.
 */
#include "files/gallery_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// A failed assertion here returns from Touch alone, so the test is marked failed but its caller
// carries on.
void Touch(const QString &Path)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Path.toStdString();
}

} // namespace

TEST(GalleryFilesTest, NextNameFollowsTheLargestNumberOfAnyJpeg)
{
    struct TCase {
        QStringList Files;
        const char *Next;
    };
    const TCase cases[] = {
        { {}, "Z0001.jpg" },
        { { "Z0009.jpg", "stack0012.jpg" }, "Z0013.jpg" }, // any digits count
        { { "Z0003.JPG", "Z0100.png", "notes" }, "Z0004.jpg" }, // only JPEGs, in any case
        { { "a12b7.jpg", "photo.jpg" }, "Z0013.jpg" }, // the first run of digits
        { { "Z9999.jpg" }, "Z10000.jpg" },
        { { QString::fromUtf8("Spore à 41.jpg") }, "Z0042.jpg" },
        { { "Z99999999999.jpg", "Z0002.jpg" }, "Z0003.jpg" }, // a number too large counts as 0
    };
    for (const TCase &c : cases) {
        // A fresh folder for each case keeps an earlier, larger number from deciding the next
        // name.
        QTemporaryDir tmp;
        for (const QString &name : c.Files)
            Touch(tmp.path() + "/" + name);
        EXPECT_EQ(NextGalleryFileName(tmp.path() + "/"), c.Next) << c.Files.join(",").toStdString();
    }
    // An existing empty folder starts at Z0001.jpg, but a missing folder or an empty path gives an
    // empty name.
    EXPECT_EQ(NextGalleryFileName("/no/such/gallery/"), QString());
    EXPECT_EQ(NextGalleryFileName(QString()), QString());
}

TEST(GalleryFilesTest, DeleteAllRemovesOnlyJpegs)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/";
    for (const char *name : { "Z0001.jpg", "b.JPG", "c.png", "d.gif", "e.jpeg" })
        Touch(dir + name);
    QDir(dir).mkdir("sub");
    // A JPEG one level down shows that the deletion does not descend into subfolders.
    Touch(dir + "sub/f.jpg");
    DeleteGalleryJpegs(dir);
    QStringList left = QDir(dir).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList { "c.png", "d.gif", "e.jpeg" }));
    EXPECT_TRUE(QFile::exists(dir + "sub/f.jpg"));
    EXPECT_EQ(GalleryCamFile("/cam/", "Z0007.jpg"), "/cam/Z0007.cam");
}
