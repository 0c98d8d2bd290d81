#include "imaging/live/capture_thread.h"

#include "imaging/live/frame_source.h"
#include "imaging/live/live_pipeline.h"

#include <QCoreApplication>

#include <cstdint>
#include <exception>
#include <new>

#include <malloc.h>

namespace sporalyx
{

namespace
{

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

TCaptureThread::TCaptureThread(TLiveHost &host)
    : FHost(host)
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
    // An exception must not leave the host's event loop; it is carried back and thrown on the worker.
    std::exception_ptr error;
    FHost.RunOnHost([&] {
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
}

void TCaptureThread::Execute()
{
    using Clock = std::chrono::steady_clock;
    while (!FTerminated) {
        const auto t0 = Clock::now();
        // A release asks this pass to start at once with fresh settings; it is consumed here, so a
        // pass that needs no frame (a page that does not process, a pause) still rests afterwards.
        FRelease = false;
        bool gotFrame = true;
        bool couldStart = true;
        bool failed = false;
        if (!FPaused) {
            try {
                gotFrame = RunPass(couldStart);
            } catch (const std::exception &e) {
                failed = true;
                ReportFailure(
                    QString::fromUtf8(e.what()), dynamic_cast<const std::bad_alloc *>(&e) != nullptr);
            } catch (...) {
                failed = true;
                ReportFailure(QStringLiteral("unknown error"), false);
            }
            // Acknowledged on every pass, also on one that got no frame or failed.
            if (FPause)
                FPaused = true;
        }
        ++FPassCount;
        if (!gotFrame && !failed && couldStart) {
            // A grab that started but was released (page change, pause) or delivered nothing: the
            // next pass starts at once, so that the new page gets its frame without delay.
            continue;
        }
        // Otherwise (a frame, a failure, or no grab could start because there is no camera or it
        // stopped) the pass is paced: an idle program costs next to nothing.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        int rest = std::max<int>(MinRest, FCaptureRate - static_cast<int>(elapsed));
        // Rest in short steps, cut short by the end of the program, a pause request, a released grab
        // (page change) or the end of a pause, so that none of them waits for the pacing.
        const bool wasPaused = FPaused;
        while (rest > 0 && !FTerminated && !FRelease && !(FPause && !FPaused) && !(wasPaused && !FPaused)) {
            const int step = std::min(rest, FrameWaitStep);
            SleepMs(step);
            rest -= step;
        }
    }
    FFinished = true;
}

bool TCaptureThread::RunPass(bool &couldStart)
{
    RunOnUi([this] {
        GetSettings();
    });
    FitPictures();
    if (!FSnapshot.Active || FTerminated)
        return true;
    const bool gotFrame = AcquireFrame();
    couldStart = gotFrame || FGrabStarted;
    if (!gotFrame)
        return false;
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
    return true;
}

void TCaptureThread::ReportFailure(const QString &what, bool outOfMemory)
{
    ++FFailedCount;
    // Without memory for the new size, give back what the old size held; the next pass sizes the
    // pictures anew (and fails the same way until the size changes).
    if (outOfMemory) {
        for (TVazudBitmap *b : { &bmpCapture, &bmpTemp })
            b->SetSize(0, 0);
        FFlatField.Free();
    }
    const QString message = outOfMemory
        ? QStringLiteral("Not enough memory to process %1 x %2 pictures.").arg(FWidth).arg(FHeight)
        : QStringLiteral("A live picture could not be processed: %1").arg(what);
    try {
        RunOnUi([this, &message] {
            FHost.Report(message);
        });
    } catch (...) {
        // Nothing more to tell: the loop goes on regardless.
    }
}

void TCaptureThread::GetSettings()
{
    FSnapshot = FHost.TakeSnapshot();
    FUseLiveVideo = FSnapshot.UseLiveVideo;
    if (!FSnapshot.StillPicture.isNull()) {
        FBitmap = FSnapshot.StillPicture;
        FSnapshot.StillPicture = QImage();
    }
    FWidth = FSnapshot.Width;
    FHeight = FSnapshot.Height;
    if (FSnapshot.MakeFlat)
        FFlatField.Start(FSnapshot.FlatFieldColor);
    FSettings = FSnapshot.Settings;
    FSettings.UseLiveVideo = FUseLiveVideo;
}

void TCaptureThread::FitPictures()
{
    // Re-creating a picture clears its float colours (the flat field among them): only on a change.
    // This runs here rather than in the settings step so that allocating some hundred megabytes at a
    // new picture size never holds up the user-interface thread.
    // The frame and the processed picture work on their pixels alone: no float colours. The flat field
    // keeps pictures of the picture size only while it is measured or held.
    bmpCapture.SetNoFloatColors(true);
    bmpTemp.SetNoFloatColors(true);
    const std::int64_t before =
        std::int64_t(bmpCapture.Width()) * bmpCapture.Height() + FFlatField.PixelsHeld();
    const auto fit = [](TVazudBitmap &b, int w, int h) {
        if (b.Width() != w || b.Height() != h)
            b.SetSize(w, h);
    };
    fit(bmpCapture, FWidth, FHeight);
    fit(bmpTemp, FWidth, FHeight);
    FFlatField.Fit(FWidth, FHeight, FSettings.ApplyFlat);
    const std::int64_t after =
        std::int64_t(bmpCapture.Width()) * bmpCapture.Height() + FFlatField.PixelsHeld();
    // Less memory in use: the freed buffers may sit inside the heap, where the C library keeps them;
    // hand their pages back to the system.
    if (after < before)
        malloc_trim(0);
}

bool TCaptureThread::AcquireFrame()
{
    if (!FUseLiveVideo) {
        BMP = FBitmap;
        return true;
    }
    TFrameSource *source = FSource;
    FGrabStarted = false;
    if (!source)
        return false;
    bool started = false;
    RunOnUi([source, &started] {
        started = source->CaptureFrameStart();
    });
    FGrabStarted = started;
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

    // The frame is copied 1:1 into the thread's own picture: holding it would keep a frame of the old
    // size alive after the camera's mode went down.
    bmpTemp.SetBMP(FFrame);
    FFrame = QImage();
    FFlatField.Process(bmpTemp, FSettings.ApplyFlat);
    return true;
}

void TCaptureThread::DoUpdate()
{
    // A finished flat field is announced on the Process page; it waits until that page shows.
    FHost.ShowFrame(bmpCapture, FSnapshot, FFlatField.TakeFinished(FSnapshot.ProcessPageActive));
}

} // namespace sporalyx
