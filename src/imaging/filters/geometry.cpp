#include "imaging/filters/geometry.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/filters/avx2_pixels.h"
#include "imaging/filters/avx512_pixels.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

constexpr long double Pi = 3.141592653589793238462643383279502884L;

// Memory index of picture pixel (x, y).
std::ptrdiff_t MemIndex(const TVazudBitmap &Bmp, int X, int Y)
{
    return (Bmp.GetLine(Y) - Bmp.Bits()) + X;
}

// Source memory index per destination memory index (-1: outside) of one radial correction.
struct TRadialTable {
    int Width = 0;
    int Height = 0;
    bool BottomUp = false;
    long double Amount = 0;
    std::vector<std::int32_t> Source;
};

std::shared_ptr<const TRadialTable> RadialTable(const TVazudBitmap &Bmp, long double Amount)
{
    static std::mutex mutex;
    static std::shared_ptr<const TRadialTable> cached;
    std::lock_guard lock(mutex);
    if (cached && cached->Width == Bmp.Width() && cached->Height == Bmp.Height()
        && cached->BottomUp == Bmp.BottomUp() && cached->Amount == Amount)
        return cached;
    auto table = std::make_shared<TRadialTable>();
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    table->Width = w;
    table->Height = h;
    table->BottomUp = Bmp.BottomUp();
    table->Amount = Amount;
    table->Source.assign(static_cast<std::size_t>(Bmp.PixelCount()), -1);
    const long double d = std::sqrt(static_cast<long double>(w) * w + static_cast<long double>(h) * h);
    const long double half = d / 2;
    // r depends on |dx| and |dy| only, and Round(-v) = -Round(v) (halves go to even either way), so
    // the shift (Round(b dx), Round(b dy)) of (-dx, dy) and of (dx, -dy) is the mirrored shift of
    // (dx, dy): each shift is computed once for the four pixels that share it. rint rounds as
    // nearbyint does (current mode, halves to even) without the cost of keeping the exception flags.
    const int cx = w / 2, cy = h / 2;
    const int maxDx = std::max(cx, w - 1 - cx), maxDy = std::max(cy, h - 1 - cy);
    const int outside = w + h + 1;
    ParallelFor(maxDy + 1, ParallelMinPixels / w / 8, [&](int first, int last) {
        std::vector<int> shiftX(static_cast<std::size_t>(maxDx) + 1), shiftY(shiftX.size());
        for (int ady = first; ady < last; ++ady) {
            for (int adx = 0; adx <= maxDx; ++adx) {
                const long double dx = adx, dy = ady;
                const long double r = std::sqrt(dx * dx + dy * dy);
                const long double b = Amount * (1 - r / half);
                // Shifts beyond the picture (or NaN) all mean outside: one value that stays outside.
                auto shift = [outside](long double v) {
                    const long double s = std::rint(v);
                    return std::fabs(s) < outside ? static_cast<int>(s) : outside;
                };
                shiftX[static_cast<std::size_t>(adx)] = shift(b * dx);
                shiftY[static_cast<std::size_t>(adx)] = shift(b * dy);
            }
            for (const int y : { cy + ady, cy - ady }) {
                if (y < 0 || y >= h || (ady == 0 && y != cy))
                    continue;
                const int signY = y < cy ? -1 : 1;
                const std::ptrdiff_t rowBase = MemIndex(Bmp, 0, y);
                for (int x = 0; x < w; ++x) {
                    const int adx = x < cx ? cx - x : x - cx;
                    const int signX = x < cx ? -1 : 1;
                    const int sx = x + signX * shiftX[static_cast<std::size_t>(adx)];
                    const int sy = y + signY * shiftY[static_cast<std::size_t>(adx)];
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        table->Source[static_cast<std::size_t>(rowBase + x)] =
                            static_cast<std::int32_t>(MemIndex(Bmp, sx, sy));
                }
            }
        }
    });
    cached = table;
    return cached;
}

