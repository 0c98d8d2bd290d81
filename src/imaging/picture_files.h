// Picture codecs behind TVazudBitmap's files: JPEG through libjpeg-turbo directly, GIF written with giflib,
// the others through Qt's image readers, each guarded against pictures too large to hold.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

namespace sporalyx
{

// Pictures with more pixels than this, or a side longer than MaxPictureSide, are refused before any
// pixel memory is allocated (a damaged header can claim billions of pixels).
constexpr long long MaxPicturePixels = 100'000'000;
constexpr int MaxPictureSide = 65535;
bool PictureSizeAllowed(long long Width, long long Height);

// Decodes a JPEG held in memory into a Format_RGB32 image. On a damaged stream, returns what was
// decoded (possibly a null image) and sets Error; Error stays empty on success.
QImage DecodeJpeg(const QByteArray &Data, QString &Error);
// Encodes a Format_RGB32/ARGB32 or Format_BGR888 image as a baseline JPEG of the given quality
// (1..100). False when the image is null, of another format, or the device refuses the bytes.
bool EncodeJpeg(const QImage &Image, int Quality, QIODevice &Out);

// Writes a GIF89a: the picture's own palette when it has at most 256 colours, otherwise a colour cube
// with error diffusion. False on failure.
bool EncodeGif(const QImage &Image, QIODevice &Out);

// Reads a picture of the given Qt format ("bmp", "gif", "png", ...) from a file, refusing oversized
// headers. Sets Error and returns what could be read (possibly null) on failure.
QImage ReadPicture(const QString &FileName, const char *Format, QString &Error);

} // namespace sporalyx
