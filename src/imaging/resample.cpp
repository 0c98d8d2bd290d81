// Filtered resampling: the plain passes, the work picture's memory and the driver that runs the two
// separable passes of the chosen instruction set level.
#include "imaging/pixel_math.h"
#include "imaging/resample_core.h"
#include "imaging/resample_passes.h"
#include "imaging/row_split.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace sporalyx
{

namespace
{
// Scales a B,G,R picture in two passes over a work picture that has the destination's width and
// the source's height. StretchFiltered builds one contributor list for the columns and one for the
// rows, chooses the plain or the vector kernels, runs the horizontal pass into the work picture
// and then the vertical pass out of it. The helpers for the vector kernels sort out the columns
// and rows that 16-bit weights and a fast divisor can handle; the others go through the plain
// loops, so that the results agree.
std::atomic<bool> VectorCode { true };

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

// StretchFiltered asks once a call, so a switch made while a picture is being scaled counts from
// the next call on.
bool VectorCodeEnabled()
{
    return VectorCode;
}

namespace resample_detail
{

// Horizontal pass of one source row, plain: every destination column with its contributors.
void HorizontalRowScalar(
    const TContributorList &c, const std::uint8_t *s, int pb, std::uint8_t *d, int i0, int i1)
{
    for (int i = i0; i < i1; ++i) {
        // Unsigned sums wrap modulo 2^32, so negative weights need no special case: a weight of -3
        // on a byte of 200 adds 2^32 - 600, which is -600 when read as signed.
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

// Redoes the columns whose divisor the vector finish cannot take. It has to run after the vector
// code has stored the same columns, or its results would be overwritten.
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

void SpreadPackedTail(const std::uint8_t *Packed, std::uint8_t *O, int From, int W)
{
    for (int p = From; p < W; ++p) {
        O[4 * p] = Packed[std::size_t(3 * p)];
        O[4 * p + 1] = Packed[std::size_t(3 * p + 1)];
        O[4 * p + 2] = Packed[std::size_t(3 * p + 2)];
        O[4 * p + 3] = 0;
    }
}

// Takes the largest magnitude a channel can reach, with bytes of 255 and the weights' absolute
// values. A total of 4210752 passes and 4210753 does not, so partial sums in any order stay inside
// a signed 32-bit lane.
bool SumsBounded(const TContributorList &c, int i)
{
    std::int64_t total = 0;
    for (int k = c.Start[std::size_t(i)]; k < c.Start[std::size_t(i) + 1]; ++k)
        total += std::abs(std::int64_t(c.Weight[std::size_t(k)]));
    return total * 255 < (std::int64_t(1) << 30);
}

// After false the two vectors may be stale or half filled, and the caller computes the row with
// VerticalRowsBody instead.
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
        // Only the low 16 bits are kept, as MulWeight expects: -3 becomes 65533, whose high field
        // of 0 adds nothing to a 16-bit multiply-add.
        Weights.push_back(std::int32_t(std::uint16_t(w)));
    }
    return true;
}

// Gives each destination column a window of 16 neighbouring source pixels with 16-bit weights, and
// its divisor. A Start of -1 sends the column's sums through the contributor list; PlainFinish has
// the whole column redone by the plain loop.
TVectorColumns BuildVectorColumns(const TContributorList &c, int dw)
{
    TVectorColumns v;
    const std::size_t groups = (std::size_t(dw) + VectorColumnStep - 1) / VectorColumnStep * VectorColumnStep;
    // The defaults also serve the columns from dw up to the rounded size, so that a last, partial
    // vector step loads usable divisors: a sum of 0 over 1 gives 0.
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
            v.AnyPlainFinish = true;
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
        // Without this an empty column would take INT32_MAX as its start and the window load would
        // leave the row.
        if (k1 == k0)
            lo = hi = 0;
        // Pixels 10 to 25 still fit one window; 10 to 26 do not, and the column keeps its Start of
        // -1.
        if (hi - lo >= 16)
            continue;
        // Mirrored positions may repeat a pixel: their weights add up, which leaves the sums unchanged.
        int w16[16] = {};
        for (int k = k0; k < k1; ++k)
            w16[c.Pixel[std::size_t(k)] - lo] += c.Weight[std::size_t(k)];
        // Checked after the merging, because weights that fit 16 bits one by one may not fit once
        // added.
        bool fits = true;
        for (int w : w16)
            fits = fits && w >= INT16_MIN && w <= INT16_MAX;
        if (!fits)
            continue;
        v.Start[std::size_t(i)] = lo;
        // After the byte shuffle, 16-bit lane t of the low half holds pixel 4(t/16) + 2((t%16)/8) + t%2;
        // the high half the same plus 8.
        for (int t = 0; t < 32; ++t) {
            // For example, t = 25 gives 4 + 2 + 1, pixel 7. The two weights of a pixel pair appear
            // four times in a row, for blue, green, red and reserved.
            const int p = 4 * (t / 16) + 2 * ((t % 16) / 8) + (t % 2);
            v.Weights[std::size_t(i) * 64 + std::size_t(t)] = std::int16_t(w16[p]);
            v.Weights[std::size_t(i) * 64 + 32 + std::size_t(t)] = std::int16_t(w16[p + 8]);
        }
    }
    return v;
}

namespace
{

void HorizontalPassScalar(const TContributorList &c,
    const TVectorColumns *,
    const TBgrView &Src,
    TWork &work,
    int dw,
    int y0,
    int y1)
{
    for (int y = y0; y < y1; ++y)
        HorizontalRowScalar(c, Src.Bits + y * Src.Stride, Src.PixelBytes, work.Row(y), 0, dw);
}

void VerticalRowsPlain(const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1)
{
    VerticalRowsBody(c, work, dw, Dst, i0, i1);
}

} // namespace

const TResampleKernels &PlainResampleKernels()
{
    static const TResampleKernels kernels { HorizontalPassScalar, VerticalRowsPlain, false };
    return kernels;
}

} // namespace resample_detail

namespace
{

using namespace resample_detail;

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
    // A buffer above the bound lasts only until this thread's next call, so the caller must
    // neither keep nor free the returned pointer.
    large.reset();
    if (Bytes > KeepLimit) {
        large.reset(static_cast<std::uint8_t *>(std::malloc(Bytes)));
        if (!large)
            throw std::bad_alloc();
        return large.get();
    }
    if (keptSize < Bytes) {
        kept.reset(static_cast<std::uint8_t *>(std::malloc(Bytes)));
        // When the allocation fails the old block is already gone; a size of 0 makes a later call
        // allocate again instead of returning null.
        keptSize = kept ? Bytes : 0;
        if (!kept)
            throw std::bad_alloc();
    }
    return kept.get();
}

bool ValidView(const TBgrView &v)
{
    return v.Bits && v.Width > 0 && v.Height > 0 && (v.PixelBytes == 3 || v.PixelBytes == 4);
}

} // namespace

// Radius is used as given: 0 is not replaced by the filter's default here.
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
    // Rows padded so that vector loads and stores of a row's last pixels stay inside it.
    work.Stride = (std::size_t(dw) * 3 + WorkPadding + 63) / 64 * 64;
    // Scaling 400 x 300 to 100 x 50 takes 300 work rows of 100 pixels. The memory is not cleared,
    // so the horizontal pass has to fill every row.
    work.Bytes = WorkMemory(work.Stride * std::size_t(sh));
    const TResampleKernels &kernels = VectorCodeEnabled() ? ResampleKernels() : PlainResampleKernels();
    TVectorColumns columns;
    if (kernels.UsesColumns)
        columns = BuildVectorColumns(horizontal, dw);
    // This pass must be complete before the vertical one starts, because a destination row may
    // draw on work rows from both halves. The pixel count is taken in 64 bits, as the product can
    // exceed an int.
    SplitRows(sh, (long long)dw * sh, [&](int first, int last) {
        kernels.Horizontal(horizontal, &columns, Src, work, dw, first, last);
    });
    SplitRows(dh, (long long)dw * dh, [&](int first, int last) {
        kernels.Vertical(vertical, work, dw, Dst, first, last);
    });
}

} // namespace sporalyx
