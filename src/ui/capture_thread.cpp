#include "ui/capture_thread.h"

#include "imaging/float_colors.h"
#include "ui/frame_source.h"
#include "ui/live_pipeline.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace sporalyx
{

namespace
{

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

TCaptureThread::TCaptureThread(TfrmSporalyx5 &owner)
    : FOwner(owner)
{
}

TCaptureThread::~TCaptureThread()
{
    if (!FThread.joinable())
        return;
    FTerminated = true;
    FPause = true;
    // The worker may be waiting for a step on this thread: serve events until its loop has ended.
    while (!FFinished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    FThread.join();
}

void TCaptureThread::Start()
{
    if (!FThread.joinable())
        FThread = std::thread([this] {
            Execute();
        });
}

void TCaptureThread::StopCapture()
{
    if (TFrameSource *source = FSource)
        source->CaptureFrameStop();
}

void TCaptureThread::RunOnUi(const std::function<void()> &step)
{
    if (QThread::currentThread() == FOwner.thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(&FOwner, step, Qt::BlockingQueuedConnection);
}

void TCaptureThread::Execute()
{
    using Clock = std::chrono::steady_clock;
    while (!FTerminated) {
        const auto t0 = Clock::now();
        bool gotFrame = true;
        bool couldStart = true;
        if (!FPaused) {
            RunOnUi([this] {
                GetSettings();
            });
            FitPictures();
            if (FActive && !FTerminated) {
                gotFrame = AcquireFrame();
                couldStart = gotFrame || FSource.load() != nullptr;
                if (gotFrame) {
                    if (FUseLiveVideo) {
                        ProcessFrame(bmpCapture, bmpTemp, FSettings);
                    } else {
                        RenderSource(bmpCapture, BMP, FSettings.RadialCorrect);
                        ProcessChain(bmpCapture, bmpTemp, FSettings);
                    }
                    ++FProcessedCount;
                    RunOnUi([this] {
                        DoUpdate();
                    });
                    if (FUseLiveVideo)
                        RunOnUi([this] {
                            if (TFrameSource *source = FSource)
                                source->CaptureFrameStop();
                        });
                }
            }
            // Acknowledged on every pass, also on one that got no frame.
            if (FPause)
                FPaused = true;
        }
        ++FPassCount;
        if (!gotFrame) {
            // The next pass starts at once; without any source there is nothing to wait for, so rest a
            // little instead of spinning.
            if (!couldStart)
                SleepMs(FrameWaitStep);
            continue;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        int rest = std::max<int>(MinRest, FCaptureRate - static_cast<int>(elapsed));
        // Rest in short steps so that the end of the program is not held up.
        while (rest > 0 && !FTerminated) {
            const int step = std::min(rest, FrameWaitStep);
            SleepMs(step);
            rest -= step;
        }
    }
    FFinished = true;
}

void TCaptureThread::GetSettings()
{
    TfrmSporalyx5 &w = FOwner;
    const int page = w.PageControl->currentIndex();
    FProcessPageActive = page == piProcessPage;
    FGalleryLive = page == piGalleryPage && !w.State.PauseGallery;
    // The Measure page would be active while the auto-grab timer runs; no action starts that timer.
    FActive = (page == piProcessPage && !w.State.Initialising) || page == piGalleryPage;
    FUseLiveVideo = w.tabPreview->chkLiveVideo->isChecked();
    if (w.State.BitmapWanted) {
        FBitmap = w.StaticPicture();
        w.State.BitmapWanted = false;
    }
    const QImage &shown = w.tabProcess->imgProcess->Picture();
    FWidth = shown.width();
    FHeight = shown.height();
    if (w.State.MakeFlat) {
        FMakeFlat = FlatFieldFrames;
        w.tabProcess->chkApplyFlat->setChecked(false);
        const QColor c = w.tabProcess->FlatFieldColor();
        FFlatFieldColor[0] = float(c.blue());
        FFlatFieldColor[1] = float(c.green());
        FFlatFieldColor[2] = float(c.red());
        w.State.MakeFlat = false;
    }
    FSettings = w.tabProcess->Settings();
    FSettings.UseLiveVideo = FUseLiveVideo;
}

void TCaptureThread::FitPictures()
{
    // Re-creating a picture clears its float colours (the flat field among them): only on a change.
    // This runs here rather than in the settings step so that allocating and first touching some
    // hundred megabytes at a new picture size never holds up the user-interface thread.
    for (TVazudBitmap *b : { &bmpCapture, &bmpFlat, &bmpStack, &bmpTemp }) {
        if (b->Width() != FWidth || b->Height() != FHeight) {
            b->SetSize(FWidth, FHeight);
            ClearFloatColors(*b);
        }
    }
}

bool TCaptureThread::AcquireFrame()
{
    if (!FUseLiveVideo) {
        BMP = FBitmap;
        return true;
    }
    TFrameSource *source = FSource;
    if (!source)
        return false;
    bool started = false;
    RunOnUi([source, &started] {
        started = source->CaptureFrameStart();
    });
    if (started) {
        while (!FRelease && !source->Grabbed() && !FPause && !FTerminated)
            SleepMs(FrameWaitStep);
    }
    int frames = 0;
    RunOnUi([this, source, &frames] {
        source->CaptureFrameStop();
        frames = source->FrameIndex();
        if (frames >= 1)
            FFrame = source->GrabbedFrame();
    });
    FRelease = false;
    if (frames < 1 || FFrame.isNull())
        return false;

    if (PrepareFrame(FFrame, bmpTemp, bmpStack, bmpFlat, FMakeFlat, FFlatFieldColor, FSettings.ApplyFlat))
        FFlatMade = true;
    return true;
}

void TCaptureThread::DoUpdate()
{
    TfrmSporalyx5 &w = FOwner;
    if (FProcessPageActive) {
        TPictureView *view = w.tabProcess->imgProcess;
        if (view->Picture().width() == bmpCapture.Width()
            && view->Picture().height() == bmpCapture.Height()) {
            const int n = FSettings.ImageAveraging;
            ShowAverage(w.ProcessPicture(), bmpCapture, n, w.State.AverageChanged, view->Picture());
            w.State.AverageChanged = false;
            view->update();
        }
        if (FFlatMade) {
            FFlatMade = false;
            QApplication::restoreOverrideCursor();
            w.tabProcess->chkApplyFlat->setEnabled(true);
            w.AnnounceFlatField();
        }
    } else if (FGalleryLive) {
        TPictureView *view = w.tabGallery->imgGalleryPic;
        if (view->Picture().width() == bmpCapture.Width()
            && view->Picture().height() == bmpCapture.Height()) {
            CopyPixels(bmpCapture, view->Picture());
            view->update();
        }
    }
}

} // namespace sporalyx
