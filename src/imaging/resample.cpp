// Filtered resampling: filter functions, integer contributor lists and the two separable passes.
#include "imaging/cpu_dispatch.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/pixel_math.h"
#include "imaging/resample_core.h"
#include "imaging/row_split.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace sporalyx
{

namespace
{
std::atomic<bool> VectorCode { true };
} // namespace

namespace
{
// Runs Body(first, last) over [0, Count), split in two halves on two threads when allowed and the
// picture is large enough to pay for a thread. Rows are computed the same way on either thread.
void SplitRows(int Count, long long Pixels, const std::function<void(int, int)> &Body)
{
    filters_detail::RunSplit(Count, ImagingThreads() >= 2 && Pixels >= 400000 && Count >= 16, Body);
}
} // namespace

void SetResampleVectorCode(bool Enabled)
{
    VectorCode = Enabled;
}

bool VectorCodeEnabled()
{
    return VectorCode;
}

namespace
{

double BoxFilter(double x)
{
    return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
}

double TriangleFilter(double x)
{
    const double t = std::fabs(x);
    return t < 1.0 ? 1.0 - t : 0.0;
}

double HermiteFilter(double x)
{
    const double t = std::fabs(x);
    return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

double BellFilter(double x)
{
    const double t = std::fabs(x);
    if (t < 0.5)
        return 0.75 - t * t;
    if (t < 1.5) {
        const double u = t - 1.5;
        return 0.5 * (u * u);
    }
    return 0.0;
}

double SplineFilter(double x)
{
    const double t = std::fabs(x);
    if (t < 1.0)
        return 0.5 * t * t * t - t * t + 2.0 / 3.0;
    if (t < 2.0) {
        const double u = 2.0 - t;
        return u * u * u / 6.0;
    }
    return 0.0;
}

double Sinc(double u)
{
    if (u == 0.0)
        return 1.0;
    const double x = std::numbers::pi * u;
    return std::sin(x) / x;
}

double Lanczos3Filter(double x)
{
    const double t = std::fabs(x);
    return t < 3.0 ? Sinc(t) * Sinc(t / 3.0) : 0.0;
}

double MitchellFilter(double x)
{
    const double t = std::fabs(x);
    if (t < 1.0)
        return (7.0 * t * t * t - 12.0 * t * t + 16.0 / 3.0) / 6.0;
    if (t < 2.0)
        return (-7.0 / 3.0 * t * t * t + 12.0 * t * t - 20.0 * t + 32.0 / 3.0) / 6.0;
    return 0.0;
}

// Contributors of every destination index, flattened: entry i owns Pixel/Weight[Start[i] .. Start[i+1]).
struct TContributorList {
    std::vector<int> Start;
    std::vector<int> Pixel;
    std::vector<int> Weight;
    std::vector<int> Sum;
};

TContributorList BuildContributors(TFilterFunction Filter, double Radius, int srcSize, int dstSize)
{
    const double scale = (srcSize == 1 || dstSize == 1) ? double(dstSize) / double(srcSize)
                                                        : double(dstSize - 1) / double(srcSize - 1);
    const double w = scale >= 1.0 ? Radius : Radius / scale;
    TContributorList list;
    list.Start.reserve(std::size_t(dstSize) + 1);
    list.Sum.reserve(std::size_t(dstSize));
    list.Start.push_back(0);
    for (int i = 0; i < dstSize; ++i) {
        const double center = double(i) / scale;
        const int left = int(std::floor(center - w));
        const int right = int(std::ceil(center + w));
        int sum = 0;
        for (int j = left; j <= right; ++j) {
            const double weight = scale >= 1.0 ? Filter(center - double(j)) * 256.0
                                               : Filter((center - double(j)) * scale) * scale * 256.0;
            const int n = int(RoundEven(weight));
            if (n == 0)
                continue;
            int k = j;
            if (k < 0)
                k = -k;
            else if (k >= srcSize)
                k = 2 * srcSize - 1 - k;
            // A support wider than a very small source still falls outside after mirroring.
            k = std::clamp(k, 0, srcSize - 1);
            list.Pixel.push_back(k);
            list.Weight.push_back(n);
            sum += n;
        }
        list.Start.push_back(int(list.Pixel.size()));
        list.Sum.push_back(sum);
    }
    return list;
}

// One channel of one destination pixel: T div S, or T shr 8 as an unsigned word when S is 0.
inline std::uint8_t Finish(std::uint32_t t, std::uint32_t s)
{
    const auto ti = std::int32_t(t);
    const auto si = std::int32_t(s);
    if (si == 0)
        return ClampByte(int(t >> 8));
    if (si == -1)
        return ClampByte(ti == INT32_MIN ? 255 : -ti);
    return ClampByte(ti / si);
}

// Exact ClampByte(T div S) without a division, for 0 < S <= MaxFastSum and |T| < 2^31: T is first
// limited to 0..256 S (which changes no limited result and keeps T exact in a float), the quotient
// taken through the float reciprocal is off by at most one, and one integer step corrects it.
constexpr std::int32_t MaxFastSum = 1 << 15;

struct TFastDivisor {
    std::int32_t S = 1; // |S|
    std::int32_t Limit = 256; // 256 |S|
    float Inverse = 1.0f;
    bool Negate = false; // S < 0: T div S = (-T) div |S|
    bool Zero = false; // S = 0: T shr 8
    bool Fast = false; // S fits the division-free path
};

TFastDivisor MakeDivisor(std::int32_t s)
{
    TFastDivisor d;
    d.Zero = s == 0;
    d.Negate = s < 0;
    const std::int64_t a = s < 0 ? -std::int64_t(s) : std::int64_t(s);
    d.Fast = a <= MaxFastSum;
    if (d.Fast && a > 0) {
        d.S = std::int32_t(a);
        d.Limit = std::int32_t(256 * a);
        d.Inverse = 1.0f / float(a);
    }
    return d;
}

[[gnu::always_inline]] inline std::uint8_t FinishFast(
    std::int32_t t, std::int32_t s, float inverse, std::int32_t limit)
{
    const std::int32_t tc = t < 0 ? 0 : (t > limit ? limit : t);
    std::int32_t q = std::int32_t(float(tc) * inverse);
    const std::int32_t r = tc - q * s;
    q += std::int32_t(r >= s) - std::int32_t(r < 0);
    return std::uint8_t(q > 255 ? 255 : q);
}

void CopyPixels(const TBgrView &Src, const TBgrView &Dst)
{
    for (int y = 0; y < Src.Height; ++y) {
        const std::uint8_t *s = Src.Bits + y * Src.Stride;
        std::uint8_t *d = Dst.Bits + y * Dst.Stride;
        if (Src.PixelBytes == Dst.PixelBytes) {
            std::memmove(d, s, std::size_t(Src.Width) * std::size_t(Src.PixelBytes));
            continue;
        }
        for (int x = 0; x < Src.Width; ++x) {
            d[x * Dst.PixelBytes] = s[x * Src.PixelBytes];
            d[x * Dst.PixelBytes + 1] = s[x * Src.PixelBytes + 1];
            d[x * Dst.PixelBytes + 2] = s[x * Src.PixelBytes + 2];
            if (Dst.PixelBytes == 4)
                d[x * 4 + 3] = 0;
        }
    }
}

// The horizontal result: sh rows of dw packed 24-bit pixels, Stride bytes apart.
struct TWork {
    std::uint8_t *Bytes = nullptr;
    std::size_t Stride = 0;
    std::uint8_t *Row(int y) { return Bytes + std::size_t(y) * Stride; }
};

// The work picture's memory, kept by each thread from one call to the next (up to a bound), because
// fresh pages cost more to fault in than the horizontal pass takes to fill them.
std::uint8_t *WorkMemory(std::size_t Bytes)
{
    constexpr std::size_t KeepLimit = std::size_t(64) << 20;
    struct TFree {
        void operator()(std::uint8_t *p) const { std::free(p); }
    };
    thread_local std::unique_ptr<std::uint8_t, TFree> kept;
    thread_local std::size_t keptSize = 0;
    thread_local std::unique_ptr<std::uint8_t, TFree> large;
    large.reset();
    if (Bytes > KeepLimit) {
        large.reset(static_cast<std::uint8_t *>(std::malloc(Bytes)));
        if (!large)
            throw std::bad_alloc();
        return large.get();
    }
    if (keptSize < Bytes) {
        kept.reset(static_cast<std::uint8_t *>(std::malloc(Bytes)));
        keptSize = kept ? Bytes : 0;
        if (!kept)
            throw std::bad_alloc();
    }
    return kept.get();
}

// Horizontal pass of one source row, plain: every destination column with its contributors.
void HorizontalRowScalar(
    const TContributorList &c, const std::uint8_t *s, int pb, std::uint8_t *d, int i0, int i1)
{
    for (int i = i0; i < i1; ++i) {
        std::uint32_t tb = 0, tg = 0, tr = 0;
        for (int k = c.Start[std::size_t(i)]; k < c.Start[std::size_t(i) + 1]; ++k) {
            const std::uint8_t *p = s + c.Pixel[std::size_t(k)] * pb;
            const auto w = std::uint32_t(c.Weight[std::size_t(k)]);
            tb += w * p[0];
            tg += w * p[1];
            tr += w * p[2];
        }
        const auto sum = std::uint32_t(c.Sum[std::size_t(i)]);
        d[i * 3] = Finish(tb, sum);
        d[i * 3 + 1] = Finish(tg, sum);
        d[i * 3 + 2] = Finish(tr, sum);
    }
}

void HorizontalPassScalar(const TContributorList &c, const TBgrView &Src, TWork &work, int dw, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        HorizontalRowScalar(c, Src.Bits + y * Src.Stride, Src.PixelBytes, work.Row(y), 0, dw);
}

// Columns I .. I + Count - 1 of work row D, made again with the plain loop where their sums need the
// plain finish (the vector passes write every column first).
void PlainFinishColumns(const TContributorList &c,
    const std::uint8_t *PlainFinish,
    const std::uint8_t *S,
    int PixelBytes,
    std::uint8_t *D,
    int I,
    int Count)
{
    for (int k = 0; k < Count; ++k)
        if (PlainFinish[I + k])
            HorizontalRowScalar(c, S, PixelBytes, D, I + k, I + k + 1);
}

// Pixels From .. W - 1 of the 32-bit destination row O from the packed 24-bit row Packed, reserved 0.
void SpreadPackedTail(const std::uint8_t *Packed, std::uint8_t *O, int From, int W)
{
    for (int p = From; p < W; ++p) {
        O[4 * p] = Packed[std::size_t(3 * p)];
        O[4 * p + 1] = Packed[std::size_t(3 * p + 1)];
        O[4 * p + 2] = Packed[std::size_t(3 * p + 2)];
        O[4 * p + 3] = 0;
    }
}

// Whether the sums of a contributor list stay far inside 32 bits for 8-bit values, so that the
// division-free finish applies.
bool SumsBounded(const TContributorList &c, int i)
{
    std::int64_t total = 0;
    for (int k = c.Start[std::size_t(i)]; k < c.Start[std::size_t(i) + 1]; ++k)
        total += std::abs(std::int64_t(c.Weight[std::size_t(k)]));
    return total * 255 < (std::int64_t(1) << 30);
}

// Vertical pass rows [i0, i1): each destination row is a weighted sum of whole work rows; all channels
// share the weights, so a row is treated as dw * 3 bytes. Written for the compiler to vectorise.
[[gnu::always_inline]] inline void VerticalRowsBody(
    const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1)
{
    // Whole pixels per chunk, so that a 32-bit destination can be written chunk by chunk.
    constexpr int Chunk = 510;
    static_assert(Chunk % 3 == 0);
    const int n = dw * 3;
    alignas(64) std::int32_t acc[Chunk];
    alignas(64) std::uint8_t out[Chunk];
    for (int i = i0; i < i1; ++i) {
        const int k0 = c.Start[std::size_t(i)], k1 = c.Start[std::size_t(i) + 1];
        const TFastDivisor div = MakeDivisor(c.Sum[std::size_t(i)]);
        const bool fast = div.Fast && SumsBounded(c, i);
        std::uint8_t *d = Dst.Bits + i * Dst.Stride;
        for (int x0 = 0; x0 < n; x0 += Chunk) {
            const int len = std::min(Chunk, n - x0);
            for (int x = 0; x < len; ++x)
                acc[x] = 0;
            for (int k = k0; k < k1; ++k) {
                const std::uint8_t *s = work.Row(c.Pixel[std::size_t(k)]) + x0;
                const std::uint32_t w = std::uint32_t(c.Weight[std::size_t(k)]);
                for (int x = 0; x < len; ++x)
                    acc[x] = std::int32_t(std::uint32_t(acc[x]) + w * s[x]);
            }
            std::uint8_t *o = Dst.PixelBytes == 3 ? d + x0 : out;
            if (fast && div.Zero) {
                for (int x = 0; x < len; ++x) {
                    const std::uint32_t v = std::uint32_t(acc[x]) >> 8;
                    o[x] = std::uint8_t(v > 255 ? 255 : v);
                }
            } else if (fast) {
                if (div.Negate)
                    for (int x = 0; x < len; ++x)
                        acc[x] = -acc[x];
                for (int x = 0; x < len; ++x)
                    o[x] = FinishFast(acc[x], div.S, div.Inverse, div.Limit);
            } else {
                for (int x = 0; x < len; ++x)
                    o[x] = Finish(std::uint32_t(acc[x]), std::uint32_t(c.Sum[std::size_t(i)]));
            }
            if (Dst.PixelBytes == 4) {
                for (int x = 0; x < len / 3; ++x) {
                    std::uint8_t *p = d + (x0 / 3 + x) * 4;
                    p[0] = out[3 * x];
                    p[1] = out[3 * x + 1];
                    p[2] = out[3 * x + 2];
                    p[3] = 0;
                }
            }
        }
    }
}

void VerticalRowsGeneric(const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1)
{
    VerticalRowsBody(c, work, dw, Dst, i0, i1);
}

// The inputs of the vector forms of the vertical pass for destination row I: its contributing work
// rows and their weights, each weight in the low 16 bits of a word and 0 in the high ones (a word-pair
// multiply-add against a byte widened to a word gives byte * weight exactly, in one step instead of a
// 32-bit multiply), and the divisor. False when the row needs the plain loops: sums too large for the
// division-free finish, or a weight outside 16 bits.
bool VectorRowInputs(const TContributorList &c,
    TWork &work,
    int i,
    std::vector<const std::uint8_t *> &Rows,
    std::vector<std::int32_t> &Weights,
    TFastDivisor &Divisor)
{
    Divisor = MakeDivisor(c.Sum[std::size_t(i)]);
    if (!Divisor.Fast || !SumsBounded(c, i))
        return false;
    Rows.clear();
    Weights.clear();
    for (int k = c.Start[std::size_t(i)]; k < c.Start[std::size_t(i) + 1]; ++k) {
        const std::int32_t w = c.Weight[std::size_t(k)];
        if (w < -32768 || w > 32767)
            return false;
        Rows.push_back(work.Row(c.Pixel[std::size_t(k)]));
        Weights.push_back(std::int32_t(std::uint16_t(w)));
    }
    return true;
}

// Per destination column, when its contributors lie within 16 neighbouring source pixels: the first
// of them and the weights laid out for the vector dot product (zero elsewhere); otherwise Start -1.
struct TVectorColumns {
    std::vector<int> Start;
    std::vector<std::int16_t> Weights; // 64 per column
    // Per column, repeated for the four bytes of a pixel word: |S|, 256 |S|, 1 / |S|, and masks.
    std::vector<std::int32_t> S4, Limit4, Negate4, Zero4;
    std::vector<float> Inverse4;
    // Columns whose sums need the plain finish (very large weight sums).
    std::vector<std::uint8_t> PlainFinish;
};

TVectorColumns BuildVectorColumns(const TContributorList &c, int dw)
{
    TVectorColumns v;
    const std::size_t groups = (std::size_t(dw) + 3) / 4 * 4;
    v.Start.assign(groups, -1);
    v.Weights.assign(groups * 64, 0);
    v.S4.assign(groups * 4, 1);
    v.Limit4.assign(groups * 4, 256);
    v.Negate4.assign(groups * 4, 0);
    v.Zero4.assign(groups * 4, 0);
    v.Inverse4.assign(groups * 4, 1.0f);
    v.PlainFinish.assign(groups, 0);
    for (int i = 0; i < dw; ++i) {
        const int k0 = c.Start[std::size_t(i)], k1 = c.Start[std::size_t(i) + 1];
        const TFastDivisor div = MakeDivisor(c.Sum[std::size_t(i)]);
        if (!div.Fast || !SumsBounded(c, i)) {
            v.PlainFinish[std::size_t(i)] = 1;
            continue;
        }
        for (int b = 0; b < 4; ++b) {
            const std::size_t at = std::size_t(i) * 4 + std::size_t(b);
            v.S4[at] = div.Zero ? 1 : div.S;
            v.Limit4[at] = div.Zero ? 256 : div.Limit;
            v.Inverse4[at] = div.Zero ? 1.0f : div.Inverse;
            v.Negate4[at] = div.Negate ? -1 : 0;
            v.Zero4[at] = div.Zero ? -1 : 0;
        }
        int lo = INT32_MAX, hi = -1;
        for (int k = k0; k < k1; ++k) {
            lo = std::min(lo, c.Pixel[std::size_t(k)]);
            hi = std::max(hi, c.Pixel[std::size_t(k)]);
        }
        if (k1 == k0)
            lo = hi = 0;
        if (hi - lo >= 16)
            continue;
        // Mirrored positions may repeat a pixel: their weights add up, which leaves the sums unchanged.
        int w16[16] = {};
        for (int k = k0; k < k1; ++k)
            w16[c.Pixel[std::size_t(k)] - lo] += c.Weight[std::size_t(k)];
        bool fits = true;
        for (int w : w16)
            fits = fits && w >= INT16_MIN && w <= INT16_MAX;
        if (!fits)
            continue;
        v.Start[std::size_t(i)] = lo;
        // After the byte shuffle, 16-bit lane t of the low half holds pixel 4(t/16) + 2((t%16)/8) + t%2;
        // the high half the same plus 8.
        for (int t = 0; t < 32; ++t) {
            const int p = 4 * (t / 16) + 2 * ((t % 16) / 8) + (t % 2);
            v.Weights[std::size_t(i) * 64 + std::size_t(t)] = std::int16_t(w16[p]);
            v.Weights[std::size_t(i) * 64 + 32 + std::size_t(t)] = std::int16_t(w16[p + 8]);
        }
    }
    return v;
}

// What the horizontal vector pass reads for one source row.
struct THorizontalRow {
    int Width;
    const int *Starts, *CStart, *CPixel, *CWeight;
    const std::int16_t *Weights16;
    const std::uint32_t *RowWords;
};

// The sums of a column whose contributors are not 16 neighbouring pixels, from the row's pixel words:
// blue, green, red and 0 (as the plain loop adds them, modulo 2^32).
void ListSumsPlain(const THorizontalRow &h, int col, std::int32_t (&Sums)[4])
{
    std::uint32_t tb = 0, tg = 0, tr = 0;
    for (int m = h.CStart[col]; m < h.CStart[col + 1]; ++m) {
        const std::uint32_t p = h.RowWords[h.CPixel[m]];
        const auto w = std::uint32_t(h.CWeight[m]);
        tb += w * (p & 0xFF);
        tg += w * ((p >> 8) & 0xFF);
        tr += w * ((p >> 16) & 0xFF);
    }
    Sums[0] = std::int32_t(tb);
    Sums[1] = std::int32_t(tg);
    Sums[2] = std::int32_t(tr);
    Sums[3] = 0;
}

// Source row S as pixel words with the reserved byte 0; inlined, so that each vector pass widens it
// for its own target.
[[gnu::always_inline]] inline void RowWords(const TBgrView &Src, const std::uint8_t *S, std::uint32_t *Row)
{
    if (Src.PixelBytes == 4) {
        std::memcpy(Row, S, std::size_t(Src.Width) * 4);
        for (int x = 0; x < Src.Width; ++x)
            Row[x] &= 0x00FFFFFFu;
    } else {
        for (int x = 0; x < Src.Width; ++x)
            Row[x] = std::uint32_t(S[3 * x]) | (std::uint32_t(S[3 * x + 1]) << 8)
                | (std::uint32_t(S[3 * x + 2]) << 16);
    }
}

#if SPX_X86_DISPATCH

// ClampByte(T div S) of 16 sums for one divisor, as FinishFast does it (or a shift when S is a power of 2).
struct TVectorDivisor {
    __m512i S, Limit, Shift;
    __m512 Inverse;
    bool Negate, Zero, PowerOfTwo;
};

SPX_TARGET_AVX512_CORE inline TVectorDivisor MakeVectorDivisor(const TFastDivisor &d)
{
    TVectorDivisor v;
    v.S = _mm512_set1_epi32(d.S);
    v.Limit = _mm512_set1_epi32(d.Limit);
    v.Inverse = _mm512_set1_ps(d.Inverse);
    v.Negate = d.Negate;
    v.Zero = d.Zero;
    v.PowerOfTwo = !d.Zero && (d.S & (d.S - 1)) == 0;
    v.Shift = _mm512_set1_epi32(std::countr_zero(std::uint32_t(d.S)));
    return v;
}

SPX_TARGET_AVX512_CORE inline __m128i FinishVector(__m512i t, const TVectorDivisor &d)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i max255 = _mm512_set1_epi32(255);
    __m512i q;
    if (d.Zero) {
        q = _mm512_min_epu32(_mm512_srli_epi32(t, 8), max255);
    } else {
        if (d.Negate)
            t = _mm512_sub_epi32(zero, t);
        const __m512i tc = _mm512_min_epi32(_mm512_max_epi32(t, zero), d.Limit);
        if (d.PowerOfTwo) {
            q = _mm512_srlv_epi32(tc, d.Shift);
        } else {
            q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(tc), d.Inverse));
            const __m512i r = _mm512_sub_epi32(tc, _mm512_mullo_epi32(q, d.S));
            q = _mm512_mask_add_epi32(q, _mm512_cmpge_epi32_mask(r, d.S), q, _mm512_set1_epi32(1));
            q = _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(r, zero), q, _mm512_set1_epi32(1));
        }
        q = _mm512_min_epi32(q, max255);
    }
    return _mm512_cvtepi32_epi8(q);
}

