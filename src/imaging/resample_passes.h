// The resampler's inner parts, shared by its three files: the integer contributor lists
// (resample_filters.cpp), the plain passes, work memory and driver (resample.cpp), and the vector passes
// compiled once per instruction set (resample_kernels.cpp with resample_kernels_body.h). Not part of the
// public imaging API.
#pragma once

#include "imaging/pixel_math.h"
#include "imaging/resample_core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sporalyx::resample_detail
{

// Contributors of every destination index, flattened: entry i owns Pixel/Weight[Start[i] .. Start[i+1]).
struct TContributorList {
    std::vector<int> Start;
    std::vector<int> Pixel;
    std::vector<int> Weight;
    std::vector<int> Sum;
};

// The weights, rounded to 1/256, of the source pixels (mirrored at the edges) that make each of
// dstSize destination pixels.
TContributorList BuildContributors(TFilterFunction Filter, double Radius, int srcSize, int dstSize);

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

inline TFastDivisor MakeDivisor(std::int32_t s)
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

// Whether the sums of a contributor list stay far inside 32 bits for 8-bit values, so that the
// division-free finish applies.
bool SumsBounded(const TContributorList &c, int i);

// The horizontal result: sh rows of dw packed 24-bit pixels, Stride bytes apart. Each row is followed
// by at least WorkPadding bytes that vector loads and stores may touch.
struct TWork {
    std::uint8_t *Bytes = nullptr;
    std::size_t Stride = 0;
    std::uint8_t *Row(int y) { return Bytes + std::size_t(y) * Stride; }
};

constexpr std::size_t WorkPadding = 64;

// Horizontal pass of one source row, plain: destination columns i0 .. i1 - 1 with their contributors.
void HorizontalRowScalar(
    const TContributorList &c, const std::uint8_t *s, int pb, std::uint8_t *d, int i0, int i1);

// Columns I .. I + Count - 1 of work row D, made again with the plain loop where their sums need the
// plain finish (the vector passes write every column first).
void PlainFinishColumns(const TContributorList &c,
    const std::uint8_t *PlainFinish,
    const std::uint8_t *S,
    int PixelBytes,
    std::uint8_t *D,
    int I,
    int Count);

// Pixels From .. W - 1 of the 32-bit destination row O from the packed 24-bit row Packed, reserved 0.
void SpreadPackedTail(const std::uint8_t *Packed, std::uint8_t *O, int From, int W);

// Vertical pass rows [i0, i1): each destination row is a weighted sum of whole work rows; all channels
// share the weights, so a row is treated as dw * 3 bytes. Written for the compiler to vectorise; inlined,
// so that the vector passes' copies (for the rows they leave to it) are vectorised for their own target.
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
    TFastDivisor &Divisor);

// Per destination column, when its contributors lie within 16 neighbouring source pixels: the first
// of them and the weights laid out for the vector dot product (zero elsewhere); otherwise Start -1.
// Every array covers the columns rounded up to VectorColumnStep.
struct TVectorColumns {
    std::vector<int> Start;
    std::vector<std::int16_t> Weights; // 64 per column
    // Per column, repeated for the four bytes of a pixel word: |S|, 256 |S|, 1 / |S|, and masks.
    std::vector<std::int32_t> S4, Limit4, Negate4, Zero4;
    std::vector<float> Inverse4;
    // Columns whose sums need the plain finish (very large weight sums), and whether there are any.
    std::vector<std::uint8_t> PlainFinish;
    bool AnyPlainFinish = false;
};

// The most destination columns a horizontal vector pass makes in one step (16 at AVX-512).
constexpr int VectorColumnStep = 16;

TVectorColumns BuildVectorColumns(const TContributorList &c, int dw);

// What the horizontal vector pass reads for one source row.
struct THorizontalRow {
    int Width;
    const int *Starts, *CStart, *CPixel, *CWeight;
    const std::int16_t *Weights16;
    const std::uint32_t *RowWords;
};

// The sums of a column whose contributors are not 16 neighbouring pixels, from the row's pixel words:
// blue, green, red and 0 (as the plain loop adds them, modulo 2^32). Inlined: a call in the vector
// passes' column loop would make them keep their vectors in memory across it.
[[gnu::always_inline]] inline void ListSumsPlain(const THorizontalRow &h, int col, std::int32_t (&Sums)[4])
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

// The two passes of one instruction set level: Horizontal makes work rows [y0, y1) from the source,
// Vertical destination rows [i0, i1) from the work rows. Columns is null for the plain passes, which
// do not use it.
struct TResampleKernels {
    void (*Horizontal)(const TContributorList &c,
        const TVectorColumns *Columns,
        const TBgrView &Src,
        TWork &work,
        int dw,
        int y0,
        int y1);
    void (*Vertical)(const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1);
    // Whether Horizontal reads Columns.
    bool UsesColumns;
};

// The plain integer loops: the reference the vector passes are held to.
const TResampleKernels &PlainResampleKernels();
// The passes of the highest level the processor has and SPORALYX_CPU allows (the plain ones at the
// baseline), chosen on the first call.
const TResampleKernels &ResampleKernels();

} // namespace sporalyx::resample_detail
