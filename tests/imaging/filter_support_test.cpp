// The two-thread row loop: parts cover the range once, and an exception from either half reaches the
// caller only after both halves have ended. The cap on the vector code's instruction set level.
#include "imaging/filters/filter_support.h"
#include "imaging/filters/filter_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace sporalyx;
using filters_detail::ParallelFor;

namespace
{

class TwoThreads : public ::testing::Test
{
protected:
    void SetUp() override { SetFilterThreads(2); }
    void TearDown() override { SetFilterThreads(FOld); }
    int FOld = FilterThreads();
};

// Waits (bounded) until Flag is set, so that the other half is known to be running.
void WaitFor(const std::atomic<bool> &Flag)
{
    for (int i = 0; i < 2000 && !Flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST_F(TwoThreads, PartsCoverTheRangeOnce)
{
    for (const int count : { 0, 1, 2, 7, 1000 }) {
        for (const int threads : { 1, 2 }) {
            SetFilterThreads(threads);
            std::vector<int> hits(std::size_t(count), 0);
            std::mutex mutex;
            ParallelFor(count, 0, [&](int first, int last) {
                std::lock_guard lock(mutex);
                for (int i = first; i < last; ++i)
                    ++hits[std::size_t(i)];
            });
            EXPECT_EQ(hits, std::vector<int>(std::size_t(count), 1)) << count << " " << threads;
        }
    }
}

TEST_F(TwoThreads, CallersExceptionWaitsForTheHelpersHalf)
{
    std::atomic<bool> started { false }, ended { false };
    EXPECT_THROW(ParallelFor(100,
                     0,
                     [&](int first, int) {
                         if (first == 0) {
                             WaitFor(started);
                             throw std::runtime_error("caller");
                         }
                         started = true;
                         // Long enough that a caller that does not wait is gone before this ends.
                         std::this_thread::sleep_for(std::chrono::milliseconds(200));
                         ended = true;
                     }),
        std::runtime_error);
    EXPECT_TRUE(ended);
}

TEST_F(TwoThreads, HelpersExceptionReachesTheCaller)
{
    std::atomic<bool> callerDone { false };
    try {
        ParallelFor(100, 0, [&](int first, int) {
            if (first != 0)
                throw std::runtime_error("helper");
            callerDone = true;
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "helper");
    }
    EXPECT_TRUE(callerDone);
    // When both halves throw, the caller's own exception wins.
    try {
        ParallelFor(100, 0, [&](int first, int) {
            throw std::runtime_error(first == 0 ? "caller" : "helper");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "caller");
    }
}

TEST_F(TwoThreads, NestedLoopRunsAloneAndTheHelperStaysUsable)
{
    std::atomic<int> inner { 0 };
    ParallelFor(4, 0, [&](int first, int last) {
        ParallelFor(last - first, 0, [&](int a, int b) {
            inner += b - a;
        });
    });
    EXPECT_EQ(inner.load(), 4);
    // After the exceptions above and the nested calls, the helper still takes its half.
    std::atomic<bool> otherThread { false };
    const auto caller = std::this_thread::get_id();
    ParallelFor(2, 0, [&](int, int) {
        if (std::this_thread::get_id() != caller)
            otherThread = true;
    });
    EXPECT_TRUE(otherThread);
}

TEST(CpuLevelPaths, NamesParseInAnyCaseAndOthersAreRefused)
{
    const struct {
        const char *Text;
        bool Valid;
        TCpuLevel Level;
    } cases[] = { { "avx512", true, TCpuLevel::Avx512 },
        { "AVX2", true, TCpuLevel::Avx2 },
        { "Sse4", true, TCpuLevel::Sse4 },
        { "baseline", true, TCpuLevel::Baseline },
        { "", false, TCpuLevel::Avx512 },
        { "avx", false, TCpuLevel::Avx512 },
        { "sse4 ", false, TCpuLevel::Avx512 },
        { "neon", false, TCpuLevel::Avx512 } };
    for (const auto &c : cases) {
        TCpuLevel level = TCpuLevel::Avx512;
        EXPECT_EQ(ParseCpuLevel(c.Text, level), c.Valid) << c.Text;
        EXPECT_EQ(level, c.Level) << c.Text;
    }
    for (TCpuLevel l : { TCpuLevel::Baseline, TCpuLevel::Sse4, TCpuLevel::Avx2, TCpuLevel::Avx512 }) {
        TCpuLevel parsed = TCpuLevel::Baseline;
        EXPECT_TRUE(ParseCpuLevel(CpuLevelName(l), parsed));
        EXPECT_EQ(parsed, l);
    }
    TCpuLevel untouched = TCpuLevel::Sse4;
    EXPECT_FALSE(ParseCpuLevel(nullptr, untouched));
    EXPECT_EQ(untouched, TCpuLevel::Sse4);
}

// The test program runs once per level with SPORALYX_CPU set; each run must stay at or below its cap,
// and every dispatch check must agree with the level.
TEST(CpuLevelPaths, DispatchObeysTheCapFromTheEnvironment)
{
    const TCpuLevel level = CpuLevel();
    EXPECT_LE(level, filters_detail::ProcessorCpuLevel());
    TCpuLevel cap;
    const bool capped = ParseCpuLevel(std::getenv("SPORALYX_CPU"), cap);
    EXPECT_EQ(level,
        capped ? std::min(cap, filters_detail::ProcessorCpuLevel()) : filters_detail::ProcessorCpuLevel());
    EXPECT_EQ(filters_detail::HasAvx512Core(), level >= TCpuLevel::Avx512);
    EXPECT_EQ(filters_detail::HasAvx2(), level >= TCpuLevel::Avx2);
    EXPECT_EQ(filters_detail::HasSse4(), level >= TCpuLevel::Sse4);
    if (filters_detail::HasAvx512()) {
        EXPECT_EQ(level, TCpuLevel::Avx512);
    }
}
