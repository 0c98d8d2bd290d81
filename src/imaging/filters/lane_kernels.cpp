#include "imaging/filters/lane_kernels.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/avx2_pixels.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/filters/source_rows.h"
#include "imaging/filters/x86_intrinsics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

// Every instruction set gets its own copy of the kernels from one body: GCC vector types lower to the
// widest registers the copy's target allows, and plain loops are widened to them. Each target block
// holds its vector types and the few primitives that need the target's own instructions; all else is
// written once in the bodies.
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

// Partial vectors lane by lane, for the targets without masked loads and stores.
template <typename V> [[gnu::always_inline]] inline V LoadFirstByLanes(const std::uint32_t *P, int N)
{
    V v {};
    for (int i = 0; i < N; ++i)
        v[i] = P[i];
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void StoreLanesByLanes(std::uint32_t *P, int First, int Last, const V &Word)
{
    for (int i = First; i < Last; ++i)
        P[i] = Word[i];
}

// The byte shuffle control that spreads the low byte of each word into its three colour bytes, and the
// one that puts the bytes of a saturating pack of two field planes (per 128 bits: b0 r0 .. b3 r3, then
// g0 0 .. g3 0) back into words.
#if SPX_X86_DISPATCH
inline __m128i GreyOrder()
{
    return _mm_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128);
}
inline __m128i PackOrder()
{
    return _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
}
#endif

// The table primitives of a target without a vector table lookup: the lookups run the plain loop.
namespace no_luts
{
constexpr std::size_t LutWords = 0;
struct TLutTables {
};
inline void LoadLutTables(const TChannelLuts &, TLutTables &) { }
inline void LookupWords(const TLutTables &, const std::uint32_t *, std::uint32_t *, bool) { }
} // namespace no_luts

// The plain build's loops.
namespace plain
{
using namespace no_luts;
#include "imaging/filters/lut_kernels_body.h"
#include "imaging/filters/pixel_kernels_body.h"
} // namespace plain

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
template <int D> [[gnu::always_inline]] inline V Shifted(V Prev, V Cur, V Next)
{
    if constexpr (D < 0)
        return V(_mm512_alignr_epi32(__m512i(Cur), __m512i(Prev), 16 + D));
    else
        return V(_mm512_alignr_epi32(__m512i(Next), __m512i(Cur), D));
}
[[gnu::always_inline]] inline V LoadFirst(const std::uint32_t *P, int N)
{
    return V(_mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << N) - 1u), P));
}
[[gnu::always_inline]] inline void StoreLanes(std::uint32_t *P, int First, int Last, V Word)
{
    const unsigned mask = ((1u << Last) - 1u) & ~((1u << First) - 1u);
    _mm512_mask_storeu_epi32(P, static_cast<__mmask16>(mask), __m512i(Word));
}
typedef std::int16_t VI16 __attribute__((vector_size(64)));
[[gnu::always_inline]] inline V GreyWords(V D)
{
    return V(_mm512_shuffle_epi8(__m512i(D), _mm512_broadcast_i32x4(GreyOrder())));
}
[[gnu::always_inline]] inline V PackFields(VI16 Lo, VI16 Hi)
{
    return V(_mm512_shuffle_epi8(
        _mm512_packus_epi16(__m512i(Lo), __m512i(Hi)), _mm512_broadcast_i32x4(PackOrder())));
}
#include "imaging/filters/lane_kernels_body.h"
#include "imaging/filters/pixel_kernels_body.h"
} // namespace avx512
SPX_END_TARGET

// The table lookups at AVX-512 need the byte permutes of VBMI, which not every AVX-512 processor has.
SPX_BEGIN_TARGET("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi,bmi2,popcnt,prefer-vector-width=512",
    "avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi,bmi2,popcnt")
