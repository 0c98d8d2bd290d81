#include "settings/thread_mailbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Runs this thread's events until Done holds or five seconds passed; returns Done().
template <typename F> bool SpinUntil(F Done)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return Done();
}

} // namespace

TEST(ThreadMailbox, PostedWorkRunsOnTheMailboxThreadInTheOrderPosted)
{
    TThreadMailbox mailbox;
    std::vector<int> seen; // touched on this thread only
    bool otherThread = false;
    std::thread poster([&] {
        for (int i = 0; i < 2000; ++i)
            mailbox.Post([&, i] {
                otherThread |= QThread::currentThread() != mailbox.thread();
                seen.push_back(i);
            });
    });
    ASSERT_TRUE(SpinUntil([&] {
        return seen.size() == 2000;
    }));
    poster.join();
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_FALSE(otherThread);
}

TEST(ThreadMailbox, CallReturnsAfterTheWorkRanAndCarriesItsException)
{
    TThreadMailbox mailbox;
    int value = 0;
    // On the mailbox's own thread the work runs at once, without the event loop.
    EXPECT_TRUE(mailbox.Call([&] {
        value = 1;
    }));
    EXPECT_EQ(value, 1);

    std::atomic<bool> finished { false };
    bool ranOnMailboxThread = false;
    int seenAfterCall = 0;
    QString thrown;
    std::thread caller([&] {
        mailbox.Call([&] {
            ranOnMailboxThread = QThread::currentThread() == mailbox.thread();
            value = 2;
        });
        seenAfterCall = value;
        try {
            mailbox.Call([] {
                throw std::runtime_error("step failed");
            });
        } catch (const std::runtime_error &e) {
            thrown = QString::fromUtf8(e.what());
        }
        finished = true;
    });
    ASSERT_TRUE(SpinUntil([&] {
        return finished.load();
    }));
    caller.join();
    EXPECT_TRUE(ranOnMailboxThread);
    EXPECT_EQ(seenAfterCall, 2);
    EXPECT_EQ(thrown, "step failed");
}

TEST(ThreadMailbox, CloseReleasesAWaitingCallAndDropsQueuedAndLaterWork)
{
    TThreadMailbox mailbox;
    std::atomic<bool> ran { false };
    std::atomic<int> callResult { -1 };
    std::thread caller([&] {
        mailbox.Post([&] {
            ran = true;
        });
        callResult = mailbox.Call([&] {
            ran = true;
        });
    });
    // The events are not run here, so the call waits until the mailbox is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mailbox.Close();
    caller.join();
    EXPECT_EQ(callResult.load(), 0);
    mailbox.Post([&] {
        ran = true;
    });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
}

TEST(ThreadMailbox, SendingThePostedEventsRunsAllWorkPostedSoFar)
{
    // As with queued calls, each item is an event of its own: one call that sends the posted events
    // runs every item posted before it, and only those.
    TThreadMailbox mailbox;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i)
        mailbox.Post([&, i] {
            seen.push_back(i);
            if (i == 0)
                mailbox.Post([&] {
                    seen.push_back(10);
                });
        });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(seen, (std::vector<int> { 0, 1, 2 }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(seen, (std::vector<int> { 0, 1, 2, 10 }));
}
