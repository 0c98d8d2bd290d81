// Sequences of clicks a user makes across pages, each once the source of a fault no single command
// showed: idle pages that kept a core busy, a new picture saved over the open specimen, a lens of another
// picture size measuring silently wrong sizes, work lost at Exit, a gallery frame over a clicked file,
// a Stack page that forgot its result, a question hidden behind the window at start, a cropped print, a
// grey frame in saved pictures, and the measurement table's current row after an undo.
#include "imaging/picture_files.h"
#include "measure/lens_file.h"
#include "settings/float_text.h"
#include "settings/ini_file32.h"
#include "ui/multi_print.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void SaveJpeg(const QImage &picture, const QString &file)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(EncodeJpeg(picture, 95, out));
}

// Runs `answer` on the first message box that becomes the active modal window while `run` runs.
void AnswerNextQuestion(const std::function<void()> &run, const std::function<void(QMessageBox &)> &answer)
{
    QTimer poll;
    poll.setInterval(10);
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (done || !box || !box->isVisible())
            return;
        done = true;
        answer(*box);
    });
    poll.start();
    run();
    poll.stop();
    ASSERT_TRUE(done) << "no question was asked";
}

} // namespace

TEST(UserSequences, IdlePagesRestAfterEveryPageChange)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const struct {
        int Page;
        const char *Name;
    } pages[] = { { piPreviewPage, "Preview" },
        { piProcessPage, "Process" },
        { piStackPage, "Stack" },
        { piMeasurePage, "Measure" },
        { piComparePage, "Compare" },
        { piStatsPage, "Statistics" } };
    for (const auto &page : pages) {
        w.SetActivePage(page.Page, true);
        // Let the pass that the page change released run, then count what an idle page costs.
        QTest::qWait(600);
        const int passes = w.Capture()->PassCount();
        const double cpu = ProcessCpuSeconds();
        QTest::qWait(2000);
        const int idlePasses = w.Capture()->PassCount() - passes;
        std::printf("[ figure ] %s page idle: %.1f %% of a core, %d passes in 2 s\n",
            page.Name,
            (ProcessCpuSeconds() - cpu) / 2.0 * 100.0,
            idlePasses);
        // Paced passes come at most every 500 ms; the released pause spun thousands of times.
        EXPECT_LE(idlePasses, 6) << page.Name;
    }
}

TEST(UserSequences, ImageToMeasureLeavesTheOpenSpecimenBehind)
{
    QLocale::setDefault(QLocale::c());
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.SetPictureSize(320, 240);
    w.tabProcess->imgProcess->Picture().fill(QColor(150, 120, 90));
    w.ImageToMeasure();
    MeasurePage *page = w.tabMeasure;
    page->edMeasureNotes->setText("ornamented spores");
    DragLine(page->imgMeasure, QPoint(50, 50), QPoint(110, 50));
    QTest::keyClick(page->imgMeasure, Qt::Key_L);
    const QString spec = w.State.CamFileDir + "first.cam";
    ASSERT_TRUE(w.SaveCamFile(spec)) << f.Warnings.join('\n').toStdString();
    ASSERT_FALSE(page->edMeasureTitle->text().isEmpty());
    const QByteArray savedPicture = ReadText(w.State.CamFileDir + "first.jpg");

    // A new camera picture: no title, no notes, and a save asks afresh in the folder.
    w.tabProcess->imgProcess->Picture().fill(QColor(40, 60, 200));
    w.ImageToMeasure();
    EXPECT_TRUE(page->edMeasureTitle->text().isEmpty());
    EXPECT_TRUE(page->edMeasureNotes->text().isEmpty());
    EXPECT_TRUE(w.State.CamFile.isEmpty());
    QString start;
    f.Dialogs.OnAskSaveFileName =
        [&](const QString &, const QString &from, const QString &, const QString &) {
            start = from;
            return QString();
        };
    w.SaveCamFileDialog();
    EXPECT_EQ(start, w.State.CamFileDir);
    EXPECT_EQ(ReadText(w.State.CamFileDir + "first.jpg"), savedPicture);
}

