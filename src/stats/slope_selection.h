// Median, mean and standard deviation of the slopes of all point pairs, exact, with bounded memory:
// up to a limit the slopes are stored and selected; above it they are recomputed pass by pass and the
// middle ones found by radix selection on their bit patterns, so memory stays at 64 Ki counters plus
// one bucket of at most `storeLimit` values however many pairs there are (time stays O(n^2) per pass).
#pragma once

#include <cstddef>
#include <vector>

namespace sporalyx
{

struct TSlopeSummary {
    std::size_t Count = 0; // pairs whose x differ by more than the tolerance and whose slope is a number
    long double Median = 0;
    long double Mean = 0;
    long double SD = 0; // sample standard deviation about the mean; 0 below two slopes
};

// Slopes (y[i] - y[j]) / (x[i] - x[j]) for i < j with |x[i] - x[j]| > tolerance; NaN slopes are left out.
// The median is the middle slope, or the mean of the two middle ones for an even count.
TSlopeSummary SummariseSlopes(const std::vector<long double> &x,
    const std::vector<long double> &y,
    long double tolerance,
    std::size_t storeLimit = std::size_t(1) << 20);

} // namespace sporalyx
