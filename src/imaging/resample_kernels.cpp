// The resampler's vector passes, one copy of resample_kernels_body.h for each instruction set, and the
// choice of the copy for this processor. The primitives below are the only places with intrinsics.
#include "imaging/cpu_dispatch.h"
#include "imaging/filters/x86_intrinsics.h"
#include "imaging/resample_passes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

// GCC vector types lower to the widest registers each copy's target allows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace sporalyx::resample_detail
{

#if SPX_X86_DISPATCH

// Supplies the vector kernels of the resampler and picks the set that fits the processor. Each
// instruction set gets a namespace with its vector types and a few primitives, into which the
// shared body is included to produce that namespace's Kernels. The types and primitives must come
// before the include, and on x86 both stand between the target markers, so that the body is
// compiled for the same instructions. The primitives must agree exactly between the sets, since
// the results may not depend on the processor.
SPX_BEGIN_TARGET("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,popcnt",
    "avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,popcnt")
namespace avx512
{
typedef std::uint32_t V __attribute__((vector_size(64)));
typedef std::int32_t VI __attribute__((vector_size(64)));
typedef float VF __attribute__((vector_size(64)));
[[gnu::always_inline]] inline V MaddFields(V A, V B)
{
    return V(_mm512_madd_epi16(__m512i(A), __m512i(B)));
}
[[gnu::always_inline]] inline V MulWeight(V Bytes, std::int32_t Weight)
{
    // The weight fills the low field of each lane and 0 the high one: a byte of 200 with 65533,
    // read as -3, gives -600.
    return MaddFields(Bytes, V {} + std::uint32_t(Weight));
}
template <int H> [[gnu::always_inline]] inline V WidenHalf(V Bytes)
{
    // The half is taken out before widening so that the fields stay in pixel order across the
    // whole vector; unpacking in place would work within each 128-bit part.
    return V(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(__m512i(Bytes), H)));
}
[[gnu::always_inline]] inline void WidenQuarters(const std::uint8_t *P, V (&Out)[4])
{
    // Reads 64 bytes from P whatever is left of the row, so rows need padding behind their last
    // pixel.
    for (int j = 0; j < 4; ++j)
        Out[j] = V(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(P + 16 * j))));
}
[[gnu::always_inline]] inline V PackBytes(VI A, VI B, VI C, VI D)
{
    // The packs work in 128-bit parts: part k holds lanes 4k .. 4k + 3 of A, B, C and D in turn.
    const __m512i bytes = _mm512_packus_epi16(
        _mm512_packus_epi32(__m512i(A), __m512i(B)), _mm512_packus_epi32(__m512i(C), __m512i(D)));
    // Word 4k + j holds four bytes of vector j, so A's words are 0, 4, 8 and 12, then come B's 1,
    // 5, 9 and 13, and so on. Without this step the pixels would come out interleaved.
    return V(_mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), bytes));
}
#include "imaging/resample_kernels_body.h"
} // namespace avx512
SPX_END_TARGET

SPX_BEGIN_TARGET("avx2,bmi,bmi2,popcnt", "avx2,bmi,bmi2,popcnt")
namespace avx2
{
typedef std::uint32_t V __attribute__((vector_size(32)));
typedef std::int32_t VI __attribute__((vector_size(32)));
typedef float VF __attribute__((vector_size(32)));
[[gnu::always_inline]] inline V MaddFields(V A, V B)
{
    return V(_mm256_madd_epi16(__m256i(A), __m256i(B)));
}
[[gnu::always_inline]] inline V MulWeight(V Bytes, std::int32_t Weight)
{
    return MaddFields(Bytes, V {} + std::uint32_t(Weight));
}
template <int H> [[gnu::always_inline]] inline V WidenHalf(V Bytes)
{
    return V(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(__m256i(Bytes), H)));
}
[[gnu::always_inline]] inline void WidenQuarters(const std::uint8_t *P, V (&Out)[4])
{
    // Each load takes just 8 bytes, 32 in all for one step.
    for (int j = 0; j < 4; ++j)
        Out[j] = V(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(P + 8 * j))));
}
[[gnu::always_inline]] inline V PackBytes(VI A, VI B, VI C, VI D)
{
    // The packs work in 128-bit halves: half k holds lanes 4k .. 4k + 3 of A, B, C and D in turn.
    const __m256i bytes = _mm256_packus_epi16(
        _mm256_packus_epi32(__m256i(A), __m256i(B)), _mm256_packus_epi32(__m256i(C), __m256i(D)));
    // The same reordering with two parts: words 0 and 4 belong to A, 1 and 5 to B, 2 and 6 to C, 3
    // and 7 to D.
    return V(_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}
#include "imaging/resample_kernels_body.h"
} // namespace avx2
SPX_END_TARGET

