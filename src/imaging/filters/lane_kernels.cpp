#include "imaging/filters/lane_kernels.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/avx2_pixels.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/filters/pass_loops.h"
#include "imaging/filters/source_rows.h"
#include "imaging/filters/x86_intrinsics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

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

// Orders the streamed stores before whatever follows them.
[[gnu::always_inline]] inline void StoreFence()
{
    _mm_sfence();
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

// The passes over words and float colours, and the radial rows, as their plain loops.
constexpr void SetFloatPassLoops(TFilterKernels &K)
{
    K.Flat[0][0] = FlatLoop<false, false>;
    K.Flat[0][1] = FlatLoop<false, true>;
    K.Flat[1][0] = FlatLoop<true, false>;
    K.Flat[1][1] = FlatLoop<true, true>;
    K.Finish[0][0][0] = FinishLoop<false, false, false>;
    K.Finish[0][0][1] = FinishLoop<false, false, true>;
    K.Finish[0][1][0] = FinishLoop<false, true, false>;
    K.Finish[0][1][1] = FinishLoop<false, true, true>;
    K.Finish[1][0][0] = FinishLoop<true, false, false>;
    K.Finish[1][0][1] = FinishLoop<true, false, true>;
    K.Finish[1][1][0] = FinishLoop<true, true, false>;
    K.Finish[1][1][1] = FinishLoop<true, true, true>;
}
constexpr void SetRadialRowLoops(TFilterKernels &K)
{
    K.RadialRow[0][0][0] = RadialRowPlain<false, false, false>;
    K.RadialRow[0][0][1] = RadialRowPlain<false, false, true>;
    K.RadialRow[0][1][0] = RadialRowPlain<false, true, false>;
    K.RadialRow[0][1][1] = RadialRowPlain<false, true, true>;
    K.RadialRow[1][0][0] = RadialRowPlain<true, false, false>;
    K.RadialRow[1][0][1] = RadialRowPlain<true, false, true>;
    K.RadialRow[1][1][0] = RadialRowPlain<true, true, false>;
    K.RadialRow[1][1][1] = RadialRowPlain<true, true, true>;
}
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

// The table lookups at AVX-512 need the byte permutes of VBMI, which not every AVX-512 processor has;
// so do the colour groups of the float passes (bytes gathered across the whole register), and the
// radial rows, which look up the tables, go with them.
SPX_BEGIN_TARGET("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi,bmi2,popcnt,prefer-vector-width=512",
    "avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi,bmi2,popcnt")
namespace avx512vbmi
{
typedef std::uint32_t V __attribute__((vector_size(64)));
typedef std::int32_t VI __attribute__((vector_size(64)));
typedef float VF __attribute__((vector_size(64)));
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
// Twelve registers of tables beside the lookups' few of 32.
constexpr bool LutTablesInRegisters = true;
[[gnu::always_inline]] inline void LookupLanes(const TLutTables &T, V (&W)[1])
{
    W[0] = V(ApplyLutRegs(T, __m512i(W[0]), __m512i(W[0])));
}
[[gnu::always_inline]] inline V Gather(const std::uint32_t *Src, VI Index)
{
    const __mmask16 inside = _mm512_cmpge_epi32_mask(__m512i(Index), _mm512_setzero_si512());
    return V(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, __m512i(Index), Src, 4));
}
[[gnu::always_inline]] inline void ToColourGroups(V W, VI (&G)[3])
{
    __m512i g[3];
    PixelsToChannels(__m512i(W), g);
    for (int j = 0; j < 3; ++j)
        G[j] = VI(g[j]);
}
[[gnu::always_inline]] inline V FromColourGroups(const VI (&G)[3], V Keep)
{
    const __m512i g[3] = { __m512i(G[0]), __m512i(G[1]), __m512i(G[2]) };
    return V(ChannelsToPixels(g, __m512i(Keep)));
}
[[gnu::always_inline]] inline VI RoundClamp(VF F)
{
    return VI(RoundClampFloats(__m512(F)));
}
[[gnu::always_inline]] inline VF AverageOf(VF Old, VI P, double D, double S)
{
    const __m512d d = _mm512_set1_pd(D), s = _mm512_set1_pd(S);
    const __m512 old = __m512(Old);
    const __m512i p = __m512i(P);
    const __m512d lo = _mm512_fmadd_pd(d,
        _mm512_cvtps_pd(_mm512_castps512_ps256(old)),
        _mm512_mul_pd(s, _mm512_cvtepi32_pd(_mm512_castsi512_si256(p))));
    const __m512d hi = _mm512_fmadd_pd(d,
        _mm512_cvtps_pd(_mm512_extractf32x8_ps(old, 1)),
        _mm512_mul_pd(s, _mm512_cvtepi32_pd(_mm512_extracti32x8_epi32(p, 1))));
    constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    return VF(_mm512_insertf32x8(
        _mm512_castps256_ps512(_mm512_cvt_roundpd_ps(lo, nearest)), _mm512_cvt_roundpd_ps(hi, nearest), 1));
}
[[gnu::always_inline]] inline V LuminanceGrey(V P)
{
    return V(_mm512_mullo_epi32(LuminanceWords(__m512i(P)), _mm512_set1_epi32(0x010101)));
}
constexpr bool StreamCapture = true;
constexpr bool StreamFloatColours = true;
[[gnu::always_inline]] inline void StreamWords(std::uint32_t *P, V W)
{
    _mm512_stream_si512(reinterpret_cast<__m512i *>(P), __m512i(W));
}
[[gnu::always_inline]] inline void StreamFloats(float *P, VF F)
{
    _mm512_stream_ps(P, __m512(F));
}
#include "imaging/filters/colour_float_kernels_body.h"
#include "imaging/filters/lut_kernels_body.h"
#include "imaging/filters/radial_row_kernels_body.h"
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
// 48 pieces of tables: they are read from memory.
constexpr bool LutTablesInRegisters = false;
[[gnu::always_inline]] inline void LookupLanes(const TLutTables &T, V (&W)[4])
{
    __m256i v[4] = { __m256i(W[0]), __m256i(W[1]), __m256i(W[2]), __m256i(W[3]) };
    ApplyLutPieces(T, v, v);
    for (int k = 0; k < 4; ++k)
        W[k] = V(v[k]);
}
[[gnu::always_inline]] inline V Gather(const std::uint32_t *Src, VI Index)
{
    const __m256i inside = _mm256_cmpgt_epi32(__m256i(Index), _mm256_set1_epi32(-1));
    return V(_mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), reinterpret_cast<const int *>(Src), __m256i(Index), inside, 4));
}
#include "imaging/filters/lane_kernels_body.h"
#include "imaging/filters/lut_kernels_body.h"
#include "imaging/filters/pixel_kernels_body.h"
#include "imaging/filters/radial_row_kernels_body.h"
} // namespace avx2
SPX_END_TARGET

