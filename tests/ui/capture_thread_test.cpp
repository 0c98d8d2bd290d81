// The live processing thread inside the window, fed by a frame source the test controls: the shown
// picture against the core filters, the running average, the pause handshake, the flat field.
#include "../common/live_chain_reference.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
#include "imaging/live/capture_thread.h"
#include "imaging/live/live_pipeline.h"
#include "imaging/vazud_bitmap.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <iostream>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

int MaxChannelDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({ worst,
                std::abs(qRed(p) - qRed(q)),
                std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)) });
        }
    }
    return worst;
}

} // namespace

TEST(CaptureThread, DefaultsGiveNeutralFilterValues)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const TProcessSettings s = w.tabProcess->Settings();
    EXPECT_EQ(MulDiv(s.Redness, s.Brightness, 128), 131);
    EXPECT_EQ(s.Contrast, 127);
    EXPECT_EQ(s.ImageAveraging, 1);
    EXPECT_DOUBLE_EQ(RadialFromSlider(80), 0.25);
    EXPECT_NEAR(RadialFromSlider(120), -1.0 / 6.0, 1e-15);
    EXPECT_DOUBLE_EQ(RadialFromSlider(100), 0.0);
}

TEST(CaptureThread, ProcessPageShowsTheFrameAsTheCoreFiltersProcessIt)
{
    TLiveFixture live;
    TfrmSporalyx5 &w = *live.W;
    const QImage frame = RandomFrame(64, 48, 7);
    live.Source.SetFrames({ frame });
    w.tabProcess->chkFlipX->setChecked(true);
    w.tabProcess->chkSharpen->setChecked(true);
    w.tabProcess->chkNegative->setChecked(true);
    w.tabProcess->tbRed->setValue(100);
    w.tabProcess->tbContrast->setValue(-20);
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(live.WaitFrames(2));
    EXPECT_EQ(MaxChannelDifference(
                  w.tabProcess->imgProcess->Picture(), RefProcessedFrame(frame, w.tabProcess->Settings())),
        0);

    // Every step at once, radial correction and edge finding included, on a frame of gentle slopes
    // and small noise so that the edge strengths stay well inside 0..255.
    QImage soft(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < soft.height(); ++y)
        for (int x = 0; x < soft.width(); ++x) {
            const QRgb p = frame.pixel(x, y);
            soft.setPixel(
                x, y, qRgb(40 + 2 * x + qRed(p) % 5, 60 + 3 * y + qGreen(p) % 5, 90 + x + y + qBlue(p) % 7));
        }
    live.Source.SetFrames({ soft });
    for (QCheckBox *box : { w.tabProcess->chkFlipY,
             w.tabProcess->chkDespeckle,
             w.tabProcess->chkFindEdges,
             w.tabProcess->chkMono })
        box->setChecked(true);
    w.tabProcess->tbDistortion->setValue(85);
    ASSERT_TRUE(live.WaitFrames(3));
    const QImage expected = RefProcessedFrame(soft, w.tabProcess->Settings());
    int levels = 0;
    for (int v = 0; v < 256; ++v)
        levels += expected.pixelColor(v % 64, v % 48).red() != expected.pixelColor(32, 24).red();
    ASSERT_GT(levels, 10) << "the reference must not be flat";
    EXPECT_EQ(MaxChannelDifference(w.tabProcess->imgProcess->Picture(), expected), 0);

    // "Image -> Measure" hands over exactly what is shown.
    w.tabProcess->btnGrabImage->click();
    EXPECT_EQ(w.PageControl->currentIndex(), piMeasurePage);
    EXPECT_EQ(w.tabMeasure->imgMeasure->Picture(), w.tabProcess->imgProcess->Picture());
}

TEST(CaptureThread, AveragingRestartsOnPageChangeAndWeighsLaterFrames)
{
    TLiveFixture live;
    TfrmSporalyx5 &w = *live.W;
    w.tabProcess->ieImageAveraging->SetValue(3);
    const QImage dark = SolidFrame(64, 48, QColor(30, 60, 90));
    const QImage light = SolidFrame(64, 48, QColor(210, 180, 150));
    const TProcessSettings s = w.tabProcess->Settings();
    const QColor darkShown = RefProcessedFrame(dark, s).pixelColor(10, 10);
    const QColor lightShown = RefProcessedFrame(light, s).pixelColor(10, 10);

    // Light frames, then a page change and a dark frame: the average starts again from it.
    live.Source.SetFrames({ light });
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(live.WaitFrames(3));
    live.Source.Deliver = false;
    w.SetActivePage(piGalleryPage, true);
    live.Source.SetFrames({ dark });
    live.Source.Deliver = true;
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(WaitFor([&] {
        return w.tabProcess->imgProcess->Picture().pixelColor(10, 10) == darkShown;
    }));

    // Later frames enter with weight 1/3: between the dark and the light picture.
    live.Source.SetFrames({ light });
    ASSERT_TRUE(live.WaitFrames(3));
    const QColor shown = w.tabProcess->imgProcess->Picture().pixelColor(10, 10);
    EXPECT_LT(shown.red(), lightShown.red());
    EXPECT_GT(shown.red(), darkShown.red());
}

