#include "imaging/filters/local_contrast.h"

#include "imaging/filters/lane_kernels.h"
#include "imaging/filters/source_rows.h"

#include <algorithm>
#include <cmath>

namespace sporalyx::filters_detail
{

namespace
{

[[gnu::always_inline]] inline std::int32_t Sq(std::int32_t c, std::uint32_t n, int shift)
{
    const std::int32_t d = c - static_cast<std::int32_t>((n >> shift) & 0xFF);
    return d * d;
}

// Round(sqrt(n)) for integer n: n is exact in single precision (n <= 8 * 3 * 255^2 < 2^24) and its
// correctly rounded root lies within 2^-24 * 256 < 1.6e-5 of the true root. A true root never comes
// nearer than 0.25 / (2 * 255.5) > 4.8e-4 to a half k + 0.5 while it is below 255.5, because
// (k + 0.5)^2 = k^2 + k + 0.25 is 0.25 away from every integer; so both round to the same integer.
// From n = 65281 on the true root exceeds 255.5 and so does the single root (rounding is monotonic):
// both give 255 after the limit.
[[gnu::always_inline]] inline std::uint32_t Strength(std::int32_t N)
{
    return static_cast<std::uint32_t>(std::min(std::nearbyint(std::sqrt(static_cast<float>(N))), 255.0f));
}

[[gnu::always_inline]] inline std::uint32_t Emit(std::int32_t N, std::uint32_t Centre, TContrastOutput Kind)
{
    switch (Kind) {
    case TContrastOutput::Sums:
        return static_cast<std::uint32_t>(N);
    case TContrastOutput::Grey:
        return Strength(N) * 0x010101u;
    default:
        return (Centre & 0x00FFFFFFu) | Strength(N) << 24;
    }
}

// The inner columns and the two frame columns.
void ContrastRowPlain(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    TContrastOutput Kind)
{
    for (int x = 1; x < W - 1; ++x) {
        const std::uint32_t c = B[x];
        const std::int32_t cb = c & 0xFF, cg = (c >> 8) & 0xFF, cr = (c >> 16) & 0xFF;
        const std::uint32_t n[8] = { A[x - 1], A[x], A[x + 1], B[x - 1], B[x + 1], C[x - 1], C[x], C[x + 1] };
        std::int32_t s = 0;
        for (int k = 0; k < 8; ++k)
            s += Sq(cb, n[k], 0) + Sq(cg, n[k], 8) + Sq(cr, n[k], 16);
        Out[x] = Emit(s, c, Kind);
    }
    Out[0] = 0;
    Out[W - 1] = 0;
}

void BoxSumRowPlain(
    const std::int32_t *A, const std::int32_t *B, const std::int32_t *C, int W, std::int32_t *Out)
{
    for (int x = 1; x < W - 1; ++x)
        Out[x] = A[x - 1] + A[x] + A[x + 1] + B[x - 1] + B[x] + B[x + 1] + C[x - 1] + C[x] + C[x + 1];
    Out[0] = 0;
    Out[W - 1] = 0;
}

[[gnu::always_inline]] inline void StrengthLoop(
    const std::int32_t *S, const std::uint32_t *C, std::uint32_t *Out, int N, bool Mono)
{
    if (Mono) {
        for (int i = 0; i < N; ++i)
            Out[i] = Strength(S[i]) * 0x010101u;
    } else {
        for (int i = 0; i < N; ++i)
            Out[i] = (C[i] & 0x00FFFFFFu) | Strength(S[i]) << 24;
    }
}

} // namespace

void ContrastRow(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int Width,
    std::uint32_t *Out,
    TContrastOutput Kind,
    const std::uint32_t *Ahead)
{
    if (const TContrastRow fast = NeighbourhoodKernels().ContrastRow)
        return fast(A, B, C, Width, Out, static_cast<int>(Kind), Ahead);
    ContrastRowPlain(A, B, C, Width, Out, Kind);
}

void LocalContrastRow(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int Width, std::int32_t *Out)
{
    ContrastRow(A, B, C, Width, reinterpret_cast<std::uint32_t *>(Out), TContrastOutput::Sums);
}

void BoxSumRow(
    const std::int32_t *A, const std::int32_t *B, const std::int32_t *C, int Width, std::int32_t *Out)
{
    if (const TBoxSumRow fast = NeighbourhoodKernels().BoxSumRow)
        return fast(A, B, C, Width, Out);
    BoxSumRowPlain(A, B, C, Width, Out);
}

void EdgeStrengthRow(
    const std::int32_t *Sums, const std::uint32_t *Centre, std::uint32_t *Out, int Count, bool Mono)
{
    if (const TStrengthRow fast = NeighbourhoodKernels().StrengthRow)
        return fast(Sums, Centre, Out, Count, Mono);
    StrengthLoop(Sums, Centre, Out, Count, Mono);
}

} // namespace sporalyx::filters_detail
