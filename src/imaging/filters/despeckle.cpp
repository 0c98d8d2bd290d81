#include "imaging/filters/despeckle.h"

#include "imaging/filters/avx512_pixels.h"
#include "imaging/filters/filter_support.h"
#include "imaging/filters/lane_kernels.h"
#include "imaging/filters/source_rows.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

template <int Shift> [[gnu::always_inline]] inline std::uint32_t Ch(std::uint32_t W)
{
    return (W >> Shift) & 0xFFu;
}

// The order the network sorts by for the channel at bit Shift: that channel's byte first, then the
// whole colour (red, green, blue). Words of equal colour are the only ties, and either gives the same
// result. With ties broken by position instead, a lone pixel whose other channels equal its
// surroundings' (pure red on black, say) would survive as the median of those channels.
template <int Shift> [[gnu::always_inline]] inline std::uint32_t Key(std::uint32_t W)
{
    return (Ch<Shift>(W) << 24) | (W & 0xFFFFFFu);
}

// The median-of-nine network in the order of Key<Shift>; returns the word holding the median.
template <int Shift>
[[gnu::always_inline]] inline std::uint32_t MedianWord(std::uint32_t p0,
    std::uint32_t p1,
    std::uint32_t p2,
    std::uint32_t p3,
    std::uint32_t p4,
    std::uint32_t p5,
    std::uint32_t p6,
    std::uint32_t p7,
    std::uint32_t p8)
{
    auto sort = [](std::uint32_t &a, std::uint32_t &b) {
        if (Key<Shift>(a) > Key<Shift>(b))
            std::swap(a, b);
    };
    auto keepMax = [](std::uint32_t &dst, std::uint32_t other) {
        if (Key<Shift>(other) > Key<Shift>(dst))
            dst = other;
    };
    auto keepMin = [](std::uint32_t &dst, std::uint32_t other) {
        if (Key<Shift>(other) < Key<Shift>(dst))
            dst = other;
    };
    sort(p1, p2);
    sort(p4, p5);
    sort(p7, p8);
    sort(p0, p1);
    sort(p3, p4);
    sort(p6, p7);
    sort(p1, p2);
    sort(p4, p5);
    sort(p7, p8);
    keepMax(p3, p0);
    keepMin(p5, p8);
    sort(p4, p7);
    keepMax(p6, p3);
    keepMax(p4, p1);
    keepMin(p2, p5);
    keepMin(p4, p7);
    sort(p4, p2);
    keepMax(p4, p6);
    keepMin(p4, p2);
    return p4;
}

// Output rows [Y0, Y1) of one thread's part, worked in place. Every source row is copied before the
// output row that overwrites it is written; Above and Below hold rows Y0 - 1 and Y1 as they were before
// any part started, because a neighbouring part may overwrite those rows while this one still needs them.
struct TPart {
    std::uint32_t *Words;
    int W;
    int Y0;
    int Y1;
    const std::uint32_t *Above;
    const std::uint32_t *Below;

    const std::uint32_t *Source(int Y) const { return Y == Y0 - 1 ? Above : Y == Y1 ? Below : Row(Y); }
    std::uint32_t *Row(int Y) const { return Words + static_cast<std::ptrdiff_t>(Y) * W; }
};

