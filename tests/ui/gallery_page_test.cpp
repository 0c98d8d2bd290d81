// The Gallery page on its own and in the window: the grid following the gallery folder, grabbing under
// the next number, clicks on thumbnails, deleting, the hand-over to the Measure page and the Space key.
#include "imaging/picture_files.h"
#include "ui/app_state.h"
#include "ui/gallery_page.h"
#include "ui_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// A failed ASSERT leaves only this helper, so the calling test carries on with the file missing or
// incomplete.
void SaveJpeg(const QImage &Image, const QString &File)
{
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << File.toStdString();
    ASSERT_TRUE(EncodeJpeg(Image, 90, f));
}

// Runs a GalleryPage without the main window, on a state filled by hand and a temporary folder.
// The page keeps working on State, so a test can redirect it later by changing
// State.GalleryFileDir.
class GalleryPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders and the state, including the scripted dialogs, are prepared before the page
        // is built on them. The small 64 x 48 size keeps encoding and comparing quick.
        ASSERT_TRUE(FDir.isValid());
        Dir = FDir.path() + "/gallery/";
        ASSERT_TRUE(QDir().mkpath(Dir));
        ASSERT_TRUE(QDir().mkpath(FDir.path() + "/cam"));
        State.GalleryFileDir = Dir;
        State.CamFileDir = FDir.path() + "/cam/";
        State.PicWidth = 64;
        State.PicHeight = 48;
        State.Dialogs = &Dialogs;
        Page = std::make_unique<GalleryPage>(State);
        Page->resize(600, 500);
        Page->imgGalleryPic->SetPictureSize(64, 48);
        // Each question is recorded and answered with the current value of Answer, so a test can
        // switch between Yes and No between two clicks.
        Dialogs.OnAskYesNo = [this](const QString &question) {
            Questions << question;
            return Answer;
        };
        Dialogs.OnWarn = [this](const QString &text) {
            Warnings << text;
        };
    }
    // Has the page read the folder again, then waits until the grid lists the expected number of
    // files and no thumbnail is pending. Loading goes on in the background, so indexing the grid
    // without this wait could come too early.
    void Watch(int Files)
    {
        Page->GalleryFolderChanged();
        ASSERT_TRUE(WaitFor([&] {
            return Grid().Count() == Files && Grid().Model().PendingCount() == 0;
        }));
    }
    TImageGrid &Grid() { return *Page->gridGallery; }
    // Lists what is on disk, not what the grid shows; the two can differ for a moment after a file
    // was added or deleted.
    QStringList Names() const
    {
        QStringList names = QDir(Dir).entryList(QDir::Files);
        names.sort();
        return names;
    }

    QTemporaryDir FDir;
    QString Dir;
    TScriptedDialogs Dialogs;
    TAppState State;
    // Declared after FDir, Dialogs and State, so the page is destroyed before the things it uses.
    std::unique_ptr<GalleryPage> Page;
    QStringList Questions;
    QStringList Warnings;
    bool Answer = true;
};

} // namespace