// Vertical pass with AVX-512: 64 bytes of a destination row at a time, their sums held in four
// registers over all contributing work rows, then finished without division.
SPX_TARGET_AVX512_CORE void VerticalRowsAvx512(
    const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1)
{
    const int n = dw * 3;
    std::vector<const std::uint8_t *> rows;
    std::vector<std::int32_t> weights;
    std::vector<std::uint8_t> packed(Dst.PixelBytes == 4 ? std::size_t(n) + 64 : 0);
    for (int i = i0; i < i1; ++i) {
        TFastDivisor fd;
        if (!VectorRowInputs(c, work, i, rows, weights, fd)) {
            VerticalRowsBody(c, work, dw, Dst, i, i + 1);
            continue;
        }
        const TVectorDivisor div = MakeVectorDivisor(fd);
        const int count = int(rows.size());
        std::uint8_t *d = Dst.PixelBytes == 3 ? Dst.Bits + i * Dst.Stride : packed.data();
        int x = 0;
        for (; x + 64 <= n; x += 64) {
            __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
            for (int k = 0; k < count; ++k) {
                const std::uint8_t *p = rows[std::size_t(k)] + x;
                const __m512i w = _mm512_set1_epi32(weights[std::size_t(k)]);
                a0 = _mm512_add_epi32(
                    a0, _mm512_madd_epi16(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)p)), w));
                a1 = _mm512_add_epi32(a1,
                    _mm512_madd_epi16(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)(p + 16))), w));
                a2 = _mm512_add_epi32(a2,
                    _mm512_madd_epi16(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)(p + 32))), w));
                a3 = _mm512_add_epi32(a3,
                    _mm512_madd_epi16(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)(p + 48))), w));
            }
            _mm_storeu_si128((__m128i *)(d + x), FinishVector(a0, div));
            _mm_storeu_si128((__m128i *)(d + x + 16), FinishVector(a1, div));
            _mm_storeu_si128((__m128i *)(d + x + 32), FinishVector(a2, div));
            _mm_storeu_si128((__m128i *)(d + x + 48), FinishVector(a3, div));
        }
        // Work rows are padded, so whole 16-byte loads stay inside them; only the store is cut.
        for (; x < n; x += 16) {
            __m512i a = _mm512_setzero_si512();
            for (int k = 0; k < count; ++k)
                a = _mm512_add_epi32(a,
                    _mm512_madd_epi16(
                        _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)(rows[std::size_t(k)] + x))),
                        _mm512_set1_epi32(weights[std::size_t(k)])));
            const int left = std::min(16, n - x);
            _mm_mask_storeu_epi8(d + x, __mmask16((1u << left) - 1u), FinishVector(a, div));
        }
        if (Dst.PixelBytes == 4) {
            std::uint8_t *o = Dst.Bits + i * Dst.Stride;
            // 16 pixels at a time: each 128-bit lane gets the 12 bytes of its four pixels (dwords 3k to
            // 3k + 2 of the 48 bytes), then a byte shuffle spreads them to four words with a zero top byte.
            const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11);
            const __m512i spread =
                _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
            int p = 0;
            for (; p + 16 <= dw; p += 16) {
                // The packed row has 64 bytes of slack, so the 64-byte load past pixel p + 16 stays inside.
                const __m512i in = _mm512_loadu_si512((const void *)(packed.data() + 3 * p));
                _mm512_storeu_si512(
                    (void *)(o + 4 * p), _mm512_shuffle_epi8(_mm512_permutexvar_epi32(lanes, in), spread));
            }
            SpreadPackedTail(packed.data(), o, p, dw);
        }
    }
}