// One destination row of the radial correction with the flips and colour tables folded in: pixel x
// takes source index Index[j] (outside when negative: word 0), or Base + j without a table, where
// j = x, or Width - 1 - x when Reverse; then the tables when Lut. A flip after a gather is the gather
// through the flipped table, and the tables act on each word alone, so the order does not matter.
template <bool Reverse, bool Table, bool Lut>
[[gnu::always_inline]] inline void RowLoop(const std::uint32_t *Src,
    const std::int32_t *Index,
    std::ptrdiff_t Base,
    std::uint32_t *Dst,
    int From,
    int Width,
    const TChannelLuts *L)
{
    for (int x = From; x < Width; ++x) {
        const int j = Reverse ? Width - 1 - x : x;
        std::uint32_t v;
        if (Table) {
            const std::int32_t k = Index[j];
            v = k >= 0 ? Src[k] : 0u;
        } else {
            v = Src[Base + j];
        }
        if (Lut)
            v = (v & 0xFF000000u) | std::uint32_t(L->Red[(v >> 16) & 0xFF]) << 16
                | std::uint32_t(L->Green[(v >> 8) & 0xFF]) << 8 | L->Blue[v & 0xFF];
        Dst[x] = v;
    }
}

#if SPX_X86_DISPATCH
template <bool Reverse, bool Table, bool Lut>
SPX_TARGET_AVX512 void RowAvx512(const std::uint32_t *Src,
    const std::int32_t *Index,
    std::ptrdiff_t Base,
    std::uint32_t *Dst,
    int Width,
    const TChannelLuts *L,
    const std::int32_t *Ahead)
{
    TLutRegs R;
    if (Lut)
        R = LoadLutRegs(*L);
    const __m512i reverse = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int x = 0;
    for (; x + 16 <= Width; x += 16) {
        // Words (or indices) j .. j + 15 in memory; reversed into lanes when Reverse.
        const int j = Reverse ? Width - 16 - x : x;
        __m512i v;
        if (Table) {
            // The sources of one row lie on a curve across many rows, which defeats the hardware
            // prefetchers: every new line would wait for memory. Asking for the lines of a row a few
            // rows ahead turns those waits into parallel loads.
            if (Ahead) {
                const std::int32_t a = Ahead[j], b = Ahead[j + 15];
                if (a >= 0)
                    _mm_prefetch(reinterpret_cast<const char *>(Src + a), _MM_HINT_T0);
                if (b >= 0)
                    _mm_prefetch(reinterpret_cast<const char *>(Src + b), _MM_HINT_T0);
            }
            __m512i k = _mm512_loadu_si512(Index + j);
            if (Reverse)
                k = _mm512_permutexvar_epi32(reverse, k);
            const __mmask16 inside = _mm512_cmpge_epi32_mask(k, _mm512_setzero_si512());
            v = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, k, Src, 4);
        } else {
            v = _mm512_loadu_si512(Src + Base + j);
            if (Reverse)
                v = _mm512_permutexvar_epi32(reverse, v);
        }
        if (Lut)
            v = ApplyLutRegs(R, v, v);
        _mm512_storeu_si512(Dst + x, v);
    }
    RowLoop<Reverse, Table, Lut>(Src, Index, Base, Dst, x, Width, L);
}

// Words j .. j + 7 of a row (through the index table when Table), in lane order, reversed when
// Reverse; the same words as RowLoop reads.
template <bool Reverse, bool Table>
[[gnu::always_inline]] SPX_TARGET_AVX2 inline __m256i RowWords8(
    const std::uint32_t *Src, const std::int32_t *Index, std::ptrdiff_t Base, int J)
{
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    if (Table) {
        __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Index + J));
        if (Reverse)
            k = _mm256_permutevar8x32_epi32(k, reverse);
        const __m256i inside = _mm256_cmpgt_epi32(k, _mm256_set1_epi32(-1));
        return _mm256_mask_i32gather_epi32(
            _mm256_setzero_si256(), reinterpret_cast<const int *>(Src), k, inside, 4);
    }
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Src + Base + J));
    if (Reverse)
        v = _mm256_permutevar8x32_epi32(v, reverse);
    return v;
}

template <bool Reverse, bool Table, bool Lut>
SPX_TARGET_AVX2 void RowAvx2(const std::uint32_t *Src,
    const std::int32_t *Index,
    std::ptrdiff_t Base,
    std::uint32_t *Dst,
    int Width,
    const TChannelLuts *L,
    const TLutPieces *Pieces,
    const std::int32_t *Ahead)
{
    // 32 pixels a step: the tables work on one register per channel, which takes four registers of words.
    int x = 0;
    for (; x + 32 <= Width; x += 32) {
        if (Table && Ahead) {
            const int j = Reverse ? Width - 32 - x : x;
            for (int a : { Ahead[j], Ahead[j + 15], Ahead[j + 31] })
                if (a >= 0)
                    _mm_prefetch(reinterpret_cast<const char *>(Src + a), _MM_HINT_T0);
        }
        __m256i v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = RowWords8<Reverse, Table>(Src, Index, Base, Reverse ? Width - 8 - (x + 8 * k) : x + 8 * k);
        if (Lut)
            ApplyLutPieces(*Pieces, v, v);
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(Dst + x + 8 * k), v[k]);
    }
    for (; x + 8 <= Width && !Lut; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(Dst + x),
            RowWords8<Reverse, Table>(Src, Index, Base, Reverse ? Width - 8 - x : x));
    RowLoop<Reverse, Table, Lut>(Src, Index, Base, Dst, x, Width, L);
}
#endif

