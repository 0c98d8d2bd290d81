// Which instruction set level the vector code of the imaging module may use: the processor's features,
// the SPORALYX_CPU cap, and the target attributes and pragmas that compile a function or a block of
// functions for one level. Not part of the public imaging API.
#pragma once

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
// Functions carrying this attribute may only run when HasAvx2() is true.
#define SPX_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

// A block of functions compiled for one instruction set, between SPX_BEGIN_TARGET(Gcc, Clang) and
// SPX_END_TARGET: gcc takes target options, clang (the fuzz build) an attribute applied to every
// function, without gcc's vector width preference.
#define SPX_PRAGMA(Text) _Pragma(#Text)
#if defined(__clang__)
#define SPX_BEGIN_TARGET(Gcc, Clang)                                                                         \
    SPX_PRAGMA(clang attribute push(__attribute__((target(Clang))), apply_to = function))
#define SPX_END_TARGET SPX_PRAGMA(clang attribute pop)
#else
#define SPX_BEGIN_TARGET(Gcc, Clang) SPX_PRAGMA(GCC push_options) SPX_PRAGMA(GCC target(Gcc))
#define SPX_END_TARGET SPX_PRAGMA(GCC pop_options)
#endif
#else
#define SPX_X86_DISPATCH 0
#define SPX_TARGET_AVX512
#define SPX_TARGET_AVX2
#endif

namespace sporalyx
{

// Instruction set levels of the vector code, lowest first.
enum class TCpuLevel { Baseline, Sse4, Avx2, Avx512 };

// The highest level that the vector code may use: what the processor has, capped by the environment
// variable SPORALYX_CPU ("avx512", "avx2", "sse4" or "baseline"), read once on the first call.
TCpuLevel CpuLevel();
// The level's name as SPORALYX_CPU spells it.
const char *CpuLevelName(TCpuLevel Level);
// A SPORALYX_CPU value (any case); false for anything else, including an empty value.
bool ParseCpuLevel(const char *Text, TCpuLevel &Level);

} // namespace sporalyx

namespace sporalyx::filters_detail
{

// The highest level the processor itself has, without a cap.
TCpuLevel ProcessorCpuLevel();

// AVX-512 F, BW, VL, DQ and VBMI (byte permutes) are all present and allowed.
bool HasAvx512();
// AVX-512 F, BW, VL and DQ are present and allowed: enough for code without byte permutes, which then
// also runs on the processors that lack VBMI.
bool HasAvx512Core();
// AVX2 and FMA are present and allowed.
bool HasAvx2();
// SSE4.1, SSE4.2 and SSSE3 are present and allowed.
bool HasSse4();
// An arm64 build, and SPORALYX_CPU is not "baseline" (every arm64 processor has NEON, so any other level
// allows it).
bool HasNeon();

// Clears the upper halves of the vector registers where the processor has AVX (nothing elsewhere).
// Code of the older SSE encoding (the SSE4 kernels and the plain loops' floating-point and vector code)
// runs over twice as slow while those halves are not all zero; the vector levels are not affected.
void ClearVectorUppers();

} // namespace sporalyx::filters_detail
