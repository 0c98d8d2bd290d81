// AVX2 building blocks of the pixel passes on 32-bit B,G,R,reserved words: row loads and stores cut at
// the row's end, neighbours across registers, and the per-channel byte tables through byte shuffles,
// 32 pixels at a time. The longer primitives of lane_kernels.cpp's AVX2 kernels; only for code inside
// SPX_TARGET_AVX2 functions or that block.
#pragma once

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/channel_luts.h"
#include "imaging/filters/x86_intrinsics.h"

#if SPX_X86_DISPATCH

namespace sporalyx::filters_detail
{

// Eight words of Row from X on; the words at W and beyond read as 0 and are never touched.
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i LoadWords8(const std::uint32_t *Row, int X, int W)
{
    const int left = W - X;
    if (left >= 8)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Row + X));
    if (left <= 0)
        return _mm256_setzero_si256();
    return _mm256_maskload_epi32(reinterpret_cast<const int *>(Row + X),
        _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

// Stores the words of V that fall in [From, To), X + 8 > From.
[[gnu::always_inline]] SPX_TARGET_AVX2 inline void StoreWords8(
    std::uint32_t *Row, int X, int From, int To, __m256i V)
{
    if (X >= From && X + 8 <= To) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(Row + X), V);
        return;
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i mask = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(To - X), lane),
        _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(From - X - 1)));
    _mm256_maskstore_epi32(reinterpret_cast<int *>(Row + X), mask, V);
}

// A pixel is one 32-bit word: Shifted8<-D> holds each pixel's neighbour D words to the left within the
// run Prev, Cur, Next, Shifted8<D> the one D words to the right. AVX2 has no lane shift across a whole
// register: the neighbour register is made of two halves and one byte alignment per 128-bit half.
template <int D>
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i Shifted8(__m256i Prev, __m256i Cur, __m256i Next)
{
    if constexpr (D < 0)
        return _mm256_alignr_epi8(Cur, _mm256_permute2x128_si256(Prev, Cur, 0x21), 16 + 4 * D);
    else
        return _mm256_alignr_epi8(_mm256_permute2x128_si256(Cur, Next, 0x21), Cur, 4 * D);
}

// Each 256-entry table as sixteen pieces of 16 bytes, each piece in both halves of a register: a byte
// shuffle looks up 16 entries at once, where AVX2 has no byte permute across a whole table.
struct TLutPieces {
    __m256i T[3][16];
};

// Not forced inline, so that code outside the AVX2 functions may prepare the pieces (only on a
// processor with AVX2).
SPX_TARGET_AVX2 inline void LoadLutPieces(const TChannelLuts &L, TLutPieces &P)
{
    const std::uint8_t *tables[3] = { L.Blue, L.Green, L.Red };
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 16; ++k)
            P.T[c][k] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(tables[c] + 16 * k)));
}

// Each byte v of Index through the table of 16 pieces: every piece looks up v's low four bits, then a
// tree of byte blends picks by bits 4, 5, 6 and 7 of v (a blend picks by bit 7 of its mask byte, and a
// 16-bit shift left by 3, 2 or 1 brings bit 4, 5 or 6 there without mixing bytes at that position).
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i LookupBytes(const __m256i (&T)[16], __m256i Index)
{
    const __m256i low = _mm256_and_si256(Index, _mm256_set1_epi8(0x0F));
    const __m256i bit4 = _mm256_slli_epi16(Index, 3);
    __m256i level[8];
    for (int k = 0; k < 8; ++k)
        level[k] = _mm256_blendv_epi8(
            _mm256_shuffle_epi8(T[2 * k], low), _mm256_shuffle_epi8(T[2 * k + 1], low), bit4);
    const __m256i bit5 = _mm256_slli_epi16(Index, 2);
    for (int k = 0; k < 4; ++k)
        level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], bit5);
    const __m256i bit6 = _mm256_slli_epi16(Index, 1);
    for (int k = 0; k < 2; ++k)
        level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], bit6);
    return _mm256_blendv_epi8(level[0], level[1], Index);
}

// 32 pixels in V[0..3]: blue, green and red through the tables, the reserved bytes from Keep[0..3].
// The bytes are regrouped into one register per channel first (the order of the pixels inside a
// channel register does not matter to a table, only that the way back is the exact inverse).
[[gnu::always_inline]] SPX_TARGET_AVX2 inline void ApplyLutPieces(
    const TLutPieces &P, __m256i (&V)[4], const __m256i (&Keep)[4])
{
    // Per 128-bit half: the four blues, four greens, four reds and four reserved bytes as 32-bit parts.
    const __m256i group =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    __m256i g[4];
    for (int i = 0; i < 4; ++i)
        g[i] = _mm256_shuffle_epi8(V[i], group);
    const __m256i bg01 = _mm256_unpacklo_epi32(g[0], g[1]), ra01 = _mm256_unpackhi_epi32(g[0], g[1]);
    const __m256i bg23 = _mm256_unpacklo_epi32(g[2], g[3]), ra23 = _mm256_unpackhi_epi32(g[2], g[3]);
    const __m256i b = LookupBytes(P.T[0], _mm256_unpacklo_epi64(bg01, bg23));
    const __m256i gr = LookupBytes(P.T[1], _mm256_unpackhi_epi64(bg01, bg23));
    const __m256i r = LookupBytes(P.T[2], _mm256_unpacklo_epi64(ra01, ra23));
    const __m256i a = _mm256_unpackhi_epi64(ra01, ra23);
    // The way back: [b0 b1 g0 g1] and [r0 r1 a0 a1] interleaved by 32 bits twice give [b0 g0 r0 a0] and
    // [b1 g1 r1 a1]; likewise for parts 2 and 3.
    const __m256i br01 = _mm256_unpacklo_epi32(_mm256_unpacklo_epi64(b, gr), _mm256_unpacklo_epi64(r, a));
    const __m256i ga01 = _mm256_unpackhi_epi32(_mm256_unpacklo_epi64(b, gr), _mm256_unpacklo_epi64(r, a));
    const __m256i br23 = _mm256_unpacklo_epi32(_mm256_unpackhi_epi64(b, gr), _mm256_unpackhi_epi64(r, a));
    const __m256i ga23 = _mm256_unpackhi_epi32(_mm256_unpackhi_epi64(b, gr), _mm256_unpackhi_epi64(r, a));
    g[0] = _mm256_unpacklo_epi32(br01, ga01);
    g[1] = _mm256_unpackhi_epi32(br01, ga01);
    g[2] = _mm256_unpacklo_epi32(br23, ga23);
    g[3] = _mm256_unpackhi_epi32(br23, ga23);
    // The grouping shuffle is its own inverse (a 4 x 4 transpose of bytes).
    const __m256i reserved = _mm256_set1_epi32(int(0xFF000000u));
    for (int i = 0; i < 4; ++i)
        V[i] = _mm256_blendv_epi8(_mm256_shuffle_epi8(g[i], group), Keep[i], reserved);
}

} // namespace sporalyx::filters_detail
#endif
