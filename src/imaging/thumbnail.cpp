#include "imaging/thumbnail.h"

#include "imaging/picture_files.h"
#include "imaging/resample.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace sporalyx
{

namespace
{

constexpr int SmallestPictureSide = 10; // pictures this small or smaller get no thumbnail

struct TThumbError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    bool Truncated;
};

extern "C" void ThumbErrorExit(j_common_ptr Info)
{
    std::longjmp(reinterpret_cast<TThumbError *>(Info->err)->Jump, 1);
}

extern "C" void ThumbEmitMessage(j_common_ptr Info, int Level)
{
    // A premature end of the data means lost rows: no thumbnail then (the file may still be written).
    if (Level < 0 && Info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<TThumbError *>(Info->err)->Truncated = true;
}

extern "C" void ThumbOutputMessage(j_common_ptr) { }

struct TThumbDecoder {
    jpeg_decompress_struct Info;
    TThumbError Error;
    int ColWidth;
    int RowHeight;
    bool KeepAspectRatio;
    QSize Target;
    QImage Image;
};

// No local with a destructor may live in this function: longjmp returns into it.
bool RunThumbDecode(TThumbDecoder *D, const unsigned char *Data, unsigned long Size)
{
    D->Info.err = jpeg_std_error(&D->Error.Manager);
    D->Error.Manager.error_exit = ThumbErrorExit;
    D->Error.Manager.emit_message = ThumbEmitMessage;
    D->Error.Manager.output_message = ThumbOutputMessage;
    D->Error.Truncated = false;
    if (setjmp(D->Error.Jump)) {
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    jpeg_create_decompress(&D->Info);
    jpeg_mem_src(&D->Info, Data, Size);
    jpeg_read_header(&D->Info, TRUE);
    const int w = int(D->Info.image_width);
    const int h = int(D->Info.image_height);
    D->Target = PictureSizeAllowed(w, h) ? ThumbnailSize(w, h, D->ColWidth, D->RowHeight, D->KeepAspectRatio)
                                         : QSize();
    if (D->Target.isEmpty()) {
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    // The largest reduction whose picture is still at least as large as the thumbnail.
    unsigned denom = 8;
    while (denom > 1
        && ((w + int(denom) - 1) / int(denom) < D->Target.width()
            || (h + int(denom) - 1) / int(denom) < D->Target.height()))
        denom /= 2;
    D->Info.scale_num = 1;
    D->Info.scale_denom = denom;
    D->Info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&D->Info);
    D->Image = QImage(int(D->Info.output_width), int(D->Info.output_height), QImage::Format_RGB32);
    if (D->Image.isNull()) {
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    JSAMPROW rows[16];
    while (D->Info.output_scanline < D->Info.output_height) {
        const int first = int(D->Info.output_scanline);
        const int count = std::min(16, int(D->Info.output_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = D->Image.scanLine(first + i);
        if (jpeg_read_scanlines(&D->Info, rows, JDIMENSION(count)) == 0)
            break;
    }
    const bool complete = D->Info.output_scanline == D->Info.output_height && !D->Error.Truncated;
    jpeg_abort_decompress(&D->Info);
    jpeg_destroy_decompress(&D->Info);
    return complete;
}

QImage Resampled(QImage &Picture, QSize Target)
{
    QImage thumbnail(Target, QImage::Format_BGR888);
    if (thumbnail.isNull())
        return {};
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
    TThumbDecoder decoder;
    decoder.ColWidth = ColWidth;
    decoder.RowHeight = RowHeight;
    decoder.KeepAspectRatio = KeepAspectRatio;
    if (!RunThumbDecode(&decoder,
            reinterpret_cast<const unsigned char *>(data.constData()),
            static_cast<unsigned long>(data.size())))
        return {};
    return Resampled(decoder.Image, decoder.Target);
}

} // namespace

QSize ThumbnailSize(int Width, int Height, int ColWidth, int RowHeight, bool KeepAspectRatio)
{
    if (Width <= SmallestPictureSide || Height <= SmallestPictureSide || ColWidth <= 0 || RowHeight <= 0)
        return {};
    if (!KeepAspectRatio)
        return QSize(ColWidth, RowHeight);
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
