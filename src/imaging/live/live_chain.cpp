#include "imaging/live/live_chain.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/filters/channel_luts.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/geometry.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

[[gnu::always_inline]] inline std::uint32_t ClampRound(float v)
{
    const float c = v >= 0.0f ? (v > 255.0f ? 255.0f : v) : 0.0f;
    return static_cast<std::uint32_t>(std::nearbyint(c));
}

// Frame's colour bytes = the rounded pixel values (times the factors K when Apply); the same values
// unrounded go to the float colours F when Store.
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

// The end of the chain and the running average in one pass. Each word of Src becomes grey (Mono: the
// luminance in blue, green and red, reserved 0) and inverted (Negative) and goes to Cap; with Average,
// the floats F = D * F + S * word (both products exact in double, so the sum is rounded once to double
// and once to single, as the separate steps do) and Out's colour bytes = those rounded. Src may be Cap,
// and Out may be Cap; a null Cap is not written.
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

// FinishLoop over words I .. N - 1: the rest after a vector loop.
template <bool Mono, bool Negative, bool Average>
[[gnu::always_inline]] inline void FinishLoopFrom(std::size_t I,
    const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
    FinishLoop<Mono, Negative, Average>(Src + I,
        Cap ? Cap + I : nullptr,
        Average ? F + 3 * I : nullptr,
        Average ? Out + I : nullptr,
        N - I,
        D,
        S);
}

#if SPX_X86_DISPATCH
template <bool Apply, bool Store>
SPX_TARGET_AVX512 void FlatAvx512(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    std::size_t i = 0;
    if (Store) {
        // The float colours are only written: streaming them out saves reading every line first.
        // Streamed stores need whole aligned lines, so the first few pixels go the plain way until
        // F + 3 i is on a 64-byte boundary (12 i runs through every multiple of 4 modulo 64).
        while (i < N && i < 16 && reinterpret_cast<std::uintptr_t>(F + 3 * i) % 64 != 0)
            ++i;
        if (reinterpret_cast<std::uintptr_t>(F + 3 * i) % 64 != 0)
            i = 0;
        FlatLoop<Apply, Store>(P, F, K, i);
    }
    const bool stream = Store && reinterpret_cast<std::uintptr_t>(F + 3 * i) % 64 == 0;
    for (; i + 16 <= N; i += 16) {
        const __m512i v = _mm512_loadu_si512(P + i);
        __m512i ch[3];
        PixelsToChannels(v, ch);
        for (int j = 0; j < 3; ++j) {
            __m512 f = _mm512_cvtepi32_ps(ch[j]);
            if (Apply)
                f = _mm512_mul_ps(f, _mm512_loadu_ps(K + 3 * i + 16 * j));
            if (Store) {
                if (stream)
                    _mm512_stream_ps(F + 3 * i + 16 * j, f);
                else
                    _mm512_storeu_ps(F + 3 * i + 16 * j, f);
            }
            ch[j] = RoundClampFloats(f);
        }
        _mm512_storeu_si512(P + i, ChannelsToPixels(ch, v));
    }
    if (stream)
        _mm_sfence();
    FlatLoop<Apply, Store>(P + i, Store ? F + 3 * i : nullptr, Apply ? K + 3 * i : nullptr, N - i);
}

