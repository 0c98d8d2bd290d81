#include "imaging/filters/convolve.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/avx2_pixels.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/filters/lane_kernels.h"
#include "imaging/filters/source_rows.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

// RoundClampByte(Round(Scale * Sum)) with the sum and product in extended precision.
std::uint32_t OutputByte(long double Sum, long double Scale)
{
    const long double v = std::nearbyint(Scale == 1.0L ? Sum : Scale * Sum);
    if (!(v >= 0.0L))
        return 0;
    if (v > 255.0L)
        return 255;
    return static_cast<std::uint32_t>(v);
}

struct TTap {
    int Dy;
    int Dx;
    long double Weight;
    std::int64_t IntWeight;
};

void ConvolveRows(const TVazudBitmap &Src,
    std::vector<std::uint32_t> &Target,
    const TVazudBitmap &Layout,
    int R,
    const std::vector<TTap> &Taps,
    bool Integer,
    const std::vector<std::uint8_t> &Lut,
    std::int64_t LutBase,
    long double Scale,
    int First,
    int Last)
{
    const int w = Src.Width();
    for (int y = First; y < Last; ++y) {
        std::uint32_t *out = Target.data() + (Layout.GetLine(y) - Layout.Bits());
        for (int x = R + 1; x < w - R - 1; ++x) {
            std::uint32_t channel[3];
            if (Integer) {
                std::int64_t s[3] = { 0, 0, 0 };
                for (const TTap &t : Taps) {
                    const std::uint32_t p = Src.GetLine(y + t.Dy)[x + t.Dx].Color();
                    s[0] += t.IntWeight * static_cast<std::int64_t>(p & 0xFF);
                    s[1] += t.IntWeight * static_cast<std::int64_t>((p >> 8) & 0xFF);
                    s[2] += t.IntWeight * static_cast<std::int64_t>((p >> 16) & 0xFF);
                }
                for (int c = 0; c < 3; ++c)
                    channel[c] =
                        Lut.empty() ? OutputByte(static_cast<long double>(s[c]), Scale) : Lut[s[c] - LutBase];
            } else {
                long double s[3] = { 0, 0, 0 };
                for (const TTap &t : Taps) {
                    const std::uint32_t p = Src.GetLine(y + t.Dy)[x + t.Dx].Color();
                    s[0] += t.Weight * static_cast<long double>(p & 0xFF);
                    s[1] += t.Weight * static_cast<long double>((p >> 8) & 0xFF);
                    s[2] += t.Weight * static_cast<long double>((p >> 16) & 0xFF);
                }
                for (int c = 0; c < 3; ++c)
                    channel[c] = OutputByte(s[c], Scale);
            }
            out[x] = channel[2] << 16 | channel[1] << 8 | channel[0];
        }
    }
}

// Kernels of one integral weight at the centre (A), one on the ring at distance 1 (B) and, for radius 2,
// one on the ring at distance 2 (C), with a scale of 2^-Shift. The live sharpening kernel is one (A 8,
// B 2, C -1, Shift 3): each sum is (A - B) centre + (B - C) box3 + C box5, here 6 centre + 3 box3 - box5,
// from separable box sums in 16 bits. This equals the extended-precision result: the weighted sum of
// bytes is an integer far below 2^64, so the long double sum is exact; times 2^-Shift it stays exact;
// Round of it (halves to even) is RoundShift, and RoundClampByte of an integer only limits it.
struct TRingKernel {
    int R = 0;
    int A = 0, B = 0, C = 0;
    int Shift = 0;
};