// The float passes at AVX2 with fused multiply-adds for the average's double sums, kept apart from the
// other AVX2 bodies: the compiler may fuse a product and a sum written apart, which is exact here (both
// products are exact in double) but need not be elsewhere.
SPX_BEGIN_TARGET("avx2,fma,bmi,bmi2,popcnt", "avx2,fma,bmi,bmi2,popcnt")
namespace avx2fma
{
typedef std::uint32_t V __attribute__((vector_size(32)));
typedef std::int32_t VI __attribute__((vector_size(32)));
typedef float VF __attribute__((vector_size(32)));
// Each half packs its four pixels' twelve colour bytes, and one word permute joins the two runs of twelve.
[[gnu::always_inline]] inline void ToColourGroups(V W, VI (&G)[3])
{
    const __m256i pack =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m256i bytes = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(__m256i(W), pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    const __m128i first = _mm256_castsi256_si128(bytes); // bytes 0..15
    G[0] = VI(_mm256_cvtepu8_epi32(first));
    G[1] = VI(_mm256_cvtepu8_epi32(_mm_srli_si128(first, 8)));
    G[2] = VI(_mm256_cvtepu8_epi32(_mm256_extracti128_si256(bytes, 1))); // bytes 16..23
}
// The packs leave bytes 0..3, 8..11, 16..19 in the low half's first three words and 4..7, 12..15,
// 20..23 in the high half's; one word permute puts bytes 0..11 in the low half and 12..23 in the high
// one.
[[gnu::always_inline]] inline V FromColourGroups(const VI (&G)[3], V Keep)
{
    const __m256i bytes = _mm256_packus_epi16(
        _mm256_packus_epi32(__m256i(G[0]), __m256i(G[1])), _mm256_packus_epi32(__m256i(G[2]), __m256i(G[2])));
    const __m256i halves = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 3, 5, 2, 6, 7));
    const __m256i spread =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    return V(_mm256_or_si256(_mm256_shuffle_epi8(halves, spread),
        _mm256_and_si256(__m256i(Keep), _mm256_set1_epi32(int(0xFF000000u)))));
}
// vmaxps gives its second operand when either is NaN; the conversion rounds to nearest, halves to even.
[[gnu::always_inline]] inline VI RoundClamp(VF F)
{
    const __m256 c = _mm256_min_ps(_mm256_max_ps(__m256(F), _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return VI(_mm256_cvtps_epi32(c));
}
[[gnu::always_inline]] inline VF AverageOf(VF Old, VI P, double D, double S)
{
    const __m256d d = _mm256_set1_pd(D), s = _mm256_set1_pd(S);
    const __m256 old = __m256(Old);
    const __m256i p = __m256i(P);
    const __m256d lo = _mm256_fmadd_pd(d,
        _mm256_cvtps_pd(_mm256_castps256_ps128(old)),
        _mm256_mul_pd(s, _mm256_cvtepi32_pd(_mm256_castsi256_si128(p))));
    const __m256d hi = _mm256_fmadd_pd(d,
        _mm256_cvtps_pd(_mm256_extractf128_ps(old, 1)),
        _mm256_mul_pd(s, _mm256_cvtepi32_pd(_mm256_extracti128_si256(p, 1))));
    return VF(_mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
}
// (30 R + 59 G + 11 B) div 100 from byte pair sums: x div 100 = (x * 41944) >> 22 for every sum up to
// 25500 (the error of 41944 / 2^22 stays below 0.006 there, less than the 0.01 between x / 100 and the
// next integer); the sums fit the low 16 bits of each word, whose high 16 bits multiply to 0.
[[gnu::always_inline]] inline V LuminanceGrey(V P)
{
    const __m256i pairs = _mm256_maddubs_epi16(__m256i(P), _mm256_set1_epi32(0x001E3B0B)); // 11 B, 59 G, 30 R
    const __m256i sum = _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
    const __m256i grey = _mm256_srli_epi32(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(-23592)), 6);
    return V(_mm256_shuffle_epi8(grey, _mm256_broadcastsi128_si256(GreyOrder())));
}
constexpr bool StreamCapture = true;
constexpr bool StreamFloatColours = false;
[[gnu::always_inline]] inline void StreamWords(std::uint32_t *P, V W)
{
    _mm256_stream_si256(reinterpret_cast<__m256i *>(P), __m256i(W));
}
[[gnu::always_inline]] inline void StreamFloats(float *P, VF F)
{
    _mm256_stream_ps(P, __m256(F));
}
#include "imaging/filters/colour_float_kernels_body.h"
} // namespace avx2fma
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
[[gnu::always_inline]] inline void ToColourGroups(V W, VI (&G)[3])
{
    const __m128i bytes =
        _mm_shuffle_epi8(__m128i(W), _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    G[0] = VI(_mm_cvtepu8_epi32(bytes));
    G[1] = VI(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4)));
    G[2] = VI(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
}
[[gnu::always_inline]] inline V FromColourGroups(const VI (&G)[3], V Keep)
{
    const __m128i bytes = _mm_packus_epi16(
        _mm_packus_epi32(__m128i(G[0]), __m128i(G[1])), _mm_packus_epi32(__m128i(G[2]), __m128i(G[2])));
    const __m128i words =
        _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    return V(_mm_or_si128(words, _mm_and_si128(__m128i(Keep), _mm_set1_epi32(int(0xFF000000u)))));
}
[[gnu::always_inline]] inline VI RoundClamp(VF F)
{
    return VI(_mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(__m128(F), _mm_setzero_ps()), _mm_set1_ps(255.0f))));
}
// No fused multiply-add here; both products are exact in double, so the sum is rounded once either way.
[[gnu::always_inline]] inline VF AverageOf(VF Old, VI P, double D, double S)
{
    const __m128d d = _mm_set1_pd(D), s = _mm_set1_pd(S);
    const __m128 old = __m128(Old);
    const __m128i p = __m128i(P);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(d, _mm_cvtps_pd(old)), _mm_mul_pd(s, _mm_cvtepi32_pd(p)));
    const __m128d hi = _mm_add_pd(_mm_mul_pd(d, _mm_cvtps_pd(_mm_movehl_ps(old, old))),
        _mm_mul_pd(s, _mm_cvtepi32_pd(_mm_srli_si128(p, 8))));
    return VF(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
}
// The luminance from byte pair sums and a high-half multiply, as at AVX2.
[[gnu::always_inline]] inline V LuminanceGrey(V P)
{
    const __m128i pairs = _mm_maddubs_epi16(__m128i(P), _mm_set1_epi32(0x001E3B0B)); // 11 B, 59 G, 30 R
    const __m128i sum = _mm_madd_epi16(pairs, _mm_set1_epi16(1));
    return GreyWords(V(_mm_srli_epi32(_mm_mulhi_epu16(sum, _mm_set1_epi16(-23592)), 6)));
}
// No streamed stores at this width (not measured to pay off here).
constexpr bool StreamCapture = false;
constexpr bool StreamFloatColours = false;
[[gnu::always_inline]] inline void StreamWords(std::uint32_t *P, V W)
{
    _mm_stream_si128(reinterpret_cast<__m128i *>(P), __m128i(W));
}
[[gnu::always_inline]] inline void StreamFloats(float *P, VF F)
{
    _mm_stream_ps(P, __m128(F));
}
#include "imaging/filters/colour_float_kernels_body.h"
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

