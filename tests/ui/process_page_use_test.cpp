// The Process page over sequences of clicks a user makes: idle without frames, frames added to the
// stack while averaging, and size changes with averaging and a flat field.
#include "imaging/live/capture_thread.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImageReader>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <iostream>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

double ProcessCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the event loop for ms milliseconds without polling (the loop sleeps between events).
void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double MeanGrey(const QImage &picture)
{
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            sum += qGray(picture.pixel(x, y));
    return sum / (double(picture.width()) * picture.height());
}

} // namespace

TEST(ProcessPageUse, IdleWithoutFramesCostsNextToNothing)
{
    TLiveFixture live;
    TfrmSporalyx5 &w = *live.W;
    w.Capture()->SetCaptureRate(TCaptureThread::CaptureRate);
    live.Source.CanStart = false; // no camera, or one that stopped
    w.SetActivePage(piProcessPage, true);
    RunEventsFor(300);
    const int passes = w.Capture()->PassCount();
    const double cpu = ProcessCpuSeconds();
    RunEventsFor(2000);
    const double used = ProcessCpuSeconds() - cpu;
    std::cout << "[ figure ] CPU on the Process page without frames: " << used / 2.0 * 100.0
              << " % of a core over 2 s, " << w.Capture()->PassCount() - passes << " passes\n";
    // Paced passes, not a busy loop (which made thousands).
    EXPECT_LT(w.Capture()->PassCount() - passes, 40);
}

TEST(ProcessPageUse, AveragingRestartsFromTheCurrentFrameNeverFromBlack)
{
    TLiveFixture live;
    TfrmSporalyx5 &w = *live.W;
    live.Source.SetFrames({ SolidFrame(64, 48, QColor(0xA8, 0xA8, 0xA8)) });
    w.SetActivePage(piProcessPage, true);
    w.tabProcess->ieImageAveraging->setText("10");
    ASSERT_TRUE(live.WaitFrames(3));
    const double shown = MeanGrey(w.tabProcess->imgProcess->Picture());
    ASSERT_GT(shown, 0x90);

    // Frames added to the stack with Space are saved as bright as shown, and the picture stays bright.
    const QString stack = w.State.StackFileDir;
    QApplication::setActiveWindow(&w);
    w.tabProcess->btnResetProcessing->setFocus();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(w.tabProcess->btnResetProcessing, Qt::Key_Space);
        ASSERT_TRUE(live.WaitFrames(2));
        EXPECT_GT(MeanGrey(w.tabProcess->imgProcess->Picture()), shown - 4) << "after frame " << i;
    }
    const QStringList frames = QDir(stack).entryList({ "*.jpg" }, QDir::Files, QDir::Name);
    ASSERT_EQ(frames.size(), 3);
    for (const QString &name : frames)
        EXPECT_NEAR(MeanGrey(QImageReader(stack + name).read()), shown, 4) << name.toStdString();

    w.ClearStack();
    ASSERT_TRUE(live.WaitFrames(2));
    EXPECT_GT(MeanGrey(w.tabProcess->imgProcess->Picture()), shown - 4);

    // A size change restarts the average with the next frame.
    live.Source.SetFrames({ SolidFrame(80, 60, QColor(0xA8, 0xA8, 0xA8)) });
    w.SetPictureSize(80, 60);
    ASSERT_TRUE(live.WaitFrames(2));
    EXPECT_GT(MeanGrey(w.tabProcess->imgProcess->Picture()), shown - 4);
}

TEST(ProcessPageUse, SizeChangeDropsTheFlatFieldWithAWordInsteadOfABlackPicture)
{
    TLiveFixture live;
    TfrmSporalyx5 &w = *live.W;
    live.Source.SetFrames({ SolidFrame(64, 48, QColor(100, 120, 140)) });
    w.SetActivePage(piProcessPage, true);
    w.StartFlatField();
    ASSERT_TRUE(WaitFor([&] {
        return live.Announced == 1;
    }));
    QApplication::restoreOverrideCursor();
    w.tabProcess->chkApplyFlat->setChecked(true);
    ASSERT_TRUE(live.WaitFrames(2));

    w.SetPictureSize(80, 60);
    EXPECT_FALSE(w.tabProcess->chkApplyFlat->isChecked());
    EXPECT_FALSE(w.tabProcess->chkApplyFlat->isEnabled());
    EXPECT_TRUE(w.tabProcess->Box()->TextBar()->text().contains("64 x 48"));
    live.Source.SetFrames({ SolidFrame(80, 60, QColor(100, 120, 140)) });
    ASSERT_TRUE(live.WaitFrames(2));
    EXPECT_GT(MeanGrey(w.tabProcess->imgProcess->Picture()), 60) << "the picture turned black";

    // A new flat field at the new size can be applied again.
    w.StartFlatField();
    ASSERT_TRUE(WaitFor([&] {
        return live.Announced == 2;
    }));
    QApplication::restoreOverrideCursor();
    EXPECT_TRUE(w.tabProcess->chkApplyFlat->isEnabled());
    EXPECT_TRUE(w.tabProcess->Box()->TextBar()->text().isEmpty());
}

TEST(ProcessPageUse, PagesFillTheirPartOfTheLiveSnapshot)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    ProcessPage *p = w.tabProcess;
    w.SetPictureSize(200, 150);
    p->SetFlatFieldColor(QColor(10, 20, 30));
    p->chkFlipY->setChecked(true);
    w.tabPreview->chkLiveVideo->setChecked(false);
    // No event runs between these calls, so the thread's own snapshot cannot take the request first.
    w.StartFlatField();
    p->chkApplyFlat->setChecked(true);
    TLiveSnapshot s;
    w.tabPreview->TakeLiveSnapshot(s);
    p->TakeLiveSnapshot(s);
    EXPECT_FALSE(s.UseLiveVideo);
    EXPECT_EQ(QSize(s.Width, s.Height), QSize(200, 150));
    EXPECT_TRUE(s.Settings.FlipY);
    ASSERT_TRUE(s.MakeFlat);
    EXPECT_EQ(s.FlatFieldColor.fBlue, 30.0f);
    EXPECT_EQ(s.FlatFieldColor.fGreen, 20.0f);
    EXPECT_EQ(s.FlatFieldColor.fRed, 10.0f);
    EXPECT_FALSE(s.Settings.ApplyFlat)
        << "a request unticks \"Apply Flat Field\" before the values are taken";
    // The request goes out once.
    TLiveSnapshot next;
    p->TakeLiveSnapshot(next);
    EXPECT_FALSE(next.MakeFlat);
    EXPECT_FALSE(w.State.MakeFlat);
    p->FlatFieldMade();
}