TEST(UserSequences, ALensOfAnotherSizeIsConvertedOrMarkedNeverSilentlyWrong)
{
    QLocale::setDefault(QLocale::c());
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const QString lensFile = w.State.LensFileDir + "x40.cam";
    const QByteArray lensText =
        "[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nCircleScaleFactor=0.8\r\nMagnification=1\r\n";
    WriteText(lensFile, lensText);
    w.SetPictureSize(2592, 1944);
    // The size question is answered No: the picture stays 2592x1944.
    ASSERT_TRUE(w.LoadLensFile("x40"));
    ASSERT_EQ(w.State.PicWidth, 2592);
    MeasurePage *page = w.tabMeasure;
    EXPECT_DOUBLE_EQ(page->Tools().CircleScaleFactor(), 0.8 * 640 / 2592);
    EXPECT_TRUE(w.windowTitle().endsWith("[using scaling from x40, converted from 640x480]"))
        << w.windowTitle().toStdString();

    // A 405-pixel spore at 2592x1944 is 80 units, as it is 100 pixels and 80 units at 640x480.
    w.tabProcess->imgProcess->Picture().fill(QColor(180, 170, 150));
    w.ImageToMeasure();
    page->Tools().SetAnnotationLine(true);
    DragLine(page->imgMeasure, QPoint(300, 300), QPoint(705, 300));
    QTest::keyClick(page->imgMeasure, Qt::Key_L);
    EXPECT_DOUBLE_EQ(CellNumber(page->Table().Cell(TMeasureTable::colL, 1)), 80.0);
    EXPECT_TRUE(page->Tools().ScaleMark().isEmpty());

    // Another shape: the scale cannot be converted; the caption and the label say so.
    w.SetPictureSize(800, 480);
    EXPECT_DOUBLE_EQ(page->Tools().CircleScaleFactor(), 0.8);
    EXPECT_TRUE(w.windowTitle().endsWith("[using scaling from x40, made at 640x480: does not match 800x480]"))
        << w.windowTitle().toStdString();
    DragLine(page->imgMeasure, QPoint(100, 100), QPoint(150, 100));
    EXPECT_EQ(page->Tools().LabelText(), "40.0 (scale for 640x480)");

    // Back at the lens's own size everything matches again; the lens file never changed.
    w.SetPictureSize(640, 480);
    EXPECT_DOUBLE_EQ(page->Tools().CircleScaleFactor(), 0.8);
    EXPECT_TRUE(w.windowTitle().endsWith("[using scaling from x40]")) << w.windowTitle().toStdString();
    EXPECT_TRUE(page->Tools().ScaleMark().isEmpty());
    EXPECT_EQ(ReadText(lensFile), lensText);
}

TEST(UserSequences, ExitWithUnsavedMeasurementsAsksAndCancelKeepsEverything)
{
    QLocale::setDefault(QLocale::c());
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.tabProcess->imgProcess->Picture().fill(QColor(170, 160, 150));
    w.ImageToMeasure();
    MeasurePage *page = w.tabMeasure;
    page->Tools().SetCircleScaleFactor(0.2);
    page->edMeasureTitle->setText("moss");
    DragLine(page->imgMeasure, QPoint(50, 50), QPoint(110, 50));
    QTest::keyClick(page->imgMeasure, Qt::Key_L);
    ASSERT_TRUE(page->Table().IsRowInUse(1));
    ASSERT_TRUE(w.MeasurementsUnsaved());

    QStringList questions;
    int answer = QMessageBox::Cancel;
    f.Dialogs.OnAskYesNoCancel = [&](const QString &question) {
        questions << question;
        return answer;
    };
    QString saveAs; // the save dialog's answer; empty is Cancel
    f.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return saveAs;
    };

    w.close();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("Save the measurements of ")) << questions[0].toStdString();
    EXPECT_TRUE(questions[0].endsWith(" before closing?")) << questions[0].toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(page->Table().IsRowInUse(1));

    // Yes, then Cancel in the save dialog: nothing saved, still open.
    answer = QMessageBox::Yes;
    w.close();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(w.isVisible());

    // Yes and a name: saved, then closed.
    saveAs = w.State.CamFileDir + "moss.cam";
    w.close();
    EXPECT_EQ(questions.size(), 3);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(QFileInfo::exists(saveAs));
    EXPECT_TRUE(QFileInfo::exists(w.State.CamFileDir + "moss.jpg"));

    // No closes without saving, and a saved table asks nothing.
    TWindowFixture g;
    TfrmSporalyx5 &v = g.Start();
    v.tabProcess->imgProcess->Picture().fill(QColor(170, 160, 150));
    v.ImageToMeasure();
    v.tabMeasure->Tools().SetCircleScaleFactor(0.2);
    DragLine(v.tabMeasure->imgMeasure, QPoint(50, 50), QPoint(110, 50));
    QTest::keyClick(v.tabMeasure->imgMeasure, Qt::Key_L);
    const int specimens = int(QDir(v.State.CamFileDir).entryList({ "*.cam" }).size());
    int asked = 0;
    g.Dialogs.OnAskYesNoCancel = [&](const QString &) {
        ++asked;
        return int(QMessageBox::No);
    };
    v.close();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(QDir(v.State.CamFileDir).entryList({ "*.cam" }).size(), specimens);
}