// Rows of the part with the plain loop, or with Fast (when not null) for the columns it covers.
void DespecklePartRows(const TPart &P, TDespeckleRow Fast)
{
    const int w = P.W;
    std::vector<std::uint32_t> ring(static_cast<std::size_t>(w) * 3);
    auto copy = [&](int y) {
        std::copy_n(P.Source(y), w, ring.data() + static_cast<std::size_t>(y % 3) * w);
    };
    auto held = [&](int y) {
        return ring.data() + static_cast<std::size_t>(y % 3) * w;
    };
    copy(P.Y0 - 1);
    copy(P.Y0);
    for (int y = P.Y0; y < P.Y1; ++y) {
        copy(y + 1);
        const std::uint32_t *a = held(y - 1);
        const std::uint32_t *b = held(y);
        const std::uint32_t *c = held(y + 1);
        std::uint32_t *out = P.Row(y);
        for (int x = Fast ? Fast(a, b, c, out, w) : 1; x < w - 1; ++x) {
            const std::uint32_t mr =
                MedianWord<16>(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
            const std::uint32_t mg =
                MedianWord<8>(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
            const std::uint32_t mb =
                MedianWord<0>(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
            const std::uint32_t r = (Ch<16>(mr) + Ch<16>(mg) + Ch<16>(mb)) / 3;
            const std::uint32_t g = (Ch<8>(mr) + Ch<8>(mg) + Ch<8>(mb)) / 3;
            const std::uint32_t bl = (Ch<0>(mr) + Ch<0>(mg) + Ch<0>(mb)) / 3;
            out[x] = (r << 16) | (g << 8) | bl;
        }
        out[0] = 0;
        out[w - 1] = 0;
    }
}

#if SPX_X86_DISPATCH && !defined(__SANITIZE_ADDRESS__)
// Sanitizer builds keep the plain network (and so test it); the vector form is for speed only.
#define SPX_DESPECKLE_VECTOR 1

// The channel sums of three medians are at most 765, and (s * 21846) >> 16 = floor(s / 3 + s / 98304)
// equals s div 3 there: s / 98304 < 1/128, while s / 3 is either whole or at least 1/3 below the next
// integer. Checked for every sum:
constexpr bool ThirdByMulHiIsExact()
{
    for (unsigned s = 0; s <= 765; ++s)
        if ((s * 21846u) >> 16 != s / 3)
            return false;
    return true;
}
static_assert(ThirdByMulHiIsExact());

// Rows are processed in blocks: the source rows of a block are first split into byte planes (blue,
// green, red) in a ring of row copies, then the block is written in place 64 columns at a time.
constexpr int BlockRows = 16;
constexpr int RingRows = BlockRows + 2;

// 64 network elements: the blue, green and red planes of 64 pixel words. Every exchange moves all three
// channels of an element together, selected by the key channel C (0 blue, 1 green, 2 red).
struct TEl {
    __m512i c[3];
};

// Where A comes after B in the order of MedianWord for key channel C: the key byte first, then red,
// green and blue.
template <int C> [[gnu::always_inline]] SPX_TARGET_AVX512 inline __mmask64 After(const TEl &A, const TEl &B)
{
    constexpr int Second = C == 2 ? 1 : 2;
    constexpr int Third = C == 0 ? 1 : 0;
    const __mmask64 eq0 = _mm512_cmpeq_epu8_mask(A.c[C], B.c[C]);
    const __mmask64 eq1 = _mm512_mask_cmpeq_epu8_mask(eq0, A.c[Second], B.c[Second]);
    return _mm512_cmpgt_epu8_mask(A.c[C], B.c[C]) | _mm512_mask_cmpgt_epu8_mask(eq0, A.c[Second], B.c[Second])
        | _mm512_mask_cmpgt_epu8_mask(eq1, A.c[Third], B.c[Third]);
}

// sort(a, b): exchange where A comes after B.
template <int C> [[gnu::always_inline]] SPX_TARGET_AVX512 inline void SortEl(TEl &A, TEl &B)
{
    const __mmask64 m = After<C>(A, B);
    for (int ch = 0; ch < 3; ++ch) {
        __m512i lo, hi;
        if (ch == C) {
            lo = _mm512_min_epu8(A.c[ch], B.c[ch]);
            hi = _mm512_max_epu8(A.c[ch], B.c[ch]);
        } else {
            lo = _mm512_mask_blend_epi8(m, A.c[ch], B.c[ch]);
            hi = _mm512_mask_blend_epi8(m, B.c[ch], A.c[ch]);
        }
        A.c[ch] = lo;
        B.c[ch] = hi;
    }
}

// Dst takes Other where Other comes after it.
template <int C> [[gnu::always_inline]] SPX_TARGET_AVX512 inline void KeepMax(TEl &Dst, const TEl &Other)
{
    const __mmask64 m = After<C>(Other, Dst);
    for (int ch = 0; ch < 3; ++ch)
        Dst.c[ch] = ch == C ? _mm512_max_epu8(Dst.c[ch], Other.c[ch])
                            : _mm512_mask_blend_epi8(m, Dst.c[ch], Other.c[ch]);
}

// Dst takes Other where Other comes before it.
template <int C> [[gnu::always_inline]] SPX_TARGET_AVX512 inline void KeepMin(TEl &Dst, const TEl &Other)
{
    const __mmask64 m = After<C>(Dst, Other);
    for (int ch = 0; ch < 3; ++ch)
        Dst.c[ch] = ch == C ? _mm512_min_epu8(Dst.c[ch], Other.c[ch])
                            : _mm512_mask_blend_epi8(m, Dst.c[ch], Other.c[ch]);
}

// The first nine exchanges of the network only sort each row's three words (p0 p1 p2, p3 p4 p5,
// p6 p7 p8) on the key: one source row's sorted triples serve the three output rows around it.
// E[C] holds the triple of key C in ascending order.
struct TSortedRow {
    TEl E[3][3];
};

template <int C>
[[gnu::always_inline]] SPX_TARGET_AVX512 inline void SortTriple(const TEl (&W)[3], TEl (&Out)[3])
{
    TEl p0 = W[0], p1 = W[1], p2 = W[2];
    SortEl<C>(p1, p2);
    SortEl<C>(p0, p1);
    SortEl<C>(p1, p2);
    Out[0] = p0;
    Out[1] = p1;
    Out[2] = p2;
}

// Sorted triples of the row whose planes start at Planes (stride S), for output columns X..X+63.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline void SortRow(
    const std::uint8_t *Planes, std::size_t S, int X, TSortedRow &Out)
{
    TEl w[3];
    for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 3; ++ch)
            w[k].c[ch] = _mm512_loadu_si512(Planes + ch * S + X - 1 + k);
    SortTriple<0>(w, Out.E[0]);
    SortTriple<1>(w, Out.E[1]);
    SortTriple<2>(w, Out.E[2]);
}

// The last ten exchanges of the network on key C over the sorted triples of the rows above (T), at (M)
// and below (B) the output row; returns the element holding the median.
template <int C>
[[gnu::always_inline]] SPX_TARGET_AVX512 inline TEl MedianOf(
    const TSortedRow &T, const TSortedRow &M, const TSortedRow &B)
{
    TEl p0 = T.E[C][0], p1 = T.E[C][1], p2 = T.E[C][2];
    TEl p3 = M.E[C][0], p4 = M.E[C][1], p5 = M.E[C][2];
    TEl p6 = B.E[C][0], p7 = B.E[C][1], p8 = B.E[C][2];
    KeepMax<C>(p3, p0);
    KeepMin<C>(p5, p8);
    SortEl<C>(p4, p7);
    KeepMax<C>(p6, p3);
    KeepMax<C>(p4, p1);
    KeepMin<C>(p2, p5);
    KeepMin<C>(p4, p7);
    SortEl<C>(p4, p2);
    KeepMax<C>(p4, p6);
    KeepMin<C>(p4, p2);
    return p4;
}

// The network's last three exchanges: sort(p4, p2); p4 = max(p4, p6); p4 = min(p4, p2), with the
// maximum of the lows in Lows (p6), the median of the mids in Mids (p4), the minimum of the highs in
// Highs (p2).
template <int C>
[[gnu::always_inline]] SPX_TARGET_AVX512 inline TEl MedianOfThree(const TEl &Lows, TEl Mids, TEl Highs)
{
    SortEl<C>(Mids, Highs);
    KeepMax<C>(Mids, Lows);
    KeepMin<C>(Mids, Highs);
    return Mids;
}

// MedianOf for the two output rows between the sorted rows R0 (above the first) and R3 (below the
// second), sharing work between them. Within the network's last ten exchanges the maximum of the three
// lows, the minimum of the three highs and the median of the three mids each pick the element that is
// greatest, least or middle in the network's order; only words of equal colour tie in it, so the pair
// max(low1, low2), min(high1, high2) and the sorted pair of mids 1 and 2 serve both rows and give the
// same colours as the network run per row.
template <int C>
[[gnu::always_inline]] SPX_TARGET_AVX512 inline void MedianPair(const TSortedRow &R0,
    const TSortedRow &R1,
    const TSortedRow &R2,
    const TSortedRow &R3,
    TEl &First,
    TEl &Second)
{
    TEl lows = R2.E[C][0];
    KeepMax<C>(lows, R1.E[C][0]);
    TEl highs = R1.E[C][2];
    KeepMin<C>(highs, R2.E[C][2]);
    TEl midLo = R1.E[C][1], midHi = R2.E[C][1];
    SortEl<C>(midLo, midHi);
    // First row: rows 0..2, exactly the network's order of exchanges.
    TEl a = lows, m = midLo, c = R0.E[C][2];
    KeepMax<C>(a, R0.E[C][0]);
    KeepMax<C>(m, R0.E[C][1]);
    KeepMin<C>(m, midHi);
    KeepMin<C>(c, highs);
    First = MedianOfThree<C>(a, m, c);
    // Second row: rows 1..3; row 3's elements come last in the order.
    a = R3.E[C][0];
    KeepMax<C>(a, lows);
    m = midHi;
    KeepMin<C>(m, R3.E[C][1]);
    KeepMax<C>(m, midLo);
    c = highs;
    KeepMin<C>(c, R3.E[C][2]);
    Second = MedianOfThree<C>(a, m, c);
}

// Masks of the N (0..64) leading pixels in each of the four 16-word registers.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline void WordMasks(int N, __mmask16 (&M)[4])
{
    for (int k = 0; k < 4; ++k) {
        const int n = std::clamp(N - 16 * k, 0, 16);
        M[k] = static_cast<__mmask16>((1u << n) - 1u);
    }
}

// Splits one row of W words into three byte planes of S bytes each (S a multiple of 64, at least W);
// bytes past the row are 0.
SPX_TARGET_AVX512 void SplitRow(const std::uint32_t *Src, int W, std::uint8_t *Planes, std::size_t S)
{
    // Within a pair of registers (32 words): blue to bytes 0..31 and green to 32..63; red to both halves.
    alignas(64) static constexpr auto pickBG = [] {
        std::array<std::uint8_t, 64> t {};
        for (int i = 0; i < 32; ++i) {
            t[i] = static_cast<std::uint8_t>(4 * i);
            t[32 + i] = static_cast<std::uint8_t>(4 * i + 1);
        }
        return t;
    }();
    alignas(64) static constexpr auto pickR = [] {
        std::array<std::uint8_t, 64> t {};
        for (int i = 0; i < 64; ++i)
            t[i] = static_cast<std::uint8_t>(4 * (i % 32) + 2);
        return t;
    }();
    const __m512i bg = _mm512_load_si512(pickBG.data());
    const __m512i r = _mm512_load_si512(pickR.data());
    const __m512i lowHalves = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i highHalves = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    for (std::size_t x = 0; x < S; x += 64) {
        __m512i v[4];
        const int n = static_cast<int>(std::clamp<std::ptrdiff_t>(W - static_cast<std::ptrdiff_t>(x), 0, 64));
        if (n == 64) {
            for (int k = 0; k < 4; ++k)
                v[k] = _mm512_loadu_si512(Src + x + 16 * k);
        } else {
            __mmask16 m[4];
            WordMasks(n, m);
            for (int k = 0; k < 4; ++k)
                v[k] = m[k] ? _mm512_maskz_loadu_epi32(m[k], Src + x + 16 * k) : _mm512_setzero_si512();
        }
        const __m512i t0 = _mm512_permutex2var_epi8(v[0], bg, v[1]);
        const __m512i t1 = _mm512_permutex2var_epi8(v[2], bg, v[3]);
        const __m512i r0 = _mm512_permutex2var_epi8(v[0], r, v[1]);
        const __m512i r1 = _mm512_permutex2var_epi8(v[2], r, v[3]);
        _mm512_storeu_si512(Planes + x, _mm512_permutex2var_epi64(t0, lowHalves, t1));
        _mm512_storeu_si512(Planes + S + x, _mm512_permutex2var_epi64(t0, highHalves, t1));
        _mm512_storeu_si512(Planes + 2 * S + x, _mm512_mask_blend_epi64(0xF0, r0, r1));
    }
}

// Channel ch of the result: (the three medians' channel ch) div 3, in 16-bit lanes.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline __m512i Average3(__m512i A, __m512i B, __m512i C)
{
    // A + B: interleaved byte pairs times (1, 1) with the multiply-add of unsigned by signed bytes.
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i third = _mm512_set1_epi16(21846);
    __m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(A, B), ones);
    __m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(A, B), ones);
    lo = _mm512_mulhi_epu16(_mm512_add_epi16(lo, _mm512_unpacklo_epi8(C, zero)), third);
    hi = _mm512_mulhi_epu16(_mm512_add_epi16(hi, _mm512_unpackhi_epi8(C, zero)), third);
    return _mm512_packus_epi16(lo, hi);
}