TEST_F(GalleryPageTest, LiveVideoTogglesGrabbingAndGrabsNumberAfterExistingFiles)
{
    // The next number follows the highest one found, whatever the prefix: 9 in "Z0009" and 12 in
    // "stack0012" lead to Z0013.
    SaveJpeg(SolidPicture(64, 48, Qt::red), Dir + "Z0009.jpg");
    SaveJpeg(SolidPicture(64, 48, Qt::red), Dir + "stack0012.jpg");
    Watch(2);
    EXPECT_TRUE(State.PauseGallery);
    EXPECT_FALSE(Page->piGrabImage->isEnabled());
    EXPECT_FALSE(Page->piLiveVideo->isChecked());

    Page->btnGalleryLiveVideo->click();
    EXPECT_FALSE(State.PauseGallery);
    EXPECT_TRUE(Page->piLiveVideo->isChecked());
    EXPECT_TRUE(Page->piGrabImage->isEnabled());

    // Stands in for a camera frame: grabbing saves the picture the view holds at that moment.
    Page->imgGalleryPic->Picture().fill(Qt::blue);
    Page->piGrabImage->trigger();
    EXPECT_EQ(Page->edGalleryPic->text(), "Z0013.jpg");
    ASSERT_TRUE(QFile::exists(Dir + "Z0013.jpg"));
    QString error;
    const QImage saved = LoadPictureFile(Dir + "Z0013.jpg", error);
    ASSERT_EQ(saved.size(), QSize(64, 48));
    // JPEG is lossy, so the colour is tested against a threshold instead of an exact value.
    EXPECT_GT(QColor(saved.pixel(10, 10)).blue(), 200);
    // The test does not call GalleryFolderChanged after the grab; the new file has to reach the
    // grid without its help.
    ASSERT_TRUE(WaitFor([&] {
        return Grid().Count() == 3 && Grid().Model().PendingCount() == 0;
    }));
    EXPECT_TRUE(Grid().FileNames().last().endsWith("/Z0013.jpg"));
    EXPECT_EQ(Grid().Images(2).size(), QSize(80, 60)); // 64 x 48 kept in proportion in 96 x 60

    Page->piLiveVideo->trigger();
    EXPECT_TRUE(State.PauseGallery);
    EXPECT_FALSE(Page->piGrabImage->isEnabled());
    EXPECT_TRUE(Warnings.isEmpty());
}

TEST_F(GalleryPageTest, EmptyOrMissingGallery)
{
    Watch(0);
    // Called directly, GrabImage works although live video is off; it is the action that is
    // disabled then. With no files the numbering starts at 1.
    EXPECT_TRUE(Page->GrabImage());
    EXPECT_EQ(Names(), QStringList { "Z0001.jpg" });
    // In a missing folder the grab reports failure and does not create the folder.
    State.GalleryFileDir = FDir.path() + "/missing/";
    Page->GalleryFolderChanged();
    ASSERT_TRUE(WaitFor([&] {
        return Grid().Count() == 0;
    }));
    EXPECT_FALSE(Page->GrabImage());
    EXPECT_FALSE(QDir(FDir.path() + "/missing").exists());
}

TEST_F(GalleryPageTest, ClickingAThumbnailStopsLiveViewAndShowsThePicture)
{
    SaveJpeg(SolidPicture(200, 100, Qt::green), Dir + "a.jpg");
    SaveJpeg(SolidPicture(200, 100, Qt::red), Dir + "b.jpg");
    // b.jpg gets a specimen file of the same base name and a.jpg gets none, which decides below
    // whether "open" is enabled.
    WriteText(State.CamFileDir + "b.cam", "[Specimen]\r\n");
    Watch(2);
    // Live view is switched on first, so that the click has something to stop.
    Page->piLiveVideoClick();
    ASSERT_FALSE(State.PauseGallery);

    Page->gridGalleryClick(0);
    EXPECT_TRUE(State.PauseGallery);
    EXPECT_FALSE(Page->piLiveVideo->isChecked());
    EXPECT_TRUE(Page->piGrabImage->isEnabled()); // keeps its state
    EXPECT_EQ(Page->edGalleryPic->text(), "a.jpg");
    // The 200 x 100 file is brought to the 64 x 48 size of the view.
    EXPECT_EQ(Page->imgGalleryPic->Picture().size(), QSize(64, 48));
    EXPECT_GT(QColor(Page->imgGalleryPic->Picture().pixel(30, 20)).green(), 200);
    EXPECT_FALSE(Page->piOpenCamFile->isEnabled());

    QSignalSpy opened(Page.get(), &GalleryPage::OpenCamFile);
    Page->gridGalleryClick(1);
    EXPECT_TRUE(Page->piOpenCamFile->isEnabled());
    Page->piOpenCamFile->trigger();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), State.CamFileDir + "b.cam");

    // A file gone before the click: its name shows, the picture stays.
    QFile::remove(Dir + "a.jpg");
    Page->gridGalleryClick(0);
    EXPECT_EQ(Page->edGalleryPic->text(), "a.jpg");
    // Red is the colour of b.jpg, the picture chosen before the failed click.
    EXPECT_GT(QColor(Page->imgGalleryPic->Picture().pixel(30, 20)).red(), 200);
}