bool FindRingKernel(int R, std::span<const long double> K, long double Scale, TRingKernel &Ring)
{
    if (R < 1 || R > 2)
        return false;
    const int side = 2 * R + 1;
    long double w[3] = { K[static_cast<std::size_t>(R * side + R)],
        K[static_cast<std::size_t>((R - 1) * side + R - 1)],
        R == 2 ? K[0] : 0.0L };
    for (int m = 0; m < side; ++m)
        for (int n = 0; n < side; ++n) {
            const int ring = std::max(std::abs(m - R), std::abs(n - R));
            if (K[static_cast<std::size_t>(m * side + n)] != w[ring])
                return false;
        }
    for (long double v : w)
        if (std::fabs(v) > 4096 || std::nearbyint(v) != v)
            return false;
    Ring.R = R;
    Ring.A = static_cast<int>(w[0]);
    Ring.B = static_cast<int>(w[1]);
    Ring.C = static_cast<int>(w[2]);
    Ring.Shift = -1;
    for (int k = 0; k <= 14; ++k)
        if (Scale == std::ldexp(1.0L, -k))
            Ring.Shift = k;
    if (Ring.Shift < 0)
        return false;
    // Every partial sum, and a sum plus the rounding bias and 1, stays inside 16 bits.
    const int bound =
        (std::abs(Ring.A - Ring.B) + 9 * std::abs(Ring.B - Ring.C) + 25 * std::abs(Ring.C)) * 255;
    return bound + (1 << Ring.Shift) <= 32767;
}

// Division of S by 2^Shift rounding halves to even: with S = q 2^Shift + r (0 <= r < 2^Shift), adding
// 2^(Shift-1) - 1 + (q & 1) carries into q exactly when r is above the half, or at it with q odd.
[[gnu::always_inline]] inline std::int32_t RoundShift(std::int32_t S, int Shift)
{
    return Shift > 0 ? (S + (1 << (Shift - 1)) - 1 + ((S >> Shift) & 1)) >> Shift : S;
}

// One output row of a ring kernel: Rows[k] is source row y - R + k; writes Out[X0..X1) (reserved byte
// 0). Columns is scratch for the 3- and 5-row column sums of the three channels.
void RingRowPlain(const std::uint32_t *const *Rows,
    int W,
    std::uint32_t *Out,
    int X0,
    int X1,
    const TRingKernel &K,
    std::vector<std::int32_t> &Columns)
{
    const int r = K.R;
    const std::size_t w = static_cast<std::size_t>(W);
    Columns.resize(6 * w);
    std::int32_t *v3 = Columns.data(), *v5 = v3 + 3 * w;
    // Only the columns that the outputs X0 .. X1 - 1 read.
    for (int x = std::max(0, X0 - r); x < std::min(W, X1 + r); ++x)
        for (int ch = 0; ch < 3; ++ch) {
            auto at = [&](int k) {
                return static_cast<std::int32_t>((Rows[k][x] >> (8 * ch)) & 0xFF);
            };
            const std::int32_t s3 = at(r - 1) + at(r) + at(r + 1);
            v3[ch * w + x] = s3;
            v5[ch * w + x] = r == 2 ? s3 + at(0) + at(4) : 0;
        }
    for (int x = X0; x < X1; ++x) {
        std::uint32_t word = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const std::int32_t *c3 = v3 + ch * w, *c5 = v5 + ch * w;
            const std::int32_t centre = static_cast<std::int32_t>((Rows[r][x] >> (8 * ch)) & 0xFF);
            std::int32_t s = (K.A - K.B) * centre + (K.B - K.C) * (c3[x - 1] + c3[x] + c3[x + 1]);
            if (r == 2)
                s += K.C * (c5[x - 2] + c5[x - 1] + c5[x] + c5[x + 1] + c5[x + 2]);
            word |= static_cast<std::uint32_t>(std::clamp(RoundShift(s, K.Shift), 0, 255)) << (8 * ch);
        }
        Out[x] = word;
    }
}

#if SPX_X86_DISPATCH

using TPlanes = TChannelPlanes;

SPX_AVX512_INLINE TPlanes Add(TPlanes A, TPlanes B)
{
    return { _mm512_add_epi16(A.Lo, B.Lo), _mm512_add_epi16(A.Hi, B.Hi) };
}

// At sixteen pixels: the centre row, U = (B - C) V3 + C V5 with V3 and V5 the 3- and 5-row column sums,
// and V5 itself. Then (B - C) box3 + C box5 = box3 of U + C (V5[x - 2] + V5[x + 2]).
struct TRingColumn {
    TPlanes C, U, V5;
};

// The kernel's weights and rounding as vectors, made once per row.
struct TRingWeights {
    __m512i AB, BC, C, Bias, One;
    __m128i Shift;
    bool Round;
};

