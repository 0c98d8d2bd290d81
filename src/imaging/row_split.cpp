#include "imaging/row_split.h"

#include "imaging/cpu_dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace sporalyx
{

namespace
{

std::atomic<int> &ThreadSetting()
{
    static std::atomic<int> count { static_cast<int>(
        std::clamp(std::thread::hardware_concurrency(), 1u, 2u)) };
    return count;
}

// True on a thread while it runs a part of a split loop: a loop started from there runs alone (the
// helper is taken, and the caller would otherwise try to lock its own busy mutex again).
thread_local bool InsidePart = false;

class TPartScope
{
public:
    TPartScope() { InsidePart = true; }
    ~TPartScope() { InsidePart = false; }
    TPartScope(const TPartScope &) = delete;
    TPartScope &operator=(const TPartScope &) = delete;
};

// One helper thread that takes the second half of a split loop while the caller runs the first. A
// caller that finds it busy (another thread is using it) simply works alone.
class TSplitWorker
{
public:
    ~TSplitWorker()
    {
        {
            std::lock_guard lock(FMutex);
            FQuit = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    // Runs Job on the helper thread and Own on this one; returns false (and runs nothing) when the
    // helper is in use or cannot be started. Returns or raises only after Job has ended, because Job
    // uses the caller's locals: Own's exception first, else Job's, carried over from the helper.
    bool TryRun(const std::function<void()> &Job, const std::function<void()> &Own)
    {
        std::unique_lock busy(FBusy, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        {
            std::lock_guard lock(FMutex);
            if (!FThread.joinable()) {
                try {
                    FThread = std::thread([this] {
                        Loop();
                    });
                } catch (const std::system_error &) {
                    return false;
                }
            }
            FJob = &Job;
            FDone = false;
            FFailure = nullptr;
        }
        FWake.notify_all();
        std::exception_ptr own;
        try {
            Own();
        } catch (...) {
            own = std::current_exception();
        }
        std::exception_ptr helper;
        {
            std::unique_lock lock(FMutex);
            FFinished.wait(lock, [this] {
                return FDone;
            });
            helper = std::exchange(FFailure, nullptr);
        }
        if (own)
            std::rethrow_exception(own);
        if (helper)
            std::rethrow_exception(helper);
        return true;
    }

private:
    void Loop()
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            FWake.wait(lock, [this] {
                return FQuit || FJob != nullptr;
            });
            if (FQuit)
                return;
            const std::function<void()> *job = FJob;
            lock.unlock();
            // An exception must not leave this thread (that would end the program): it goes back to
            // the caller, who raises it once both halves are done.
            std::exception_ptr failure;
            try {
                (*job)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            FFailure = std::move(failure);
            FJob = nullptr;
            FDone = true;
            FFinished.notify_all();
        }
    }

    std::mutex FBusy;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FFinished;
    const std::function<void()> *FJob = nullptr;
    std::exception_ptr FFailure;
    bool FDone = false;
    bool FQuit = false;
    std::thread FThread;
};

TSplitWorker &Worker()
{
    static TSplitWorker worker;
    return worker;
}

} // namespace

int ImagingThreads()
{
    return ThreadSetting().load(std::memory_order_relaxed);
}

void SetImagingThreads(int Count)
{
    ThreadSetting().store(std::clamp(Count, 1, 2), std::memory_order_relaxed);
}

namespace filters_detail
{

// Each part starts with the vector registers' upper halves cleared: whatever ran before on that thread
// must not slow down the older-encoding code of the part.
void RunSplit(int Count, bool Split, const std::function<void(int, int)> &Body)
{
    if (Count <= 0)
        return;
    auto part = [&](int First, int Last) {
        ClearVectorUppers();
        Body(First, Last);
    };
    if (!Split || Count < 2 || InsidePart) {
        part(0, Count);
        return;
    }
    const int half = Count / 2;
    const std::function<void()> second = [&] {
        const TPartScope scope;
        part(half, Count);
    };
    const std::function<void()> first = [&] {
        const TPartScope scope;
        part(0, half);
    };
    if (!Worker().TryRun(second, first))
        part(0, Count);
}

void ParallelFor(int Count, int MinCount, const std::function<void(int, int)> &Body)
{
    RunSplit(Count, Count >= MinCount && ImagingThreads() >= 2, Body);
}

} // namespace filters_detail

} // namespace sporalyx