template <bool Mono, bool Negative, bool Average>
SPX_TARGET_AVX512 void FinishAvx512(const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
    const __m512d d = _mm512_set1_pd(D);
    const __m512d s = _mm512_set1_pd(S);
    const bool stream = Cap && Src != Cap && Out != Cap && reinterpret_cast<std::uintptr_t>(Cap) % 64 == 0;
    std::size_t i = 0;
    for (; i + 16 <= N; i += 16) {
        __m512i p = _mm512_loadu_si512(Src + i);
        if (Mono)
            p = _mm512_mullo_epi32(LuminanceWords(p), _mm512_set1_epi32(0x010101));
        if (Negative)
            p = _mm512_xor_si512(p, _mm512_set1_epi32(0x00FFFFFF));
        if (Cap) {
            // A separate source means Cap's lines are not in the cache: streaming them out saves
            // reading each line from memory before it is overwritten.
            if (stream)
                _mm512_stream_si512(reinterpret_cast<__m512i *>(Cap + i), p);
            else
                _mm512_storeu_si512(Cap + i, p);
        }
        if (Average) {
            __m512i ch[3];
            PixelsToChannels(p, ch);
            for (int j = 0; j < 3; ++j) {
                float *f = F + 3 * i + 16 * j;
                const __m512 old = _mm512_loadu_ps(f);
                const __m512d lo = _mm512_fmadd_pd(d,
                    _mm512_cvtps_pd(_mm512_castps512_ps256(old)),
                    _mm512_mul_pd(s, _mm512_cvtepi32_pd(_mm512_castsi512_si256(ch[j]))));
                const __m512d hi = _mm512_fmadd_pd(d,
                    _mm512_cvtps_pd(_mm512_extractf32x8_ps(old, 1)),
                    _mm512_mul_pd(s, _mm512_cvtepi32_pd(_mm512_extracti32x8_epi32(ch[j], 1))));
                constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
                const __m512 sum =
                    _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvt_roundpd_ps(lo, nearest)),
                        _mm512_cvt_roundpd_ps(hi, nearest),
                        1);
                _mm512_storeu_ps(f, sum);
                ch[j] = RoundClampFloats(sum);
            }
            // Loaded after the store to Cap, which Out may be.
            _mm512_storeu_si512(Out + i, ChannelsToPixels(ch, _mm512_loadu_si512(Out + i)));
        }
    }
    if (stream)
        _mm_sfence();
    FinishLoopFrom<Mono, Negative, Average>(i, Src, Cap, F, Out, N, D, S);
}
#endif

#if SPX_X86_DISPATCH
// Eight words' blue, green and red bytes in their order in memory (the reserved bytes left out), as
// three groups of eight 32-bit lanes: the order of the interleaved float colours. Each half packs its
// four pixels' twelve bytes, and one word permute joins the two runs of twelve.
[[gnu::always_inline]] SPX_TARGET_AVX2 inline void WordsToColourGroups(__m256i V, __m256i (&G)[3])
{
    const __m256i pack =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(V, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    const __m128i first = _mm256_castsi256_si128(bytes); // bytes 0..15
    G[0] = _mm256_cvtepu8_epi32(first);
    G[1] = _mm256_cvtepu8_epi32(_mm_srli_si128(first, 8));
    G[2] = _mm256_cvtepu8_epi32(_mm256_extracti128_si256(bytes, 1)); // bytes 16..23
}

// The inverse for lanes of 0..255, with the reserved bytes taken from Keep. The packs leave bytes
// 0..3, 8..11, 16..19 in the low half's first three words and 4..7, 12..15, 20..23 in the high half's;
// one word permute puts bytes 0..11 in the low half and 12..23 in the high one.
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i ColourGroupsToWords(const __m256i (&G)[3], __m256i Keep)
{
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(G[0], G[1]), _mm256_packus_epi32(G[2], G[2]));
    const __m256i halves = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 3, 5, 2, 6, 7));
    const __m256i spread =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    return _mm256_or_si256(
        _mm256_shuffle_epi8(halves, spread), _mm256_and_si256(Keep, _mm256_set1_epi32(int(0xFF000000u))));
}

template <bool Apply, bool Store>
SPX_TARGET_AVX2 void FlatAvx2(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(P + i));
        __m256i ch[3];
        WordsToColourGroups(v, ch);
        for (int j = 0; j < 3; ++j) {
            __m256 f = _mm256_cvtepi32_ps(ch[j]);
            if (Apply)
                f = _mm256_mul_ps(f, _mm256_loadu_ps(K + 3 * i + 8 * j));
            if (Store)
                _mm256_storeu_ps(F + 3 * i + 8 * j, f);
            const __m256 c = _mm256_min_ps(_mm256_max_ps(f, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
            ch[j] = _mm256_cvtps_epi32(c);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(P + i), ColourGroupsToWords(ch, v));
    }
    FlatLoop<Apply, Store>(P + i, Store ? F + 3 * i : nullptr, Apply ? K + 3 * i : nullptr, N - i);
}

