#include "imaging/filters/local_contrast.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/avx2_pixels.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/filters/lane_kernels.h"
#include "imaging/filters/source_rows.h"

#include <algorithm>
#include <cmath>

namespace sporalyx::filters_detail
{

namespace
{

[[gnu::always_inline]] inline std::int32_t Sq(std::int32_t c, std::uint32_t n, int shift)
{
    const std::int32_t d = c - static_cast<std::int32_t>((n >> shift) & 0xFF);
    return d * d;
}

// Round(sqrt(n)) for integer n: n is exact in single precision (n <= 8 * 3 * 255^2 < 2^24) and its
// correctly rounded root lies within 2^-24 * 256 < 1.6e-5 of the true root. A true root never comes
// nearer than 0.25 / (2 * 255.5) > 4.8e-4 to a half k + 0.5 while it is below 255.5, because
// (k + 0.5)^2 = k^2 + k + 0.25 is 0.25 away from every integer; so both round to the same integer.
// From n = 65281 on the true root exceeds 255.5 and so does the single root (rounding is monotonic):
// both give 255 after the limit.
[[gnu::always_inline]] inline std::uint32_t Strength(std::int32_t N)
{
    return static_cast<std::uint32_t>(std::min(std::nearbyint(std::sqrt(static_cast<float>(N))), 255.0f));
}

[[gnu::always_inline]] inline std::uint32_t Emit(std::int32_t N, std::uint32_t Centre, TContrastOutput Kind)
{
    switch (Kind) {
    case TContrastOutput::Sums:
        return static_cast<std::uint32_t>(N);
    case TContrastOutput::Grey:
        return Strength(N) * 0x010101u;
    default:
        return (Centre & 0x00FFFFFFu) | Strength(N) << 24;
    }
}

// Inner columns from X0 on (1 for the whole row), and the two frame columns.
void ContrastRowPlain(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    TContrastOutput Kind,
    int X0 = 1)
{
    for (int x = X0; x < W - 1; ++x) {
        const std::uint32_t c = B[x];
        const std::int32_t cb = c & 0xFF, cg = (c >> 8) & 0xFF, cr = (c >> 16) & 0xFF;
        const std::uint32_t n[8] = { A[x - 1], A[x], A[x + 1], B[x - 1], B[x + 1], C[x - 1], C[x], C[x + 1] };
        std::int32_t s = 0;
        for (int k = 0; k < 8; ++k)
            s += Sq(cb, n[k], 0) + Sq(cg, n[k], 8) + Sq(cr, n[k], 16);
        Out[x] = Emit(s, c, Kind);
    }
    Out[0] = 0;
    Out[W - 1] = 0;
}

void BoxSumRowPlain(
    const std::int32_t *A, const std::int32_t *B, const std::int32_t *C, int W, std::int32_t *Out)
{
    for (int x = 1; x < W - 1; ++x)
        Out[x] = A[x - 1] + A[x] + A[x + 1] + B[x - 1] + B[x] + B[x + 1] + C[x - 1] + C[x] + C[x + 1];
    Out[0] = 0;
    Out[W - 1] = 0;
}

[[gnu::always_inline]] inline void StrengthLoop(
    const std::int32_t *S, const std::uint32_t *C, std::uint32_t *Out, int N, bool Mono)
{
    if (Mono) {
        for (int i = 0; i < N; ++i)
            Out[i] = Strength(S[i]) * 0x010101u;
    } else {
        for (int i = 0; i < N; ++i)
            Out[i] = (C[i] & 0x00FFFFFFu) | Strength(S[i]) << 24;
    }
}

#if SPX_X86_DISPATCH

// Word k (k = 0..15) of the result is word k - 1 of the run Prev, Cur (Prev's last for k = 0).
SPX_AVX512_INLINE __m512i Left(__m512i Prev, __m512i Cur)
{
    return _mm512_alignr_epi32(Cur, Prev, 15);
}

// Word k of the result is word k + 1 of the run Cur, Next.
SPX_AVX512_INLINE __m512i Right(__m512i Cur, __m512i Next)
{
    return _mm512_alignr_epi32(Next, Cur, 1);
}

// Per pixel word: Lo holds blue and red as two 16-bit lanes, Hi holds green (its high lane 0), so that
// one multiply-add of a pair of such words sums the products of the channels. P = b^2 + g^2 + r^2.
// The reserved byte never takes part.
struct TParts {
    __m512i Lo, Hi, P;
};

SPX_AVX512_INLINE TParts Split(__m512i X)
{
    const TChannelPlanes planes = ChannelPlanes(X);
    TParts t;
    t.Lo = planes.Lo;
    t.Hi = planes.Hi;
    t.P = _mm512_add_epi32(_mm512_madd_epi16(t.Lo, t.Lo), _mm512_madd_epi16(t.Hi, t.Hi));
    return t;
}

// Three-row column sums of Lo, Hi and P at sixteen pixels, and the centre row's own parts.
struct TColumn {
    TParts Sum, Centre;
    __m512i Raw;
};

SPX_AVX512_INLINE TColumn Column(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int X, int W)
{
    const TParts a = Split(LoadWords16(A, X, W));
    const __m512i raw = LoadWords16(B, X, W);
    const TParts b = Split(raw);
    const TParts c = Split(LoadWords16(C, X, W));
    TColumn col;
    // Lane sums stay below 3 * 255 (16-bit lanes) and 9 * 3 * 255^2 (32-bit words): no carries.
    col.Sum.Lo = _mm512_add_epi32(_mm512_add_epi32(a.Lo, b.Lo), c.Lo);
    col.Sum.Hi = _mm512_add_epi32(_mm512_add_epi32(a.Hi, b.Hi), c.Hi);
    col.Sum.P = _mm512_add_epi32(_mm512_add_epi32(a.P, b.P), c.P);
    col.Centre = b;
    col.Raw = raw;
    return col;
}

SPX_AVX512_INLINE __m512i Box3(__m512i Prev, __m512i Cur, __m512i Next)
{
    return _mm512_add_epi32(_mm512_add_epi32(Left(Prev, Cur), Cur), Right(Cur, Next));
}

// Control of a byte shuffle that spreads the low byte of each word into its three colour bytes.
SPX_AVX512_INLINE __m512i GreyBytes()
{
    return _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128));
}

