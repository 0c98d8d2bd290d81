#include "imaging/filters/lane_kernels.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/x86_intrinsics.h"

#include <algorithm>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

// Every instruction set gets its own copy of the kernels from one body: GCC vector types lower to the
// widest registers the copy's target allows. Only exact integer operations are used.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace sporalyx::filters_detail
{

// The despeckle mean takes (s * 21846) >> 16 for s div 3 (ThirdOfFields): exact for every sum of three bytes,
// because s / 98304 < 1/128 while s / 3 is either whole or at least 1/3 below the next integer. Checked:
constexpr bool ThirdByMulHiIsExact()
{
    for (unsigned s = 0; s <= 765; ++s)
        if ((s * 21846u) >> 16 != s / 3)
            return false;
    return true;
}
static_assert(ThirdByMulHiIsExact());

#if SPX_X86_DISPATCH

SPX_BEGIN_TARGET("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,popcnt,prefer-vector-width=512",
    "avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,popcnt")
namespace avx512
{
typedef std::uint32_t V __attribute__((vector_size(64)));
typedef std::int32_t VI __attribute__((vector_size(64)));
typedef float VF __attribute__((vector_size(64)));
[[gnu::always_inline]] inline VF SqrtRound(VF F)
{
    return VF(_mm512_roundscale_ps(_mm512_sqrt_ps(__m512(F)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}
[[gnu::always_inline]] inline V MaddFields(V A, V B)
{
    return V(_mm512_madd_epi16(__m512i(A), __m512i(B)));
}
[[gnu::always_inline]] inline V ThirdOfFields(V F)
{
    return V(_mm512_mulhi_epu16(__m512i(F), _mm512_set1_epi16(21846)));
}
#include "imaging/filters/lane_kernels_body.h"
} // namespace avx512
SPX_END_TARGET

SPX_BEGIN_TARGET("avx2,bmi,bmi2,popcnt", "avx2,bmi,bmi2,popcnt")
namespace avx2
{
typedef std::uint32_t V __attribute__((vector_size(32)));
typedef std::int32_t VI __attribute__((vector_size(32)));
typedef float VF __attribute__((vector_size(32)));
[[gnu::always_inline]] inline VF SqrtRound(VF F)
{
    return VF(_mm256_round_ps(_mm256_sqrt_ps(__m256(F)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}
[[gnu::always_inline]] inline V MaddFields(V A, V B)
{
    return V(_mm256_madd_epi16(__m256i(A), __m256i(B)));
}
[[gnu::always_inline]] inline V ThirdOfFields(V F)
{
    return V(_mm256_mulhi_epu16(__m256i(F), _mm256_set1_epi16(21846)));
}
#include "imaging/filters/lane_kernels_body.h"
} // namespace avx2
SPX_END_TARGET

SPX_BEGIN_TARGET("sse4.2,ssse3,popcnt", "sse4.2,ssse3,popcnt")
namespace sse4
{
typedef std::uint32_t V __attribute__((vector_size(16)));
typedef std::int32_t VI __attribute__((vector_size(16)));
typedef float VF __attribute__((vector_size(16)));
[[gnu::always_inline]] inline VF SqrtRound(VF F)
{
    return VF(_mm_round_ps(_mm_sqrt_ps(__m128(F)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}
[[gnu::always_inline]] inline V MaddFields(V A, V B)
{
    return V(_mm_madd_epi16(__m128i(A), __m128i(B)));
}
[[gnu::always_inline]] inline V ThirdOfFields(V F)
{
    return V(_mm_mulhi_epu16(__m128i(F), _mm_set1_epi16(21846)));
}
#include "imaging/filters/lane_kernels_body.h"
} // namespace sse4
SPX_END_TARGET

// The namespace of the kernels for the level allowed, or null.
#define SPX_LANE_KERNEL(Name) (HasAvx2() ? avx2::Name : HasSse4() ? sse4::Name : nullptr)

TDespeckleRow DespeckleRowKernel()
{
    // At AVX-512 the same body in 16 lanes.
    if (HasAvx512Core())
        return avx512::DespeckleRowBody;
    return SPX_LANE_KERNEL(DespeckleRowBody);
}

TContrastRow ContrastRowKernel()
{
    return SPX_LANE_KERNEL(ContrastRowBody);
}

TRingRow RingRowKernel()
{
    return SPX_LANE_KERNEL(RingRowBody);
}

#elif defined(__aarch64__)

namespace neon
{
typedef std::uint32_t V __attribute__((vector_size(16)));
typedef std::int32_t VI __attribute__((vector_size(16)));
typedef float VF __attribute__((vector_size(16)));
[[gnu::always_inline]] inline VF SqrtRound(VF F)
{
    return VF(vrndnq_f32(vsqrtq_f32(float32x4_t(F))));
}
[[gnu::always_inline]] inline V MaddFields(V A, V B)
{
    return (A & 0xFFFFu) * (B & 0xFFFFu) + (A >> 16) * (B >> 16);
}
[[gnu::always_inline]] inline V ThirdOfFields(V F)
{
    return (((F & 0xFFFFu) * 21846u) >> 16) | ((((F >> 16) * 21846u) >> 16) << 16);
}
#include "imaging/filters/lane_kernels_body.h"
} // namespace neon

TDespeckleRow DespeckleRowKernel()
{
    return HasNeon() ? neon::DespeckleRowBody : nullptr;
}

TContrastRow ContrastRowKernel()
{
    return HasNeon() ? neon::ContrastRowBody : nullptr;
}

TRingRow RingRowKernel()
{
    return HasNeon() ? neon::RingRowBody : nullptr;
}

#else

TDespeckleRow DespeckleRowKernel()
{
    return nullptr;
}

TContrastRow ContrastRowKernel()
{
    return nullptr;
}

TRingRow RingRowKernel()
{
    return nullptr;
}

#endif

} // namespace sporalyx::filters_detail

#pragma GCC diagnostic pop