template <bool Mono, bool Negative, bool Average>
SPX_TARGET_AVX2_FMA void FinishAvx2(const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
    // The plain loop's arithmetic in eight lanes: the sum of both products rounded in double (both are
    // exact in double, a float times a float or a byte, so a fused multiply-add rounds the same sum
    // once, as the plain loop does), then to single, then clamped and rounded to the nearest byte.
    const __m256d d = _mm256_set1_pd(D);
    const __m256d s = _mm256_set1_pd(S);
    const bool stream = Cap && Src != Cap && Out != Cap && reinterpret_cast<std::uintptr_t>(Cap) % 32 == 0;
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Src + i));
        if (Mono) {
            const __m256i pairs = _mm256_maddubs_epi16(p, _mm256_set1_epi32(0x001E3B0B)); // 11 B, 59 G, 30 R
            const __m256i sum = _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
            // x div 100 = (x * 41944) shr 22 for every sum up to 25500 (the error of 41944 / 2^22 stays
            // below 0.006 there, less than the 0.01 between x / 100 and the next integer); the sums fit
            // the low 16 bits of each word, whose high 16 bits multiply to 0.
            const __m256i grey = _mm256_srli_epi32(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(-23592)), 6);
            p = _mm256_shuffle_epi8(grey,
                _mm256_broadcastsi128_si256(
                    _mm_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1)));
        }
        if (Negative)
            p = _mm256_xor_si256(p, _mm256_set1_epi32(0x00FFFFFF));
        if (Cap) {
            if (stream)
                _mm256_stream_si256(reinterpret_cast<__m256i *>(Cap + i), p);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(Cap + i), p);
        }
        if (Average) {
            __m256i ch[3];
            WordsToColourGroups(p, ch);
            for (int j = 0; j < 3; ++j) {
                float *f = F + 3 * i + 8 * j;
                const __m256 old = _mm256_loadu_ps(f);
                const __m256d lo = _mm256_fmadd_pd(d,
                    _mm256_cvtps_pd(_mm256_castps256_ps128(old)),
                    _mm256_mul_pd(s, _mm256_cvtepi32_pd(_mm256_castsi256_si128(ch[j]))));
                const __m256d hi = _mm256_fmadd_pd(d,
                    _mm256_cvtps_pd(_mm256_extractf128_ps(old, 1)),
                    _mm256_mul_pd(s, _mm256_cvtepi32_pd(_mm256_extracti128_si256(ch[j], 1))));
                const __m256 sum = _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
                _mm256_storeu_ps(f, sum);
                const __m256 c =
                    _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
                ch[j] = _mm256_cvtps_epi32(c); // the current rounding: to nearest, halves to even
            }
            // Loaded after the store to Cap, which Out may be.
            const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Out + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(Out + i), ColourGroupsToWords(ch, keep));
        }
    }
    if (stream)
        _mm_sfence();
    FinishLoopFrom<Mono, Negative, Average>(i, Src, Cap, F, Out, N, D, S);
}

// Four words' blue, green and red bytes in their order in memory as three groups of four 32-bit lanes.
[[gnu::always_inline]] SPX_TARGET_SSE4 inline void WordsToColourGroups4(__m128i V, __m128i (&G)[3])
{
    const __m128i bytes =
        _mm_shuffle_epi8(V, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    G[0] = _mm_cvtepu8_epi32(bytes);
    G[1] = _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4));
    G[2] = _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 8));
}

// The inverse for lanes of 0..255, with the reserved bytes taken from Keep.
[[gnu::always_inline]] SPX_TARGET_SSE4 inline __m128i ColourGroupsToWords4(
    const __m128i (&G)[3], __m128i Keep)
{
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(G[0], G[1]), _mm_packus_epi32(G[2], G[2]));
    const __m128i words =
        _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    return _mm_or_si128(words, _mm_and_si128(Keep, _mm_set1_epi32(int(0xFF000000u))));
}

// FlatAvx2 four pixels at a time.
template <bool Apply, bool Store>
SPX_TARGET_SSE4 void FlatSse4(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    std::size_t i = 0;
    for (; i + 4 <= N; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(P + i));
        __m128i ch[3];
        WordsToColourGroups4(v, ch);
        for (int j = 0; j < 3; ++j) {
            __m128 f = _mm_cvtepi32_ps(ch[j]);
            if (Apply)
                f = _mm_mul_ps(f, _mm_loadu_ps(K + 3 * i + 4 * j));
            if (Store)
                _mm_storeu_ps(F + 3 * i + 4 * j, f);
            ch[j] = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(P + i), ColourGroupsToWords4(ch, v));
    }
    FlatLoop<Apply, Store>(P + i, Store ? F + 3 * i : nullptr, Apply ? K + 3 * i : nullptr, N - i);
}

