// Row kernels written once on GCC vector types and built for several instruction sets: AVX2 and SSE4
// on x86-64 (chosen at run time; despeckle also at AVX-512), the 128-bit NEON form on arm64. Each gives
// exactly the plain loops' results. The file and its source include nothing from Qt so that they build for
// any target alone.
#pragma once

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

// The edge contrast row (see ContrastRow) for inner columns from 1: Kind 0 sums, 1 grey strength,
// 2 the centre with the strength in the reserved byte. Returns the next column for the plain loop.
using TContrastRow = int (*)(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    int Kind);

// One output row of a ring kernel of radius R (1 or 2) with weights A (centre), B (ring 1), C (ring 2)
// and scale 2^-Shift, from Rows[0 .. 2R] of W words: writes Out[X0 ..) while whole vectors end by X1
// and returns the next column. Scratch holds 4 W words. The caller keeps every sum inside 16 bits (as
// the ring kernels are chosen).
using TRingRow = int (*)(const std::uint32_t *const *Rows,
    std::uint32_t *Out,
    int W,
    int X0,
    int X1,
    int R,
    int A,
    int B,
    int C,
    int Shift,
    std::uint32_t *Scratch);

// The kernels for the highest level allowed (see CpuLevel), or null where only the plain loop applies.
TDespeckleRow DespeckleRowKernel();
TContrastRow ContrastRowKernel();
TRingRow RingRowKernel();

} // namespace sporalyx::filters_detail