TEST(CaptureThread, RunningAverageArithmetic)
{
    // Two frames through the average helper: a restart copies, then 1/3 of the new frame enters.
    TVazudBitmap average, frame;
    average.SetSize(2, 1);
    frame.SetSize(2, 1);
    QImage display(2, 1, QImage::Format_RGB32);
    frame.Fill(0x000000);
    ShowAverage(average, frame, 3, true, display);
    EXPECT_EQ(display.pixel(0, 0) & 0xFFFFFF, 0u);
    frame.Fill(0x969696); // 150 in every channel
    ShowAverage(average, frame, 3, false, display);
    EXPECT_EQ(qRed(display.pixel(1, 0)), 50);
    ShowAverage(average, frame, 3, false, display);
    EXPECT_EQ(qRed(display.pixel(1, 0)), 83); // 50 * 2/3 + 50 = 83.33
    ShowAverage(average, frame, 1, false, display);
    EXPECT_EQ(qRed(display.pixel(1, 0)), 150);
}

TEST(CaptureThread, PauseIsAcknowledgedWhileNoFrameArrives)
{
    TLiveFixture live;
    TfrmSporalyx5 &w = *live.W;
    live.Source.Deliver = false; // grabbing starts but never completes
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(WaitFor([&] {
        return live.Source.Starts >= 1;
    }));
    w.PauseCapture();
    EXPECT_TRUE(w.Capture()->Paused());
    EXPECT_TRUE(w.isEnabled());
    const int starts = live.Source.Starts;
    w.ResumeCapture();
    EXPECT_FALSE(w.Capture()->Paused());
    // The loop goes on: a new grab starts (and waits again).
    EXPECT_TRUE(WaitFor([&] {
        return live.Source.Starts > starts;
    }));
}

TEST(CaptureThread, FlatFieldIsMeasuredOverTenFramesAndAnnouncedOnTheProcessPage)
{
    TLiveFixture live;
    TfrmSporalyx5 &w = *live.W;
    live.Source.SetFrames({ SolidFrame(64, 48, QColor(100, 50, 200)) });
    w.tabProcess->SetFlatFieldColor(QColor(128, 128, 128));
    // Requested while the Gallery page shows: measured there, announced on the Process page.
    w.SetActivePage(piGalleryPage, true);
    w.StartFlatField();
    EXPECT_FALSE(w.tabProcess->chkApplyFlat->isEnabled());
    ASSERT_TRUE(WaitFor([&] {
        return live.Source.Served >= 11;
    }));
    EXPECT_EQ(live.Announced, 0);
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(WaitFor([&] {
        return live.Announced == 1;
    }));
    EXPECT_TRUE(w.tabProcess->chkApplyFlat->isEnabled());
    QApplication::restoreOverrideCursor();

    // With the flat field applied every channel is brought to the target grey.
    w.tabProcess->ResetProcessing();
    w.tabProcess->tbBrightness->setValue(127); // 128 x 128 / 128: colour balance leaves values
    w.tabProcess->tbRed->setValue(127);
    w.tabProcess->tbGreen->setValue(127);
    w.tabProcess->tbBlue->setValue(127);
    w.tabProcess->tbContrast->setValue(127 - 128); // contrast value 128 would be neutral
    w.tabProcess->chkApplyFlat->setChecked(true);
    ASSERT_TRUE(live.WaitFrames(2));
    const QColor c = w.tabProcess->imgProcess->Picture().pixelColor(20, 20);
    const QColor neutral =
        RefProcessedFrame(SolidFrame(64, 48, QColor(128, 128, 128)), w.tabProcess->Settings())
            .pixelColor(20, 20);
    EXPECT_EQ(c, neutral);
}