// FinishAvx2 four pixels at a time, with separate products and sums (no FMA here; both products are
// exact in double, so the sum is rounded once either way).
template <bool Mono, bool Negative, bool Average>
SPX_TARGET_SSE4 void FinishSse4(const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
    const __m128d d = _mm_set1_pd(D);
    const __m128d s = _mm_set1_pd(S);
    std::size_t i = 0;
    for (; i + 4 <= N; i += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Src + i));
        if (Mono) {
            const __m128i pairs = _mm_maddubs_epi16(p, _mm_set1_epi32(0x001E3B0B)); // 11 B, 59 G, 30 R
            const __m128i sum = _mm_madd_epi16(pairs, _mm_set1_epi16(1));
            // x div 100 as in FinishAvx2.
            const __m128i grey = _mm_srli_epi32(_mm_mulhi_epu16(sum, _mm_set1_epi16(-23592)), 6);
            p = _mm_shuffle_epi8(grey, _mm_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1));
        }
        if (Negative)
            p = _mm_xor_si128(p, _mm_set1_epi32(0x00FFFFFF));
        if (Cap)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(Cap + i), p);
        if (Average) {
            __m128i ch[3];
            WordsToColourGroups4(p, ch);
            for (int j = 0; j < 3; ++j) {
                float *f = F + 3 * i + 4 * j;
                const __m128 old = _mm_loadu_ps(f);
                const __m128d lo =
                    _mm_add_pd(_mm_mul_pd(d, _mm_cvtps_pd(old)), _mm_mul_pd(s, _mm_cvtepi32_pd(ch[j])));
                const __m128d hi = _mm_add_pd(_mm_mul_pd(d, _mm_cvtps_pd(_mm_movehl_ps(old, old))),
                    _mm_mul_pd(s, _mm_cvtepi32_pd(_mm_srli_si128(ch[j], 8))));
                const __m128 sum = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
                _mm_storeu_ps(f, sum);
                ch[j] = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
            }
            // Loaded after the store to Cap, which Out may be.
            const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Out + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + i), ColourGroupsToWords4(ch, keep));
        }
    }
    FinishLoopFrom<Mono, Negative, Average>(i, Src, Cap, F, Out, N, D, S);
}
#endif

template <bool Apply, bool Store> void FlatPass(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    ParallelBlocks(N, [&](std::size_t begin, std::size_t end) {
        const float *k = Apply ? K + 3 * begin : nullptr;
        float *f = Store ? F + 3 * begin : nullptr;
#if SPX_X86_DISPATCH
        if (HasAvx512())
            return FlatAvx512<Apply, Store>(P + begin, f, k, end - begin);
        if (HasAvx2())
            return FlatAvx2<Apply, Store>(P + begin, f, k, end - begin);
        if (HasSse4())
            return FlatSse4<Apply, Store>(P + begin, f, k, end - begin);
#endif
        FlatLoop<Apply, Store>(P + begin, f, k, end - begin);
    });
}

template <bool Mono, bool Negative, bool Average>
void FinishRange(const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
#if SPX_X86_DISPATCH
    if (HasAvx512())
        return FinishAvx512<Mono, Negative, Average>(Src, Cap, F, Out, N, D, S);
    if (HasAvx2())
        return FinishAvx2<Mono, Negative, Average>(Src, Cap, F, Out, N, D, S);
    if (HasSse4())
        return FinishSse4<Mono, Negative, Average>(Src, Cap, F, Out, N, D, S);
#endif
    FinishLoop<Mono, Negative, Average>(Src, Cap, F, Out, N, D, S);
}

// FinishRange over [Begin, Begin + N) with the instance for the run-time switches, on this thread.
void FinishPart(bool Mono,
    bool Negative,
    const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t Begin,
    std::size_t N,
    double D,
    double S)
{
    const bool average = F != nullptr;
    Src += Begin;
    Cap = Cap ? Cap + Begin : nullptr;
    F = average ? F + 3 * Begin : nullptr;
    Out = average ? Out + Begin : nullptr;
    const int which = (Mono ? 4 : 0) | (Negative ? 2 : 0) | (average ? 1 : 0);
    switch (which) {
    case 0:
        if (Cap)
            std::memcpy(Cap, Src, N * 4);
        return;
    case 1:
        return FinishRange<false, false, true>(Src, Cap, F, Out, N, D, S);
    case 2:
        return FinishRange<false, true, false>(Src, Cap, F, Out, N, D, S);
    case 3:
        return FinishRange<false, true, true>(Src, Cap, F, Out, N, D, S);
    case 4:
        return FinishRange<true, false, false>(Src, Cap, F, Out, N, D, S);
    case 5:
        return FinishRange<true, false, true>(Src, Cap, F, Out, N, D, S);
    case 6:
        return FinishRange<true, true, false>(Src, Cap, F, Out, N, D, S);
    default:
        return FinishRange<true, true, true>(Src, Cap, F, Out, N, D, S);
    }
}