SPX_AVX512_INLINE __m512i StrengthVector(__m512i N)
{
    const __m512 root = _mm512_sqrt_ps(_mm512_cvtepi32_ps(N));
    const __m512i d = _mm512_cvt_roundps_epi32(root, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm512_min_epi32(d, _mm512_set1_epi32(255));
}

// The edge strength of every sum in EdgeStrengthRow, so that a test over all sums checks the root and
// rounding that ContrastRowAvx512 uses.
SPX_TARGET_AVX512 void StrengthAvx512(
    const std::int32_t *S, const std::uint32_t *C, std::uint32_t *Out, int N, bool Mono)
{
    const __m512i greyBytes = GreyBytes();
    for (int i = 0; i < N; i += 16) {
        const __m512i d = StrengthVector(LoadWords16(reinterpret_cast<const std::uint32_t *>(S), i, N));
        StoreWords16(Out,
            i,
            N,
            Mono ? _mm512_shuffle_epi8(d, greyBytes)
                 : _mm512_or_si512(_mm512_and_si512(LoadWords16(C, i, N), _mm512_set1_epi32(0x00FFFFFF)),
                     _mm512_slli_epi32(d, 24)));
    }
}

// The sum over the 8 neighbours of sum over channels (c - n)^2 equals, over the 9 pixels of the window
// (the centre adds 0), sum over channels of 9 c^2 - 2 c S + Q, with S the window sum of the channel and
// Q that of its square: 9 P(centre) - 2 (Lo . S(Lo) + Hi . S(Hi)) + S(P). Exact in 32 bits.
template <TContrastOutput Kind>
SPX_TARGET_AVX512 void ContrastRowAvx512(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    const std::uint32_t *Ahead)
{
    const __m512i greyBytes = GreyBytes();
    const __m512i zero = _mm512_setzero_si512();
    TParts prev { zero, zero, zero };
    TColumn cur = Column(A, B, C, 0, W);
    for (int x = 0; x < W; x += 16) {
        const TColumn next = Column(A, B, C, x + 16, W);
        if (Ahead)
            _mm_prefetch(reinterpret_cast<const char *>(Ahead + x), _MM_HINT_T0);
        const __m512i sLo = Box3(prev.Lo, cur.Sum.Lo, next.Sum.Lo);
        const __m512i sHi = Box3(prev.Hi, cur.Sum.Hi, next.Sum.Hi);
        const __m512i q = Box3(prev.P, cur.Sum.P, next.Sum.P);
        const __m512i cross =
            _mm512_add_epi32(_mm512_madd_epi16(cur.Centre.Lo, sLo), _mm512_madd_epi16(cur.Centre.Hi, sHi));
        const __m512i p = cur.Centre.P;
        const __m512i n = _mm512_sub_epi32(
            _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(p, 3), p), q), _mm512_slli_epi32(cross, 1));
        __m512i v;
        if constexpr (Kind == TContrastOutput::Sums)
            v = n;
        else if constexpr (Kind == TContrastOutput::Grey)
            v = _mm512_shuffle_epi8(StrengthVector(n), greyBytes);
        else
            v = _mm512_or_si512(_mm512_and_si512(cur.Raw, _mm512_set1_epi32(0x00FFFFFF)),
                _mm512_slli_epi32(StrengthVector(n), 24));
        StoreWords16(Out, x, W, v);
        prev = cur.Sum;
        cur = next;
    }
    Out[0] = 0;
    Out[W - 1] = 0;
}

