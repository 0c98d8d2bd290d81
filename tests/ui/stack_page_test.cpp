// The Stack page on its own: the subfolder field and list, the menu, stacking on the worker thread with
// its progress, a second click that cancels, a damaged frame, and the hand-over to the Measure page.
#include "../common/synthetic_focus_stack.h"
#include "imaging/focus_stack.h"
#include "imaging/picture_files.h"
#include "imaging/stack_folder.h"
#include "ui/app_state.h"
#include "ui/stack_page.h"
#include "ui_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// A textured picture whose sharp blocks move with Seed.
QImage Frame(int W, int H, int Seed)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Blocks are 16 pixels wide, and one in three is sharp. Seeds 0, 1 and 2 together make
            // each block sharp exactly once: pixel (20, 20) lies in block (1, 1), so 1 + 1 + Seed
            // divides by 3 only for Seed 1.
            const bool sharp = (x / 16 + y / 16 + Seed) % 3 == 0;
            // A sharp block is a one-pixel checkerboard of 30 and 210; the others are a flat 100.
            const int g = sharp ? ((x + y) % 2) * 180 + 30 : 100;
            image.setPixel(x, y, qRgb(g, g, 255 - g));
        }
    return image;
}

// Returns void because the ASSERT macros need it; a failure here ends this helper, not the test
// that called it. The file is closed on return, so it can be read at once.
void SaveJpeg(const QImage &Image, const QString &File)
{
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(EncodeJpeg(Image, 95, f));
}

// Runs a StackPage without the main window, on a temporary folder and scripted dialogs. The page's
// StackingFinished signals gather in FOutcomes and its warnings in FWarnings; a test writes
// frames, refreshes the list, clicks the button and waits with Finish before it looks at either.
class StackPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // QTemporaryDir::path() has no closing slash, so it is added here.
        FState.StackFileDir = FDir.path() + "/";
        FState.PicWidth = 64;
        FState.PicHeight = 48;
        FState.Dialogs = &FDialogs;
        FPage = std::make_unique<StackPage>(FState);
        FPage->resize(800, 600);
        QObject::connect(FPage.get(), &StackPage::StackingFinished, [this](TStackOutcome o) {
            FOutcomes.push_back(o);
        });
        // This handler takes the warnings away from FDialogs.Warnings, so the tests read
        // FWarnings.
        FDialogs.OnWarn = [this](const QString &text) {
            FWarnings << text;
        };
    }
    // Gives one string per list item, the name with + for checked or - for anything else, so that
    // a single comparison covers names, order and check marks.
    QStringList Checks() const
    {
        QStringList items;
        for (int i = 0; i < FPage->cbStackFileList->count(); ++i) {
            const QListWidgetItem *item = FPage->cbStackFileList->item(i);
            items << item->text() + (item->checkState() == Qt::Checked ? "+" : "-");
        }
        return items;
    }
    // The count is the total since SetUp, not the number of new outcomes: a test waiting for its
    // second run passes 2.
    bool Finish(int count)
    {
        return WaitFor(
            [&] {
                return int(FOutcomes.size()) >= count;
            },
            60000);
    }

    QTemporaryDir FDir;
    TScriptedDialogs FDialogs;
    TAppState FState;
    // Declared after FDir, FDialogs and FState, and so destroyed before them: the page is built on
    // FState, which points to FDialogs.
    std::unique_ptr<StackPage> FPage;
    std::vector<TStackOutcome> FOutcomes;
    QStringList FWarnings;
};

TEST_F(StackPageTest, BlankSubfolderMeansTheStackFolderAndTheMenuUnchecks)
{
    // The files are written out of order, and the list is expected sorted by name.
    SaveJpeg(Frame(64, 48, 0), FDir.filePath("stack0003.jpg"));
    SaveJpeg(Frame(64, 48, 1), FDir.filePath("mystack.jpg"));
    SaveJpeg(Frame(64, 48, 2), FDir.filePath("image_0001.jpg"));
    int refreshed = 0;
    QObject::connect(FPage.get(), &StackPage::StackListRefreshed, [&] {
        ++refreshed;
    });
    FPage->edStackSubfolder2->setText("   ");
    EXPECT_EQ(FPage->edStackSubfolder2->text(), NoStackSubfolder);
    EXPECT_EQ(Checks(), QStringList({ "image_0001+", "mystack+", "stack0003+" }));
    EXPECT_GE(refreshed, 1);
    // The first frame is shown.
    EXPECT_EQ(FPage->imgFocusStack->Picture().size(), QSize(64, 48));
    // The first frame is image_0001, drawn with Seed 2. Its pixel (20, 20) is in a flat block,
    // 100, 100, 155 before JPEG, so black would mean that no picture was loaded.
    EXPECT_NE(FPage->imgFocusStack->Picture().pixel(20, 20), qRgb(0, 0, 0));

    // mystack loses its mark too: the name need not begin with "stack".
    FPage->piUncheckStack->trigger();
    EXPECT_EQ(Checks(), QStringList({ "image_0001+", "mystack-", "stack0003-" }));
    FPage->piUncheckImage->trigger();
    EXPECT_EQ(Checks(), QStringList({ "image_0001-", "mystack-", "stack0003-" }));
    FPage->piCheckAll->trigger();
    FPage->cbStackFileList->item(1)->setCheckState(Qt::Unchecked); // the user's own click
    // Starts at -1 so that a signal that never comes is told from a count of 0.
    int count = -1;
    QObject::connect(FPage.get(), &StackPage::StackCountChanged, [&](int n) {
        count = n;
    });
    // No OnAskYesNo is set, so a confirmation asked that way would be answered No; the file is
    // expected to go all the same.
    FPage->piDeleteUnchecked->trigger();
    EXPECT_EQ(Checks(), QStringList({ "image_0001+", "stack0003+" }));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(QFile::exists(FDir.filePath("mystack.jpg")));

    FPage->edStackSubfolder2->setText("missing");
    EXPECT_TRUE(Checks().isEmpty());
    FPage->btnProcessStack->click();
    // There is no Finish here: with no frames, the outcome must arrive during the click itself.
    ASSERT_EQ(FOutcomes.size(), 1u);
    EXPECT_EQ(FOutcomes[0], TStackOutcome::NoFrames);
}

