#include "imaging/filters/geometry.h"

#include "imaging/filters/lane_kernels.h"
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
        // Copies here: read through the captures, the two are loaded again for every pixel (the stores
        // to the shifts might change them) from the caller's frame just above this one, next to the
        // slot of every integer conversion; with some frame layouts that made this loop nine times
        // slower (BM_RadialNewAmount).
        const long double amount = Amount, halfDiagonal = half;
        for (int ady = first; ady < last; ++ady) {
            for (int adx = 0; adx <= maxDx; ++adx) {
                const long double dx = adx, dy = ady;
                const long double r = std::sqrt(dx * dx + dy * dy);
                const long double b = amount * (1 - r / halfDiagonal);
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
    const TRadialRow row = FilterKernels().RadialRow[Reverse][Table][Lut];
    ParallelFor(h, ParallelMinPixels / w, [&](int first, int last) {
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
                row(src, index, from, out, w, L, aheadRow);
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
