// Summary of one column of numbers: count, extremes, mean, median, mode, quartiles, standard deviation and
// the sorted values themselves.
#pragma once

#include <array>
#include <vector>

namespace sporalyx
{

struct TStats {
    static constexpr int MaxValues = 100;

    int Samples = 0;
    long double MinVal = 0;
    long double MaxVal = 0;
    long double Average = 0;
    long double Median = 0;
    long double Mode = 0;
    long double LwrQrt = 0;
    long double UprQrt = 0;
    long double StdDev = 0;
    // The first min(Samples, 100) values in ascending order, the rest 0.
    std::array<long double, MaxValues> Values {};
};

// The statistics of values already in ascending order: median of the middle value(s); quartiles at the
// 1-based positions n/4 + 0.5 and 3n/4 + 0.5, interpolated; mode the last value of the single longest run
// of neighbours closer than 1e-10 (the median when there is no such run, a tie, or a mode of about 0);
// sample standard deviation from the deviations about the mean. No values give the all-zero record.
TStats StatsOfSorted(const std::vector<long double> &sorted);

} // namespace sporalyx