// The sums of a column whose contributors are not 16 neighbouring pixels, for the vector passes.
__m128i ListSums(const THorizontalRow &h, int col)
{
    std::int32_t sums[4];
    ListSumsPlain(h, col, sums);
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums));
}

// The 16 sums of one column: four groups of blue, green, red, reserved, still to be added up.
SPX_TARGET_AVX512_CORE inline __m512i ColumnSums(const THorizontalRow &h, __m512i Pairs, int col)
{
    if (col >= h.Width)
        return _mm512_setzero_si512();
    const int start = h.Starts[col];
    if (start < 0)
        return _mm512_zextsi128_si512(ListSums(h, col));
    const __m512i px = _mm512_shuffle_epi8(_mm512_loadu_si512(h.RowWords + start), Pairs);
    const __m512i lo = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(px, 0));
    const __m512i hi = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(px, 1));
    const std::int16_t *w = h.Weights16 + std::size_t(col) * 64;
    return _mm512_add_epi32(
        _mm512_madd_epi16(lo, _mm512_loadu_si512(w)), _mm512_madd_epi16(hi, _mm512_loadu_si512(w + 32)));
}

// Horizontal pass with AVX-512: each destination pixel is one 64-byte load of 16 source pixel words,
// a byte shuffle that pairs each channel of neighbouring pixels, and two 16-bit multiply-adds; four
// pixels are finished together without division.
SPX_TARGET_AVX512_CORE void HorizontalPassAvx512(const TContributorList &c,
    const TVectorColumns &v,
    const TBgrView &Src,
    TWork &work,
    int dw,
    int y0,
    int y1)
{
    const int sw = Src.Width;
    // One source row as pixel words, with 16 spare words so that every 64-byte load stays inside.
    std::vector<std::uint32_t> row(std::size_t(sw) + 16, 0);
    const __m512i pairs =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i max255 = _mm512_set1_epi32(255);
    // Plain pointers, so that the stores into the work rows cannot make the compiler reload them.
    const int *const starts = v.Start.data();
    const int *const cStart = c.Start.data();
    const int *const cPixel = c.Pixel.data();
    const int *const cWeight = c.Weight.data();
    const std::int16_t *const weights16 = v.Weights.data();
    const std::int32_t *const negate4 = v.Negate4.data();
    const std::int32_t *const zero4 = v.Zero4.data();
    const std::int32_t *const s4 = v.S4.data();
    const std::int32_t *const limit4 = v.Limit4.data();
    const float *const inverse4 = v.Inverse4.data();
    const std::uint8_t *const plainFinish = v.PlainFinish.data();
    std::uint32_t *const rowWords = row.data();
    const THorizontalRow h { dw, starts, cStart, cPixel, cWeight, weights16, rowWords };
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *s = Src.Bits + y * Src.Stride;
        RowWords(Src, s, rowWords);
        std::uint8_t *d = work.Row(y);
        for (int i = 0; i < dw; i += 4) {
            const __m512i t0 = ColumnSums(h, pairs, i), t1 = ColumnSums(h, pairs, i + 1),
                          t2 = ColumnSums(h, pairs, i + 2), t3 = ColumnSums(h, pairs, i + 3);
            // Adds the four groups of each column so that group k of the result is column i + k.
            const __m512i u01 =
                _mm512_add_epi32(_mm512_shuffle_i32x4(t0, t1, 0x88), _mm512_shuffle_i32x4(t0, t1, 0xDD));
            const __m512i u23 =
                _mm512_add_epi32(_mm512_shuffle_i32x4(t2, t3, 0x88), _mm512_shuffle_i32x4(t2, t3, 0xDD));
            __m512i t =
                _mm512_add_epi32(_mm512_shuffle_i32x4(u01, u23, 0x88), _mm512_shuffle_i32x4(u01, u23, 0xDD));
            const std::size_t at = std::size_t(i) * 4;
            const __mmask16 negate =
                _mm512_test_epi32_mask(_mm512_loadu_si512(negate4 + at), _mm512_set1_epi32(-1));
            const __mmask16 isZero =
                _mm512_test_epi32_mask(_mm512_loadu_si512(zero4 + at), _mm512_set1_epi32(-1));
            const __m512i sv = _mm512_loadu_si512(s4 + at);
            t = _mm512_mask_sub_epi32(t, negate, zero, t);
            const __m512i tc = _mm512_min_epi32(_mm512_max_epi32(t, zero), _mm512_loadu_si512(limit4 + at));
            __m512i q =
                _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(tc), _mm512_loadu_ps(inverse4 + at)));
            const __m512i r = _mm512_sub_epi32(tc, _mm512_mullo_epi32(q, sv));
            q = _mm512_mask_add_epi32(q, _mm512_cmpge_epi32_mask(r, sv), q, _mm512_set1_epi32(1));
            q = _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(r, zero), q, _mm512_set1_epi32(1));
            q = _mm512_min_epi32(q, max255);
            const __m512i shifted = _mm512_min_epu32(_mm512_srli_epi32(t, 8), max255);
            q = _mm512_mask_mov_epi32(q, isZero, shifted);
            const __m128i bytes = _mm_shuffle_epi8(_mm512_cvtepi32_epi8(q), pack);
            const int count = std::min(4, dw - i);
            _mm_mask_storeu_epi8(d + i * 3, __mmask16((1u << (3 * count)) - 1u), bytes);
            PlainFinishColumns(c, plainFinish, s, Src.PixelBytes, d, i, count);
        }
    }
}

