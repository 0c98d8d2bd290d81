// AVX-512 building blocks of the pixel passes on 32-bit B,G,R,reserved words, 16 pixels per register:
// the channel byte tables, pixel words to interleaved blue, green, red values and back, rounding and
// luminance. The primitives of lane_kernels.cpp's AVX-512 kernels with byte permutes (VBMI); only for
// code inside SPX_TARGET_AVX512 functions or that block.
#pragma once

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/channel_luts.h"
#include "imaging/filters/x86_intrinsics.h"

#if SPX_X86_DISPATCH

namespace sporalyx::filters_detail
{

// The three 256-entry tables, four registers each.
struct TLutRegs {
    __m512i T[3][4];
};

[[gnu::always_inline]] SPX_TARGET_AVX512 inline TLutRegs LoadLutRegs(const TChannelLuts &L)
{
    const std::uint8_t *tables[3] = { L.Blue, L.Green, L.Red };
    TLutRegs r;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            r.T[c][k] = _mm512_loadu_si512(tables[c] + 64 * k);
    return r;
}

// Blue, green and red of V through the tables; the reserved bytes come from Reserved. Two two-register
// byte permutes cover indices 0..127 and 128..255, and bit 7 of each index byte picks between them.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline __m512i ApplyLutRegs(
    const TLutRegs &R, __m512i V, __m512i Reserved)
{
    const __mmask64 high = _mm512_movepi8_mask(V);
    const __mmask64 lane[3] = { 0x1111111111111111ull, 0x2222222222222222ull, 0x4444444444444444ull };
    __m512i out = Reserved;
    for (int c = 0; c < 3; ++c) {
        const __m512i lo = _mm512_permutex2var_epi8(R.T[c][0], V, R.T[c][1]);
        const __m512i hi = _mm512_permutex2var_epi8(R.T[c][2], V, R.T[c][3]);
        out = _mm512_mask_mov_epi8(out, lane[c] & ~high, lo);
        out = _mm512_mask_mov_epi8(out, lane[c] & high, hi);
    }
    return out;
}

// 16 pixel words as 48 channel values in memory order b0 g0 r0 b1 ... as three registers of int32.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline void PixelsToChannels(__m512i V, __m512i Out[3])
{
    alignas(64) static constexpr std::uint8_t pick[64] = { 0,
        1,
        2,
        4,
        5,
        6,
        8,
        9,
        10,
        12,
        13,
        14,
        16,
        17,
        18,
        20,
        21,
        22,
        24,
        25,
        26,
        28,
        29,
        30,
        32,
        33,
        34,
        36,
        37,
        38,
        40,
        41,
        42,
        44,
        45,
        46,
        48,
        49,
        50,
        52,
        53,
        54,
        56,
        57,
        58,
        60,
        61,
        62,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0 };
    const __m512i bytes = _mm512_permutexvar_epi8(_mm512_load_si512(pick), V);
    Out[0] = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(bytes));
    Out[1] = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 1));
    Out[2] = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 2));
}

// The inverse: 48 channel values (each 0..255 in an int32) back into 16 words whose reserved bytes
// come from Reserved.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline __m512i ChannelsToPixels(
    const __m512i In[3], __m512i Reserved)
{
    alignas(64) static constexpr std::uint8_t place[64] = { 0,
        1,
        2,
        0,
        3,
        4,
        5,
        0,
        6,
        7,
        8,
        0,
        9,
        10,
        11,
        0,
        12,
        13,
        14,
        0,
        15,
        16,
        17,
        0,
        18,
        19,
        20,
        0,
        21,
        22,
        23,
        0,
        24,
        25,
        26,
        0,
        27,
        28,
        29,
        0,
        30,
        31,
        32,
        0,
        33,
        34,
        35,
        0,
        36,
        37,
        38,
        0,
        39,
        40,
        41,
        0,
        42,
        43,
        44,
        0,
        45,
        46,
        47,
        0 };
    __m512i packed = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(In[0]));
    packed = _mm512_inserti32x4(packed, _mm512_cvtepi32_epi8(In[1]), 1);
    packed = _mm512_inserti32x4(packed, _mm512_cvtepi32_epi8(In[2]), 2);
    return _mm512_mask_permutexvar_epi8(Reserved, 0x7777777777777777ull, _mm512_load_si512(place), packed);
}

// Nearest integer (halves to even) of V limited to 0..255, NaN giving 0: vmaxps returns its second
// operand when either is NaN.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline __m512i RoundClampFloats(__m512 V)
{
    const __m512 c = _mm512_min_ps(_mm512_max_ps(V, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
    return _mm512_cvt_roundps_epi32(c, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// (30 R + 59 G + 11 B) div 100 of each word, in its low byte. The sum is at most 25500, below 43699,
// where x div 100 = (x * 5243) shr 19 holds.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline __m512i LuminanceWords(__m512i V)
{
    const __m512i weights = _mm512_set1_epi32(0x001E3B0B); // bytes 11, 59, 30, 0
    const __m512i pairs = _mm512_maddubs_epi16(V, weights);
    const __m512i sum = _mm512_madd_epi16(pairs, _mm512_set1_epi16(1));
    return _mm512_srli_epi32(_mm512_mullo_epi32(sum, _mm512_set1_epi32(5243)), 19);
}

} // namespace sporalyx::filters_detail

#endif
