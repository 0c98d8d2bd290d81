// The live processing thread without a window: a host that records what it is told and a frame
// source that fails on request. A pass that throws is reported and the loop goes on.
#include "imaging/live/capture_thread.h"
#include "imaging/live/frame_source.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

class TRecordingHost : public TLiveHost
{
public:
    void RunOnHost(const std::function<void()> &step) override
    {
        std::lock_guard guard(FLock);
        step();
    }
    TLiveSnapshot TakeSnapshot() override
    {
        if (ThrowInSnapshot.exchange(false))
            throw std::runtime_error("snapshot failed");
        TLiveSnapshot s;
        s.Active = true;
        s.ProcessPageActive = true;
        s.Width = 64;
        s.Height = 48;
        return s;
    }
    void ShowFrame(const TVazudBitmap &picture, const TLiveSnapshot &, bool) override
    {
        LastSize = QSize(picture.Width(), picture.Height());
        ++Shown;
    }
    void Report(const QString &message) override { Reports << message; }

    // Read by the test under the same lock as the steps.
    QStringList ReportsNow()
    {
        std::lock_guard guard(FLock);
        return Reports;
    }

    std::atomic<bool> ThrowInSnapshot { false };
    std::atomic<int> Shown { 0 };
    QSize LastSize;
    QStringList Reports;

private:
    std::mutex FLock;
};

// Always has a frame; the fetches listed in Failures throw instead.
class TFailingSource : public TFrameSource
{
public:
    bool CaptureFrameStart() override { return true; }
    void CaptureFrameStop() override { }
    bool Grabbed() const override { return true; }
    int FrameIndex() const override { return 1; }
    QImage GrabbedFrame() const override
    {
        const int n = Fetches++;
        if (n == 0)
            throw std::bad_alloc();
        if (n == 1)
            throw std::runtime_error("decoder broke");
        QImage frame(64, 48, QImage::Format_RGB888);
        frame.fill(Qt::darkGreen);
        return frame;
    }
    mutable std::atomic<int> Fetches { 0 };
};

bool WaitFor(const std::function<bool()> &cond, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(LiveThread, FailedPassesAreReportedAndTheLoopGoesOn)
{
    TRecordingHost host;
    TFailingSource source;
    host.ThrowInSnapshot = true;
    TCaptureThread thread(host);
    thread.SetCaptureRate(0);
    thread.SetFrameSource(&source);
    thread.Start();
    ASSERT_TRUE(WaitFor([&] {
        return host.Shown >= 2;
    }));
    // A failure in a step on the host's thread, then no memory, then another error while fetching.
    EXPECT_EQ(host.ReportsNow(),
        QStringList({ "A live picture could not be processed: snapshot failed",
            "Not enough memory to process 64 x 48 pictures.",
            "A live picture could not be processed: decoder broke" }));
    EXPECT_EQ(thread.FailedCount(), 3);
    EXPECT_EQ(host.LastSize, QSize(64, 48));

    // The pause handshake still works after failures.
    thread.Pause();
    EXPECT_TRUE(WaitFor([&] {
        return thread.Paused();
    }));
}