// ContrastRowAvx512 eight pixels at a time for AVX2.
struct TParts2 {
    __m256i Lo, Hi, P;
};

[[gnu::always_inline]] SPX_TARGET_AVX2 inline TParts2 Split2(__m256i X)
{
    TParts2 t;
    t.Lo = _mm256_and_si256(X, _mm256_set1_epi32(0x00FF00FF));
    t.Hi = _mm256_and_si256(_mm256_srli_epi32(X, 8), _mm256_set1_epi32(0xFF));
    t.P = _mm256_add_epi32(_mm256_madd_epi16(t.Lo, t.Lo), _mm256_madd_epi16(t.Hi, t.Hi));
    return t;
}

struct TColumn2 {
    TParts2 Sum, Centre;
    __m256i Raw;
};

[[gnu::always_inline]] SPX_TARGET_AVX2 inline TColumn2 Column2(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int X, int W)
{
    const TParts2 a = Split2(LoadWords8(A, X, W));
    const __m256i raw = LoadWords8(B, X, W);
    const TParts2 b = Split2(raw);
    const TParts2 c = Split2(LoadWords8(C, X, W));
    TColumn2 col;
    col.Sum.Lo = _mm256_add_epi32(_mm256_add_epi32(a.Lo, b.Lo), c.Lo);
    col.Sum.Hi = _mm256_add_epi32(_mm256_add_epi32(a.Hi, b.Hi), c.Hi);
    col.Sum.P = _mm256_add_epi32(_mm256_add_epi32(a.P, b.P), c.P);
    col.Centre = b;
    col.Raw = raw;
    return col;
}

[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i Box3x8(__m256i Prev, __m256i Cur, __m256i Next)
{
    return _mm256_add_epi32(
        _mm256_add_epi32(Shifted8<-1>(Prev, Cur, Next), Cur), Shifted8<1>(Prev, Cur, Next));
}

// The root rounded to the nearest integer (halves to even), at most 255; sums stay below 2^24, exact
// in single precision.
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i StrengthVector2(__m256i N)
{
    const __m256 root =
        _mm256_round_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(N)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_min_epi32(_mm256_cvttps_epi32(root), _mm256_set1_epi32(255));
}

template <TContrastOutput Kind>
SPX_TARGET_AVX2 void ContrastRowAvx2(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    const std::uint32_t *Ahead)
{
    const __m256i greyBytes = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128));
    const __m256i zero = _mm256_setzero_si256();
    TParts2 prev { zero, zero, zero };
    TColumn2 cur = Column2(A, B, C, 0, W);
    for (int x = 0; x < W; x += 8) {
        const TColumn2 next = Column2(A, B, C, x + 8, W);
        if (Ahead && x % 16 == 0)
            _mm_prefetch(reinterpret_cast<const char *>(Ahead + x), _MM_HINT_T0);
        const __m256i sLo = Box3x8(prev.Lo, cur.Sum.Lo, next.Sum.Lo);
        const __m256i sHi = Box3x8(prev.Hi, cur.Sum.Hi, next.Sum.Hi);
        const __m256i q = Box3x8(prev.P, cur.Sum.P, next.Sum.P);
        const __m256i cross =
            _mm256_add_epi32(_mm256_madd_epi16(cur.Centre.Lo, sLo), _mm256_madd_epi16(cur.Centre.Hi, sHi));
        const __m256i p = cur.Centre.P;
        const __m256i n = _mm256_sub_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(p, 3), p), q), _mm256_slli_epi32(cross, 1));
        __m256i v;
        if constexpr (Kind == TContrastOutput::Sums)
            v = n;
        else if constexpr (Kind == TContrastOutput::Grey)
            v = _mm256_shuffle_epi8(StrengthVector2(n), greyBytes);
        else
            v = _mm256_or_si256(_mm256_and_si256(cur.Raw, _mm256_set1_epi32(0x00FFFFFF)),
                _mm256_slli_epi32(StrengthVector2(n), 24));
        StoreWords8(Out, x, 0, W, v);
        prev = cur.Sum;
        cur = next;
    }
    Out[0] = 0;
    Out[W - 1] = 0;
}