// A level's table from the setters of its bodies, in order.
TFilterKernels Table(std::initializer_list<void (*)(TFilterKernels &)> Setters)
{
    TFilterKernels k;
    for (auto set : Setters)
        set(k);
    return k;
}

} // namespace

const TFilterKernels &PlainFilterKernels()
{
    static const TFilterKernels table = Table(
        { plain::SetPixelKernels, plain::SetLutKernels, plain::SetFloatPassLoops, plain::SetRadialRowLoops });
    return table;
}

const TFilterKernels &FilterKernels()
{
    static const TFilterKernels table = [] {
#if SPX_X86_DISPATCH
        switch (CpuLevel()) {
        case TCpuLevel::Avx512:
            if (HasAvx512())
                return Table({ avx512::SetLaneKernels,
                    avx512::SetPixelKernels,
                    avx512vbmi::SetLutKernels,
                    avx512vbmi::SetColourFloatKernels,
                    avx512vbmi::SetRadialRowKernels });
            // Without VBMI the kernels that need byte permutes come from AVX2.
            return Table({ avx512::SetLaneKernels,
                avx512::SetPixelKernels,
                avx2::SetLutKernels,
                avx2fma::SetColourFloatKernels,
                avx2::SetRadialRowKernels });
        case TCpuLevel::Avx2:
            return Table({ avx2::SetLaneKernels,
                avx2::SetPixelKernels,
                avx2::SetLutKernels,
                avx2fma::SetColourFloatKernels,
                avx2::SetRadialRowKernels });
        case TCpuLevel::Sse4:
            // SSE4 has neither a table lookup nor a gather: the plain loops of the lookups and of the
            // radial rows; the compiler's SSE4 widening of the lookups (lanes gathered and scattered one
            // at a time) makes them a quarter slower.
            return Table({ sse4::SetLaneKernels,
                sse4::SetPixelKernels,
                plain::SetLutKernels,
                sse4::SetColourFloatKernels,
                plain::SetRadialRowLoops });
        case TCpuLevel::Baseline:
            break;
        }
#elif defined(__aarch64__)
        if (HasNeon())
            return Table({ neon::SetLaneKernels,
                neon::SetPixelKernels,
                neon::SetLutKernels,
                plain::SetFloatPassLoops,
                plain::SetRadialRowLoops });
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
