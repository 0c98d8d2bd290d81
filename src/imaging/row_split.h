// The one way imaging code (the filters, the resampler, the float colours and the live chain) runs a
// range of rows or pixels on two threads, and the one setting of how many threads it may use. Not part
// of the public imaging API apart from the thread setting.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>

namespace sporalyx
{

// Threads for one filter or resampling call on a large picture: 1 keeps every call on the calling
// thread; the default is the number of cores, at most 2. Results are the same for every count: work is
// split by rows or pixel blocks and each is computed the same way.
int ImagingThreads();
void SetImagingThreads(int Count);

} // namespace sporalyx

namespace sporalyx::filters_detail
{

// Calls Body(first, last) on parts of [0, Count) that together cover it once: two halves, the second
// on a persistent helper thread, when Split is true, Count is at least 2 and the helper is free (not
// busy for another thread, and this call not made from inside a part); otherwise one call on this
// thread. Returns only after every part has ended. An exception from a part is raised here after both
// parts have ended; when both throw, the caller's half wins.
void RunSplit(int Count, bool Split, const std::function<void(int, int)> &Body);

// RunSplit for the filters: splits only when Count reaches MinCount and more than one imaging thread is
// allowed.
void ParallelFor(int Count, int MinCount, const std::function<void(int, int)> &Body);

// Pictures smaller than this many pixels are not worth a second thread.
constexpr int ParallelMinPixels = 200000;

// Pixel memory handed to ParallelBlocks is split only at multiples of this many pixels.
constexpr std::size_t ParallelBlockPixels = 4096;

// Runs Kernel(begin, end) over the pixel indices [0, Count) in blocks of ParallelBlockPixels, on two
// threads for large pictures: for passes that treat every pixel alike, whatever its row.
template <typename K> void ParallelBlocks(std::size_t Count, K Kernel)
{
    constexpr std::size_t block = ParallelBlockPixels;
    ParallelFor(static_cast<int>((Count + block - 1) / block),
        ParallelMinPixels / static_cast<int>(block),
        [&](int first, int last) {
            Kernel(static_cast<std::size_t>(first) * block,
                std::min(Count, static_cast<std::size_t>(last) * block));
        });
}

} // namespace sporalyx::filters_detail
