/*
 * Maps the blue, green and red bytes of pixel words through three byte tables, and builds and
 * chains such tables. ApplyChannelLuts cuts the pixels into blocks and gives each to the widest
 * vector form the processor has, or to the plain loop. The vector forms work on whole groups of
 * pixels and pass the remainder to ApplyDefault, which therefore defines the result for all of
 * them: a change to the rule for one pixel has to be made in every form.
 */
#include "imaging/filters/channel_luts.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/avx2_pixels.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/row_split.h"

#include <algorithm>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace sporalyx
{

using namespace filters_detail;

TChannelLuts TChannelLuts::Identity()
{
    TChannelLuts l;
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int v = 0; v < 256; ++v)
        l.Blue[v] = l.Green[v] = l.Red[v] = static_cast<std::uint8_t>(v);
    return l;
}

TChannelLuts TChannelLuts::Then(const TChannelLuts &Second) const
{
    TChannelLuts l;
    for (int v = 0; v < 256; ++v) {
        // With Blue[10] = 20 here and Second.Blue[20] = 35, the result has Blue[10] = 35, so one
        // pass over the pixels does the work of two.
        l.Blue[v] = Second.Blue[Blue[v]];
        l.Green[v] = Second.Green[Green[v]];
        l.Red[v] = Second.Red[Red[v]];
    }
    return l;
}

namespace
{

void ApplyDefault(
    const TChannelLuts &L, const std::uint32_t *Src, std::uint32_t *Dst, std::size_t N, bool KeepDst)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = Src[i];
        // Read before Dst[i] is written, which also holds when Src and Dst are the same. With p =
        // 0x80102030 and Dst[i] = 0x40000000, the top byte is 0x40 if KeepDst and 0x80 otherwise.
        const std::uint32_t reserved = (KeepDst ? Dst[i] : p) & 0xFF000000u;
        Dst[i] = reserved | (std::uint32_t(L.Red[(p >> 16) & 0xFF]) << 16)
            | (std::uint32_t(L.Green[(p >> 8) & 0xFF]) << 8) | L.Blue[p & 0xFF];
    }
}

#if SPX_X86_DISPATCH
SPX_TARGET_AVX512 void ApplyAvx512(
    const TChannelLuts &L, const std::uint32_t *Src, std::uint32_t *Dst, std::size_t N, bool KeepDst)
{
    const TLutRegs tables = LoadLutRegs(L);
    std::size_t i = 0;
    // For N = 40 this covers pixels 0 to 31 and leaves 8 to ApplyDefault; below 16 it does
    // nothing.
    for (; i + 16 <= N; i += 16) {
        const __m512i v = _mm512_loadu_si512(Src + i);
        _mm512_storeu_si512(Dst + i, ApplyLutRegs(tables, v, KeepDst ? _mm512_loadu_si512(Dst + i) : v));
    }
    ApplyDefault(L, Src + i, Dst + i, N - i, KeepDst);
}

SPX_TARGET_AVX2 void ApplyAvx2(
    const TChannelLuts &L, const std::uint32_t *Src, std::uint32_t *Dst, std::size_t N, bool KeepDst)
{
    TLutPieces pieces;
    LoadLutPieces(L, pieces);
    std::size_t i = 0;
    for (; i + 32 <= N; i += 32) {
        // All four vectors and their reserved bytes are loaded before the first store, so working
        // in place reads only original pixels.
        __m256i v[4], keep[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Src + i + 8 * k));
            keep[k] = KeepDst ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Dst + i + 8 * k)) : v[k];
        }
        ApplyLutPieces(pieces, v, keep);
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(Dst + i + 8 * k), v[k]);
    }
    ApplyDefault(L, Src + i, Dst + i, N - i, KeepDst);
}
#endif

#if defined(__aarch64__)
// One channel's table as four 64-byte parts for the four-register table lookups.
struct TNeonTable {
    // Part[k] holds the entries 64k to 64k + 63.
    uint8x16x4_t Part[4];
};

inline TNeonTable LoadNeonTable(const std::uint8_t *T)
{
    TNeonTable t;
    for (int k = 0; k < 4; ++k)
        t.Part[k] = vld1q_u8_x4(T + 64 * k);
    return t;
}

// Sixteen bytes through a 256-entry table: the first lookup gives 0 where the index is 64 or more, and
// each later one keeps what is there where its index (moved down by 64, wrapping) is out of its part.
inline uint8x16_t LookupNeon(const TNeonTable &T, uint8x16_t Index)
{
    const uint8x16_t step = vdupq_n_u8(64);
    // Index 130 gives 0 here, is 66 and still out of range in the second lookup, then 2 in the
    // third, which takes entry 130; in the last it has wrapped to 194 and the byte stays.
    uint8x16_t r = vqtbl4q_u8(T.Part[0], Index);
    Index = vsubq_u8(Index, step);
    r = vqtbx4q_u8(r, T.Part[1], Index);
    Index = vsubq_u8(Index, step);
    r = vqtbx4q_u8(r, T.Part[2], Index);
    Index = vsubq_u8(Index, step);
    return vqtbx4q_u8(r, T.Part[3], Index);
}

// Sixteen pixels at a time: the loads split the words into planes of blue, green, red and reserved
// bytes, and the stores join them again.
void ApplyNeon(
    const TChannelLuts &L, const std::uint32_t *Src, std::uint32_t *Dst, std::size_t N, bool KeepDst)
{
    const TNeonTable blue = LoadNeonTable(L.Blue), green = LoadNeonTable(L.Green), red = LoadNeonTable(L.Red);
    std::size_t i = 0;
    for (; i + 16 <= N; i += 16) {
        uint8x16x4_t p = vld4q_u8(reinterpret_cast<const std::uint8_t *>(Src + i));
        // Only the reserved plane is taken from Dst, and it must be loaded before the store below
        // overwrites it.
        if (KeepDst)
            p.val[3] = vld4q_u8(reinterpret_cast<const std::uint8_t *>(Dst + i)).val[3];
        p.val[0] = LookupNeon(blue, p.val[0]);
        p.val[1] = LookupNeon(green, p.val[1]);
        p.val[2] = LookupNeon(red, p.val[2]);
        vst4q_u8(reinterpret_cast<std::uint8_t *>(Dst + i), p);
    }
    ApplyDefault(L, Src + i, Dst + i, N - i, KeepDst);
}
#endif

} // namespace

void ApplyChannelLuts(const TChannelLuts &Luts,
    const std::uint32_t *Src,
    std::uint32_t *Dst,
    std::size_t Count,
    bool KeepDstReserved)
{
    // Positions are relative to the whole range, so both pointers move by begin and the length is
    // end - begin.
    ParallelBlocks(Count, [&](std::size_t begin, std::size_t end) {
#if SPX_X86_DISPATCH
        if (HasAvx512())
            return ApplyAvx512(Luts, Src + begin, Dst + begin, end - begin, KeepDstReserved);
        if (HasAvx2())
            return ApplyAvx2(Luts, Src + begin, Dst + begin, end - begin, KeepDstReserved);
#endif
#if defined(__aarch64__)
        if (HasNeon())
            return ApplyNeon(Luts, Src + begin, Dst + begin, end - begin, KeepDstReserved);
#endif
        ApplyDefault(Luts, Src + begin, Dst + begin, end - begin, KeepDstReserved);
    });
}

} // namespace sporalyx
