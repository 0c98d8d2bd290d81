// TVazudBitmap files and streams: BMP, GIF, JPEG, PNG and 48-bit RGB TIFF through the float colours.
#include "imaging/float_colors.h"
#include "imaging/picture_files.h"
#include "imaging/vazud_bitmap.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <tiffio.h>

namespace sporalyx
{

namespace
{

int TiffQuiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// libtiff options that keep its messages off stderr and bound any single allocation.
struct TTiffOptions {
    TIFFOpenOptions *Options = TIFFOpenOptionsAlloc();
    TTiffOptions()
    {
        TIFFOpenOptionsSetErrorHandlerExtR(Options, TiffQuiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(Options, TiffQuiet, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(Options, tmsize_t(MaxPicturePixels) * 6 + 4096);
    }
    ~TTiffOptions() { TIFFOpenOptionsFree(Options); }
    TTiffOptions(const TTiffOptions &) = delete;
    TTiffOptions &operator=(const TTiffOptions &) = delete;
};

struct TTiffCloser {
    void operator()(TIFF *Tif) const { TIFFClose(Tif); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

// A growing memory stream for libtiff's client interface.
struct TTiffMemory {
    QByteArray *Data;
    qint64 Position = 0;
};

tmsize_t TiffMemRead(thandle_t Handle, void *Buffer, tmsize_t Size)
{
    auto *m = static_cast<TTiffMemory *>(Handle);
    const qint64 available = std::max<qint64>(0, m->Data->size() - m->Position);
    const qint64 n = std::min<qint64>(Size, available);
    if (n > 0)
        std::memcpy(Buffer, m->Data->constData() + m->Position, std::size_t(n));
    m->Position += n;
    return tmsize_t(n);
}

tmsize_t TiffMemWrite(thandle_t Handle, void *Buffer, tmsize_t Size)
{
    auto *m = static_cast<TTiffMemory *>(Handle);
    const qint64 end = m->Position + Size;
    if (end > m->Data->size())
        m->Data->resize(end);
    std::memcpy(m->Data->data() + m->Position, Buffer, std::size_t(Size));
    m->Position = end;
    return Size;
}

toff_t TiffMemSeek(thandle_t Handle, toff_t Offset, int Whence)
{
    auto *m = static_cast<TTiffMemory *>(Handle);
    qint64 base = 0;
    if (Whence == SEEK_CUR)
        base = m->Position;
    else if (Whence == SEEK_END)
        base = m->Data->size();
    const qint64 target = base + qint64(Offset);
    if (target < 0)
        return toff_t(-1);
    m->Position = target;
    return toff_t(target);
}

int TiffMemClose(thandle_t)
{
    return 0;
}

toff_t TiffMemSize(thandle_t Handle)
{
    return toff_t(static_cast<TTiffMemory *>(Handle)->Data->size());
}

int TiffMemMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void TiffMemUnmap(thandle_t, void *, toff_t) { }

std::uint16_t Sample16(float Value)
{
    // Values outside the 16-bit range are limited to it.
    const double v = RoundEven(double(Value));
    if (!(v >= 0.0))
        return 0;
    return v > 65535.0 ? 65535 : std::uint16_t(v);
}

} // namespace

void TVazudBitmap::LoadFromFile(const QString &FN)
{
    const QString ext = QFileInfo(FN).suffix().toLower();
    if (ext == QLatin1String("tif")) {
        if (OpenTiff48(FN))
            ShowFloatColors(*this, *this, 1.0f);
        return;
    }
    QImage work;
    QString error;
    if (ext == QLatin1String("jpg")) {
        QFile file(FN);
        if (!file.open(QIODevice::ReadOnly))
            error = file.errorString();
        else if (file.size() > qint64(MaxPicturePixels))
            error = QStringLiteral("the file is too large");
        else
            work = DecodeJpeg(file.readAll(), error);
    } else if (ext == QLatin1String("bmp") || ext == QLatin1String("gif") || ext == QLatin1String("png")) {
        work = ReadPicture(FN, ext.toLatin1().constData(), error);
    }
    if (!work.isNull() && work.format() != QImage::Format_RGB32)
        work.convertTo(QImage::Format_RGB32);
    // Also after an error: the size and picture come from whatever was read (1 x 1 when nothing).
    SetWidth(work.width());
    SetHeight(work.height());
    SetBMP(work);
    if (!error.isEmpty())
        throw std::runtime_error(
            QStringLiteral("Cannot load picture \"%1\": %2").arg(FN, error).toStdString());
}

void TVazudBitmap::SaveToFile(const QString &FN)
{
    try {
        const QImage snapshot = BMP();
        const QString ext = QFileInfo(FN).suffix().toLower();
        QSaveFile file(FN);
        bool ok = false;
        if (ext == QLatin1String("tif")) {
            ClearFloatColors(*this);
            FillFloatColors(*this, *this, 1.0f, 1.0f);
            QByteArray stream;
            if (MakeTiff48Stream(&stream) && file.open(QIODevice::WriteOnly))
                ok = file.write(stream) == stream.size();
        } else if (ext == QLatin1String("jpg")) {
            ok = file.open(QIODevice::WriteOnly) && EncodeJpeg(snapshot, 75, file);
        } else if (ext == QLatin1String("gif")) {
            ok = file.open(QIODevice::WriteOnly) && EncodeGif(snapshot, file);
        } else if (ext == QLatin1String("bmp") || ext == QLatin1String("png")) {
            if (file.open(QIODevice::WriteOnly)) {
                QImageWriter writer(&file, ext.toLatin1());
                ok = writer.write(snapshot);
            }
        }
        // Written to a temporary file and renamed, so a failed save leaves any old file as it was.
        if (ok)
            file.commit();
        else
            file.cancelWriting();
    } catch (...) {
        // Saving never reports a failure.
    }
}

void TVazudBitmap::JPEGToStream(int W, int H, int Q, QIODevice &Strm)
{
    QImage snapshot = BMP();
    QImage scaled;
    ResampleTo(W, H, sfLanczos3, scaled, snapshot, 5);
    EncodeJpeg(scaled, Q, Strm);
}

bool TVazudBitmap::OpenTiff48(const QString &FN)
{
    if (FNoFloatColors)
        return false;
    TTiffOptions options;
    TTiffHandle tif(TIFFOpenExt(QFile::encodeName(FN).constData(), "r", options.Options));
    if (!tif)
        return false;
    std::uint32_t length = 0, width = 0;
    std::uint16_t samples = 0, bits = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (length == 0 || width == 0 || samples != 3 || bits != 16 || planar != PLANARCONFIG_CONTIG
        || TIFFIsTiled(tif.get()) || !PictureSizeAllowed(width, length))
        return false;
    const std::size_t bytes = std::size_t(width) * std::size_t(length) * 6;
    std::vector<std::uint16_t> samplesBuffer(bytes / 2, 0);
    // Our own files are one strip; pictures written by others may have several, read one after another.
    std::size_t filled = 0;
    const tstrip_t strips = TIFFNumberOfStrips(tif.get());
    for (tstrip_t s = 0; s < strips && filled < bytes; ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(tif.get(),
            s,
            reinterpret_cast<std::uint8_t *>(samplesBuffer.data()) + filled,
            tmsize_t(bytes - filled));
        if (got <= 0)
            break;
        filled += std::size_t(got);
    }
    if (filled == 0)
        return false;
    SetSize(int(width), int(length));
    TFloatColor *f = FloatColors();
    for (std::size_t i = 0; i < std::size_t(FPixelCount); ++i) {
        f[i].fRed = samplesBuffer[i * 3];
        f[i].fGreen = samplesBuffer[i * 3 + 1];
        f[i].fBlue = samplesBuffer[i * 3 + 2];
    }
    return true;
}

bool TVazudBitmap::MakeTiff48Stream(QByteArray *Strm)
{
    const TFloatColor *f = FloatColors();
    if (!Strm || !f || FPixelCount <= 0)
        return false;
    Strm->clear();
    TTiffMemory memory { Strm, 0 };
    TTiffOptions options;
    TTiffHandle tif(TIFFClientOpenExt("stream",
        "w",
        &memory,
        TiffMemRead,
        TiffMemWrite,
        TiffMemSeek,
        TiffMemClose,
        TiffMemSize,
        TiffMemMap,
        TiffMemUnmap,
        options.Options));
    if (!tif)
        return false;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, std::uint32_t(FWidth));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, std::uint32_t(FHeight));
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, std::uint32_t(FHeight));
    // Samples red, green, blue per pixel in the memory order of the float colours.
    std::vector<std::uint16_t> samples(std::size_t(FPixelCount) * 3);
    for (std::size_t i = 0; i < std::size_t(FPixelCount); ++i) {
        samples[i * 3] = Sample16(f[i].fRed);
        samples[i * 3 + 1] = Sample16(f[i].fGreen);
        samples[i * 3 + 2] = Sample16(f[i].fBlue);
    }
    const tmsize_t written =
        TIFFWriteEncodedStrip(tif.get(), 0, samples.data(), tmsize_t(samples.size() * sizeof(std::uint16_t)));
    // Closing writes the directory; the stream is complete only afterwards.
    tif.reset();
    return written > 0;
}

} // namespace sporalyx