TEST(CaptureThread, ResetAllLeavesTheFlipsAndTheSwatch)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    ProcessPage *p = w.tabProcess;
    p->chkFlipX->setChecked(true);
    p->chkFlipY->setChecked(true);
    p->SetFlatFieldColor(QColor(1, 2, 3));
    for (QCheckBox *c : { p->chkDespeckle, p->chkSharpen, p->chkFindEdges, p->chkMono, p->chkNegative })
        c->setChecked(true);
    p->tbBrightness->setValue(5);
    p->tbContrast->setValue(50);
    p->tbDistortion->setValue(90);
    p->ieImageAveraging->SetValue(7);
    p->btnResetProcessing->click();
    EXPECT_TRUE(p->chkFlipX->isChecked());
    EXPECT_TRUE(p->chkFlipY->isChecked());
    EXPECT_EQ(p->FlatFieldColor(), QColor(1, 2, 3));
    for (QCheckBox *c : { p->chkDespeckle, p->chkSharpen, p->chkFindEdges, p->chkMono, p->chkNegative })
        EXPECT_FALSE(c->isChecked()) << c->text().toStdString();
    EXPECT_EQ(p->tbBrightness->value(), 128);
    EXPECT_EQ(p->tbRed->value(), 128);
    EXPECT_EQ(p->tbContrast->value(), 0);
    EXPECT_EQ(p->tbDistortion->value(), 100);
    EXPECT_EQ(p->ieImageAveraging->Value(), 1);

    // "Restore Default" centres a slider; double clicks on the averaging field pick 3, 10 or 1.
    ProcessPage::RestoreDefault(p->tbBrightness);
    EXPECT_EQ(p->tbBrightness->value(), 127);
    ProcessPage::RestoreDefault(p->tbContrast);
    EXPECT_EQ(p->tbContrast->value(), 0);
    w.State.AverageChanged = false;
    p->AveragingDoubleClick(Qt::NoModifier);
    EXPECT_EQ(p->ieImageAveraging->Value(), 3);
    EXPECT_TRUE(w.State.AverageChanged);
    p->AveragingDoubleClick(Qt::ControlModifier);
    EXPECT_EQ(p->ieImageAveraging->Value(), 10);
    p->AveragingDoubleClick(Qt::ShiftModifier);
    EXPECT_EQ(p->ieImageAveraging->Value(), 1);
}

TEST(CaptureThread, StillPictureIsProcessedWithoutLiveVideo)
{
    TLiveFixture live;
    TfrmSporalyx5 &w = *live.W;
    const QString file = live.Files.DocumentsDir() + "/still.png";
    const QImage still = RandomFrame(64, 48, 3);
    ASSERT_TRUE(still.save(file));
    ASSERT_TRUE(w.OpenStillImage(file));
    EXPECT_FALSE(w.tabPreview->chkLiveVideo->isChecked());
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(live.WaitFrames(2));
    EXPECT_EQ(live.Source.Starts, 0);
    EXPECT_EQ(MaxChannelDifference(
                  w.tabProcess->imgProcess->Picture(), RefProcessedFrame(still, w.tabProcess->Settings())),
        0);
    EXPECT_FALSE(w.OpenStillImage(live.Files.DocumentsDir() + "/missing.png"));
}

// Prints the longest gap between ticks of a 5 ms timer on the user-interface thread while the
// processing thread works through full-size frames with every filter on. The figure is for reading
// (it depends on the build and the machine); the test checks that full frames were processed and shown.
TEST(CaptureThread, LongestEventLoopStallAtFullSizeIsPrinted)
{
    constexpr int w = 2592, h = 1944;
    TLiveFixture live(w, h);
    TfrmSporalyx5 &win = *live.W;
    live.Source.SetFrames({ RandomFrame(w, h, 5) });
    for (QCheckBox *box : { win.tabProcess->chkFlipX,
             win.tabProcess->chkFlipY,
             win.tabProcess->chkDespeckle,
             win.tabProcess->chkSharpen,
             win.tabProcess->chkFindEdges,
             win.tabProcess->chkMono,
             win.tabProcess->chkNegative })
        box->setChecked(true);
    win.tabProcess->tbDistortion->setValue(90);
    win.tabProcess->ieImageAveraging->SetValue(3);
    win.SetActivePage(piProcessPage, true);

    // Stalls are reported for the whole run and for the steady state after the first frame, whose
    // display allocates the running-average memory once.
    const int first = win.Capture()->ProcessedCount();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0, steady = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        if (win.Capture()->ProcessedCount() > first + 1)
            steady = std::max(steady, now - last);
        last = now;
    });
    tick.start(5);
    ASSERT_TRUE(WaitFor(
        [&] {
            return win.Capture()->ProcessedCount() >= first + 5;
        },
        120000));
    tick.stop();
    EXPECT_EQ(win.tabProcess->imgProcess->Picture().size(), QSize(w, h));
    std::cout << "Longest event-loop stall while processing " << w << "x" << h
              << " frames with every filter on: " << longest << " ms (after the first frame: " << steady
              << " ms) over " << clock.elapsed() << " ms\n";
}