TEST_F(GalleryPageTest, MouseClicksOnCellsAndGaps)
{
    // Pictures of 96 x 60 fill their cells completely, so the click positions below do not depend
    // on how a smaller thumbnail would be placed.
    for (const char *name : { "a.jpg", "b.jpg", "c.jpg" })
        SaveJpeg(SolidPicture(96, 60, Qt::gray), Dir + name);
    Watch(3);
    std::vector<int> clicks;
    // This handler takes the place of the one set before, so clicks are only recorded here.
    Grid().OnClick = [&](TImageGrid &, int index) {
        clicks.push_back(index);
    };
    // The page has to be on screen for its layout to be settled and the mouse positions to mean
    // something.
    Page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Page.get()));
    ASSERT_GE(Grid().viewport()->height(), 190); // all three rows in view, nothing scrolled
    QWidget *surface = Grid().viewport();
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 62)); // the gap between two rows
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 95));
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 195)); // below the last picture
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(40, 30));
    // Only the left clicks at y = 30 and y = 95 hit a thumbnail, the first and the second; the
    // gap, the empty space below and the right button report nothing.
    EXPECT_EQ(clicks, (std::vector<int> { 0, 1 }));
}

TEST_F(GalleryPageTest, DeletingOneOrAllPictures)
{
    for (const char *name : { "Z0001.jpg", "Z0002.jpg" })
        SaveJpeg(SolidPicture(64, 48, Qt::gray), Dir + name);
    ASSERT_TRUE(SolidPicture(64, 48, Qt::gray).save(Dir + "keep.png"));
    Watch(3);

    // The index is looked up by file name, so the test does not depend on the order of the grid.
    Page->gridGalleryClick(Grid().FileNames().indexOf(Dir + "Z0001.jpg"));
    // Answering No first shows that the question really guards the file.
    Answer = false;
    Page->piDeleteImage->trigger();
    EXPECT_EQ(Names().size(), 3);
    Answer = true;
    Page->piDeleteImage->trigger();
    EXPECT_EQ(Names(), (QStringList { "Z0002.jpg", "keep.png" }));
    ASSERT_TRUE(WaitFor([&] {
        return Grid().Count() == 2;
    }));

    // "All" covers the JPEG pictures of the gallery; the PNG stays on disk and in the grid.
    Page->piDeleteAllImages->trigger();
    EXPECT_EQ(Questions,
        (QStringList {
            "Delete image from gallery?", "Delete image from gallery?", "Delete ALL images from gallery?" }));
    EXPECT_EQ(Names(), QStringList { "keep.png" });
    ASSERT_TRUE(WaitFor([&] {
        return Grid().Count() == 1;
    }));
    EXPECT_TRUE(Grid().FileNames()[0].endsWith("/keep.png"));
}

TEST_F(GalleryPageTest, TransferOnlyAShownFileOfTheMeasureSize)
{
    SaveJpeg(SolidPicture(64, 48, Qt::gray), Dir + "a.jpg");
    Watch(1);
    QSignalSpy sent(Page.get(), &GalleryPage::TransferToMeasure);
    // The page asks this function for the size at the time of the transfer, so replacing it is
    // enough to move between a match and a mismatch.
    Page->MeasurePictureSize = [] {
        return QSize(64, 48);
    };
    Page->piTransferToMeasure->trigger(); // no picture chosen
    Page->gridGalleryClick(0);
    // Now a picture is shown, but the sizes differ, so still nothing is sent.
    Page->MeasurePictureSize = [] {
        return QSize(640, 480);
    };
    Page->piTransferToMeasure->trigger();
    EXPECT_EQ(sent.count(), 0);
    Page->MeasurePictureSize = [] {
        return QSize(64, 48);
    };
    Page->piTransferToMeasure->trigger();
    ASSERT_EQ(sent.count(), 1);
    // The signal carries the picture first and then the file name without its folder.
    EXPECT_EQ(sent[0][1].toString(), "a.jpg");
    EXPECT_EQ(sent[0][0].value<QImage>().size(), QSize(64, 48));
}

