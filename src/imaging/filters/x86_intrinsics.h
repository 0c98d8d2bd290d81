// The x86 vector intrinsics for imaging code, read in one place. GCC 12's intrinsics start many results
// from a deliberately uninitialised register, which optimised builds then report as (maybe) used
// uninitialised once they are inlined; those warnings stay off for the rest of each file that includes
// this, where the intrinsics are read and where they are inlined.
#pragma once

#include "imaging/cpu_dispatch.h"

#if SPX_X86_DISPATCH
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif
