/*
 * Makes gallery thumbnails by decoding a picture, working out the target size and resampling to
 * it. JPEG files take their own path: the decoder calls back with the full size, and the callback
 * both records the target and picks a reduction, so less data is left to resample. Other formats
 * are loaded at full size first. Failures on either path end in a null image.
 */
#include "imaging/thumbnail.h"

#include "imaging/picture_files.h"
#include "imaging/resample.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace sporalyx
{

namespace
{

constexpr int SmallestPictureSide = 10; // pictures this small or smaller get no thumbnail

// The thumbnail's size and the largest reduction of the decode whose picture is still at least as
// large as the thumbnail.
struct TThumbChoice {
    int ColWidth;
    int RowHeight;
    bool KeepAspectRatio;
    // Written by ChooseThumbScale during the decode and read by JpegThumbnail afterwards; the
    // other fields are inputs.
    QSize Target;
};

unsigned ChooseThumbScale(int Width, int Height, void *Context)
{
    auto *choice = static_cast<TThumbChoice *>(Context);
    choice->Target =
        ThumbnailSize(Width, Height, choice->ColWidth, choice->RowHeight, choice->KeepAspectRatio);
    if (choice->Target.isEmpty())
        return 0;
    // Tries 1/8 first and halves the divisor until both sides, rounded up, reach the target. For
    // 1000 x 800 and a 200 x 160 target, 1/8 gives a width of 125, too small, and 1/4 gives 250 x
    // 200, so 4 is returned.
    unsigned denom = 8;
    while (denom > 1
        && ((Width + int(denom) - 1) / int(denom) < choice->Target.width()
            || (Height + int(denom) - 1) / int(denom) < choice->Target.height()))
        denom /= 2;
    return denom;
}

QImage Resampled(QImage &Picture, QSize Target)
{
    QImage thumbnail(Target, QImage::Format_BGR888);
    if (thumbnail.isNull())
        return {};
    // BgrView gives an empty view for formats it does not know, which would leave the thumbnail
    // unwritten, so other formats are converted first.
    if (Picture.format() != QImage::Format_RGB32 && Picture.format() != QImage::Format_ARGB32
        && Picture.format() != QImage::Format_BGR888)
        Picture.convertTo(QImage::Format_RGB32);
    StretchFiltered(FilterFunction(sfLanczos3), Picture, thumbnail, DefaultFilterRadius(sfLanczos3));
    return thumbnail;
}

QImage JpegThumbnail(const QString &FileName, int ColWidth, int RowHeight, bool KeepAspectRatio)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(MaxPicturePixels))
        return {};
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return {};
    TThumbChoice choice { ColWidth, RowHeight, KeepAspectRatio, QSize() };
    QString error;
    bool complete = false;
    // A picture that lost rows gets no thumbnail (the file may still be being written).
    QImage picture = DecodeJpegScaled(data, ChooseThumbScale, &choice, error, &complete);
    if (picture.isNull() || !complete)
        return {};
    // The target comes from the full picture size seen in the callback, not from the reduced
    // picture, whose sides are already rounded.
    return Resampled(picture, choice.Target);
}

} // namespace

QSize ThumbnailSize(int Width, int Height, int ColWidth, int RowHeight, bool KeepAspectRatio)
{
    if (Width <= SmallestPictureSide || Height <= SmallestPictureSide || ColWidth <= 0 || RowHeight <= 0)
        return {};
    if (!KeepAspectRatio)
        return QSize(ColWidth, RowHeight);
    // A 4000 x 3000 picture in a 160 x 160 cell gets the scale 0.04 and becomes 160 x 120. A very
    // flat picture could round to 0 on one side, hence the minimum of 1.
    const double scale = std::min(double(ColWidth) / Width, double(RowHeight) / Height);
    // Rounded to the nearest, halves to even (the default rounding mode).
    return QSize(
        std::max(1, int(std::nearbyint(Width * scale))), std::max(1, int(std::nearbyint(Height * scale))));
}

QImage MakeThumbnail(const QString &FileName, int ColWidth, int RowHeight, bool KeepAspectRatio)
{
    if (PictureTypeOf(FileName) == TPictureType::Jpeg)
        return JpegThumbnail(FileName, ColWidth, RowHeight, KeepAspectRatio);
    QString error;
    QImage picture = LoadPictureFile(FileName, error);
    if (!error.isEmpty() || picture.isNull())
        return {};
    const QSize target =
        ThumbnailSize(picture.width(), picture.height(), ColWidth, RowHeight, KeepAspectRatio);
    if (target.isEmpty())
        return {};
    return Resampled(picture, target);
}

} // namespace sporalyx