TEST(UserSequences, AThumbnailClickedDuringAFrameKeepsItsPicture)
{
    TLiveFixture live(160, 120);
    TfrmSporalyx5 &w = *live.W;
    // The size fields say the same size: the gallery shows its files at that size.
    w.tabProcess->ieWidth->SetValue(160);
    ASSERT_EQ(w.tabProcess->ieHeight->Value(), 120);
    const QString dir = live.Files.DocumentsDir() + "/gallery/";
    const QImage red = SolidFrame(160, 120, QColor(220, 20, 20)).convertToFormat(QImage::Format_RGB32);
    SaveJpeg(red, dir + "Z0001.jpg");
    w.State.GalleryFileDir = dir;
    w.tabGallery->GalleryFolderChanged();
    ASSERT_TRUE(WaitFor([&] {
        return w.tabGallery->gridGallery->Count() == 1;
    }));
    live.Source.SetFrames({ SolidFrame(160, 120, QColor(20, 20, 220)) });
    w.tabGallery->piLiveVideoClick();
    w.SetActivePage(piGalleryPage, true);
    ASSERT_TRUE(live.WaitFrames(2));

    // A grab starts with live video on and waits for its frame; the user clicks the thumbnail meanwhile.
    live.Source.Deliver = false;
    const int starts = live.Source.Starts;
    ASSERT_TRUE(WaitFor([&] {
        return live.Source.Starts > starts;
    }));
    w.tabGallery->gridGalleryClick(0);
    ASSERT_EQ(w.tabGallery->edGalleryPic->text(), "Z0001.jpg");
    const int passes = w.Capture()->PassCount();
    live.Source.DeliverPending(SolidFrame(160, 120, QColor(20, 20, 220)));
    // The pass is counted once its frame went to the display (or did not).
    ASSERT_TRUE(WaitFor([&] {
        return w.Capture()->PassCount() > passes;
    }));
    const QColor shown = w.tabGallery->imgGalleryPic->Picture().pixelColor(80, 60);
    EXPECT_GT(shown.red(), 180) << "the frame covered the clicked file's picture";
    EXPECT_LT(shown.blue(), 80);
}

