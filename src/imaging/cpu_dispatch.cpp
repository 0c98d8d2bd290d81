#include "imaging/cpu_dispatch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sporalyx
{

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

// Measured over twice as slow here without it: on a processor with AVX, each register's upper half is
// waited on by every instruction of the older encoding until the halves are all zero.
void ClearVectorUppers()
{
#if SPX_X86_DISPATCH
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpperHalves();
#endif
}

} // namespace filters_detail

} // namespace sporalyx