TEST_F(GalleryPageTest, WindowStaysResponsiveWhileTwoHundredPicturesLoad)
{
    Watch(0);
    Page->show();
    // A picture with changing colours gives the decoder real work. It is encoded once and the same
    // bytes are written 200 times.
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(EncodeJpeg(picture, 90, buffer));

    // Ticks of a 5 ms timer: the longest gap between two is the longest time the window did not react.
    QElapsedTimer clock;
    qint64 lastTick = 0, longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // The timer fires only when the event loop runs, so a blocked loop shows as a long gap.
    // lastTick starts at 0 with the clock, which makes the first gap count as well.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    // All files are written before the clock starts, so the time for writing them is not part of
    // the result.
    for (int i = 0; i < 200; ++i) {
        QFile file(Dir + QString("P%1.jpg").arg(i, 4, 10, QChar('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
    }
    clock.start();
    ticker.start();
    ASSERT_TRUE(WaitFor(
        [&] {
            // The cheap counts are checked first; only when they are right is each thumbnail
            // looked at.
            if (Grid().Count() != 200 || Grid().Model().PendingCount() != 0)
                return false;
            for (int i = 0; i < 200; ++i) {
                if (Grid().Images(i).isNull())
                    return false;
            }
            return true;
        },
        60000));
    ticker.stop();
    // The figures are printed for reading. Pass or fail rests on the 60 second limit of the wait.
    std::printf("200 pictures shown as thumbnails after %lld ms; longest event-loop stall %lld ms\n",
        static_cast<long long>(clock.elapsed()),
        static_cast<long long>(longest));
}

TEST(GalleryWindowTest, SpaceGrabsOnTheGalleryPageOnlyWhileLive)
{
    TWindowFixture files;
    TfrmSporalyx5 &w = files.Start();
    const QString dir = files.DocumentsDir() + "/gallery/";
    ASSERT_TRUE(QDir().mkpath(dir));
    // The folder is changed after the start, so the page has to be told before it looks there.
    w.State.GalleryFileDir = dir;
    w.tabGallery->GalleryFolderChanged();
    w.SetActivePage(piGalleryPage, true);
    // The key counts as handled even while live video is off, but no file is written.
    EXPECT_TRUE(w.AppKeyHook(Qt::Key_Space, nullptr));
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
    w.tabGallery->piLiveVideoClick();
    EXPECT_TRUE(w.AppKeyHook(Qt::Key_Space, nullptr));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList { "Z0001.jpg" });
    ASSERT_TRUE(WaitFor([&] {
        return w.tabGallery->gridGallery->Count() == 1;
    }));

    // Transfer to Measure: the picture goes to the measuring view and the Measure page shows.
    w.tabGallery->gridGalleryClick(0);
    // The transfer goes through only for equal sizes, so this is checked first to keep a later
    // failure readable.
    ASSERT_EQ(w.tabGallery->imgGalleryPic->Picture().size(), w.tabMeasure->imgMeasure->size());
    w.tabGallery->piTransferToMeasure->trigger();
    EXPECT_EQ(w.PageControl->currentIndex(), piMeasurePage);
    EXPECT_EQ(w.tabMeasure->edMeasureTitle->text(), "Z0001.jpg");
    // A transferred picture belongs to no specimen file, so none may be recorded as open.
    EXPECT_TRUE(w.State.CamFile.isEmpty());
}
