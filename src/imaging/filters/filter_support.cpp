#include "imaging/filters/filter_support.h"

#include "imaging/filters/filter_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// One helper thread that takes the second half of a split loop while the caller runs the first. A
// caller that finds it busy (another thread is filtering) simply works alone.
class TFilterWorker
{
public:
    ~TFilterWorker()
    {
        {
            std::lock_guard lock(FMutex);
            FQuit = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    // Runs Job on the helper thread; returns false (and runs nothing) when the helper is in use.
    bool TryRun(const std::function<void()> &Job, const std::function<void()> &Own)
    {
        std::unique_lock busy(FBusy, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        {
            std::lock_guard lock(FMutex);
            if (!FThread.joinable())
                FThread = std::thread([this] {
                    Loop();
                });
            FJob = &Job;
            FDone = false;
        }
        FWake.notify_all();
        Own();
        std::unique_lock lock(FMutex);
        FFinished.wait(lock, [this] {
            return FDone;
        });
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
            (*job)();
            lock.lock();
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
    bool FDone = false;
    bool FQuit = false;
    std::thread FThread;
};

TFilterWorker &Worker()
{
    static TFilterWorker worker;
    return worker;
}

} // namespace

int FilterThreads()
{
    return ThreadSetting().load(std::memory_order_relaxed);
}

void SetFilterThreads(int Count)
{
    ThreadSetting().store(std::clamp(Count, 1, 2), std::memory_order_relaxed);
}

namespace filters_detail
{

bool HasAvx512()
{
#if SPX_X86_DISPATCH
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
        && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
    return has;
#else
    return false;
#endif
}

void ParallelFor(int Count, int MinCount, const std::function<void(int, int)> &Body)
{
    if (Count <= 0)
        return;
    if (Count < MinCount || Count < 2 || FilterThreads() < 2) {
        Body(0, Count);
        return;
    }
    const int half = Count / 2;
    const std::function<void()> second = [&] {
        Body(half, Count);
    };
    if (!Worker().TryRun(second, [&] {
            Body(0, half);
        }))
        Body(0, Count);
}

} // namespace filters_detail

} // namespace sporalyx