namespace avx512vbmi
{
constexpr std::size_t LutWords = 16;
using TLutTables = TLutRegs;
[[gnu::always_inline]] inline void LoadLutTables(const TChannelLuts &L, TLutTables &T)
{
    T = LoadLutRegs(L);
}
[[gnu::always_inline]] inline void LookupWords(
    const TLutTables &T, const std::uint32_t *Src, std::uint32_t *Dst, bool KeepDst)
{
    const __m512i v = _mm512_loadu_si512(Src);
    _mm512_storeu_si512(Dst, ApplyLutRegs(T, v, KeepDst ? _mm512_loadu_si512(Dst) : v));
}
#include "imaging/filters/lut_kernels_body.h"
} // namespace avx512vbmi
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
template <int D> [[gnu::always_inline]] inline V Shifted(V Prev, V Cur, V Next)
{
    return V(Shifted8<D>(__m256i(Prev), __m256i(Cur), __m256i(Next)));
}
[[gnu::always_inline]] inline V LoadFirst(const std::uint32_t *P, int N)
{
    return V(LoadWords8(P, 0, N));
}
[[gnu::always_inline]] inline void StoreLanes(std::uint32_t *P, int First, int Last, V Word)
{
    StoreWords8(P, 0, First, Last, __m256i(Word));
}
typedef std::int16_t VI16 __attribute__((vector_size(32)));
[[gnu::always_inline]] inline V GreyWords(V D)
{
    return V(_mm256_shuffle_epi8(__m256i(D), _mm256_broadcastsi128_si256(GreyOrder())));
}
[[gnu::always_inline]] inline V PackFields(VI16 Lo, VI16 Hi)
{
    return V(_mm256_shuffle_epi8(
        _mm256_packus_epi16(__m256i(Lo), __m256i(Hi)), _mm256_broadcastsi128_si256(PackOrder())));
}
// The tables as 16-byte pieces for byte shuffles, 32 words a step (four registers of words make one
// register per channel).
constexpr std::size_t LutWords = 32;
using TLutTables = TLutPieces;
[[gnu::always_inline]] inline void LoadLutTables(const TChannelLuts &L, TLutTables &T)
{
    LoadLutPieces(L, T);
}
[[gnu::always_inline]] inline void LookupWords(
    const TLutTables &T, const std::uint32_t *Src, std::uint32_t *Dst, bool KeepDst)
{
    __m256i v[4], keep[4];
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Src + 8 * k));
        keep[k] = KeepDst ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Dst + 8 * k)) : v[k];
    }
    ApplyLutPieces(T, v, keep);
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(Dst + 8 * k), v[k]);
}
#include "imaging/filters/lane_kernels_body.h"
#include "imaging/filters/lut_kernels_body.h"
#include "imaging/filters/pixel_kernels_body.h"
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
template <int D> [[gnu::always_inline]] inline V Shifted(V Prev, V Cur, V Next)
{
    if constexpr (D < 0)
        return V(_mm_alignr_epi8(__m128i(Cur), __m128i(Prev), 16 + 4 * D));
    else
        return V(_mm_alignr_epi8(__m128i(Next), __m128i(Cur), 4 * D));
}
[[gnu::always_inline]] inline V LoadFirst(const std::uint32_t *P, int N)
{
    return LoadFirstByLanes<V>(P, N);
}
[[gnu::always_inline]] inline void StoreLanes(std::uint32_t *P, int First, int Last, V Word)
{
    StoreLanesByLanes(P, First, Last, Word);
}
typedef std::int16_t VI16 __attribute__((vector_size(16)));
[[gnu::always_inline]] inline V GreyWords(V D)
{
    return V(_mm_shuffle_epi8(__m128i(D), GreyOrder()));
}
[[gnu::always_inline]] inline V PackFields(VI16 Lo, VI16 Hi)
{
    return V(_mm_shuffle_epi8(_mm_packus_epi16(__m128i(Lo), __m128i(Hi)), PackOrder()));
}
#include "imaging/filters/lane_kernels_body.h"
#include "imaging/filters/pixel_kernels_body.h"
} // namespace sse4
SPX_END_TARGET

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
template <int D> [[gnu::always_inline]] inline V Shifted(V Prev, V Cur, V Next)
{
    if constexpr (D < 0)
        return V(vextq_u32(uint32x4_t(Prev), uint32x4_t(Cur), 4 + D));
    else
        return V(vextq_u32(uint32x4_t(Cur), uint32x4_t(Next), D));
}
[[gnu::always_inline]] inline V LoadFirst(const std::uint32_t *P, int N)
{
    return LoadFirstByLanes<V>(P, N);
}
[[gnu::always_inline]] inline void StoreLanes(std::uint32_t *P, int First, int Last, V Word)
{
    StoreLanesByLanes(P, First, Last, Word);
}
typedef std::int16_t VI16 __attribute__((vector_size(16)));
[[gnu::always_inline]] inline V GreyWords(V D)
{
    return D * 0x010101u;
}
[[gnu::always_inline]] inline V PackFields(VI16 Lo, VI16 Hi)
{
    const VI16 top = VI16 {} + 255, zero = VI16 {};
    return V(Lo < top ? (Lo < zero ? zero : Lo) : top) | (V(Hi < top ? (Hi < zero ? zero : Hi) : top) << 8);
}
// Each channel's table as four 64-byte parts for the four-register table lookups, 16 words a step: the
// loads split the words into planes of blue, green, red and reserved bytes, and the stores join them.
constexpr std::size_t LutWords = 16;
struct TLutTables {
    uint8x16x4_t Part[3][4];
};
[[gnu::always_inline]] inline void LoadLutTables(const TChannelLuts &L, TLutTables &T)
{
    const std::uint8_t *tables[3] = { L.Blue, L.Green, L.Red };
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            T.Part[c][k] = vld1q_u8_x4(tables[c] + 64 * k);
}
// Sixteen bytes through a 256-entry table: the first lookup gives 0 where the index is 64 or more, and
// each later one keeps what is there where its index (moved down by 64, wrapping) is out of its part.
[[gnu::always_inline]] inline uint8x16_t LookupBytes(const uint8x16x4_t (&Part)[4], uint8x16_t Index)
{
    const uint8x16_t step = vdupq_n_u8(64);
    uint8x16_t r = vqtbl4q_u8(Part[0], Index);
    Index = vsubq_u8(Index, step);
    r = vqtbx4q_u8(r, Part[1], Index);
    Index = vsubq_u8(Index, step);
    r = vqtbx4q_u8(r, Part[2], Index);
    Index = vsubq_u8(Index, step);
    return vqtbx4q_u8(r, Part[3], Index);
}
[[gnu::always_inline]] inline void LookupWords(
    const TLutTables &T, const std::uint32_t *Src, std::uint32_t *Dst, bool KeepDst)
{
    uint8x16x4_t p = vld4q_u8(reinterpret_cast<const std::uint8_t *>(Src));
    if (KeepDst)
        p.val[3] = vld4q_u8(reinterpret_cast<const std::uint8_t *>(Dst)).val[3];
    for (int c = 0; c < 3; ++c)
        p.val[c] = LookupBytes(T.Part[c], p.val[c]);
    vst4q_u8(reinterpret_cast<std::uint8_t *>(Dst), p);
}
#include "imaging/filters/lane_kernels_body.h"
#include "imaging/filters/lut_kernels_body.h"
#include "imaging/filters/pixel_kernels_body.h"
} // namespace neon