// The sums of a column for AVX2: two groups of blue, green, red, reserved (one per 128-bit half), still
// to be added up; the same products as ColumnSums.
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i ColumnSumsAvx2(
    const THorizontalRow &h, __m256i Pairs, int col)
{
    if (col >= h.Width)
        return _mm256_setzero_si256();
    const int start = h.Starts[col];
    if (start < 0)
        return _mm256_zextsi128_si256(ListSums(h, col));
    const auto *words = reinterpret_cast<const __m256i *>(h.RowWords + start);
    const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(words), Pairs);
    const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(words + 1), Pairs);
    const auto *w = reinterpret_cast<const __m256i *>(h.Weights16 + std::size_t(col) * 64);
    const __m256i s0 =
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)), _mm256_loadu_si256(w));
    const __m256i s1 =
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)), _mm256_loadu_si256(w + 1));
    const __m256i s2 =
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), _mm256_loadu_si256(w + 2));
    const __m256i s3 =
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)), _mm256_loadu_si256(w + 3));
    return _mm256_add_epi32(_mm256_add_epi32(s0, s1), _mm256_add_epi32(s2, s3));
}

// FinishFast of the eight sums of columns i and i + 1 (blue, green, red, reserved each), with the
// divisor data at At.
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i FinishColumnsAvx2(
    __m256i T, const TVectorColumns &v, std::size_t At)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i max255 = _mm256_set1_epi32(255);
    const __m256i negate = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v.Negate4.data() + At));
    const __m256i isZero = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v.Zero4.data() + At));
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v.S4.data() + At));
    const __m256i limit = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v.Limit4.data() + At));
    // (t xor m) - m is -t where m is all ones and t where it is 0.
    const __m256i t = _mm256_sub_epi32(_mm256_xor_si256(T, negate), negate);
    const __m256i tc = _mm256_min_epi32(_mm256_max_epi32(t, zero), limit);
    __m256i q =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(tc), _mm256_loadu_ps(v.Inverse4.data() + At)));
    const __m256i r = _mm256_sub_epi32(tc, _mm256_mullo_epi32(q, sv));
    // One up where r >= s (the comparison gives -1 where r < s), one down where r < 0.
    q = _mm256_add_epi32(_mm256_add_epi32(q, _mm256_set1_epi32(1)), _mm256_cmpgt_epi32(sv, r));
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, r));
    q = _mm256_min_epi32(q, max255);
    const __m256i shifted = _mm256_min_epu32(_mm256_srli_epi32(t, 8), max255);
    return _mm256_blendv_epi8(q, shifted, isZero);
}

