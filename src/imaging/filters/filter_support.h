// Plumbing shared by the filter implementations: CPU feature checks for the AVX-512 paths and a
// row-parallel loop over a small persistent worker pool. Not part of the public filter API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#if defined(__x86_64__) && defined(__GNUC__)
#define SPX_X86_DISPATCH 1
// Functions carrying this attribute may only run when HasAvx512() is true.
#define SPX_TARGET_AVX512                                                                                    \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi,bmi2,popcnt,"                   \
                          "prefer-vector-width=512")))
#else
#define SPX_X86_DISPATCH 0
#define SPX_TARGET_AVX512
#endif

namespace sporalyx::filters_detail
{

// AVX-512 F, BW, VL, DQ and VBMI (byte permutes) are all present.
bool HasAvx512();

// Calls Body(first, last) on parts of [0, Count) that together cover it once. Splits only when Count
// reaches MinCount and more than one filter thread is allowed; otherwise one call on this thread.
void ParallelFor(int Count, int MinCount, const std::function<void(int, int)> &Body);

// Pictures smaller than this many pixels are not worth a second thread.
constexpr int ParallelMinPixels = 200000;

} // namespace sporalyx::filters_detail