#endif

namespace
{

// A level's table from the setters of its bodies.
TFilterKernels Table(
    void (*SetRows)(TFilterKernels &), void (*SetPixels)(TFilterKernels &), void (*SetLuts)(TFilterKernels &))
{
    TFilterKernels k;
    if (SetRows)
        SetRows(k);
    SetPixels(k);
    SetLuts(k);
    return k;
}

} // namespace

const TFilterKernels &PlainFilterKernels()
{
    static const TFilterKernels table = Table(nullptr, plain::SetPixelKernels, plain::SetLutKernels);
    return table;
}

const TFilterKernels &FilterKernels()
{
    static const TFilterKernels table = [] {
#if SPX_X86_DISPATCH
        switch (CpuLevel()) {
        case TCpuLevel::Avx512:
            return Table(avx512::SetLaneKernels,
                avx512::SetPixelKernels,
                HasAvx512() ? avx512vbmi::SetLutKernels : avx2::SetLutKernels);
        case TCpuLevel::Avx2:
            return Table(avx2::SetLaneKernels, avx2::SetPixelKernels, avx2::SetLutKernels);
        case TCpuLevel::Sse4:
            // SSE4 has no table lookup: the plain loop of the lookups, which the compiler's SSE4 widening
            // of it (lanes gathered and scattered one at a time) makes a quarter slower.
            return Table(sse4::SetLaneKernels, sse4::SetPixelKernels, plain::SetLutKernels);
        case TCpuLevel::Baseline:
            break;
        }
#elif defined(__aarch64__)
        if (HasNeon())
            return Table(neon::SetLaneKernels, neon::SetPixelKernels, neon::SetLutKernels);
#endif
        return PlainFilterKernels();
    }();
    return table;
}

const TFilterKernels &NeighbourhoodKernels()
{
    return NeighbourhoodVectorAllowed() ? FilterKernels() : PlainFilterKernels();
}

} // namespace sporalyx::filters_detail

#pragma GCC diagnostic pop
