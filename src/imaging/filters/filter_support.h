// Plumbing shared by the filter implementations and the resampler: CPU feature checks for the AVX-512
// paths and the one way imaging code runs rows on two threads. Not part of the public filter API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#if defined(__x86_64__) && defined(__GNUC__)
#define SPX_X86_DISPATCH 1
// clang takes no vector width in a target attribute (it refuses the whole attribute); gcc needs it to
// use the full 512-bit registers.
#if defined(__clang__)
#define SPX_PREFER_512 ""
#else
#define SPX_PREFER_512 ",prefer-vector-width=512"
#endif
// Functions carrying this attribute may only run when HasAvx512() is true.
#define SPX_TARGET_AVX512                                                                                    \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi,bmi2,popcnt" SPX_PREFER_512)))
// Functions carrying this attribute may only run when HasAvx512Core() is true.
#define SPX_TARGET_AVX512_CORE __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#else
#define SPX_X86_DISPATCH 0
#define SPX_TARGET_AVX512
#define SPX_TARGET_AVX512_CORE
#endif

namespace sporalyx::filters_detail
{

// AVX-512 F, BW, VL, DQ and VBMI (byte permutes) are all present.
bool HasAvx512();
// AVX-512 F, BW, VL and DQ: enough for code without byte permutes, which then also runs on the
// processors that lack VBMI.
bool HasAvx512Core();

// Calls Body(first, last) on parts of [0, Count) that together cover it once: two halves, the second
// on a persistent helper thread, when Split is true, Count is at least 2 and the helper is free (not
// busy for another thread, and this call not made from inside a part); otherwise one call on this
// thread. Returns only after every part has ended. An exception from a part is raised here after both
// parts have ended; when both throw, the caller's half wins.
void RunSplit(int Count, bool Split, const std::function<void(int, int)> &Body);

// RunSplit for the filters: splits only when Count reaches MinCount and more than one filter thread is
// allowed.
void ParallelFor(int Count, int MinCount, const std::function<void(int, int)> &Body);

// Pictures smaller than this many pixels are not worth a second thread.
constexpr int ParallelMinPixels = 200000;

} // namespace sporalyx::filters_detail