// Writes N (1..64) result pixels from the medians of the three keys; reserved byte 0.
[[gnu::always_inline]] SPX_TARGET_AVX512 inline void StoreResult(const TEl (&M)[3], std::uint32_t *Out, int N)
{
    // Word i of register j takes blue, green and red of pixel 16 j + i: byte 4i from the blue plane,
    // 4i + 1 from the green (second table of the two-register permute), 4i + 2 from the red.
    alignas(64) static constexpr auto pick = [] {
        std::array<std::uint8_t, 64> t {};
        for (int i = 0; i < 16; ++i) {
            t[4 * i] = static_cast<std::uint8_t>(i);
            t[4 * i + 1] = static_cast<std::uint8_t>(64 + i);
            t[4 * i + 2] = static_cast<std::uint8_t>(i);
        }
        return t;
    }();
    const __m512i b = Average3(M[0].c[0], M[1].c[0], M[2].c[0]);
    const __m512i g = Average3(M[0].c[1], M[1].c[1], M[2].c[1]);
    const __m512i r = Average3(M[0].c[2], M[1].c[2], M[2].c[2]);
    __m512i idx = _mm512_load_si512(pick.data());
    const __m512i step = _mm512_set1_epi8(16);
    __m512i out[4];
    for (int j = 0; j < 4; ++j) {
        const __m512i bgw = _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, b, idx, g);
        out[j] = _mm512_mask_permutexvar_epi8(bgw, 0x4444444444444444ull, idx, r);
        idx = _mm512_add_epi8(idx, step);
    }
    if (N == 64) {
        for (int j = 0; j < 4; ++j)
            _mm512_storeu_si512(Out + 16 * j, out[j]);
    } else {
        __mmask16 m[4];
        WordMasks(N, m);
        for (int j = 0; j < 4; ++j)
            _mm512_mask_storeu_epi32(Out + 16 * j, m[j], out[j]);
    }
}