SPX_AVX512_INLINE TRingWeights RingWeights(const TRingKernel &K)
{
    TRingWeights w;
    w.AB = _mm512_set1_epi16(static_cast<short>(K.A - K.B));
    w.BC = _mm512_set1_epi16(static_cast<short>(K.B - K.C));
    w.C = _mm512_set1_epi16(static_cast<short>(K.C));
    w.Bias = _mm512_set1_epi16(static_cast<short>(K.Shift > 0 ? (1 << (K.Shift - 1)) - 1 : 0));
    w.One = _mm512_set1_epi16(1);
    w.Shift = _mm_cvtsi32_si128(K.Shift);
    w.Round = K.Shift > 0;
    return w;
}

// The rows of one output row, copied out of the caller's table so that stores to the output cannot
// make the compiler read them again.
struct TRingRows {
    const std::uint32_t *Row[5];
};

template <int R>
SPX_AVX512_INLINE TRingColumn RingColumn(const TRingRows &Rows, int X, int W, const TRingWeights &K)
{
    TRingColumn col;
    col.C = ChannelPlanes(LoadWords16(Rows.Row[R], X, W));
    const TPlanes v3 = Add(Add(ChannelPlanes(LoadWords16(Rows.Row[R - 1], X, W)), col.C),
        ChannelPlanes(LoadWords16(Rows.Row[R + 1], X, W)));
    if constexpr (R == 2) {
        col.V5 = Add(Add(v3, ChannelPlanes(LoadWords16(Rows.Row[0], X, W))),
            ChannelPlanes(LoadWords16(Rows.Row[4], X, W)));
        col.U = { _mm512_add_epi16(_mm512_mullo_epi16(K.BC, v3.Lo), _mm512_mullo_epi16(K.C, col.V5.Lo)),
            _mm512_add_epi16(_mm512_mullo_epi16(K.BC, v3.Hi), _mm512_mullo_epi16(K.C, col.V5.Hi)) };
    } else {
        col.V5 = v3;
        col.U = { _mm512_mullo_epi16(K.BC, v3.Lo), _mm512_mullo_epi16(K.BC, v3.Hi) };
    }
    return col;
}

// A pixel is one 32-bit word: Shifted<-1> holds each pixel's left neighbour, Shifted<1> its right one.
template <int D> SPX_AVX512_INLINE __m512i Shifted(__m512i Prev, __m512i Cur, __m512i Next)
{
    if constexpr (D < 0)
        return _mm512_alignr_epi32(Cur, Prev, 16 + D);
    else
        return _mm512_alignr_epi32(Next, Cur, D);
}

// One plane of RingRowPlain's sums, rounded (not yet limited).
template <int R>
SPX_AVX512_INLINE __m512i RingPlane(__m512i C,
    __m512i PrevU,
    __m512i U,
    __m512i NextU,
    __m512i PrevV5,
    __m512i V5,
    __m512i NextV5,
    const TRingWeights &K)
{
    __m512i s = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_add_epi16(Shifted<-1>(PrevU, U, NextU), U), Shifted<1>(PrevU, U, NextU)),
        _mm512_mullo_epi16(K.AB, C));
    if constexpr (R == 2) {
        const __m512i ends =
            _mm512_add_epi16(Shifted<-2>(PrevV5, V5, NextV5), Shifted<2>(PrevV5, V5, NextV5));
        s = _mm512_add_epi16(s, _mm512_mullo_epi16(K.C, ends));
    }
    if (K.Round)
        s = _mm512_sra_epi16(_mm512_add_epi16(_mm512_add_epi16(s, K.Bias),
                                 _mm512_and_si512(_mm512_sra_epi16(s, K.Shift), K.One)),
            K.Shift);
    return s;
}