// FinishVector for AVX2: eight sums of one destination row, each 0..255 in its 32-bit lane.
struct TVectorDivisor2 {
    __m256i S, Limit, Shift;
    __m256 Inverse;
    bool Negate, Zero, PowerOfTwo;
};

SPX_TARGET_AVX2 inline TVectorDivisor2 MakeVectorDivisor2(const TFastDivisor &d)
{
    TVectorDivisor2 v;
    v.S = _mm256_set1_epi32(d.S);
    v.Limit = _mm256_set1_epi32(d.Limit);
    v.Inverse = _mm256_set1_ps(d.Inverse);
    v.Negate = d.Negate;
    v.Zero = d.Zero;
    v.PowerOfTwo = !d.Zero && (d.S & (d.S - 1)) == 0;
    v.Shift = _mm256_set1_epi32(std::countr_zero(std::uint32_t(d.S)));
    return v;
}

[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i FinishVector2(__m256i t, const TVectorDivisor2 &d)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i max255 = _mm256_set1_epi32(255);
    if (d.Zero)
        return _mm256_min_epu32(_mm256_srli_epi32(t, 8), max255);
    if (d.Negate)
        t = _mm256_sub_epi32(zero, t);
    const __m256i tc = _mm256_min_epi32(_mm256_max_epi32(t, zero), d.Limit);
    __m256i q;
    if (d.PowerOfTwo) {
        q = _mm256_srlv_epi32(tc, d.Shift);
    } else {
        q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(tc), d.Inverse));
        const __m256i r = _mm256_sub_epi32(tc, _mm256_mullo_epi32(q, d.S));
        // One up where r >= s (the comparison gives -1 where r < s), one down where r < 0.
        q = _mm256_add_epi32(_mm256_add_epi32(q, _mm256_set1_epi32(1)), _mm256_cmpgt_epi32(d.S, r));
        q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, r));
    }
    return _mm256_min_epi32(q, max255);
}

// The sums of eight bytes of a destination row from 8 bytes at offset X of each contributing work row.
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i VerticalSums8(
    const std::vector<const std::uint8_t *> &Rows, const std::vector<std::int32_t> &Weights, int X)
{
    __m256i a = _mm256_setzero_si256();
    for (std::size_t k = 0; k < Rows.size(); ++k)
        a = _mm256_add_epi32(a,
            _mm256_madd_epi16(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(Rows[k] + X))),
                _mm256_set1_epi32(Weights[k])));
    return a;
}

// The packed 24-bit row Packed (with 64 bytes of slack) as W pixel words of the row O, reserved 0.
SPX_TARGET_SSE4 void SpreadPackedRowSse4(const std::uint8_t *Packed, std::uint8_t *O, int W)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int p = 0;
    // The 16-byte load at pixel p stays inside the slack.
    for (; p + 4 <= W; p += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(O + 4 * p),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Packed + 3 * p)), spread));
    SpreadPackedTail(Packed, O, p, W);
}

// Vertical pass with AVX2: VerticalRowsAvx512 with 32 bytes of a destination row at a time.
SPX_TARGET_AVX2 void VerticalRowsAvx2(
    const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1)
{
    const int n = dw * 3;
    std::vector<const std::uint8_t *> rows;
    std::vector<std::int32_t> weights;
    std::vector<std::uint8_t> packed(Dst.PixelBytes == 4 ? std::size_t(n) + 64 : 0);
    // packus orders the four registers' halves by 128-bit half; this puts the 32 bytes back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int i = i0; i < i1; ++i) {
        TFastDivisor fd;
        if (!VectorRowInputs(c, work, i, rows, weights, fd)) {
            VerticalRowsBody(c, work, dw, Dst, i, i + 1);
            continue;
        }
        const TVectorDivisor2 div = MakeVectorDivisor2(fd);
        const int count = int(rows.size());
        std::uint8_t *d = Dst.PixelBytes == 3 ? Dst.Bits + i * Dst.Stride : packed.data();
        int x = 0;
        for (; x + 32 <= n; x += 32) {
            __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
            for (int k = 0; k < count; ++k) {
                const std::uint8_t *p = rows[std::size_t(k)] + x;
                const __m256i w = _mm256_set1_epi32(weights[std::size_t(k)]);
                const __m256i b0 =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
                const __m256i b1 =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 8)));
                const __m256i b2 =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 16)));
                const __m256i b3 =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 24)));
                a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(b0, w));
                a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(b1, w));
                a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(b2, w));
                a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(b3, w));
            }
            const __m256i bytes =
                _mm256_packus_epi16(_mm256_packus_epi32(FinishVector2(a0, div), FinishVector2(a1, div)),
                    _mm256_packus_epi32(FinishVector2(a2, div), FinishVector2(a3, div)));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i *>(d + x), _mm256_permutevar8x32_epi32(bytes, order));
        }
        // Work rows are padded, so whole 8-byte loads stay inside them; only the store is cut.
        for (; x < n; x += 8) {
            const __m256i q = FinishVector2(VerticalSums8(rows, weights, x), div);
            const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
            alignas(16) std::uint8_t b[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(b), _mm_packus_epi16(w, w));
            std::memcpy(d + x, b, std::size_t(std::min(8, n - x)));
        }
        if (Dst.PixelBytes == 4)
            SpreadPackedRowSse4(packed.data(), Dst.Bits + i * Dst.Stride, dw);
    }
}

// Horizontal pass with AVX2: the AVX-512 pass's loads, shuffles and multiply-adds in two halves.
SPX_TARGET_AVX2 void HorizontalPassAvx2(const TContributorList &c,
    const TVectorColumns &v,
    const TBgrView &Src,
    TWork &work,
    int dw,
    int y0,
    int y1)
{
    std::vector<std::uint32_t> row(std::size_t(Src.Width) + 16, 0);
    const __m256i pairs =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const std::uint8_t *const plainFinish = v.PlainFinish.data();
    std::uint32_t *const rowWords = row.data();
    const THorizontalRow h {
        dw, v.Start.data(), c.Start.data(), c.Pixel.data(), c.Weight.data(), v.Weights.data(), rowWords
    };
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *s = Src.Bits + y * Src.Stride;
        RowWords(Src, s, rowWords);
        std::uint8_t *d = work.Row(y);
        for (int i = 0; i < dw; i += 4) {
            const __m256i t0 = ColumnSumsAvx2(h, pairs, i), t1 = ColumnSumsAvx2(h, pairs, i + 1),
                          t2 = ColumnSumsAvx2(h, pairs, i + 2), t3 = ColumnSumsAvx2(h, pairs, i + 3);
            // Half k of the result is column i + k (then i + 2 + k): the two groups of each column added.
            const __m256i t01 = _mm256_add_epi32(
                _mm256_permute2x128_si256(t0, t1, 0x20), _mm256_permute2x128_si256(t0, t1, 0x31));
            const __m256i t23 = _mm256_add_epi32(
                _mm256_permute2x128_si256(t2, t3, 0x20), _mm256_permute2x128_si256(t2, t3, 0x31));
            const std::size_t at = std::size_t(i) * 4;
            const __m256i q01 = FinishColumnsAvx2(t01, v, at), q23 = FinishColumnsAvx2(t23, v, at + 8);
            // Bytes per half: columns i and i + 2 in the low one, i + 1 and i + 3 in the high one.
            const __m256i w = _mm256_packus_epi16(_mm256_packus_epi32(q01, q23), _mm256_setzero_si256());
            const __m128i words =
                _mm_unpacklo_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
            // Sixteen bytes, of which the last four (and any columns from dw on) fall where the next
            // columns or the row's padding go.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i * 3), _mm_shuffle_epi8(words, pack));
            PlainFinishColumns(c, plainFinish, s, Src.PixelBytes, d, i, std::min(4, dw - i));
        }
    }
}