SPX_TARGET_AVX512 void DespecklePartAvx512(const TPart &P)
{
    const int w = P.W;
    const std::size_t s = (static_cast<std::size_t>(w) + 63) / 64 * 64 + 64;
    const auto ring = std::make_unique_for_overwrite<std::uint8_t[]>(s * 3 * RingRows);
    auto planes = [&](int y) {
        return ring.get() + static_cast<std::size_t>((y - P.Y0 + 1) % RingRows) * 3 * s;
    };
    auto split = [&](int y) {
        SplitRow(P.Source(y), w, planes(y), s);
    };
    split(P.Y0 - 1);
    split(P.Y0);
    TSortedRow sorted[4];
    for (int b = P.Y0; b < P.Y1; b += BlockRows) {
        const int e = std::min(b + BlockRows, P.Y1);
        for (int y = b + 1; y <= e; ++y)
            split(y);
        // The next block's source rows are fetched towards the cache while this block is computed.
        const int nextLast = std::min(e + BlockRows, P.Y1);
        for (int x = 1; x < w - 1; x += 64) {
            const int n = std::min(64, w - 1 - x);
            SortRow(planes(b - 1), s, x, sorted[(b - 1) & 3]);
            SortRow(planes(b), s, x, sorted[b & 3]);
            int y = b;
            for (; y + 1 < e; y += 2) {
                // Spread over the block: the two next-block rows matching this pair of output rows.
                for (int py = y - b + e + 1; py <= std::min(y - b + e + 2, nextLast); ++py)
                    for (int k = 0; k < 4; ++k)
                        _mm_prefetch(reinterpret_cast<const char *>(P.Row(py) + x - 1 + 16 * k), _MM_HINT_T0);
                SortRow(planes(y + 1), s, x, sorted[(y + 1) & 3]);
                SortRow(planes(y + 2), s, x, sorted[(y + 2) & 3]);
                const TSortedRow &r0 = sorted[(y - 1) & 3], &r1 = sorted[y & 3];
                const TSortedRow &r2 = sorted[(y + 1) & 3], &r3 = sorted[(y + 2) & 3];
                TEl med[2][3];
                MedianPair<0>(r0, r1, r2, r3, med[0][0], med[1][0]);
                MedianPair<1>(r0, r1, r2, r3, med[0][1], med[1][1]);
                MedianPair<2>(r0, r1, r2, r3, med[0][2], med[1][2]);
                StoreResult(med[0], P.Row(y) + x, n);
                StoreResult(med[1], P.Row(y + 1) + x, n);
            }
            if (y < e) {
                SortRow(planes(y + 1), s, x, sorted[(y + 1) & 3]);
                const TSortedRow &r0 = sorted[(y - 1) & 3], &r1 = sorted[y & 3], &r2 = sorted[(y + 1) & 3];
                const TEl med[3] = {
                    MedianOf<0>(r0, r1, r2), MedianOf<1>(r0, r1, r2), MedianOf<2>(r0, r1, r2)
                };
                StoreResult(med, P.Row(y) + x, n);
            }
        }
        for (int y = b; y < e; ++y) {
            P.Row(y)[0] = 0;
            P.Row(y)[w - 1] = 0;
        }
    }
}
#endif