TEST_F(StackPageTest, StacksTheCheckedFramesOffTheWindowThreadAndHandsTheResultOn)
{
    QStringList files;
    for (int k = 0; k < 3; ++k) {
        files << FDir.filePath(QString("stack%1.jpg").arg(k + 1, 4, 10, QChar('0')));
        SaveJpeg(Frame(64, 48, k), files.back());
    }
    // The frames were written after the page was built, so the list has to be read again.
    FPage->RefreshStackList();
    FPage->cbStackFileList->item(2)->setCheckState(Qt::Unchecked);
    FPage->rb3x3->setChecked(true);
    FPage->chkResharpen->setChecked(true);
    FPage->btnProcessStack->click();
    ASSERT_TRUE(Finish(1));
    ASSERT_EQ(FOutcomes[0], TStackOutcome::Done);
    // The same files go straight through FocusStack with options matching the page's buttons, and
    // the pictures must agree pixel for pixel. The third frame is unchecked, hence mid(0, 2).
    TFocusStackOptions o;
    o.Measure = 12;
    o.GaussianSharpen = true;
    const TFocusStackResult expected = FocusStack(files.mid(0, 2), o);
    ASSERT_EQ(expected.Outcome, TStackOutcome::Done);
    EXPECT_EQ(FPage->imgFocusStack->Picture(), expected.Picture);
    EXPECT_EQ(FPage->pbProgress->value(), FPage->pbProgress->maximum());
    EXPECT_EQ(FPage->btnProcessStack->text(), "Perform Focus Stacking");

    QImage handed;
    QObject::connect(FPage.get(), &StackPage::TransferToMeasure, [&](const QImage &p) {
        handed = p;
    });
    FPage->btnTransferToMeasure->click();
    EXPECT_EQ(handed, expected.Picture);
    // Cleared so that the double click has to hand the picture over by itself.
    handed = {};
    emit FPage->imgFocusStack->DoubleClicked(QPoint(3, 3));
    EXPECT_EQ(handed, expected.Picture);
}

TEST_F(StackPageTest, AlignFramesAndWideStackAsTheCoreDoesAndTheDepthMapIsSaved)
{
    // The defaults must be looked at before the test sets any button; the depth map cannot be
    // saved until a stacking has made one.
    EXPECT_FALSE(FPage->chkAlignFrames->isChecked());
    EXPECT_TRUE(FPage->rbNearestNeighbors->isChecked());
    EXPECT_FALSE(FPage->btnSaveDepthMap->isEnabled());
    TSyntheticFocusStack::TSpec spec;
    spec.Width = 128;
    spec.Height = 96;
    spec.Frames = 4;
    const TSyntheticFocusStack stack(spec);
    // Frame k is drawn with moves[k], the first with a default move, so AlignFrames has something
    // to undo.
    const TStackMove moves[] = { {}, { 1.01, 0.2, 3, -2 }, { 0.995, -0.3, -4, 3 }, { 1, 0.1, 5, 4 } };
    QStringList files;
    for (int k = 0; k < 4; ++k) {
        files << FDir.filePath(QString("stack%1.jpg").arg(k + 1, 4, 10, QChar('0')));
        SaveJpeg(stack.Frame(k, moves[k]), files.back());
    }
    FPage->RefreshStackList();
    FPage->rbWide->setChecked(true);
    FPage->chkAlignFrames->setChecked(true);
    FPage->btnProcessStack->click();
    ASSERT_TRUE(Finish(1));
    ASSERT_EQ(FOutcomes[0], TStackOutcome::Done) << FWarnings.join("\n").toStdString();
    TFocusStackOptions o;
    o.Measure = WideMeasure;
    o.AlignFrames = true;
    o.DepthMap = true;
    const TFocusStackResult expected = FocusStack(files, o);
    ASSERT_EQ(expected.Outcome, TStackOutcome::Done);
    EXPECT_EQ(FPage->imgFocusStack->Picture(), expected.Picture);
    EXPECT_EQ(FPage->DepthMap(), expected.DepthMap);

    ASSERT_TRUE(FPage->btnSaveDepthMap->isEnabled());
    FDialogs.OnAskSaveFileName = [this](const QString &, const QString &, const QString &, const QString &) {
        return FDir.filePath("depth.png");
    };
    FPage->btnSaveDepthMap->click();
    // PNG keeps the pixels exactly, but the file may load in another format, and QImage treats
    // images of different formats as unequal.
    EXPECT_EQ(
        QImage(FDir.filePath("depth.png")).convertToFormat(QImage::Format_Grayscale8), expected.DepthMap);
    // A folder that does not exist and an unknown suffix each return false and add one warning
    // naming the file, in this order.
    EXPECT_FALSE(FPage->SaveDepthMap(FDir.filePath("no/such/folder/depth.png")));
    EXPECT_FALSE(FPage->SaveDepthMap(FDir.filePath("depth.xyz")));
    ASSERT_EQ(FWarnings.size(), 2);
    EXPECT_TRUE(FWarnings[0].contains("no/such/folder/depth.png")) << FWarnings[0].toStdString();
    EXPECT_TRUE(FWarnings[1].contains("depth.xyz")) << FWarnings[1].toStdString();
}

