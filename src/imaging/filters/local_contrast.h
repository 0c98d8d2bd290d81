// Row kernels shared by edge finding and the per-pixel contrast values: for 32-bit B,G,R,reserved
// pixels, the sum over the eight neighbours of the squared blue, green and red differences, the edge
// strength made from it, and 3x3 sums of such values.
#pragma once

#include <cstdint>

namespace sporalyx::filters_detail
{

// Out[x] for x in 1..Width-2 = sum over the 8 neighbours n of the pixel (x, row B) of
// (c.red - n.red)^2 + (c.green - n.green)^2 + (c.blue - n.blue)^2, with rows A above and C below.
// Out[0] and Out[Width-1] become 0. Out must not overlap the rows. Width >= 3.
void LocalContrastRow(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int Width, std::int32_t *Out);

// What ContrastRow writes for each pixel.
enum class TContrastOutput {
    Sums, // the local contrast sum as a 32-bit value
    Grey, // the edge strength as grey (times 0x010101, reserved byte 0)
    Reserved, // the pixel of row B with the edge strength in its reserved byte
};

// One output row of the local contrast of row B (rows A above, C below), columns 0 and Width-1 = 0.
// Out must not overlap the rows. Width >= 3. Ahead, when not null, is a row of Width words that the
// caller reads next: fetched into the cache on the way.
void ContrastRow(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int Width,
    std::uint32_t *Out,
    TContrastOutput Kind,
    const std::uint32_t *Ahead = nullptr);

// Out[x] for x in 1..Width-2 = the sum of the 3x3 values around x in rows A, B, C; Out[0] and
// Out[Width-1] = 0. Out must not overlap the rows. Width >= 3.
void BoxSumRow(
    const std::int32_t *A, const std::int32_t *B, const std::int32_t *C, int Width, std::int32_t *Out);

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