// RingRowPlain sixteen pixels at a time in 16-bit lanes; FindRingKernel keeps every partial sum and the
// rounding bias inside 16 bits.
template <int R>
SPX_TARGET_AVX512 void RingRowAvx512(const std::uint32_t *const *Rows,
    const std::uint32_t *Ahead,
    int W,
    std::uint32_t *Out,
    int X0,
    int X1,
    const TRingKernel &Kernel)
{
    const TRingWeights k = RingWeights(Kernel);
    // After the saturating pack each 128-bit lane holds b0 r0 b1 r1 b2 r2 b3 r3 g0 0 g1 0 g2 0 g3 0.
    const __m512i order =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    TRingRows rows;
    for (int i = 0; i <= 2 * R; ++i)
        rows.Row[i] = Rows[i];
    TRingColumn prev;
    prev.C = prev.U = prev.V5 = { _mm512_setzero_si512(), _mm512_setzero_si512() };
    TRingColumn cur = RingColumn<R>(rows, 0, W, k);
    for (int x = 0; x < X1; x += 16) {
        const TRingColumn next = RingColumn<R>(rows, x + 16, W, k);
        if (Ahead)
            _mm_prefetch(reinterpret_cast<const char *>(Ahead + x), _MM_HINT_T0);
        const __m512i lo =
            RingPlane<R>(cur.C.Lo, prev.U.Lo, cur.U.Lo, next.U.Lo, prev.V5.Lo, cur.V5.Lo, next.V5.Lo, k);
        const __m512i hi =
            RingPlane<R>(cur.C.Hi, prev.U.Hi, cur.U.Hi, next.U.Hi, prev.V5.Hi, cur.V5.Hi, next.V5.Hi, k);
        // The pack limits every sum to 0..255; green's high lane (the reserved byte) is 0.
        const __m512i word = _mm512_shuffle_epi8(_mm512_packus_epi16(lo, hi), order);
        if (x >= X0 && x + 16 <= X1) {
            _mm512_storeu_si512(Out + x, word);
        } else {
            const int first = std::max(X0 - x, 0), last = std::min(X1 - x, 16);
            const unsigned mask = ((1u << last) - 1u) & ~((1u << first) - 1u);
            _mm512_mask_storeu_epi32(Out + x, static_cast<__mmask16>(mask), word);
        }
        prev = cur;
        cur = next;
    }
}

// The same sums eight pixels at a time for AVX2.
struct TRingPlanes2 {
    __m256i Lo, Hi;
};

struct TRingColumn2 {
    TRingPlanes2 C, U, V5;
};

struct TRingWeights2 {
    __m256i AB, BC, C, Bias, One;
    __m128i Shift;
    bool Round;
};

[[gnu::always_inline]] SPX_TARGET_AVX2 inline TRingPlanes2 RingPlanes2(const std::uint32_t *Row, int X, int W)
{
    const __m256i v = LoadWords8(Row, X, W);
    return { _mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF)),
        _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF)) };
}

[[gnu::always_inline]] SPX_TARGET_AVX2 inline TRingPlanes2 Add2(TRingPlanes2 A, TRingPlanes2 B)
{
    return { _mm256_add_epi16(A.Lo, B.Lo), _mm256_add_epi16(A.Hi, B.Hi) };
}

template <int R>
[[gnu::always_inline]] SPX_TARGET_AVX2 inline TRingColumn2 RingColumn2(
    const TRingRows &Rows, int X, int W, const TRingWeights2 &K)
{
    TRingColumn2 col;
    col.C = RingPlanes2(Rows.Row[R], X, W);
    const TRingPlanes2 v3 =
        Add2(Add2(RingPlanes2(Rows.Row[R - 1], X, W), col.C), RingPlanes2(Rows.Row[R + 1], X, W));
    if constexpr (R == 2) {
        col.V5 = Add2(Add2(v3, RingPlanes2(Rows.Row[0], X, W)), RingPlanes2(Rows.Row[4], X, W));
        col.U = { _mm256_add_epi16(_mm256_mullo_epi16(K.BC, v3.Lo), _mm256_mullo_epi16(K.C, col.V5.Lo)),
            _mm256_add_epi16(_mm256_mullo_epi16(K.BC, v3.Hi), _mm256_mullo_epi16(K.C, col.V5.Hi)) };
    } else {
        col.V5 = v3;
        col.U = { _mm256_mullo_epi16(K.BC, v3.Lo), _mm256_mullo_epi16(K.BC, v3.Hi) };
    }
    return col;
}

