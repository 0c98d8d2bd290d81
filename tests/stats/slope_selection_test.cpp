/*
 * Checks SummariseSlopes against a brute-force Plain that stores and sorts the slope of each
 * usable pair of points. Random inputs run once with the default limit and again with limits of 2,
 * 7 and 64; count and median must match Plain exactly whatever the limit. Fixed inputs then cover
 * too few points, coinciding x and NaN.
 */
#include "stats/slope_selection.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// All slopes stored and fully sorted.
TSlopeSummary Plain(
    const std::vector<long double> &x, const std::vector<long double> &y, long double tolerance)
{
    std::vector<long double> s;
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = i + 1; j < x.size(); ++j)
            if (std::fabs(x[i] - x[j]) > tolerance) {
                const long double v = (y[i] - y[j]) / (x[i] - x[j]);
                // NaN has no place in an ordering, and std::sort needs a strict weak one, so such
                // a slope is dropped and not counted.
                if (!std::isnan(v))
                    s.push_back(v);
            }
    TSlopeSummary r;
    r.Count = s.size();
    if (s.empty())
        return r;
    std::sort(s.begin(), s.end());
    const std::size_t m = s.size();
    r.Median = m % 2 ? s[m / 2] : (s[m / 2 - 1] + s[m / 2]) / 2;
    return r;
}

} // namespace

TEST(SlopeSelection, StreamingSelectionIsExact)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 60; ++round) {
        const int n = 2 + int(rng() % 60);
        std::vector<long double> x, y;
        std::uniform_real_distribution<double> d(-10, 10);
        for (int i = 0; i < n; ++i) {
            // Mixed signs, repeated x, exactly collinear stretches and equal slopes.
            x.push_back(round % 3 == 0 ? std::round(d(rng)) : d(rng));
            // x is pushed first because this reads x.back(); every fourth round puts the points on
            // y = 2x + 1, so the slopes crowd around 2.
            y.push_back(round % 4 == 0 ? 2 * x.back() + 1 : d(rng));
        }
        const long double tolerance = round % 5 == 0 ? 0.5L : 0;
        const TSlopeSummary plain = Plain(x, y, tolerance);
        const TSlopeSummary stored = SummariseSlopes(x, y, tolerance);
        ASSERT_EQ(stored.Count, plain.Count);
        EXPECT_EQ(stored.Median, plain.Median);
        for (std::size_t limit : { std::size_t(2), std::size_t(7), std::size_t(64) }) {
            const TSlopeSummary streamed = SummariseSlopes(x, y, tolerance, limit);
            EXPECT_EQ(streamed.Count, plain.Count) << limit;
            EXPECT_EQ(streamed.Median, plain.Median) << round << " " << limit;
            if (plain.Count > 1) {
                // Plain leaves SD unset, so the run with the default limit is the yardstick,
                // within a relative 1e-12.
                EXPECT_LE(std::fabs(streamed.SD - stored.SD), 1e-12L * stored.SD + 1e-300L);
            }
        }
    }
}

TEST(SlopeSelection, EdgeCounts)
{
    EXPECT_EQ(SummariseSlopes({}, {}, 0).Count, 0u);
    EXPECT_EQ(SummariseSlopes({ 1 }, { 1 }, 0).Count, 0u);
    const TSlopeSummary one = SummariseSlopes({ 0, 2 }, { 1, 5 }, 0);
    EXPECT_EQ(one.Count, 1u);
    EXPECT_EQ(one.Median, 2);
    EXPECT_EQ(one.SD, 0);
    EXPECT_EQ(SummariseSlopes({ 0, 0, 0 }, { 1, 2, 3 }, 0).Count, 0u);
    const long double nan = std::nan("");
    // Both pairs with the NaN point drop out, leaving (1 - 2) / (1 - 2) = 1.
    EXPECT_EQ(SummariseSlopes({ 0, 1, 2 }, { nan, 1, 2 }, 0, 2).Count, 1u);
}
