// Picture files and codecs: the one loader of picture files (used by TVazudBitmap and the main window),
// JPEG through libjpeg-turbo directly, GIF written with giflib, 48-bit RGB TIFF with libtiff, the others
// through Qt's image readers, each guarded against pictures too large to hold.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

namespace sporalyx
{

// Pictures with more pixels than this, or a side longer than MaxPictureSide, are refused before any
// pixel memory is allocated (a damaged header can claim billions of pixels).
constexpr long long MaxPicturePixels = 100'000'000;
constexpr int MaxPictureSide = 65535;
bool PictureSizeAllowed(long long Width, long long Height);
// The reason given for a picture beyond that limit; it names the limit.
QString TooLargeReason();

// Whether a libjpeg warning (its message code) means the picture's data is damaged, so that rows come
// out wrong or grey: corrupt, cut-off or left-over coded data. An unknown JFIF revision or a bad colour
// profile leave every pixel right.
bool JpegWarningMeansDamage(int MessageCode);

// Decodes a JPEG held in memory into a Format_RGB32 image. On a damaged stream (one that ends early or
// whose data does not decode cleanly), returns what was decoded (possibly a null image) and sets Error;
// Error stays empty on success.
QImage DecodeJpeg(const QByteArray &Data, QString &Error);
// Chooses the reduction of a JPEG decode from the picture's full size: the denominator 1, 2, 4 or 8,
// or 0 to decode nothing.
using TJpegScaleChooser = unsigned (*)(int Width, int Height, void *Context);
// DecodeJpeg at the reduction that Choose returns (libjpeg's reduced-size decoding, which skips most
// of the work for small reductions). Complete, when given, tells whether every row was decoded.
QImage DecodeJpegScaled(const QByteArray &Data,
    TJpegScaleChooser Choose,
    void *Context,
    QString &Error,
    bool *Complete = nullptr);
// Encodes a Format_RGB32/ARGB32 or Format_BGR888 image as a baseline JPEG of the given quality
// (1..100). False when the image is null, of another format, or the device refuses the bytes.
bool EncodeJpeg(const QImage &Image, int Quality, QIODevice &Out);

// Writes a GIF89a: the picture's own palette when it has at most 256 colours, otherwise a colour cube
// with error diffusion. False on failure.
bool EncodeGif(const QImage &Image, QIODevice &Out);

// The picture type of a file name by its extension in any case: .jpg, .jpeg and .jpe are JPEG, .tif and
// .tiff TIFF; .bmp, .gif and .png as they are.
enum class TPictureType { Unknown, Bmp, Gif, Jpeg, Png, Tiff };
TPictureType PictureTypeOf(const QString &FileName);

// Loads any supported picture file (see PictureTypeOf) into a Format_RGB32 image. A picture whose
// header claims a size beyond PictureSizeAllowed is refused before any pixel memory is allocated; a
// picture whose data ends early or does not decode is refused, never filled with black or grey.
// 48-bit RGB TIFFs show their samples in the picture's range (Tiff48IsFullRange); other TIFF layouts
// go through Qt's reader. Error is empty on success; otherwise it reads
// "Cannot load picture "<name>": <reason>" and the result is what could be read: the rows a damaged JPEG
// delivered, else a null image.
QImage LoadPictureFile(const QString &FileName, QString &Error);

// A 48-bit RGB TIFF (16-bit samples red, green, blue per pixel, rows top-down, contiguous strips) read
// whole into Samples. False, touching nothing, for another layout, an unreadable file or a size beyond
// PictureSizeAllowed; also when the file has that layout but its strips end early or do not decode,
// and then Problem (when given) receives the reason.
bool ReadTiff48(const QString &FileName,
    int &Width,
    int &Height,
    std::vector<std::uint16_t> &Samples,
    QString *Problem = nullptr);
// Samples (Width x Height x 3, red, green, blue) as a 48-bit RGB TIFF with one LZW strip into Out.
bool EncodeTiff48(int Width, int Height, const std::vector<std::uint16_t> &Samples, QByteArray &Out);
// 48-bit TIFF samples span the 16-bit range: a picture value v is written as v * 257 and read back
// divided by 257, as other programs read and write them. Files that an older version of the program
// wrote hold the picture values 0..255 themselves; a file none of whose samples exceeds 255 is one of
// those (or black) and is read as it stands.
bool Tiff48IsFullRange(const std::vector<std::uint16_t> &Samples);
constexpr float Tiff48Scale = 257.0f;

// Checks of the file's bytes that Qt's readers leave out (they fill missing rows with black and report
// success): whether a BMP's pixel rows, or the data of a GIF's first picture, reach their end. Empty
// when they do or when the bytes are no such file (the reader then gives its own message), else the
// reason.
QString BmpDataProblem(const QByteArray &Data);
QString GifDataProblem(const QByteArray &Data);

// Whether a picture of this size can be saved in the type; empty when it can, else the reason (a JPEG
// side is at most 65500 pixels). Every picture the loader opens can be saved as BMP, GIF, PNG and TIFF.
QString PictureFormatProblem(TPictureType Type, int Width, int Height);

} // namespace sporalyx