// The sums of a column for SSE4: blue, green, red, reserved; the same products as ColumnSums, four
// source pixels per load.
[[gnu::always_inline]] SPX_TARGET_SSE4 inline __m128i ColumnSumsSse4(
    const THorizontalRow &h, __m128i Pairs, int col)
{
    if (col >= h.Width)
        return _mm_setzero_si128();
    const int start = h.Starts[col];
    if (start < 0)
        return ListSums(h, col);
    const auto *words = reinterpret_cast<const __m128i *>(h.RowWords + start);
    const auto *w = reinterpret_cast<const __m128i *>(h.Weights16 + std::size_t(col) * 64);
    __m128i sum = _mm_setzero_si128();
    for (int j = 0; j < 4; ++j) {
        const __m128i p = _mm_shuffle_epi8(_mm_loadu_si128(words + j), Pairs);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_cvtepu8_epi16(p), _mm_loadu_si128(w + 2 * j)));
        sum = _mm_add_epi32(
            sum, _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_srli_si128(p, 8)), _mm_loadu_si128(w + 2 * j + 1)));
    }
    return sum;
}

// FinishColumnsAvx2 for the four sums of one column.
[[gnu::always_inline]] SPX_TARGET_SSE4 inline __m128i FinishColumnSse4(
    __m128i T, const TVectorColumns &v, std::size_t At)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i max255 = _mm_set1_epi32(255);
    const __m128i negate = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.Negate4.data() + At));
    const __m128i isZero = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.Zero4.data() + At));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.S4.data() + At));
    const __m128i limit = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.Limit4.data() + At));
    const __m128i t = _mm_sub_epi32(_mm_xor_si128(T, negate), negate);
    const __m128i tc = _mm_min_epi32(_mm_max_epi32(t, zero), limit);
    __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(tc), _mm_loadu_ps(v.Inverse4.data() + At)));
    const __m128i r = _mm_sub_epi32(tc, _mm_mullo_epi32(q, sv));
    q = _mm_add_epi32(_mm_add_epi32(q, _mm_set1_epi32(1)), _mm_cmpgt_epi32(sv, r));
    q = _mm_add_epi32(q, _mm_cmpgt_epi32(zero, r));
    q = _mm_min_epi32(q, max255);
    const __m128i shifted = _mm_min_epu32(_mm_srli_epi32(t, 8), max255);
    return _mm_blendv_epi8(q, shifted, isZero);
}

// Horizontal pass with SSE4: the AVX2 pass's loads, shuffles and multiply-adds in 128-bit parts.
SPX_TARGET_SSE4 void HorizontalPassSse4(const TContributorList &c,
    const TVectorColumns &v,
    const TBgrView &Src,
    TWork &work,
    int dw,
    int y0,
    int y1)
{
    std::vector<std::uint32_t> row(std::size_t(Src.Width) + 16, 0);
    const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const std::uint8_t *const plainFinish = v.PlainFinish.data();
    std::uint32_t *const rowWords = row.data();
    const THorizontalRow h {
        dw, v.Start.data(), c.Start.data(), c.Pixel.data(), c.Weight.data(), v.Weights.data(), rowWords
    };
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *s = Src.Bits + y * Src.Stride;
        RowWords(Src, s, rowWords);
        std::uint8_t *d = work.Row(y);
        for (int i = 0; i < dw; i += 4) {
            const std::size_t at = std::size_t(i) * 4;
            __m128i q[4];
            for (int k = 0; k < 4; ++k)
                q[k] = FinishColumnSse4(ColumnSumsSse4(h, pairs, i + k), v, at + 4 * std::size_t(k));
            const __m128i bytes =
                _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[3]));
            // Sixteen bytes, of which the last four (and any columns from dw on) fall where the next
            // columns or the row's padding go.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i * 3), _mm_shuffle_epi8(bytes, pack));
            PlainFinishColumns(c, plainFinish, s, Src.PixelBytes, d, i, std::min(4, dw - i));
        }
    }
}

// FinishVector for SSE4: four sums of one destination row, each 0..255 in its 32-bit lane.
struct TVectorDivisor4 {
    __m128i S, Limit, Shift;
    __m128 Inverse;
    bool Negate, Zero, PowerOfTwo;
};

SPX_TARGET_SSE4 inline TVectorDivisor4 MakeVectorDivisor4(const TFastDivisor &d)
{
    TVectorDivisor4 v;
    v.S = _mm_set1_epi32(d.S);
    v.Limit = _mm_set1_epi32(d.Limit);
    v.Inverse = _mm_set1_ps(d.Inverse);
    v.Negate = d.Negate;
    v.Zero = d.Zero;
    v.PowerOfTwo = !d.Zero && (d.S & (d.S - 1)) == 0;
    v.Shift = _mm_cvtsi32_si128(std::countr_zero(std::uint32_t(d.S)));
    return v;
}

[[gnu::always_inline]] SPX_TARGET_SSE4 inline __m128i FinishVector4(__m128i t, const TVectorDivisor4 &d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i max255 = _mm_set1_epi32(255);
    if (d.Zero)
        return _mm_min_epu32(_mm_srli_epi32(t, 8), max255);
    if (d.Negate)
        t = _mm_sub_epi32(zero, t);
    const __m128i tc = _mm_min_epi32(_mm_max_epi32(t, zero), d.Limit);
    __m128i q;
    if (d.PowerOfTwo) {
        q = _mm_srl_epi32(tc, d.Shift);
    } else {
        q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(tc), d.Inverse));
        const __m128i r = _mm_sub_epi32(tc, _mm_mullo_epi32(q, d.S));
        q = _mm_add_epi32(_mm_add_epi32(q, _mm_set1_epi32(1)), _mm_cmpgt_epi32(d.S, r));
        q = _mm_add_epi32(q, _mm_cmpgt_epi32(zero, r));
    }
    return _mm_min_epi32(q, max255);
}

// Four bytes at P widened to 32-bit lanes.
[[gnu::always_inline]] SPX_TARGET_SSE4 inline __m128i Widen4(const std::uint8_t *P)
{
    std::int32_t v;
    std::memcpy(&v, P, sizeof v);
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
}

// Vertical pass with SSE4: VerticalRowsAvx2 with 16 bytes of a destination row at a time.
SPX_TARGET_SSE4 void VerticalRowsSse4(
    const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1)
{
    const int n = dw * 3;
    std::vector<const std::uint8_t *> rows;
    std::vector<std::int32_t> weights;
    std::vector<std::uint8_t> packed(Dst.PixelBytes == 4 ? std::size_t(n) + 64 : 0);
    for (int i = i0; i < i1; ++i) {
        TFastDivisor fd;
        if (!VectorRowInputs(c, work, i, rows, weights, fd)) {
            VerticalRowsBody(c, work, dw, Dst, i, i + 1);
            continue;
        }
        const TVectorDivisor4 div = MakeVectorDivisor4(fd);
        const int count = int(rows.size());
        std::uint8_t *d = Dst.PixelBytes == 3 ? Dst.Bits + i * Dst.Stride : packed.data();
        int x = 0;
        for (; x + 16 <= n; x += 16) {
            __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
            for (int k = 0; k < count; ++k) {
                const std::uint8_t *p = rows[std::size_t(k)] + x;
                const __m128i w = _mm_set1_epi32(weights[std::size_t(k)]);
                a0 = _mm_add_epi32(a0, _mm_madd_epi16(Widen4(p), w));
                a1 = _mm_add_epi32(a1, _mm_madd_epi16(Widen4(p + 4), w));
                a2 = _mm_add_epi32(a2, _mm_madd_epi16(Widen4(p + 8), w));
                a3 = _mm_add_epi32(a3, _mm_madd_epi16(Widen4(p + 12), w));
            }
            const __m128i bytes =
                _mm_packus_epi16(_mm_packus_epi32(FinishVector4(a0, div), FinishVector4(a1, div)),
                    _mm_packus_epi32(FinishVector4(a2, div), FinishVector4(a3, div)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + x), bytes);
        }
        // Work rows are padded, so whole 4-byte loads stay inside them; only the store is cut.
        for (; x < n; x += 4) {
            __m128i a = _mm_setzero_si128();
            for (int k = 0; k < count; ++k)
                a = _mm_add_epi32(a,
                    _mm_madd_epi16(
                        Widen4(rows[std::size_t(k)] + x), _mm_set1_epi32(weights[std::size_t(k)])));
            const __m128i q = FinishVector4(a, div);
            const __m128i b = _mm_packus_epi16(_mm_packus_epi32(q, q), q);
            const std::int32_t word = _mm_cvtsi128_si32(b);
            std::memcpy(d + x, &word, std::size_t(std::min(4, n - x)));
        }
        if (Dst.PixelBytes == 4)
            SpreadPackedRowSse4(packed.data(), Dst.Bits + i * Dst.Stride, dw);
    }
}