template <int R>
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i RingPlane2(__m256i C,
    __m256i PrevU,
    __m256i U,
    __m256i NextU,
    __m256i PrevV5,
    __m256i V5,
    __m256i NextV5,
    const TRingWeights2 &K)
{
    __m256i s = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(Shifted8<-1>(PrevU, U, NextU), U), Shifted8<1>(PrevU, U, NextU)),
        _mm256_mullo_epi16(K.AB, C));
    if constexpr (R == 2) {
        const __m256i ends =
            _mm256_add_epi16(Shifted8<-2>(PrevV5, V5, NextV5), Shifted8<2>(PrevV5, V5, NextV5));
        s = _mm256_add_epi16(s, _mm256_mullo_epi16(K.C, ends));
    }
    if (K.Round)
        s = _mm256_sra_epi16(_mm256_add_epi16(_mm256_add_epi16(s, K.Bias),
                                 _mm256_and_si256(_mm256_sra_epi16(s, K.Shift), K.One)),
            K.Shift);
    return s;
}

template <int R>
SPX_TARGET_AVX2 void RingRowAvx2(const std::uint32_t *const *Rows,
    const std::uint32_t *Ahead,
    int W,
    std::uint32_t *Out,
    int X0,
    int X1,
    const TRingKernel &Kernel)
{
    TRingWeights2 k;
    k.AB = _mm256_set1_epi16(static_cast<short>(Kernel.A - Kernel.B));
    k.BC = _mm256_set1_epi16(static_cast<short>(Kernel.B - Kernel.C));
    k.C = _mm256_set1_epi16(static_cast<short>(Kernel.C));
    k.Bias = _mm256_set1_epi16(static_cast<short>(Kernel.Shift > 0 ? (1 << (Kernel.Shift - 1)) - 1 : 0));
    k.One = _mm256_set1_epi16(1);
    k.Shift = _mm_cvtsi32_si128(Kernel.Shift);
    k.Round = Kernel.Shift > 0;
    const __m256i order =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    TRingRows rows;
    for (int i = 0; i <= 2 * R; ++i)
        rows.Row[i] = Rows[i];
    TRingColumn2 prev;
    prev.C = prev.U = prev.V5 = { _mm256_setzero_si256(), _mm256_setzero_si256() };
    TRingColumn2 cur = RingColumn2<R>(rows, 0, W, k);
    for (int x = 0; x < X1; x += 8) {
        const TRingColumn2 next = RingColumn2<R>(rows, x + 8, W, k);
        if (Ahead && x % 16 == 0)
            _mm_prefetch(reinterpret_cast<const char *>(Ahead + x), _MM_HINT_T0);
        const __m256i lo =
            RingPlane2<R>(cur.C.Lo, prev.U.Lo, cur.U.Lo, next.U.Lo, prev.V5.Lo, cur.V5.Lo, next.V5.Lo, k);
        const __m256i hi =
            RingPlane2<R>(cur.C.Hi, prev.U.Hi, cur.U.Hi, next.U.Hi, prev.V5.Hi, cur.V5.Hi, next.V5.Hi, k);
        const __m256i word = _mm256_shuffle_epi8(_mm256_packus_epi16(lo, hi), order);
        StoreWords8(Out, x, X0, X1, word);
        prev = cur;
        cur = next;
    }
}

#endif

// Ahead, when not null, is the source row the next output row reads first: fetched into the cache early.
void RingRow(const std::uint32_t *const *Rows,
    [[maybe_unused]] const std::uint32_t *Ahead, // used by the x86 vector forms
    int W,
    std::uint32_t *Out,
    int X0,
    int X1,
    const TRingKernel &K,
    std::vector<std::int32_t> &Columns)
{
#if SPX_X86_DISPATCH
    if (NeighbourhoodVectorCode())
        return K.R == 2 ? RingRowAvx512<2>(Rows, Ahead, W, Out, X0, X1, K)
                        : RingRowAvx512<1>(Rows, Ahead, W, Out, X0, X1, K);
    if (NeighbourhoodVectorAllowed() && HasAvx2())
        return K.R == 2 ? RingRowAvx2<2>(Rows, Ahead, W, Out, X0, X1, K)
                        : RingRowAvx2<1>(Rows, Ahead, W, Out, X0, X1, K);
#endif
    if (NeighbourhoodVectorAllowed())
        if (const TRingRow fast = RingRowKernel()) {
            Columns.resize(4 * static_cast<std::size_t>(W));
            const int x = fast(Rows,
                Out,
                W,
                X0,
                X1,
                K.R,
                K.A,
                K.B,
                K.C,
                K.Shift,
                reinterpret_cast<std::uint32_t *>(Columns.data()));
            if (x < X1)
                RingRowPlain(Rows, W, Out, x, X1, K, Columns);
            return;
        }
    RingRowPlain(Rows, W, Out, X0, X1, K, Columns);
}

