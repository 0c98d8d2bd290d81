// The hand-over of grabbed frames from the streaming thread to the control's thread: the frame-grabbed
// handler runs with no lock held, so it may read the frame buffer, and a frame arriving meanwhile
// does not wait for it.
#include "capture/dx_video_capture.h"

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace std::chrono_literals;

// A deadlock fails the test after this instead of hanging the suite.
constexpr auto DeadlockTimeout = 20s;

// Delivers a 4 x 2 BGR frame whose first byte is `mark`, as the streaming thread does; the frame's
// memory stays alive for the preview until the next one replaces it.
void Deliver(TDXVideoCapture &cap, std::uint8_t mark)
{
    TFrameLayout layout;
    layout.Width = 4;
    layout.Height = 2;
    layout.Stride = 12;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(24, 0x40);
    (*bytes)[0] = mark;
    cap.GrabberCallback().BufferCB(0, bytes->data(), bytes->size(), layout, bytes);
}

// Runs `body` on a thread of its own, which owns its control and delivers the control's queued calls
// itself; false when it did not finish in time. A hung thread is left behind (the test has failed).
bool RunsToTheEnd(std::function<void()> body)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    return finished.wait_for(DeadlockTimeout) == std::future_status::ready;
}

// Switches grabbing on without a graph, as a running preview does.
void EnableGrabbing(TDXVideoCapture &cap)
{
    cap.SetCanGrab(true);
    cap.GrabberCallback().GrabbingEnabled = true;
}

TEST(FrameHandoverTest, HandlerThatReadsTheFrameBufferDoesNotDeadlock)
{
    struct TSeen {
        int Calls = 0;
        int BufferSize = 0;
        std::int32_t StoredNumber = -1;
        int FirstByte = -1;
    };
    auto seen = std::make_shared<TSeen>();
    const bool finished = RunsToTheEnd([seen] {
        TDXVideoCapture cap;
        cap.SetFrameBufferSize(2);
        cap.ClearFrameBuffer();
        EnableGrabbing(cap);
        cap.OnFrameGrabbed = [seen](TDXVideoCapture &c, const TGrabbedFrame &frame) {
            ++seen->Calls;
            seen->BufferSize = c.FrameBufferSize();
            const TGrabbedFrame stored = c.GetGrabbedFrame(frame.FrameNumber);
            seen->StoredNumber = stored.FrameNumber;
            seen->FirstByte = stored.Bitmap.isNull() ? -1 : stored.Bitmap.constBits()[0];
            // Writing a slot from the handler takes the same lock.
            c.SetGrabbedFrame(1, stored);
        };
        Deliver(cap, 0x7A);
        QCoreApplication::sendPostedEvents();
    });
    ASSERT_TRUE(finished) << "the frame-grabbed handler deadlocked on the frame buffer";
    EXPECT_EQ(seen->Calls, 1);
    EXPECT_EQ(seen->BufferSize, 2);
    EXPECT_EQ(seen->StoredNumber, 0);
    EXPECT_EQ(seen->FirstByte, 0x7A);
}

TEST(FrameHandoverTest, StreamingThreadDoesNotWaitForTheHandler)
{
    auto nextFrameDelivered = std::make_shared<std::atomic<bool>>(false);
    const bool finished = RunsToTheEnd([nextFrameDelivered] {
        TDXVideoCapture cap;
        EnableGrabbing(cap);
        bool first = true;
        cap.OnFrameGrabbed = [&, nextFrameDelivered](TDXVideoCapture &c, const TGrabbedFrame &) {
            if (!first)
                return;
            first = false;
            // The streaming thread delivers the next frame while this handler still runs.
            std::future<void> streaming = std::async(std::launch::async, [&c] {
                Deliver(c, 0x11);
            });
            nextFrameDelivered->store(streaming.wait_for(DeadlockTimeout / 2) == std::future_status::ready);
        };
        Deliver(cap, 0x10);
        QCoreApplication::sendPostedEvents();
    });
    ASSERT_TRUE(finished);
    EXPECT_TRUE(nextFrameDelivered->load()) << "the streaming thread waited for the frame-grabbed handler";
}

TEST(FrameHandoverTest, FramesFillTheRingInTurnWithTheirOwnBytes)
{
    TDXVideoCapture cap;
    cap.SetFrameBufferSize(2);
    cap.ClearFrameBuffer();
    EnableGrabbing(cap);
    std::vector<int> firstBytes;
    cap.OnFrameGrabbed = [&](TDXVideoCapture &, const TGrabbedFrame &frame) {
        firstBytes.push_back(frame.Bitmap.constBits()[0]);
    };
    for (std::uint8_t mark : { 1, 2, 3 }) {
        Deliver(cap, mark);
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(firstBytes, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(cap.FrameIndex(), 3);
    EXPECT_TRUE(cap.Grabbed());
    // Slot 0 holds frame 2, slot 1 frame 1; each keeps its own picture.
    EXPECT_EQ(cap.GetGrabbedFrame(0).FrameNumber, 2);
    EXPECT_EQ(cap.GetGrabbedFrame(0).Bitmap.constBits()[0], 3);
    EXPECT_EQ(cap.GetGrabbedFrame(1).FrameNumber, 1);
    EXPECT_EQ(cap.GetGrabbedFrame(1).Bitmap.constBits()[0], 2);
}

// A hand-over still queued when grabbing stops (the frame of the mode being left) is not stored by
// the grab that follows: that grab waits for a frame of its own.
TEST(FrameHandoverTest, FrameQueuedBeforeAStopIsNotStoredByTheNextGrab)
{
    TDXVideoCapture cap;
    cap.SetFrameBufferSize(1);
    cap.ClearFrameBuffer();
    EnableGrabbing(cap);
    std::vector<int> firstBytes;
    cap.OnFrameGrabbed = [&](TDXVideoCapture &, const TGrabbedFrame &frame) {
        firstBytes.push_back(frame.Bitmap.constBits()[0]);
    };
    Deliver(cap, 0x21);
    cap.CaptureFrameStop();
    EnableGrabbing(cap);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(firstBytes.empty());
    EXPECT_FALSE(cap.Grabbed());
    Deliver(cap, 0x22);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(firstBytes, (std::vector<int> { 0x22 }));
    EXPECT_TRUE(cap.Grabbed());
}

} // namespace
} // namespace sporalyx
