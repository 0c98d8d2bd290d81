// Picture codecs: libjpeg-turbo straight into 32-bit rows, giflib for GIF output, Qt readers with size
// guards.
#include "imaging/picture_files.h"

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>

namespace sporalyx
{

bool PictureSizeAllowed(long long Width, long long Height)
{
    return Width > 0 && Height > 0 && Width <= MaxPictureSide && Height <= MaxPictureSide
        && Width * Height <= MaxPicturePixels;
}

namespace
{

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// setjmp of the call in progress. Everything that call changes lives in this record (in memory, not in
// registers), so its values are valid after the jump.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    bool Truncated;
};

extern "C" void JpegErrorExit(j_common_ptr Info)
{
    auto *error = reinterpret_cast<TJpegError *>(Info->err);
    (*Info->err->format_message)(Info, error->Message);
    std::longjmp(error->Jump, 1);
}

extern "C" void JpegEmitMessage(j_common_ptr Info, int Level)
{
    // Warnings (level -1) are dropped except a premature end of the data, which means lost rows.
    auto *error = reinterpret_cast<TJpegError *>(Info->err);
    if (Level < 0 && Info->err->msg_code == JWRN_JPEG_EOF && !error->Truncated) {
        error->Truncated = true;
        (*Info->err->format_message)(Info, error->Message);
    }
}

extern "C" void JpegOutputMessage(j_common_ptr) { }

void InstallErrorManager(TJpegError &Error)
{
    jpeg_std_error(&Error.Manager);
    Error.Manager.error_exit = JpegErrorExit;
    Error.Manager.emit_message = JpegEmitMessage;
    Error.Manager.output_message = JpegOutputMessage;
    Error.Message[0] = 0;
    Error.Truncated = false;
}

struct TJpegDecoder {
    jpeg_decompress_struct Info;
    TJpegError Error;
    QImage Image;
    bool TooLarge = false;
};

// No local with a destructor may live in this function: longjmp returns into it.
bool RunJpegDecode(TJpegDecoder *D, const unsigned char *Data, unsigned long Size)
{
    D->Info.err = &D->Error.Manager;
    InstallErrorManager(D->Error);
    if (setjmp(D->Error.Jump)) {
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    jpeg_create_decompress(&D->Info);
    jpeg_mem_src(&D->Info, Data, Size);
    jpeg_read_header(&D->Info, TRUE);
    if (!PictureSizeAllowed(D->Info.image_width, D->Info.image_height)) {
        D->TooLarge = true;
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    D->Info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&D->Info);
    D->Image = QImage(int(D->Info.output_width), int(D->Info.output_height), QImage::Format_RGB32);
    if (D->Image.isNull()) {
        D->TooLarge = true;
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    // Rows not delivered by a damaged stream stay black.
    D->Image.fill(0xFF000000u);
    JSAMPROW rows[16];
    while (D->Info.output_scanline < D->Info.output_height) {
        const int first = int(D->Info.output_scanline);
        const int count = std::min(16, int(D->Info.output_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = D->Image.scanLine(first + i);
        if (jpeg_read_scanlines(&D->Info, rows, JDIMENSION(count)) == 0)
            break;
    }
    jpeg_finish_decompress(&D->Info);
    jpeg_destroy_decompress(&D->Info);
    return true;
}

struct TJpegEncoder {
    jpeg_compress_struct Info;
    TJpegError Error;
    unsigned char *Buffer = nullptr;
    unsigned long Size = 0;
};

bool RunJpegEncode(TJpegEncoder *E, const QImage *Image, int Quality)
{
    E->Info.err = &E->Error.Manager;
    InstallErrorManager(E->Error);
    if (setjmp(E->Error.Jump)) {
        jpeg_destroy_compress(&E->Info);
        return false;
    }
    jpeg_create_compress(&E->Info);
    jpeg_mem_dest(&E->Info, &E->Buffer, &E->Size);
    E->Info.image_width = JDIMENSION(Image->width());
    E->Info.image_height = JDIMENSION(Image->height());
    const bool packed = Image->format() == QImage::Format_BGR888;
    E->Info.input_components = packed ? 3 : 4;
    E->Info.in_color_space = packed ? JCS_EXT_BGR : JCS_EXT_BGRX;
    jpeg_set_defaults(&E->Info);
    jpeg_set_quality(&E->Info, std::clamp(Quality, 1, 100), TRUE);
    jpeg_start_compress(&E->Info, TRUE);
    JSAMPROW rows[16];
    while (E->Info.next_scanline < E->Info.image_height) {
        const int first = int(E->Info.next_scanline);
        const int count = std::min(16, int(E->Info.image_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(Image->constScanLine(first + i));
        jpeg_write_scanlines(&E->Info, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&E->Info);
    jpeg_destroy_compress(&E->Info);
    return true;
}

int GifWrite(GifFileType *Gif, const GifByteType *Bytes, int Length)
{
    auto *out = static_cast<QIODevice *>(Gif->UserData);
    return int(out->write(reinterpret_cast<const char *>(Bytes), Length));
}

} // namespace

QImage DecodeJpeg(const QByteArray &Data, QString &Error)
{
    Error.clear();
    if (Data.isEmpty()) {
        Error = QStringLiteral("the file is empty");
        return {};
    }
    TJpegDecoder decoder;
    const bool ok = RunJpegDecode(&decoder,
        reinterpret_cast<const unsigned char *>(Data.constData()),
        static_cast<unsigned long>(Data.size()));
    if (decoder.TooLarge)
        Error = QStringLiteral("the picture is too large");
    else if (!ok)
        Error = QString::fromLocal8Bit(decoder.Error.Message);
    else if (decoder.Error.Truncated)
        Error = QString::fromLocal8Bit(decoder.Error.Message);
    return decoder.TooLarge ? QImage() : decoder.Image;
}

bool EncodeJpeg(const QImage &Image, int Quality, QIODevice &Out)
{
    const QImage::Format format = Image.format();
    if (Image.isNull()
        || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_BGR888))
        return false;
    TJpegEncoder encoder;
    const bool ok = RunJpegEncode(&encoder, &Image, Quality);
    bool written = false;
    if (ok && encoder.Buffer)
        written = Out.write(reinterpret_cast<const char *>(encoder.Buffer), qint64(encoder.Size))
            == qint64(encoder.Size);
    std::free(encoder.Buffer);
    return ok && written;
}

bool EncodeGif(const QImage &Image, QIODevice &Out)
{
    if (Image.isNull())
        return false;
    // Exact palette for pictures of at most 256 colours; a dithered colour cube otherwise.
    const QImage indexed =
        Image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither | Qt::AvoidDither);
    if (indexed.isNull())
        return false;
    const QList<QRgb> table = indexed.colorTable();
    int bits = 1;
    while ((1 << bits) < table.size())
        ++bits;
    ColorMapObject *map = GifMakeMapObject(1 << bits, nullptr);
    if (!map)
        return false;
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb c = i < table.size() ? table[i] : 0;
        map->Colors[i] = GifColorType { GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c)) };
    }
    int error = 0;
    GifFileType *gif = EGifOpen(&Out, GifWrite, &error);
    bool ok = gif != nullptr;
    if (ok) {
        EGifSetGifVersion(gif, true);
        ok = EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) == GIF_OK
            && EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < indexed.height(); ++y)
            ok = EGifPutLine(gif, const_cast<GifPixelType *>(indexed.constScanLine(y)), indexed.width())
                == GIF_OK;
        ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    }
    GifFreeMapObject(map);
    return ok;
}

QImage ReadPicture(const QString &FileName, const char *Format, QString &Error)
{
    Error.clear();
    QImageReader reader(FileName, Format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (size.isValid() && !PictureSizeAllowed(size.width(), size.height())) {
        Error = QStringLiteral("the picture is too large");
        return {};
    }
    QImage image;
    if (!reader.read(&image))
        Error = reader.errorString();
    return image;
}

} // namespace sporalyx