#endif

#if defined(__aarch64__)
// The sums of a column whose contributors are not 16 neighbouring pixels: blue, green, red, 0.
int32x4_t ListSumsNeon(const THorizontalRow &h, int col)
{
    std::int32_t sums[4];
    ListSumsPlain(h, col, sums);
    return vld1q_s32(sums);
}

// The sums of a column for NEON: blue, green, red, reserved; the same products as ColumnSums, four
// source pixels per load, each pair of 16-bit products added as the x86 multiply-add does.
[[gnu::always_inline]] inline int32x4_t ColumnSumsNeon(const THorizontalRow &h, uint8x16_t Pairs, int col)
{
    if (col >= h.Width)
        return vdupq_n_s32(0);
    const int start = h.Starts[col];
    if (start < 0)
        return ListSumsNeon(h, col);
    const auto *words = reinterpret_cast<const std::uint8_t *>(h.RowWords + start);
    const std::int16_t *w = h.Weights16 + std::size_t(col) * 64;
    int32x4_t sum = vdupq_n_s32(0);
    for (int j = 0; j < 4; ++j) {
        const uint8x16_t p = vqtbl1q_u8(vld1q_u8(words + 16 * j), Pairs);
        const int16x8_t lo = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(p)));
        const int16x8_t hi = vreinterpretq_s16_u16(vmovl_high_u8(p));
        const int16x8_t wl = vld1q_s16(w + 16 * j), wh = vld1q_s16(w + 16 * j + 8);
        sum =
            vaddq_s32(sum, vpaddq_s32(vmull_s16(vget_low_s16(lo), vget_low_s16(wl)), vmull_high_s16(lo, wl)));
        sum =
            vaddq_s32(sum, vpaddq_s32(vmull_s16(vget_low_s16(hi), vget_low_s16(wh)), vmull_high_s16(hi, wh)));
    }
    return sum;
}

// FinishFast of the four sums of one column (blue, green, red, reserved), with the divisor data at At.
[[gnu::always_inline]] inline uint32x4_t FinishColumnNeon(
    int32x4_t T, const TVectorColumns &v, std::size_t At)
{
    const int32x4_t zero = vdupq_n_s32(0);
    const int32x4_t negate = vld1q_s32(v.Negate4.data() + At);
    const uint32x4_t isZero = vreinterpretq_u32_s32(vld1q_s32(v.Zero4.data() + At));
    const int32x4_t sv = vld1q_s32(v.S4.data() + At);
    const int32x4_t limit = vld1q_s32(v.Limit4.data() + At);
    // (t xor m) - m is -t where m is all ones and t where it is 0.
    const int32x4_t t = vsubq_s32(veorq_s32(T, negate), negate);
    const int32x4_t tc = vminq_s32(vmaxq_s32(t, zero), limit);
    int32x4_t q = vcvtq_s32_f32(vmulq_f32(vcvtq_f32_s32(tc), vld1q_f32(v.Inverse4.data() + At)));
    const int32x4_t r = vsubq_s32(tc, vmulq_s32(q, sv));
    // One up where r >= s, one down where r < 0 (a true comparison is all ones, that is -1).
    q = vsubq_s32(q, vreinterpretq_s32_u32(vcgeq_s32(r, sv)));
    q = vaddq_s32(q, vreinterpretq_s32_u32(vcltq_s32(r, zero)));
    q = vminq_s32(q, vdupq_n_s32(255));
    const uint32x4_t shifted = vminq_u32(vshrq_n_u32(vreinterpretq_u32_s32(t), 8), vdupq_n_u32(255));
    return vbslq_u32(isZero, shifted, vreinterpretq_u32_s32(q));
}

// Horizontal pass with NEON: the SSE4 pass's loads, byte shuffles and multiply-adds.
void HorizontalPassNeon(const TContributorList &c,
    const TVectorColumns &v,
    const TBgrView &Src,
    TWork &work,
    int dw,
    int y0,
    int y1)
{
    std::vector<std::uint32_t> row(std::size_t(Src.Width) + 16, 0);
    static const std::uint8_t pairBytes[16] = { 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15 };
    static const std::uint8_t packBytes[16] = { 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 255, 255, 255, 255 };
    const uint8x16_t pairs = vld1q_u8(pairBytes), pack = vld1q_u8(packBytes);
    const std::uint8_t *const plainFinish = v.PlainFinish.data();
    std::uint32_t *const rowWords = row.data();
    const THorizontalRow h {
        dw, v.Start.data(), c.Start.data(), c.Pixel.data(), c.Weight.data(), v.Weights.data(), rowWords
    };
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *s = Src.Bits + y * Src.Stride;
        RowWords(Src, s, rowWords);
        std::uint8_t *d = work.Row(y);
        for (int i = 0; i < dw; i += 4) {
            const std::size_t at = std::size_t(i) * 4;
            uint32x4_t q[4];
            for (int k = 0; k < 4; ++k)
                q[k] = FinishColumnNeon(ColumnSumsNeon(h, pairs, i + k), v, at + 4 * std::size_t(k));
            const uint8x16_t bytes = vcombine_u8(vmovn_u16(vcombine_u16(vmovn_u32(q[0]), vmovn_u32(q[1]))),
                vmovn_u16(vcombine_u16(vmovn_u32(q[2]), vmovn_u32(q[3]))));
            // Sixteen bytes, of which the last four (and any columns from dw on) fall where the next
            // columns or the row's padding go.
            vst1q_u8(d + i * 3, vqtbl1q_u8(bytes, pack));
            PlainFinishColumns(c, plainFinish, s, Src.PixelBytes, d, i, std::min(4, dw - i));
        }
    }
}

// FinishFast (or a shift when S is a power of 2, or T shr 8 when S is 0) of four sums for one divisor.
struct TNeonDivisor {
    int32x4_t S, Limit, Shift;
    float32x4_t Inverse;
    bool Negate, Zero, PowerOfTwo;
};

TNeonDivisor MakeNeonDivisor(const TFastDivisor &d)
{
    TNeonDivisor v;
    v.S = vdupq_n_s32(d.S);
    v.Limit = vdupq_n_s32(d.Limit);
    v.Inverse = vdupq_n_f32(d.Inverse);
    v.Negate = d.Negate;
    v.Zero = d.Zero;
    v.PowerOfTwo = !d.Zero && (d.S & (d.S - 1)) == 0;
    // A negative count shifts right.
    v.Shift = vdupq_n_s32(-std::countr_zero(std::uint32_t(d.S)));
    return v;
}

[[gnu::always_inline]] inline uint32x4_t FinishNeon(int32x4_t t, const TNeonDivisor &d)
{
    const int32x4_t zero = vdupq_n_s32(0);
    if (d.Zero)
        return vminq_u32(vshrq_n_u32(vreinterpretq_u32_s32(t), 8), vdupq_n_u32(255));
    if (d.Negate)
        t = vnegq_s32(t);
    const int32x4_t tc = vminq_s32(vmaxq_s32(t, zero), d.Limit);
    int32x4_t q;
    if (d.PowerOfTwo) {
        q = vshlq_s32(tc, d.Shift);
    } else {
        q = vcvtq_s32_f32(vmulq_f32(vcvtq_f32_s32(tc), d.Inverse));
        const int32x4_t r = vsubq_s32(tc, vmulq_s32(q, d.S));
        q = vsubq_s32(q, vreinterpretq_s32_u32(vcgeq_s32(r, d.S)));
        q = vaddq_s32(q, vreinterpretq_s32_u32(vcltq_s32(r, zero)));
    }
    return vreinterpretq_u32_s32(vminq_s32(q, vdupq_n_s32(255)));
}

