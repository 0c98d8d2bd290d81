// Row kernels shared by edge finding and the per-pixel contrast values: for 32-bit B,G,R,reserved
// pixels, the sum over the eight neighbours of the squared blue, green and red differences.
#pragma once

#include <cstdint>

namespace sporalyx::filters_detail
{

// Out[x] for x in 1..Width-2 = sum over the 8 neighbours n of the pixel (x, row B) of
// (c.red - n.red)^2 + (c.green - n.green)^2 + (c.blue - n.blue)^2, with rows A above and C below.
// Out[0] and Out[Width-1] are not written. Width >= 3.
void LocalContrastRow(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int Width, std::int32_t *Out);

// Out[i] = edge strength of Sums[i]: grey (times 0x010101) when Mono, else Centre[i]'s colour with the
// strength in the reserved byte.
void EdgeStrengthRow(
    const std::int32_t *Sums, const std::uint32_t *Centre, std::uint32_t *Out, int Count, bool Mono);

// The edge strength of ColorDifference for a local contrast sum N: Round(sqrt(N)) limited to 255.
inline std::uint32_t EdgeStrength(std::int32_t N);

} // namespace sporalyx::filters_detail

#include <cmath>

inline std::uint32_t sporalyx::filters_detail::EdgeStrength(std::int32_t N)
{
    const double d = std::nearbyint(std::sqrt(static_cast<double>(N)));
    return d > 255.0 ? 255u : static_cast<std::uint32_t>(d);
}
