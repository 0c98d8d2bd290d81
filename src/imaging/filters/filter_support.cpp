#include "imaging/filters/filter_support.h"

#include "imaging/filters/filter_threads.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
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

int FilterThreads()
{
    return ThreadSetting().load(std::memory_order_relaxed);
}

void SetFilterThreads(int Count)
{
    ThreadSetting().store(std::clamp(Count, 1, 2), std::memory_order_relaxed);
}

const char *CpuLevelName(TCpuLevel Level)
{
    switch (Level) {
    case TCpuLevel::Baseline:
        return "baseline";
    case TCpuLevel::Sse4:
        return "sse4";
    case TCpuLevel::Avx2:
        return "avx2";
    case TCpuLevel::Avx512:
        return "avx512";
    }
    return "baseline";
}

bool ParseCpuLevel(const char *Text, TCpuLevel &Level)
{
    if (!Text)
        return false;
    std::string lower(Text);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (TCpuLevel l : { TCpuLevel::Baseline, TCpuLevel::Sse4, TCpuLevel::Avx2, TCpuLevel::Avx512 })
        if (lower == CpuLevelName(l)) {
            Level = l;
            return true;
        }
    return false;
}

namespace
{

// The level SPORALYX_CPU names, read once; the highest level when it is unset or not understood.
TCpuLevel CpuCap()
{
    static const TCpuLevel cap = [] {
        const char *text = std::getenv("SPORALYX_CPU");
        if (!text || !*text)
            return TCpuLevel::Avx512;
        TCpuLevel level;
        if (!ParseCpuLevel(text, level)) {
            std::fprintf(stderr,
                "SPORALYX_CPU=%s is not one of avx512, avx2, sse4, baseline; the setting is ignored\n",
                text);
            return TCpuLevel::Avx512;
        }
        return level;
    }();
    return cap;
}

} // namespace

TCpuLevel CpuLevel()
{
    static const TCpuLevel level = std::min(filters_detail::ProcessorCpuLevel(), CpuCap());
    return level;
}

namespace filters_detail
{

TCpuLevel ProcessorCpuLevel()
{
#if SPX_X86_DISPATCH
    static const TCpuLevel level = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
            && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")
            && __builtin_cpu_supports("fma"))
            return TCpuLevel::Avx512;
        // Every processor with AVX2 has FMA as well; code of that level may use either.
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi")
            && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
            return TCpuLevel::Avx2;
        if (__builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("ssse3")
            && __builtin_cpu_supports("popcnt"))
            return TCpuLevel::Sse4;
        return TCpuLevel::Baseline;
    }();
    return level;
#else
    return TCpuLevel::Baseline;
#endif
}

bool HasAvx512()
{
#if SPX_X86_DISPATCH
    static const bool has = HasAvx512Core() && __builtin_cpu_supports("avx512vbmi");
    return has;
#else
    return false;
#endif
}

bool HasAvx512Core()
{
    return CpuLevel() >= TCpuLevel::Avx512;
}

bool HasAvx2()
{
    return CpuLevel() >= TCpuLevel::Avx2;
}

bool HasSse4()
{
    return CpuLevel() >= TCpuLevel::Sse4;
}

bool HasNeon()
{
#if defined(__aarch64__)
    return CpuCap() != TCpuLevel::Baseline;
#else
    return false;
#endif
}

#if SPX_X86_DISPATCH
__attribute__((target("avx"))) static void ZeroUpperHalves()
{
    __builtin_ia32_vzeroupper();
}
#endif

// On a processor with AVX, instructions of the older SSE encoding (the SSE4 kernels and the plain loops'
// floating-point and vector code) wait on each register's upper half while the upper halves of the
// vector registers are not all zero, which measured over twice as slow here. Each part starts with them
// cleared; the vector levels are not affected either way.
static void ClearVectorUppers()
{
#if SPX_X86_DISPATCH
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpperHalves();
#endif
}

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
    RunSplit(Count, Count >= MinCount && FilterThreads() >= 2, Body);
}

} // namespace filters_detail

} // namespace sporalyx
