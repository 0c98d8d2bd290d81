// The filter kernels, each written once (on GCC vector types, or as plain loops the compiler widens) and
// built for every instruction set: AVX-512, AVX2 and SSE4 on x86-64, NEON on arm64, and the plain build.
// One table per level, chosen once from CpuLevel(). Each kernel gives exactly the plain loops' results.
// The file and its source include nothing from Qt so that they build for any target alone.
#pragma once

#include "imaging/filters/channel_luts.h"

#include <cstddef>
#include <cstdint>

namespace sporalyx::filters_detail
{

// Despeckle of one output row from the source rows Above, At and Below (W words each): writes Out[x]
// for x from 1 up to the returned column (exclusive), whole vectors only; the caller finishes the
// rest of the inner columns with the plain loop. Out may not be one of the source rows (a window may
// be written twice).
using TDespeckleRow = int (*)(const std::uint32_t *Above,
    const std::uint32_t *At,
    const std::uint32_t *Below,
    std::uint32_t *Out,
    int W);

// The edge contrast row (see ContrastRow, W >= 3): Kind 0 sums, 1 grey strength, 2 the centre with the
// strength in the reserved byte; Ahead, when not null, is a row fetched into the cache early.
using TContrastRow = void (*)(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    int Kind,
    const std::uint32_t *Ahead);

// One output row of a ring kernel of radius R (1 or 2) with weights A (centre), B (ring 1), C (ring 2)
// and scale 2^-Shift, from Rows[0 .. 2R] of W words: writes Out[X0 .. X1), R <= X0 < 4 and X1 <= W - R.
// The caller keeps every sum inside 16 bits (as the ring kernels are chosen). Ahead as above.
using TRingRow = void (*)(const std::uint32_t *const *Rows,
    const std::uint32_t *Ahead,
    int W,
    std::uint32_t *Out,
    int X0,
    int X1,
    int R,
    int A,
    int B,
    int C,
    int Shift);

// The 3x3 sums of three rows of values (see BoxSumRow), and the edge strength of contrast sums (see
// EdgeStrengthRow).
using TBoxSumRow = void (*)(
    const std::int32_t *A, const std::int32_t *B, const std::int32_t *C, int W, std::int32_t *Out);
using TStrengthRow = void (*)(
    const std::int32_t *S, const std::uint32_t *Centre, std::uint32_t *Out, int N, bool Mono);

// A loop over N words of pixel memory from S into D (which may be S).
using TWordLoop = void (*)(const std::uint32_t *S, std::uint32_t *D, std::size_t N);

// The flat-field step over N words P and their float colours F with the factors K (see FlatLoop).
using TFlatLoop = void (*)(std::uint32_t *P, float *F, const float *K, std::size_t N);
// The end of the live chain and the running average over N words (see FinishLoop).
using TFinishLoop = void (*)(const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S);
// One whole row of the radial correction, Width words (see RadialRowLoop). Ahead, when not null, holds
// the source indices of a row a few rows ahead, whose lines are asked for early.
using TRadialRow = void (*)(const std::uint32_t *Src,
    const std::int32_t *Index,
    std::ptrdiff_t Base,
    std::uint32_t *Dst,
    int Width,
    const TChannelLuts *L,
    const std::int32_t *Ahead);

// The kernels of one instruction set level. The row kernels are null where only the plain loop
// applies; every other entry is set at every level (the plain build's loop at the lowest).
struct TFilterKernels {
    TDespeckleRow DespeckleRow = nullptr;
    TContrastRow ContrastRow = nullptr;
    TRingRow RingRow = nullptr;
    TBoxSumRow BoxSumRow = nullptr;
    TStrengthRow StrengthRow = nullptr;

    // Point operations (see point_ops.h): the negative, colour to colour grey, colour to monochrome
    // luminance, monochrome to colour spread.
    TWordLoop Negative = nullptr;
    TWordLoop Grey = nullptr;
    TWordLoop Luminance = nullptr;
    TWordLoop Spread = nullptr;
    // Rows First .. Last - 1 of Width words, each reversed in place.
    void (*ReverseRows)(std::uint32_t *Bits, int Width, int First, int Last) = nullptr;
    // The word ranges [A, A + N) and [BEnd - N + 1, BEnd] swapped and reversed against each other.
    void (*SwapReversed)(std::uint32_t *A, std::uint32_t *BEnd, std::ptrdiff_t N) = nullptr;
    // Float colours (three floats a word, blue first): F = D F + S channel; F *= S over N floats;
    // the floats rounded and limited into words whose reserved bytes stay.
    void (*FillFloats)(float *F, const std::uint32_t *P, std::size_t N, double D, double S) = nullptr;
    void (*MulFloats)(float *F, const float *S, std::size_t N) = nullptr;
    void (*ShowFloats)(const float *F, std::uint32_t *D, std::size_t N) = nullptr;
    // The channel tables (see ApplyChannelLuts) over N words.
    void (*ApplyLuts)(const TChannelLuts &L,
        const std::uint32_t *Src,
        std::uint32_t *Dst,
        std::size_t N,
        bool KeepDst) = nullptr;
    // The flat-field step by [Apply][Store] and the end of the live chain by [Mono][Negative][Average]
    // (see pass_loops.h).
    TFlatLoop Flat[2][2] = {};
    TFinishLoop Finish[2][2][2] = {};
    // The radial correction's rows by [Reverse][Table][Lut] (see RadialRowPlain).
    TRadialRow RadialRow[2][2][2] = {};
};

// The kernels for the highest level allowed (see CpuLevel), chosen on the first call.
const TFilterKernels &FilterKernels();
// The plain build's table: no row kernels, the plain loops.
const TFilterKernels &PlainFilterKernels();
// FilterKernels(), or PlainFilterKernels() while the neighbourhood vector code is switched off (see
// SetNeighbourhoodVectorCode): the table the neighbourhood filters take their row kernels from.
const TFilterKernels &NeighbourhoodKernels();

} // namespace sporalyx::filters_detail