TEST(UserSequences, TheStackPageKeepsItsResultFollowsTheProcessPageAndKeepsRealFileNames)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.SetPictureSize(160, 120);
    const QString stack = w.State.StackFileDir;
    for (int i = 1; i <= 3; ++i)
        SaveJpeg(RandomFrame(160, 120, unsigned(i)).convertToFormat(QImage::Format_RGB32),
            stack + QString("stack%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    SaveJpeg(
        SolidFrame(160, 120, QColor(30, 200, 30)).convertToFormat(QImage::Format_RGB32), stack + "Extra.JPG");
    StackPage *page = w.tabFocusStack;
    w.SetActivePage(piStackPage, true);
    ASSERT_EQ(page->cbStackFileList->count(), 4);

    // Untick the second frame, stack, leave and come back: the result and the tick marks stay.
    page->cbStackFileList->item(1)->setCheckState(Qt::Unchecked);
    bool finished = false;
    QObject::connect(page, &StackPage::StackingFinished, [&] {
        finished = true;
    });
    page->btnProcessStack->click();
    ASSERT_TRUE(WaitFor([&] {
        return finished;
    }));
    const QImage result = page->imgFocusStack->Picture().copy();
    w.SetActivePage(piMeasurePage, true);
    w.SetActivePage(piStackPage, true);
    EXPECT_EQ(page->imgFocusStack->Picture(), result);
    EXPECT_EQ(page->cbStackFileList->item(1)->checkState(), Qt::Unchecked);

    // A frame whose extension is written in capitals is shown and deleted like the others.
    ASSERT_EQ(page->cbStackFileList->item(0)->text(), "Extra");
    page->ShowStackImage(0);
    EXPECT_GT(page->imgFocusStack->Picture().pixelColor(80, 60).green(), 150);
    page->UncheckAll();
    page->CheckAll();
    page->cbStackFileList->item(0)->setCheckState(Qt::Unchecked);
    page->DeleteUnchecked();
    EXPECT_FALSE(QFileInfo::exists(stack + "Extra.JPG"));
    EXPECT_EQ(page->cbStackFileList->count(), 3);

    // A subfolder typed on the Process page is the one the Stack page lists.
    SaveJpeg(RandomFrame(160, 120, 9).convertToFormat(QImage::Format_RGB32), stack + "moss/stack0001.jpg");
    w.tabProcess->edStackSubfolder->setText("moss");
    EXPECT_EQ(page->edStackSubfolder2->text(), "moss");
    EXPECT_EQ(page->List().Folder(), stack + "moss/");
    EXPECT_EQ(page->cbStackFileList->count(), 1);
}

TEST(UserSequences, TheSizeQuestionAtStartIsRaisedOverTheShownWindow)
{
    TWindowFixture folders; // only its folders: the window below keeps its own dialogs
    const QString lens = folders.Workspace() + "/Lenses/big.cam";
    WriteText(lens,
        "[Setup]\r\nImageHeight=960\r\nImageWidth=1280\r\nCircleScaleFactor=0.1\r\nMagnification=1\r\n");
    folders.SeedIni("[Files]\r\nLast=" + lens.toUtf8() + "\r\n");
    TStartOptions options;
    options.ProgramFolder = folders.ProgramDir();
    options.DocumentsFolder = folders.DocumentsDir();
    TScriptedDialogs quiet; // for the close, once the real question was seen
    TfrmSporalyx5 w(options);
    QString text;
    bool parented = false, windowShown = false, active = false;
    AnswerNextQuestion(
        [&] {
            w.ShowAndStart();
        },
        [&](QMessageBox &box) {
            text = box.text();
            parented = box.parentWidget() == &w;
            windowShown = w.isVisible();
            active = QTest::qWaitFor(
                [&] {
                    return QApplication::activeWindow() == &box;
                },
                2000);
            box.button(QMessageBox::No)->click();
        });
    EXPECT_EQ(text, "Change image size to match lens file (1280x960)?");
    EXPECT_TRUE(parented);
    EXPECT_TRUE(windowShown);
    EXPECT_TRUE(active);
    w.State.Dialogs = &quiet;
    quiet.OnAskYesNoCancel = [](const QString &) {
        return int(QMessageBox::No);
    };
}

TEST(UserSequences, PrintFormFitsAWindowLargerThanThePage)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.resize(1500, 960);
    QCoreApplication::processEvents();
    const QString pdf = f.DocumentsDir() + "/form.pdf";
    f.Dialogs.OnAskPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        return true;
    };
    w.miPrintFormClick();
    ASSERT_TRUE(QFileInfo::exists(pdf)) << f.Warnings.join('\n').toStdString();
    QPrinter &printer = w.mpMultiPrint->Printer();
    const QRect page(0, 0, printer.width(), printer.height());
    const QRect printed = w.mpMultiPrint->LastPrintedRect();
    EXPECT_TRUE(page.contains(printed))
        << printed.width() << "x" << printed.height() << " on " << page.width() << "x" << page.height();
    const QSize form = w.pnlBackdrop->size();
    EXPECT_NEAR(double(printed.width()) / printed.height(), double(form.width()) / form.height(), 0.01);
}

