// Resampling of QImages: views of their pixels and the picture-replacing entry points.
#include "imaging/resample.h"

#include <utility>

namespace sporalyx
{

// The view only borrows Image's pixels, so Image must outlive it and keep its buffer. An
// unsupported format returns before Bits and the sizes are set, which makes later scaling do
// nothing.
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

void StretchFiltered(TFilterFunction Filter, QImage &Src, QImage &Dst, double Radius)
{
    StretchFiltered(Filter, BgrView(Src), BgrView(Dst), Radius);
}

void ResampleTo(int W, int H, TResamplingFilter Filter, QImage &Dst, QImage &Src, double Radius)
{
    Dst = (W > 0 && H > 0) ? QImage(W, H, QImage::Format_BGR888) : QImage();
    // Scaling does nothing when Src is null, so the fill ensures that Dst then holds black and not
    // uninitialised memory.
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
    // Source and destination may not overlap, so the scaled picture is built apart and then moved
    // over Bitmap. A W or H of 0 or less leaves Bitmap null.
    QImage result;
    ResampleTo(W, H, Filter, result, Bitmap, Radius);
    Bitmap = std::move(result);
}

} // namespace sporalyx