// Sixteen bytes of the destination row from 16 bytes at offset X of each contributing work row: the
// bytes widened to 32 bits, each row's sum of products taken with its full signed weight (modulo 2^32,
// as the plain loop adds), then finished and narrowed.
[[gnu::always_inline]] inline uint8x16_t VerticalBytesNeon(const std::vector<const std::uint8_t *> &Rows,
    const std::vector<std::int32_t> &Weights,
    int X,
    const TNeonDivisor &Div)
{
    int32x4_t a0 = vdupq_n_s32(0), a1 = a0, a2 = a0, a3 = a0;
    for (std::size_t k = 0; k < Rows.size(); ++k) {
        const uint8x16_t b = vld1q_u8(Rows[k] + X);
        // The weights are kept as their low 16 bits for the x86 multiply-add; back to signed here.
        const std::int32_t w = std::int16_t(Weights[k]);
        const uint16x8_t lo = vmovl_u8(vget_low_u8(b)), hi = vmovl_high_u8(b);
        a0 = vmlaq_n_s32(a0, vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(lo))), w);
        a1 = vmlaq_n_s32(a1, vreinterpretq_s32_u32(vmovl_high_u16(lo)), w);
        a2 = vmlaq_n_s32(a2, vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(hi))), w);
        a3 = vmlaq_n_s32(a3, vreinterpretq_s32_u32(vmovl_high_u16(hi)), w);
    }
    return vcombine_u8(
        vmovn_u16(vcombine_u16(vmovn_u32(FinishNeon(a0, Div)), vmovn_u32(FinishNeon(a1, Div)))),
        vmovn_u16(vcombine_u16(vmovn_u32(FinishNeon(a2, Div)), vmovn_u32(FinishNeon(a3, Div)))));
}

// Vertical pass with NEON: VerticalRowsSse4 with 16 bytes of a destination row at a time.
void VerticalRowsNeon(const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1)
{
    const int n = dw * 3;
    std::vector<const std::uint8_t *> rows;
    std::vector<std::int32_t> weights;
    std::vector<std::uint8_t> packed(Dst.PixelBytes == 4 ? std::size_t(n) + 64 : 0);
    static const std::uint8_t spreadBytes[16] = { 0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8, 255, 9, 10, 11, 255 };
    const uint8x16_t spread = vld1q_u8(spreadBytes);
    for (int i = i0; i < i1; ++i) {
        TFastDivisor fd;
        if (!VectorRowInputs(c, work, i, rows, weights, fd)) {
            VerticalRowsBody(c, work, dw, Dst, i, i + 1);
            continue;
        }
        const TNeonDivisor div = MakeNeonDivisor(fd);
        std::uint8_t *d = Dst.PixelBytes == 3 ? Dst.Bits + i * Dst.Stride : packed.data();
        int x = 0;
        for (; x + 16 <= n; x += 16)
            vst1q_u8(d + x, VerticalBytesNeon(rows, weights, x, div));
        if (x < n) {
            // Work rows are padded by 16 bytes, so the last load stays inside them; only the store is cut.
            alignas(16) std::uint8_t b[16];
            vst1q_u8(b, VerticalBytesNeon(rows, weights, x, div));
            std::memcpy(d + x, b, std::size_t(n - x));
        }
        if (Dst.PixelBytes == 4) {
            std::uint8_t *o = Dst.Bits + i * Dst.Stride;
            int p = 0;
            // The packed row has 64 bytes of slack, so the 16-byte load at pixel p stays inside.
            for (; p + 4 <= dw; p += 4)
                vst1q_u8(o + 4 * p, vqtbl1q_u8(vld1q_u8(packed.data() + 3 * p), spread));
            SpreadPackedTail(packed.data(), o, p, dw);
        }
    }
}
#endif

bool ValidView(const TBgrView &v)
{
    return v.Bits && v.Width > 0 && v.Height > 0 && (v.PixelBytes == 3 || v.PixelBytes == 4);
}

} // namespace

TFilterFunction FilterFunction(TResamplingFilter Filter)
{
    switch (Filter) {
    case sfBox:
        return BoxFilter;
    case sfTriangle:
        return TriangleFilter;
    case sfHermite:
        return HermiteFilter;
    case sfBell:
        return BellFilter;
    case sfSpline:
        return SplineFilter;
    case sfLanczos3:
        return Lanczos3Filter;
    case sfMitchell:
        return MitchellFilter;
    }
    return Lanczos3Filter;
}

double DefaultFilterRadius(TResamplingFilter Filter)
{
    switch (Filter) {
    case sfBox:
        return 0.5;
    case sfTriangle:
    case sfHermite:
        return 1.0;
    case sfBell:
        return 1.5;
    case sfSpline:
    case sfMitchell:
        return 2.0;
    case sfLanczos3:
        return 3.0;
    }
    return 3.0;
}

void StretchFiltered(TFilterFunction Filter, const TBgrView &Src, const TBgrView &Dst, double Radius)
{
    if (!Filter || !ValidView(Src) || !ValidView(Dst))
        return;
    if (Src.Width == Dst.Width && Src.Height == Dst.Height) {
        CopyPixels(Src, Dst);
        return;
    }
    const int sw = Src.Width, sh = Src.Height, dw = Dst.Width, dh = Dst.Height;
    const TContributorList horizontal = BuildContributors(Filter, Radius, sw, dw);
    const TContributorList vertical = BuildContributors(Filter, Radius, sh, dh);
    TWork work;
    // Rows padded so that vector stores of a row's last pixels stay inside it.
    work.Stride = (std::size_t(dw) * 3 + 16 + 63) / 64 * 64;
    work.Bytes = WorkMemory(work.Stride * std::size_t(sh));
#if SPX_X86_DISPATCH
    if (VectorCodeEnabled() && filters_detail::HasAvx512Core()) {
        const TVectorColumns columns = BuildVectorColumns(horizontal, dw);
        SplitRows(sh, (long long)dw * sh, [&](int first, int last) {
            HorizontalPassAvx512(horizontal, columns, Src, work, dw, first, last);
        });
        SplitRows(dh, (long long)dw * dh, [&](int first, int last) {
            VerticalRowsAvx512(vertical, work, dw, Dst, first, last);
        });
        return;
    }
    if (VectorCodeEnabled() && filters_detail::HasAvx2()) {
        const TVectorColumns columns = BuildVectorColumns(horizontal, dw);
        SplitRows(sh, (long long)dw * sh, [&](int first, int last) {
            HorizontalPassAvx2(horizontal, columns, Src, work, dw, first, last);
        });
        SplitRows(dh, (long long)dw * dh, [&](int first, int last) {
            VerticalRowsAvx2(vertical, work, dw, Dst, first, last);
        });
        return;
    }
    if (VectorCodeEnabled() && filters_detail::HasSse4()) {
        const TVectorColumns columns = BuildVectorColumns(horizontal, dw);
        SplitRows(sh, (long long)dw * sh, [&](int first, int last) {
            HorizontalPassSse4(horizontal, columns, Src, work, dw, first, last);
        });
        SplitRows(dh, (long long)dw * dh, [&](int first, int last) {
            VerticalRowsSse4(vertical, work, dw, Dst, first, last);
        });
        return;
    }
#endif
#if defined(__aarch64__)
    if (VectorCodeEnabled() && filters_detail::HasNeon()) {
        const TVectorColumns columns = BuildVectorColumns(horizontal, dw);
        SplitRows(sh, (long long)dw * sh, [&](int first, int last) {
            HorizontalPassNeon(horizontal, columns, Src, work, dw, first, last);
        });
        SplitRows(dh, (long long)dw * dh, [&](int first, int last) {
            VerticalRowsNeon(vertical, work, dw, Dst, first, last);
        });
        return;
    }
#endif
    SplitRows(sh, (long long)dw * sh, [&](int first, int last) {
        HorizontalPassScalar(horizontal, Src, work, dw, first, last);
    });
    SplitRows(dh, (long long)dw * dh, [&](int first, int last) {
        VerticalRowsGeneric(vertical, work, dw, Dst, first, last);
    });
}

} // namespace sporalyx
