/*
 * Orders two numbers first so that swapping them changes nothing, then scales the tolerance by the
 * lower one: 1000 tolerates about 1e-7.
 */
#include "stats/same_float.h"

#include <algorithm>
#include <cmath>

namespace sporalyx
{

bool SameFloat(long double a, long double b)
{
    const long double lo = std::min(a, b);
    const long double hi = std::max(a, b);
    if (lo != 0)
        return std::fabs(hi - lo) <= std::fabs(lo) * 1e-10L;
    return std::fabs(hi) <= 1e-10L;
}

} // namespace sporalyx