TEST(UserSequences, SavedPicturesHoldThePictureToTheirEdges)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.SetPictureSize(320, 240);
    w.tabProcess->imgProcess->Picture().fill(QColor(200, 40, 40));
    w.ImageToMeasure();
    const QString spec = w.State.CamFileDir + "edge.cam";
    ASSERT_TRUE(w.SaveCamFile(spec)) << f.Warnings.join('\n').toStdString();
    QString error;
    const QImage saved = LoadPictureFile(w.State.CamFileDir + "edge.jpg", error);
    ASSERT_EQ(saved.size(), QSize(320, 240)) << error.toStdString();
    const QPoint ring[] = {
        { 0, 0 }, { 160, 0 }, { 319, 0 }, { 0, 120 }, { 319, 120 }, { 0, 239 }, { 160, 239 }, { 319, 239 }
    };
    for (const QPoint &p : ring) {
        const QColor c = saved.pixelColor(p);
        EXPECT_NEAR(c.red(), 200, 16) << p.x() << "," << p.y();
        EXPECT_NEAR(c.green(), 40, 16) << p.x() << "," << p.y();
    }
}

TEST(UserSequences, UndoKeepsTheHighlightedRowAndKeysDuringTheQuestionDoNotAnswerIt)
{
    QLocale::setDefault(QLocale::c());
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.tabProcess->imgProcess->Picture().fill(QColor(170, 160, 150));
    w.ImageToMeasure();
    MeasurePage *page = w.tabMeasure;
    QWidget *view = page->imgMeasure;
    page->Tools().SetAnnotationLine(true);
    page->Tools().SetCircleScaleFactor(1);
    TMeasureTable &table = page->Table();
    DragLine(view, QPoint(50, 50), QPoint(110, 50));
    QTest::keyClick(view, Qt::Key_L);
    QTest::keyClick(view, Qt::Key_N);
    ASSERT_EQ(table.Measurement(), 2);
    QTest::keyClick(view, Qt::Key_U);
    ASSERT_EQ(table.Measurement(), 1);
    EXPECT_EQ(page->sgMeasurements->currentIndex().row(), TMeasureGrid::ViewRow(1));

    // L again on row 1 asks whether to add; N pressed during the question leaves it open, Yes adds.
    // The window's real question box asks it.
    f.Dialogs.OnAskAddValue = [&] {
        return TMessageDialogs(w, w.windowTitle()).AskAddValue();
    };
    DragLine(view, QPoint(50, 80), QPoint(90, 80));
    bool stillOpen = false;
    AnswerNextQuestion(
        [&] {
            QTest::keyClick(view, Qt::Key_L);
        },
        [&](QMessageBox &box) {
            QTest::keyClick(&box, Qt::Key_N);
            stillOpen = box.isVisible();
            for (QAbstractButton *b : box.buttons())
                if (b->text() == "Yes")
                    b->click();
        });
    EXPECT_TRUE(stillOpen);
    EXPECT_DOUBLE_EQ(CellNumber(table.Cell(TMeasureTable::colL, 1)), 100.0);
}

TEST(UserSequences, FlatFieldPressedTwiceLeavesNoWaitCursorBehind)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.SetActivePage(piProcessPage, true);
    ProcessPage *page = w.tabProcess;
    AnswerNextQuestion(
        [&] {
            page->btnMakeFlat->click();
        },
        [](QMessageBox &box) {
            box.accept();
        });
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(page->btnMakeFlat->isEnabled());
    // Asked again while its frames are measured (the key, the menu or a second click that got through).
    w.StartFlatField();
    page->FlatFieldMade();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(page->btnMakeFlat->isEnabled());
    EXPECT_TRUE(page->chkApplyFlat->isEnabled());
}
