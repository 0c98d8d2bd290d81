// Row kernels written once on GCC vector types and built for several instruction sets: AVX2 and SSE4
// on x86-64 (chosen at run time), the 128-bit NEON form on arm64. Each gives exactly the plain loops'
// results. The file and its source include nothing from Qt so that they build for any target alone.
#pragma once

#include <cstdint>

namespace sporalyx::filters_detail
{

// Despeckle of one output row from the source rows Above, At and Below (W words each): writes Out[x]
// for x from 1 up to the returned column (exclusive), whole vectors only; the caller finishes the
// rest of the inner columns with the plain loop. Out may not be one of the source rows.
using TDespeckleRow = int (*)(const std::uint32_t *Above,
    const std::uint32_t *At,
    const std::uint32_t *Below,
    std::uint32_t *Out,
    int W);

// The kernel for the highest level allowed (see CpuLevel), or null where only the plain loop applies.
TDespeckleRow DespeckleRowKernel();

} // namespace sporalyx::filters_detail