template <bool Reverse, bool Table, bool Lut>
void Rows(const std::uint32_t *src,
    TVazudBitmap &Dst,
    const std::int32_t *Index,
    bool FlipY,
    const TChannelLuts *L,
    const std::function<void(int, int)> &AfterRows)
{
    const int w = Dst.Width();
    const int h = Dst.Height();
    std::uint32_t *dst = Dst.Words();
    // With a follow-up, bands of about 64 KB of pixels, which are still in the cache when it runs.
    const int band = AfterRows ? std::max(1, 16384 / w) : h;
    ParallelFor(h, ParallelMinPixels / w, [&](int first, int last) {
#if SPX_X86_DISPATCH
        const bool vector = HasAvx512();
        const bool avx2 = !vector && HasAvx2();
        TLutPieces pieces;
        if (Lut && avx2)
            LoadLutPieces(*L, pieces);
#endif
        for (int top = first; top < last; top += band) {
            const int bottom = std::min(last, top + band);
            for (int m = top; m < bottom; ++m) {
                // Flipping top and bottom exchanges memory rows m and h - 1 - m in either row order.
                const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(FlipY ? h - 1 - m : m) * w;
                const std::int32_t *index = Table ? Index + from : nullptr;
                constexpr int ahead = 3;
                std::uint32_t *out = dst + static_cast<std::ptrdiff_t>(m) * w;
                // The sources of a row a few rows ahead, whose lines are asked for early: their curve
                // across the rows defeats the hardware prefetchers.
                const int next = FlipY ? h - 1 - m - ahead : m + ahead;
                const std::int32_t *aheadRow =
                    Table && next >= 0 && next < h ? Index + static_cast<std::ptrdiff_t>(next) * w : nullptr;
#if SPX_X86_DISPATCH
                if (vector) {
                    RowAvx512<Reverse, Table, Lut>(src, index, from, out, w, L, aheadRow);
                    continue;
                }
                if (avx2) {
                    RowAvx2<Reverse, Table, Lut>(src, index, from, out, w, L, &pieces, aheadRow);
                    continue;
                }
#endif
                if (aheadRow)
                    for (int j = 0; j < w; j += 16)
                        if (aheadRow[j] >= 0)
                            __builtin_prefetch(src + aheadRow[j]);
                RowLoop<Reverse, Table, Lut>(src, index, from, out, 0, w, L);
            }
            if (AfterRows)
                AfterRows(top, bottom);
        }
    });
}

template <bool Reverse, bool Table>
void RowsLut(const std::uint32_t *Src,
    TVazudBitmap &Dst,
    const std::int32_t *Index,
    bool FlipY,
    const TChannelLuts *L,
    const std::function<void(int, int)> &AfterRows = {})
{
    if (L)
        Rows<Reverse, Table, true>(Src, Dst, Index, FlipY, L, AfterRows);
    else
        Rows<Reverse, Table, false>(Src, Dst, Index, FlipY, L, AfterRows);
}

// The pixel memory of the last in-place correction on this thread, kept for the next call.
std::vector<std::uint32_t> &SourceCopy()
{
    thread_local std::vector<std::uint32_t> copy;
    return copy;
}

} // namespace

void Rotate(TVazudBitmap &Bmp, int OX, int OY, long double Angle)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    const std::vector<std::uint32_t> source(Bmp.Words(), Bmp.Words() + Bmp.PixelCount());
    const long double a = -Angle * Pi / 180;
    const long double cosA = std::cos(a);
    const long double sinA = std::sin(a);
    ParallelFor(h, ParallelMinPixels / w / 8, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            TRGB4 *out = Bmp.GetLine(y);
            const long double dy = y - OY;
            for (int x = 0; x < w; ++x) {
                const long double dx = x - OX;
                const long double sx = std::nearbyint(OX + cosA * dx - sinA * dy);
                const long double sy = std::nearbyint(OY + sinA * dx + cosA * dy);
                std::uint32_t v = 0;
                if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                    v = source[static_cast<std::size_t>(
                        MemIndex(Bmp, static_cast<int>(sx), static_cast<int>(sy)))];
                out[x].SetColor(v);
            }
        }
    });
}

