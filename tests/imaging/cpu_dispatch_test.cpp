// The cap on the vector code's instruction set level: SPORALYX_CPU names and what each dispatch check
// reports under it.
#include "imaging/cpu_dispatch.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace sporalyx;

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