// The last pass of the chain over the whole picture, in blocks on the filter threads. Without mono,
// negative or a separate source, Capture is not written (its words stay as they are).
void Finish(bool Mono,
    bool Negative,
    const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
    if (!Mono && !Negative && Src == Cap)
        Cap = nullptr;
    if (!Cap && !F)
        return;
    ParallelBlocks(N, [&](std::size_t begin, std::size_t end) {
        FinishPart(Mono, Negative, Src, Cap, F, Out, begin, end - begin, D, S);
    });
}

// The weights of the running average: a copy when restarting or below two frames.
void AverageScales(int Frames, bool Restart, double &D, double &S)
{
    const bool copy = Restart || Frames < 2;
    D = copy ? 0.0f : static_cast<float>(1.0 - 1.0 / Frames);
    S = copy ? 1.0f : static_cast<float>(1.0 / Frames);
}

TChannelLuts ChainLuts(const TLiveChainSettings &S)
{
    // Colour balance then contrast: two per-channel maps, applied as one table.
    return ColorBalanceLuts(MulDiv(S.Redness, S.Brightness, 128),
        MulDiv(S.Greenness, S.Brightness, 128),
        MulDiv(S.Blueness, S.Brightness, 128))
        .Then(ContrastLuts(S.Contrast));
}

// Despeckle, sharpen and edge finding on Capture; true when the edge picture went into Temp.
bool MiddleSteps(const TLiveChainSettings &S, TVazudBitmap &Capture, TVazudBitmap &Temp)
{
    if (S.Despeckle)
        Despeckle(Capture);
    if (S.Sharpen)
        Convolve(Capture, Capture, 5, SharpenKernel5x5, 0.125L);
    // Temp's switch to monochrome form would convert pixels that ColorDifference then overwrites
    // entirely, and it returns to colour form at once; only the monochrome output form matters.
    const bool edges = S.FindEdges && SameDims(Capture, Temp);
    if (edges)
        ColorDifferenceMono(Capture, Temp);
    Temp.SetMonochrome(false);
    return edges;
}

} // namespace

void ApplyLiveChain(const TLiveChainSettings &S, TVazudBitmap &Capture, TVazudBitmap &Temp)
{
    if (S.FlipX && S.FlipY)
        FlipXY(Capture);
    else if (S.FlipX)
        FlipX(Capture);
    else if (S.FlipY)
        FlipY(Capture);
    ApplyChannelLuts(ChainLuts(S),
        Capture.Words(),
        Capture.Words(),
        static_cast<std::size_t>(Capture.PixelCount()),
        false);
    const bool edges = MiddleSteps(S, Capture, Temp);
    const std::uint32_t *src = edges ? Temp.Words() : Capture.Words();
    const std::size_t n = static_cast<std::size_t>(Capture.PixelCount());
    if (S.Mono && !Capture.Monochrome()) {
        // The form switch itself converts the pixels; the negative follows on the grey words.
        if (src != Capture.Words())
            std::memcpy(Capture.Words(), src, n * 4);
        Capture.SetMonochrome(true);
        if (S.Negative)
            Negative(Capture, Capture);
        return;
    }
    Finish(false, S.Negative, src, Capture.Words(), nullptr, nullptr, n, 0, 0);
    Capture.SetMonochrome(S.Mono);
}