void RadialCorrect(TVazudBitmap &Bmp, long double Amount)
{
    std::vector<std::uint32_t> &copy = SourceCopy();
    copy.assign(Bmp.Words(), Bmp.Words() + Bmp.PixelCount());
    const auto table = RadialTable(Bmp, Amount);
    Rows<false, true, false>(copy.data(), Bmp, table->Source.data(), false, nullptr, {});
}

void RadialCorrectFrom(const TVazudBitmap &Src, TVazudBitmap &Dst, long double Amount)
{
    if (&Src == &Dst)
        return RadialCorrect(Dst, Amount);
    filters_detail::RadialFlipLuts(Src, Dst, Amount, false, false, nullptr);
}

namespace filters_detail
{

void RadialFlipLuts(const TVazudBitmap &Src,
    TVazudBitmap &Dst,
    long double Amount,
    bool FlipX,
    bool FlipY,
    const TChannelLuts *Luts,
    const std::function<void(int, int)> &AfterRows)
{
    if (&Src == &Dst || Src.Width() != Dst.Width() || Src.Height() != Dst.Height()
        || Src.BottomUp() != Dst.BottomUp())
        return;
    const std::uint32_t *src = Src.Words();
    if (Amount == 0) {
        // Every source position is the destination itself.
        if (FlipX)
            RowsLut<true, false>(src, Dst, nullptr, FlipY, Luts, AfterRows);
        else
            RowsLut<false, false>(src, Dst, nullptr, FlipY, Luts, AfterRows);
        return;
    }
    const auto table = RadialTable(Dst, Amount);
    if (FlipX)
        RowsLut<true, true>(src, Dst, table->Source.data(), FlipY, Luts, AfterRows);
    else
        RowsLut<false, true>(src, Dst, table->Source.data(), FlipY, Luts, AfterRows);
}

} // namespace filters_detail

void RadialCorrect2(TVazudBitmap &Bmp, float K)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    // Work picture two pixels wider and higher; the extra columns and rows repeat the last ones.
    const int ww = w + 2;
    std::vector<std::uint32_t> work(static_cast<std::size_t>(ww) * (h + 2));
    for (int y = 0; y < h + 2; ++y) {
        const TRGB4 *row = Bmp.GetLine(std::min(y, h - 1));
        for (int x = 0; x < ww; ++x)
            work[static_cast<std::size_t>(y) * ww + x] = row[std::min(x, w - 1)].Color();
    }
    const float a = w / 2.0f;
    const float c = h / 2.0f;
    const float l = K / (a * a);
    auto cubic = [](float q0, float q1, float q2, float q3, float t) {
        return q1 + t * ((q2 - q1) - (q0 - q1) / 3 - (q3 - q1) / 6) + t * t * ((q0 - q1) + (q2 - q1)) / 2
            + t * t * t * ((q3 - q0) / 6 - (q2 - q1) / 2);
    };
    for (int y = 0; y < h; ++y) {
        TRGB4 *out = Bmp.GetLine(y);
        for (int x = 0; x < w; ++x) {
            const float bx = x - a;
            const float by = y - c;
            const float s = (1 - K) + l * (bx * bx + by * by);
            const float px = a + bx * s;
            const float py = c + by * s;
            std::uint32_t v = 0x00FFFFFFu;
            if (px > 0 && px < w && py > 0 && py < h) {
                const int d = static_cast<int>(px);
                const int e = static_cast<int>(py);
                if (d > 0 && e > 0) {
                    const float fx = px - d;
                    const float fy = py - e;
                    v = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        float rows[4];
                        for (int m = 0; m < 4; ++m) {
                            const std::uint32_t *r =
                                work.data() + static_cast<std::size_t>(e - 1 + m) * ww + d - 1;
                            float q[4];
                            for (int n = 0; n < 4; ++n)
                                q[n] = static_cast<float>((r[n] >> (8 * ch)) & 0xFF);
                            rows[m] = cubic(q[0], q[1], q[2], q[3], fx);
                        }
                        v |= static_cast<std::uint32_t>(
                                 RoundClampByte(cubic(rows[0], rows[1], rows[2], rows[3], fy)))
                            << (8 * ch);
                    }
                }
            }
            out[x].SetColor(v);
        }
    }
}

} // namespace sporalyx
