// Filtered resampling: filter functions, integer contributor lists and the two separable passes.
#include "imaging/resample.h"

#include "imaging/pixel_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace sporalyx
{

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

// Horizontal pass: every source row into a packed 24-bit work row of dw pixels.
void HorizontalPass(const TContributorList &c, const TBgrView &Src, std::uint8_t *work, int dw)
{
    const int pb = Src.PixelBytes;
    for (int y = 0; y < Src.Height; ++y) {
        const std::uint8_t *s = Src.Bits + y * Src.Stride;
        std::uint8_t *d = work + std::size_t(y) * std::size_t(dw) * 3;
        for (int i = 0; i < dw; ++i) {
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
}

// Vertical pass: each destination row is a weighted sum of whole work rows; all channels of a row
// share the weights, so the row is treated as dw * 3 bytes.
void VerticalPass(const TContributorList &c, const std::uint8_t *work, int dw, const TBgrView &Dst)
{
    const std::size_t n = std::size_t(dw) * 3;
    std::vector<std::uint32_t> acc(n);
    std::vector<std::uint8_t> row(n);
    for (int i = 0; i < Dst.Height; ++i) {
        std::fill(acc.begin(), acc.end(), 0u);
        for (int k = c.Start[std::size_t(i)]; k < c.Start[std::size_t(i) + 1]; ++k) {
            const std::uint8_t *s = work + std::size_t(c.Pixel[std::size_t(k)]) * n;
            const auto w = std::uint32_t(c.Weight[std::size_t(k)]);
            for (std::size_t x = 0; x < n; ++x)
                acc[x] += w * s[x];
        }
        const auto sum = std::uint32_t(c.Sum[std::size_t(i)]);
        std::uint8_t *d = Dst.Bits + i * Dst.Stride;
        if (Dst.PixelBytes == 3) {
            for (std::size_t x = 0; x < n; ++x)
                d[x] = Finish(acc[x], sum);
        } else {
            for (int x = 0; x < dw; ++x) {
                d[x * 4] = Finish(acc[std::size_t(x) * 3], sum);
                d[x * 4 + 1] = Finish(acc[std::size_t(x) * 3 + 1], sum);
                d[x * 4 + 2] = Finish(acc[std::size_t(x) * 3 + 2], sum);
                d[x * 4 + 3] = 0;
            }
        }
    }
}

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

TBgrView BgrView(QImage &Image)
{
    TBgrView v;
    if (Image.isNull())
        return v;
    switch (Image.format()) {
    case QImage::Format_BGR888:
        v.PixelBytes = 3;
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        v.PixelBytes = 4;
        break;
    default:
        return v;
    }
    v.Bits = Image.bits();
    v.Width = Image.width();
    v.Height = Image.height();
    v.Stride = Image.bytesPerLine();
    return v;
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
    std::vector<std::uint8_t> work(std::size_t(dw) * 3 * std::size_t(sh));
    HorizontalPass(horizontal, Src, work.data(), dw);
    const TContributorList vertical = BuildContributors(Filter, Radius, sh, dh);
    VerticalPass(vertical, work.data(), dw, Dst);
}

void StretchFiltered(TFilterFunction Filter, QImage &Src, QImage &Dst, double Radius)
{
    StretchFiltered(Filter, BgrView(Src), BgrView(Dst), Radius);
}

void ResampleTo(int W, int H, TResamplingFilter Filter, QImage &Dst, QImage &Src, double Radius)
{
    Dst = (W > 0 && H > 0) ? QImage(W, H, QImage::Format_BGR888) : QImage();
    if (!Dst.isNull())
        Dst.fill(Qt::black);
    if (!Src.isNull() && Src.format() != QImage::Format_BGR888)
        Src.convertTo(QImage::Format_BGR888);
    if (Radius == 0)
        Radius = DefaultFilterRadius(Filter);
    StretchFiltered(FilterFunction(Filter), Src, Dst, Radius);
}

void ResampleInPlace(int W, int H, TResamplingFilter Filter, QImage &Bitmap, double Radius)
{
    QImage result;
    ResampleTo(W, H, Filter, result, Bitmap, Radius);
    Bitmap = std::move(result);
}

} // namespace sporalyx