void DespecklePart(const TPart &P)
{
    const bool vector = NeighbourhoodVectorAllowed();
#ifdef SPX_DESPECKLE_VECTOR
    if (vector && HasAvx512())
        return DespecklePartAvx512(P);
#endif
    DespecklePartRows(P, vector ? DespeckleRowKernel() : nullptr);
}

} // namespace

std::uint32_t Despeckle(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    std::uint32_t *words = Bmp.Words();
    if (w < 3 || h < 3) {
        std::fill_n(words, Bmp.PixelCount(), 0u);
        return 0;
    }
    // Two parts on large pictures, split the same way whatever the thread count, so that results never
    // depend on it. Each part reads one row beyond its range on each side; where that row is the other
    // part's, it is copied before either part starts writing.
    const int rows = h - 2;
    const int parts = rows >= 2 && rows >= ParallelMinPixels / w ? 2 : 1;
    const int split = 1 + rows / 2;
    std::vector<std::uint32_t> edges;
    TPart part[2];
    if (parts == 1) {
        part[0] = { words, w, 1, h - 1, words, words + static_cast<std::ptrdiff_t>(h - 1) * w };
    } else {
        edges.resize(static_cast<std::size_t>(w) * 2);
        const std::uint32_t *rowAbove = words + static_cast<std::ptrdiff_t>(split - 1) * w;
        std::copy_n(rowAbove, w, edges.data());
        std::copy_n(rowAbove + w, w, edges.data() + w);
        part[0] = { words, w, 1, split, words, edges.data() + w };
        part[1] = { words, w, split, h - 1, edges.data(), words + static_cast<std::ptrdiff_t>(h - 1) * w };
    }
    ParallelFor(parts, 2, [&](int first, int last) {
        for (int p = first; p < last; ++p)
            DespecklePart(part[p]);
    });
    std::fill_n(words, w, 0u);
    std::fill_n(words + static_cast<std::ptrdiff_t>(h - 1) * w, w, 0u);
    return 0;
}

} // namespace sporalyx