SPX_BEGIN_TARGET("sse4.2,ssse3,popcnt", "sse4.2,ssse3,popcnt")
namespace sse4
{
typedef std::uint32_t V __attribute__((vector_size(16)));
typedef std::int32_t VI __attribute__((vector_size(16)));
typedef float VF __attribute__((vector_size(16)));
[[gnu::always_inline]] inline V MaddFields(V A, V B)
{
    return V(_mm_madd_epi16(__m128i(A), __m128i(B)));
}
[[gnu::always_inline]] inline V MulWeight(V Bytes, std::int32_t Weight)
{
    return MaddFields(Bytes, V {} + std::uint32_t(Weight));
}
template <int H> [[gnu::always_inline]] inline V WidenHalf(V Bytes)
{
    // The widening reads only the low 8 bytes, so the high half is shifted down first.
    return V(_mm_cvtepu8_epi16(H ? _mm_srli_si128(__m128i(Bytes), 8) : __m128i(Bytes)));
}
[[gnu::always_inline]] inline void WidenQuarters(const std::uint8_t *P, V (&Out)[4])
{
    for (int j = 0; j < 4; ++j) {
        std::int32_t word;
        // Copied because P + 4 * j need not be aligned for a 32-bit read.
        std::memcpy(&word, P + 4 * j, sizeof word);
        Out[j] = V(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
    }
}
[[gnu::always_inline]] inline V PackBytes(VI A, VI B, VI C, VI D)
{
    // With a single 128-bit part the packs already leave the bytes in order, so no permutation
    // follows.
    return V(
        _mm_packus_epi16(_mm_packus_epi32(__m128i(A), __m128i(B)), _mm_packus_epi32(__m128i(C), __m128i(D))));
}
#include "imaging/resample_kernels_body.h"
} // namespace sse4
SPX_END_TARGET

const TResampleKernels &ResampleKernels()
{
    // Chosen at the first call and kept for the life of the process. The switch for vector code is
    // not looked at here; StretchFiltered tests it before calling.
    static const TResampleKernels &kernels = []() -> const TResampleKernels & {
        switch (CpuLevel()) {
        case TCpuLevel::Avx512:
            return avx512::Kernels;
        case TCpuLevel::Avx2:
            return avx2::Kernels;
        case TCpuLevel::Sse4:
            return sse4::Kernels;
        case TCpuLevel::Baseline:
            break;
        }
        return PlainResampleKernels();
    }();
    return kernels;
}

#elif defined(__aarch64__)

namespace neon
{
typedef std::uint32_t V __attribute__((vector_size(16)));
typedef std::int32_t VI __attribute__((vector_size(16)));
typedef float VF __attribute__((vector_size(16)));
// The x86 multiply-add: the products of the fields 0 .. 3 and 4 .. 7, then each pair added.
[[gnu::always_inline]] inline V MaddFields(V A, V B)
{
    const int16x8_t a = vreinterpretq_s16_u32(uint32x4_t(A)), b = vreinterpretq_s16_u32(uint32x4_t(B));
    return V(vpaddq_s32(vmull_s16(vget_low_s16(a), vget_low_s16(b)), vmull_high_s16(a, b)));
}
// One 32-bit multiply-add with the weight back to signed.
[[gnu::always_inline]] inline V MulWeight(V Bytes, std::int32_t Weight)
{
    // This multiplies whole 32-bit lanes, so the weight has to be sign-extended first: 65533 must
    // act as -3, not as a large positive factor.
    return V(VI(Bytes) * std::int32_t(std::int16_t(Weight)));
}
template <int H> [[gnu::always_inline]] inline V WidenHalf(V Bytes)
{
    const uint8x16_t b = vreinterpretq_u8_u32(uint32x4_t(Bytes));
    return V(vreinterpretq_u32_u16(vmovl_u8(H ? vget_high_u8(b) : vget_low_u8(b))));
}
[[gnu::always_inline]] inline void WidenQuarters(const std::uint8_t *P, V (&Out)[4])
{
    // One load covers the step's 16 bytes; the widening below keeps them in order, four to a
    // vector.
    const uint8x16_t b = vld1q_u8(P);
    const uint16x8_t lo = vmovl_u8(vget_low_u8(b)), hi = vmovl_high_u8(b);
    Out[0] = V(vmovl_u16(vget_low_u16(lo)));
    Out[1] = V(vmovl_high_u16(lo));
    Out[2] = V(vmovl_u16(vget_low_u16(hi)));
    Out[3] = V(vmovl_high_u16(hi));
}
[[gnu::always_inline]] inline V PackBytes(VI A, VI B, VI C, VI D)
{
    // These narrowing moves drop the high bits without saturating, so each lane must already be
    // within 0..255, as the finish leaves it.
    const uint16x8_t ab = vcombine_u16(vmovn_u32(uint32x4_t(A)), vmovn_u32(uint32x4_t(B)));
    const uint16x8_t cd = vcombine_u16(vmovn_u32(uint32x4_t(C)), vmovn_u32(uint32x4_t(D)));
    return V(vreinterpretq_u32_u8(vcombine_u8(vmovn_u16(ab), vmovn_u16(cd))));
}
#include "imaging/resample_kernels_body.h"
} // namespace neon

const TResampleKernels &ResampleKernels()
{
    // Decided once, at the first call; the plain kernels stand in when NEON is not reported.
    static const TResampleKernels &kernels =
        filters_detail::HasNeon() ? neon::Kernels : PlainResampleKernels();
    return kernels;
}

#else

const TResampleKernels &ResampleKernels()
{
    // On other processors the vector switch makes no difference: both settings run the plain
    // loops, and no column tables are built.
    return PlainResampleKernels();
}

#endif

} // namespace sporalyx::resample_detail

#pragma GCC diagnostic pop
