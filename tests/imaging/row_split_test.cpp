// The two-thread row loop: parts cover the range once, and an exception from either half reaches the
// caller only after both halves have ended.
#include "imaging/row_split.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace sporalyx;
using filters_detail::ParallelFor;

namespace
{

class TwoThreads : public ::testing::Test
{
protected:
    void SetUp() override { SetImagingThreads(2); }
    void TearDown() override { SetImagingThreads(FOld); }
    int FOld = ImagingThreads();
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
            SetImagingThreads(threads);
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

// Pixel blocks cover the range once and are cut only at block multiples, also where the range splits
// over two threads (from 48 blocks on) and where the last block is short.
TEST_F(TwoThreads, PixelBlocksCoverTheRangeOnceCutAtBlockMultiples)
{
    constexpr std::size_t block = filters_detail::ParallelBlockPixels;
    for (const std::size_t count : { std::size_t(0),
             std::size_t(1),
             block - 1,
             block,
             block + 1,
             std::size_t(filters_detail::ParallelMinPixels),
             48 * block + 17 }) {
        for (const int threads : { 1, 2 }) {
            SetImagingThreads(threads);
            std::vector<int> hits(count, 0);
            std::mutex mutex;
            bool cutsAtBlocks = true;
            filters_detail::ParallelBlocks(count, [&](std::size_t begin, std::size_t end) {
                std::lock_guard lock(mutex);
                cutsAtBlocks = cutsAtBlocks && begin % block == 0 && (end % block == 0 || end == count);
                for (std::size_t i = begin; i < end; ++i)
                    ++hits[i];
            });
            EXPECT_EQ(hits, std::vector<int>(count, 1)) << count << " " << threads;
            EXPECT_TRUE(cutsAtBlocks) << count << " " << threads;
        }
    }
}

TEST(ImagingThreads, SettingIsHeldToOneOrTwo)
{
    const int old = ImagingThreads();
    for (const auto &[set, expected] : { std::pair { 0, 1 }, { -3, 1 }, { 1, 1 }, { 2, 2 }, { 8, 2 } }) {
        SetImagingThreads(set);
        EXPECT_EQ(ImagingThreads(), expected) << set;
    }
    SetImagingThreads(old);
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
