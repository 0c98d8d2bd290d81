#include "imaging/filters/channel_luts.h"

#include "imaging/filters/avx2_pixels.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/filters/filter_support.h"

#include <algorithm>

namespace sporalyx
{

using namespace filters_detail;

TChannelLuts TChannelLuts::Identity()
{
    TChannelLuts l;
    for (int v = 0; v < 256; ++v)
        l.Blue[v] = l.Green[v] = l.Red[v] = static_cast<std::uint8_t>(v);
    return l;
}

TChannelLuts TChannelLuts::Then(const TChannelLuts &Second) const
{
    TChannelLuts l;
    for (int v = 0; v < 256; ++v) {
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

} // namespace

void ApplyChannelLuts(const TChannelLuts &Luts,
    const std::uint32_t *Src,
    std::uint32_t *Dst,
    std::size_t Count,
    bool KeepDstReserved)
{
    ParallelFor(static_cast<int>((Count + 4095) / 4096), ParallelMinPixels / 4096, [&](int first, int last) {
        const std::size_t begin = static_cast<std::size_t>(first) * 4096;
        const std::size_t end = std::min(Count, static_cast<std::size_t>(last) * 4096);
#if SPX_X86_DISPATCH
        if (HasAvx512())
            return ApplyAvx512(Luts, Src + begin, Dst + begin, end - begin, KeepDstReserved);
        if (HasAvx2())
            return ApplyAvx2(Luts, Src + begin, Dst + begin, end - begin, KeepDstReserved);
#endif
        ApplyDefault(Luts, Src + begin, Dst + begin, end - begin, KeepDstReserved);
    });
}

} // namespace sporalyx