TRowTable RowTable(TVazudBitmap &Bmp)
{
    std::uint32_t *first = reinterpret_cast<std::uint32_t *>(Bmp.GetLine(0));
    const std::ptrdiff_t stride =
        Bmp.Height() > 1 ? reinterpret_cast<std::uint32_t *>(Bmp.GetLine(1)) - first : Bmp.Width();
    return { first, stride };
}

} // namespace

void Convolve(
    TVazudBitmap &Bmp, TVazudBitmap &Dst, int Dims, std::span<const long double> Kernel, long double Scale)
{
    if (Dims < 1)
        return;
    const int r = Dims / 2;
    const std::size_t side = static_cast<std::size_t>(2 * r + 1);
    if (Kernel.size() < side * side)
        return;
    const bool inPlace = &Dst == &Bmp;
    if (!inPlace)
        Dst.Clear();
    if (Bmp.Width() != Dst.Width() || Bmp.Height() != Dst.Height())
        return;
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    if (w < 2 * r + 3 || h < 2 * r + 3)
        return;

    TRingKernel ring;
    if (FindRingKernel(r, Kernel, Scale, ring)) {
        // In place, each row is copied aside just before it is overwritten (TSourceRows), so that the
        // rows below still read their original neighbours; no picture-sized buffer.
        const TRowTable src = RowTable(Bmp);
        const TRowTable dst = RowTable(Dst);
        ForRowParts(src, w, r + 1, h - r - 1, r, inPlace, [&](TSourceRows &rows, int first, int last) {
            std::vector<std::int32_t> columns;
            const std::uint32_t *in[5] = {};
            for (int y = first; y < last; ++y) {
                if (inPlace)
                    rows.Keep(y);
                for (int k = 0; k <= 2 * r; ++k)
                    in[k] = rows(y - r + k);
                RingRow(in,
                    y + r + 1 < h ? rows(y + r + 1) : nullptr,
                    w,
                    dst[y],
                    r + 1,
                    w - r - 1,
                    ring,
                    columns);
            }
        });
        return;
    }

    // Zero weights are skipped; integral weights sum exactly in 64-bit integers.
    std::vector<TTap> taps;
    bool integer = true;
    std::int64_t low = 0, high = 0;
    for (std::size_t m = 0; m < side; ++m)
        for (std::size_t n = 0; n < side; ++n) {
            const long double wt = Kernel[m * side + n];
            if (wt == 0)
                continue;
            const bool whole = std::fabs(wt) <= 1048576.0L && std::nearbyint(wt) == wt;
            integer = integer && whole;
            const std::int64_t iw = whole ? static_cast<std::int64_t>(wt) : 0;
            (iw < 0 ? low : high) += iw * 255;
            taps.push_back({ static_cast<int>(m) - r, static_cast<int>(n) - r, wt, iw });
        }
    // Every possible integer sum maps to its output byte through one table when the range is modest.
    std::vector<std::uint8_t> lut;
    if (integer && high - low < (1 << 22)) {
        lut.resize(static_cast<std::size_t>(high - low + 1));
        for (std::int64_t s = low; s <= high; ++s)
            lut[static_cast<std::size_t>(s - low)] =
                static_cast<std::uint8_t>(OutputByte(static_cast<long double>(s), Scale));
    }

    std::vector<std::uint32_t> target(Bmp.Words(), Bmp.Words() + Bmp.PixelCount());
    if (!inPlace)
        std::fill(target.begin(), target.end(), 0u);
    ParallelFor(h - 2 * r - 2, ParallelMinPixels / w, [&](int first, int last) {
        ConvolveRows(Bmp, target, Dst, r, taps, integer, lut, low, Scale, first + r + 1, last + r + 1);
    });
    std::memcpy(Dst.Words(), target.data(), target.size() * 4);
}

} // namespace sporalyx
