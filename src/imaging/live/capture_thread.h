// TCaptureThread: the live processing worker. In a paced loop it takes a settings snapshot from its
// host, pulls one frame from the frame source, runs the processing chain on its own pictures and hands
// the result to the host, which shows it as a running average (Process page) or raw (Gallery page).
// The host and the frame source are reached only inside steps run on the host's thread while the
// worker waits. A pass that throws is reported to the host and the loop goes on.
#pragma once

#include "imaging/live/flat_field.h"
#include "imaging/live/live_host.h"
#include "imaging/live/process_settings.h"
#include "imaging/vazud_bitmap.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace sporalyx
{

class TFrameSource;

class TCaptureThread
{
public:
    explicit TCaptureThread(TLiveHost &host);
    // Pauses the loop, ends it and joins, serving the user-interface thread's events meanwhile.
    ~TCaptureThread();
    TCaptureThread(const TCaptureThread &) = delete;
    TCaptureThread &operator=(const TCaptureThread &) = delete;

    void Start();
    // The pause handshake: Pause asks, the next pass acknowledges (Paused), Proceed clears both.
    void Pause()
    {
        FPaused = false;
        FPause = true;
    }
    void Proceed()
    {
        FPause = false;
        FPaused = false;
    }
    bool Paused() const { return FPaused; }
    // Page change: stop waiting for the current frame.
    void Release() { FRelease = true; }

    // The frame source; null means none (passes with live video then get no frame).
    void SetFrameSource(TFrameSource *source) { FSource = source; }
    TFrameSource *FrameSource() const { return FSource.load(); }
    // Stops grabbing (user-interface thread).
    void StopCapture();

    // Target duration of one pass and the least rest after it, in milliseconds.
    static constexpr int CaptureRate = 500;
    static constexpr int MinRest = 50;
    static constexpr int FrameWaitStep = 10;

    // Target pass duration; tests shorten it to run many passes quickly (the 50 ms rest stays).
    void SetCaptureRate(int ms) { FCaptureRate = ms; }

    // Counters for tests and the stall benchmark (written by the worker only).
    int PassCount() const { return FPassCount; }
    int ProcessedCount() const { return FProcessedCount; }
    int FailedCount() const { return FFailedCount; }

private:
    void Execute();
    // One pass of the loop; false when it got no frame. couldStart: a grab started (or a frame came).
    bool RunPass(bool &couldStart);
    // Runs a step on the host's thread and waits for it; what the step throws is thrown here.
    void RunOnUi(const std::function<void()> &step);
    // Counts a failed pass, drops the pass's pictures and tells the host.
    void ReportFailure(const QString &what, bool outOfMemory);
    void GetSettings();
    // Worker side: gives the thread's pictures the size taken by GetSettings.
    void FitPictures();
    bool AcquireFrame();
    void DoUpdate();

    TLiveHost &FHost;
    std::atomic<TFrameSource *> FSource { nullptr };
    std::thread FThread;

    std::atomic<bool> FTerminated { false };
    std::atomic<bool> FFinished { false };
    std::atomic<bool> FPause { false };
    std::atomic<bool> FPaused { false };
    std::atomic<bool> FRelease { false };
    std::atomic<int> FPassCount { 0 };
    std::atomic<int> FProcessedCount { 0 };
    std::atomic<int> FFailedCount { 0 };
    std::atomic<int> FCaptureRate { CaptureRate };

    // Worker-side copy of the settings, taken in GetSettings.
    TLiveSnapshot FSnapshot;
    bool FUseLiveVideo = true;
    bool FGrabStarted = false; // the last pass's grab could start
    TProcessSettings FSettings;
    int FWidth = 640;
    int FHeight = 480;

    QImage FBitmap; // the still picture, used when live video is off
    QImage FFrame; // the fetched frame (shared copy of the source's buffer)
    QImage BMP; // the still picture this pass processes (live frames go through bmpTemp)
    TVazudBitmap bmpCapture;
    TVazudBitmap bmpTemp;
    TFlatField FFlatField;
};

} // namespace sporalyx
