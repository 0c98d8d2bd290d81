// Helpers that the data series' bookkeeping (regress.cpp) and its fits (regress_fit.cpp) share: quantiles
// of sorted values, the search for an x in a point sequence and the x range of points.
#pragma once

#include "stats/regress.h"
#include "stats/same_float.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace sporalyx::regress_detail
{

constexpr long double cLargest = 1.7e308L;

// Lower and upper q-quantile of n sorted values: the (n/q)-th value from each end, or the mean of it and
// its inner neighbour when n/q is whole (so q = 2 gives the usual median).
inline long double Quantile(const std::vector<long double> &x, std::size_t q, bool upper)
{
    const std::size_t n = x.size();
    const std::size_t k = n / q;
    auto at = [&x](std::size_t i) {
        return x[i - 1];
    };
    if (n % q == 0 && k >= 1)
        return upper ? (at(n - k) + at(n - k + 1)) / 2 : (at(k) + at(k + 1)) / 2;
    return upper ? at(n - k) : at(k + 1);
}

inline long double Median(const std::vector<long double> &sorted)
{
    return Quantile(sorted, 2, false);
}

// Index of the first element of seq with x >= X: bisection when seq is ascending, else a walk.
inline std::size_t FirstAtOrAbove(const std::vector<TGPoint> &seq, long double X, bool sorted)
{
    if (sorted)
        return std::size_t(std::lower_bound(seq.begin(), seq.end(), X, [](const TGPoint &p, long double v) {
            return p.xv < v;
        }) - seq.begin());
    std::size_t j = 0;
    while (j < seq.size() && !(seq[j].xv >= X))
        ++j;
    return j;
}

// The first element at or above X, or the one before it when that one equals X by SameFloat (so that an X a
// hair above the last x still finds it).
inline std::size_t FirstAtOrNear(const std::vector<TGPoint> &seq, long double X, bool sorted)
{
    const std::size_t j = FirstAtOrAbove(seq, X, sorted);
    if (j > 0 && (j == seq.size() || !SameFloat(seq[j].xv, X)) && SameFloat(seq[j - 1].xv, X))
        return j - 1;
    return j;
}

// The smallest and largest x of the points (what is not a number left out); both 0 when there is none.
inline void XRangeOf(const std::vector<TGPoint> &pts, long double &lo, long double &hi)
{
    long double xMin = cLargest, xMax = -std::numeric_limits<long double>::infinity();
    for (const TGPoint &p : pts) {
        xMin = std::min(xMin, p.xv);
        xMax = std::max(xMax, p.xv);
    }
    const bool any = xMax >= xMin;
    lo = any ? xMin : 0;
    hi = any ? xMax : 0;
}

} // namespace sporalyx::regress_detail