TEST_F(StackPageTest, ADamagedFrameIsNamedAndTheShownPictureStays)
{
    SaveJpeg(Frame(64, 48, 0), FDir.filePath("stack0001.jpg"));
    SaveJpeg(Frame(64, 48, 1), FDir.filePath("stack0002.jpg"));
    FPage->RefreshStackList();
    FPage->btnProcessStack->click();
    ASSERT_TRUE(Finish(1));
    const QImage before = FPage->imgFocusStack->Picture();

    QFile damaged(FDir.filePath("stack0003.jpg"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The first three bytes are those of a real JPEG, so the file looks like one at its start but
    // cannot be decoded. It is closed before the refresh so that the bytes are on disk.
    damaged.write("\xFF\xD8\xFF not really a JPEG");
    damaged.close();
    FPage->RefreshStackList();
    FPage->btnProcessStack->click();
    // The first run's outcome is still in the list, so the second makes two.
    ASSERT_TRUE(Finish(2));
    EXPECT_EQ(FOutcomes[1], TStackOutcome::Failed);
    ASSERT_EQ(FWarnings.size(), 1);
    EXPECT_TRUE(FWarnings[0].contains(FDir.filePath("stack0003.jpg"))) << FWarnings[0].toStdString();
    // The refresh showed the first frame; the failed stacking left it as it was.
    EXPECT_EQ(FPage->imgFocusStack->Picture(),
        QImage(FDir.filePath("stack0001.jpg")).convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(before.isNull());
}

TEST_F(StackPageTest, ASecondClickCancelsAndKeepsThePicture)
{
    // Twelve large frames, with despeckling, keep the worker busy long enough for the second click
    // to find it running.
    for (int k = 0; k < 12; ++k)
        SaveJpeg(Frame(1600, 1200, k), FDir.filePath(QString("stack%1.jpg").arg(k + 1, 4, 10, QChar('0'))));
    FPage->RefreshStackList();
    const QImage shown = FPage->imgFocusStack->Picture();
    FPage->chkDespeckleFrames->setChecked(true);
    FPage->btnProcessStack->click();
    EXPECT_TRUE(FPage->Stacking());
    EXPECT_EQ(FPage->btnProcessStack->text(), "Cancel Focus Stacking");
    // No events are handled between the two clicks, so the page still counts as stacking and takes
    // this one as a cancel.
    FPage->btnProcessStack->click();
    ASSERT_TRUE(Finish(1));
    EXPECT_EQ(FOutcomes[0], TStackOutcome::Cancelled);
    EXPECT_FALSE(FPage->Stacking());
    EXPECT_EQ(FPage->imgFocusStack->Picture(), shown);
    EXPECT_TRUE(FPage->btnProcessStack->isEnabled());
    EXPECT_EQ(FPage->btnProcessStack->text(), "Perform Focus Stacking");
}

TEST_F(StackPageTest, ClosingThePageWhileStackingStopsTheWorker)
{
    for (int k = 0; k < 6; ++k)
        SaveJpeg(Frame(1600, 1200, k), FDir.filePath(QString("stack%1.jpg").arg(k + 1, 4, 10, QChar('0'))));
    FPage->RefreshStackList();
    FPage->btnProcessStack->click();
    EXPECT_TRUE(FPage->Stacking());
    FPage.reset(); // joins the worker; its queued calls are dropped with the page
    // Gives any call still queued the chance to run; one that reached the fixture would show up in
    // FOutcomes.
    QCoreApplication::processEvents();
    EXPECT_TRUE(FOutcomes.empty());
}

} // namespace