SPX_AVX512_INLINE __m512i ColumnSum(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int X, int W)
{
    return _mm512_add_epi32(
        _mm512_add_epi32(LoadWords16(A, X, W), LoadWords16(B, X, W)), LoadWords16(C, X, W));
}

SPX_TARGET_AVX512 void BoxSumRowAvx512(
    const std::int32_t *A, const std::int32_t *B, const std::int32_t *C, int W, std::int32_t *Out)
{
    const auto *a = reinterpret_cast<const std::uint32_t *>(A);
    const auto *b = reinterpret_cast<const std::uint32_t *>(B);
    const auto *c = reinterpret_cast<const std::uint32_t *>(C);
    auto *out = reinterpret_cast<std::uint32_t *>(Out);
    __m512i prev = _mm512_setzero_si512();
    __m512i cur = ColumnSum(a, b, c, 0, W);
    for (int x = 0; x < W; x += 16) {
        const __m512i next = ColumnSum(a, b, c, x + 16, W);
        StoreWords16(out, x, W, Box3(prev, cur, next));
        prev = cur;
        cur = next;
    }
    Out[0] = 0;
    Out[W - 1] = 0;
}

#endif

} // namespace

void ContrastRow(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int Width,
    std::uint32_t *Out,
    TContrastOutput Kind,
    [[maybe_unused]] const std::uint32_t *Ahead) // used by the x86 vector forms
{
#if SPX_X86_DISPATCH
    if (NeighbourhoodVectorCode()) {
        switch (Kind) {
        case TContrastOutput::Sums:
            return ContrastRowAvx512<TContrastOutput::Sums>(A, B, C, Width, Out, Ahead);
        case TContrastOutput::Grey:
            return ContrastRowAvx512<TContrastOutput::Grey>(A, B, C, Width, Out, Ahead);
        case TContrastOutput::Reserved:
            return ContrastRowAvx512<TContrastOutput::Reserved>(A, B, C, Width, Out, Ahead);
        }
    }
    if (NeighbourhoodVectorAllowed() && HasAvx2()) {
        switch (Kind) {
        case TContrastOutput::Sums:
            return ContrastRowAvx2<TContrastOutput::Sums>(A, B, C, Width, Out, Ahead);
        case TContrastOutput::Grey:
            return ContrastRowAvx2<TContrastOutput::Grey>(A, B, C, Width, Out, Ahead);
        case TContrastOutput::Reserved:
            return ContrastRowAvx2<TContrastOutput::Reserved>(A, B, C, Width, Out, Ahead);
        }
    }
#endif
    int x0 = 1;
    if (NeighbourhoodVectorAllowed())
        if (const TContrastRow fast = ContrastRowKernel())
            x0 = fast(A, B, C, Width, Out, static_cast<int>(Kind));
    ContrastRowPlain(A, B, C, Width, Out, Kind, x0);
}

void LocalContrastRow(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int Width, std::int32_t *Out)
{
    ContrastRow(A, B, C, Width, reinterpret_cast<std::uint32_t *>(Out), TContrastOutput::Sums);
}

void BoxSumRow(
    const std::int32_t *A, const std::int32_t *B, const std::int32_t *C, int Width, std::int32_t *Out)
{
#if SPX_X86_DISPATCH
    if (NeighbourhoodVectorCode())
        return BoxSumRowAvx512(A, B, C, Width, Out);
#endif
    BoxSumRowPlain(A, B, C, Width, Out);
}

void EdgeStrengthRow(
    const std::int32_t *Sums, const std::uint32_t *Centre, std::uint32_t *Out, int Count, bool Mono)
{
#if SPX_X86_DISPATCH
    if (NeighbourhoodVectorCode())
        return StrengthAvx512(Sums, Centre, Out, Count, Mono);
#endif
    StrengthLoop(Sums, Centre, Out, Count, Mono);
}

} // namespace sporalyx::filters_detail
