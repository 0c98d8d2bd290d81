// Equality of two extended floats up to a relative 1e-10 (absolute 1e-10 next to zero).
#pragma once

namespace sporalyx
{

// With lo the smaller and hi the larger: |hi - lo| <= |lo| * 1e-10 when lo is not 0, |hi| <= 1e-10 when it
// is.
bool SameFloat(long double a, long double b);

} // namespace sporalyx