void ProcessLiveFrame(const TLiveChainSettings &S,
    long double RadialAmount,
    const TVazudBitmap &Frame,
    TVazudBitmap &Capture,
    TVazudBitmap &Temp,
    const TLiveAverage *Average)
{
    TVazudBitmap *process = Average ? Average->Process : nullptr;
    const bool average = process && SameDims(*process, Capture) && process->FloatColors();
    if (&Frame == &Capture || &Temp == &Capture || !SameDims(Frame, Capture)
        || Frame.BottomUp() != Capture.BottomUp()) {
        // The steps one by one, for pictures that share memory or do not fit together.
        Capture.SetMonochrome(false);
        RadialCorrectFrom(Frame, Capture, RadialAmount);
        ApplyLiveChain(S, Capture, Temp);
        if (average)
            AverageInto(*process, Capture, Average->Frames, Average->Restart);
        return;
    }
    // Every pixel of Capture is replaced below and no step before the last looks at its form, so the
    // form can be set now: a picture that is already monochrome is not converted again, and the last
    // pass does the grey conversion of the new pixels.
    if (!S.Mono)
        Capture.SetMonochrome(false);
    else if (!Capture.Monochrome())
        Capture.SetMonochrome(true);
    const TChannelLuts luts = ChainLuts(S);
    double d = 0, s = 0;
    if (average)
        AverageScales(Average->Frames, Average->Restart, d, s);
    float *floats = average ? &process->FloatColors()->fBlue : nullptr;
    std::uint32_t *out = average ? process->Words() : nullptr;
    if (!S.Despeckle && !S.Sharpen && !S.FindEdges) {
        // No step looks at neighbours: the end of the chain and the average follow each band of
        // corrected rows while it is still in the cache.
        const std::size_t w = static_cast<std::size_t>(Capture.Width());
        std::uint32_t *cap = Capture.Words();
        const bool rewrite = S.Mono || S.Negative;
        RadialFlipLuts(Frame, Capture, RadialAmount, S.FlipX, S.FlipY, &luts, [&](int first, int last) {
            if (rewrite || floats)
                FinishPart(S.Mono,
                    S.Negative,
                    cap,
                    rewrite ? cap : nullptr,
                    floats,
                    out,
                    first * w,
                    (last - first) * w,
                    d,
                    s);
        });
        Temp.SetMonochrome(false);
        return;
    }
    RadialFlipLuts(Frame, Capture, RadialAmount, S.FlipX, S.FlipY, &luts);
    const bool edges = MiddleSteps(S, Capture, Temp);
    Finish(S.Mono,
        S.Negative,
        edges ? Temp.Words() : Capture.Words(),
        Capture.Words(),
        floats,
        out,
        static_cast<std::size_t>(Capture.PixelCount()),
        d,
        s);
}

void ApplyFlatField(TFlatFieldState &State,
    TVazudBitmap &Frame,
    TVazudBitmap &Stack,
    TVazudBitmap &Flat,
    bool KeepStackColors)
{
    if (!SameDims(Frame, Stack) || !SameDims(Frame, Flat) || !Stack.FloatColors())
        return;
    if (State.MakeFlat > 0) {
        ClearFloatColors(Stack);
        FillFloatColors(Stack, Frame, 1, 1);
        if (State.MakeFlat == 10)
            ClearFloatColors(Flat);
        FillFloatFactors(Flat, Stack, State.FlatFieldColor, State.MakeFlat > 1 ? 1.0f : 0.1f);
        if (--State.MakeFlat == 0)
            State.FlatMade = true;
        ShowFloatColors(Stack, Frame, 1);
        return;
    }
    // Clearing and filling with both scales 1 gives exactly the pixel values.
    const std::size_t n = static_cast<std::size_t>(Frame.PixelCount());
    float *stack = &Stack.FloatColors()->fBlue;
    if (State.ApplyFlat && Flat.FloatColors()) {
        if (KeepStackColors)
            FlatPass<true, true>(Frame.Words(), stack, &Flat.FloatColors()->fBlue, n);
        else
            FlatPass<true, false>(Frame.Words(), nullptr, &Flat.FloatColors()->fBlue, n);
    } else if (KeepStackColors) {
        FlatPass<false, true>(Frame.Words(), stack, nullptr, n);
    }
    // Otherwise the rounded pixel values are the pixels themselves: nothing changes.
}

void AverageInto(TVazudBitmap &Process, const TVazudBitmap &Capture, int Frames, bool Restart)
{
    if (!SameDims(Process, Capture) || !Process.FloatColors())
        return;
    double d = 0, s = 0;
    AverageScales(Frames, Restart, d, s);
    Finish(false,
        false,
        Capture.Words(),
        nullptr,
        &Process.FloatColors()->fBlue,
        Process.Words(),
        static_cast<std::size_t>(Process.PixelCount()),
        d,
        s);
}

} // namespace sporalyx
