// The plain loops of the passes over pixel words (32-bit B,G,R,reserved) whose vector kernels the filter
// kernel table holds (see lane_kernels.h): the flat-field multiply and the end of the live chain, on the
// words and their float colours (three floats a word, blue first), and one row of the radial correction
// with its flips and channel tables. The levels without such a kernel run these, and each vector kernel
// finishes its range with them; the loops being forced inline, every copy is built for its caller's
// instruction set. Nothing from Qt, so that they build for any target.
#pragma once

#include "imaging/filters/channel_luts.h"
#include "imaging/pixel_math.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sporalyx::filters_detail
{

[[gnu::always_inline]] inline std::uint32_t ClampRound(float v)
{
    // Limits first so that the conversion never overflows; NaN falls to 0 through the first test.
    const float c = v >= 0.0f ? (v > 255.0f ? 255.0f : v) : 0.0f;
    return static_cast<std::uint32_t>(std::nearbyint(c));
}

// The flat-field step: P's colour bytes = the rounded pixel values (times the factors K when Apply);
// the same values unrounded go to the float colours F when Store.
template <bool Apply, bool Store>
[[gnu::always_inline]] inline void FlatLoop(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = P[i];
        float b = static_cast<float>(p & 0xFF);
        float g = static_cast<float>((p >> 8) & 0xFF);
        float r = static_cast<float>((p >> 16) & 0xFF);
        if (Apply) {
            b *= K[3 * i];
            g *= K[3 * i + 1];
            r *= K[3 * i + 2];
        }
        if (Store) {
            F[3 * i] = b;
            F[3 * i + 1] = g;
            F[3 * i + 2] = r;
        }
        P[i] = (p & 0xFF000000u) | ClampRound(r) << 16 | ClampRound(g) << 8 | ClampRound(b);
    }
}

// The end of the live chain and the running average in one pass. Each word of Src becomes grey (Mono:
// the luminance in blue, green and red, reserved 0) and inverted (Negative) and goes to Cap; with
// Average, the floats F = D * F + S * word (both products exact in double, so the sum is rounded once
// to double and once to single, as the separate steps do) and Out's colour bytes = those rounded. Src
// may be Cap, and Out may be Cap; a null Cap is not written.
template <bool Mono, bool Negative, bool Average>
[[gnu::always_inline]] inline void FinishLoop(const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
    for (std::size_t i = 0; i < N; ++i) {
        std::uint32_t p = Src[i];
        if (Mono)
            p = Luminance(p) * 0x010101u;
        if (Negative)
            p ^= 0x00FFFFFFu;
        if (Cap)
            Cap[i] = p;
        if (Average) {
            const float b = static_cast<float>(D * F[3 * i] + S * static_cast<double>(p & 0xFF));
            const float g = static_cast<float>(D * F[3 * i + 1] + S * static_cast<double>((p >> 8) & 0xFF));
            const float r = static_cast<float>(D * F[3 * i + 2] + S * static_cast<double>((p >> 16) & 0xFF));
            F[3 * i] = b;
            F[3 * i + 1] = g;
            F[3 * i + 2] = r;
            Out[i] = (Out[i] & 0xFF000000u) | ClampRound(r) << 16 | ClampRound(g) << 8 | ClampRound(b);
        }
    }
}

// One destination row of the radial correction with the flips and colour tables folded in, columns
// From .. Width - 1: pixel x takes source index Index[j] (outside when negative: word 0), or Base + j
// without a table, where j = x, or Width - 1 - x when Reverse; then the tables when Lut. A flip after a
// gather is the gather through the flipped table, and the tables act on each word alone, so the order
// does not matter.
template <bool Reverse, bool Table, bool Lut>
[[gnu::always_inline]] inline void RadialRowLoop(const std::uint32_t *Src,
    const std::int32_t *Index,
    std::ptrdiff_t Base,
    std::uint32_t *Dst,
    int From,
    int Width,
    const TChannelLuts *L)
{
    for (int x = From; x < Width; ++x) {
        const int j = Reverse ? Width - 1 - x : x;
        std::uint32_t v;
        if (Table) {
            const std::int32_t k = Index[j];
            v = k >= 0 ? Src[k] : 0u;
        } else {
            v = Src[Base + j];
        }
        if (Lut)
            v = (v & 0xFF000000u) | std::uint32_t(L->Red[(v >> 16) & 0xFF]) << 16
                | std::uint32_t(L->Green[(v >> 8) & 0xFF]) << 8 | L->Blue[v & 0xFF];
        Dst[x] = v;
    }
}

// A whole row of the radial correction with the plain loop (see TRadialRow), after asking for the
// lines of the sources of a row a few rows ahead (Ahead, when not null): their curve across the rows
// defeats the hardware prefetchers.
template <bool Reverse, bool Table, bool Lut>
void RadialRowPlain(const std::uint32_t *Src,
    const std::int32_t *Index,
    std::ptrdiff_t Base,
    std::uint32_t *Dst,
    int Width,
    const TChannelLuts *L,
    const std::int32_t *Ahead)
{
    if (Table && Ahead)
        for (int j = 0; j < Width; j += 16)
            if (Ahead[j] >= 0)
                __builtin_prefetch(Src + Ahead[j]);
    RadialRowLoop<Reverse, Table, Lut>(Src, Index, Base, Dst, 0, Width, L);
}

} // namespace sporalyx::filters_detail
