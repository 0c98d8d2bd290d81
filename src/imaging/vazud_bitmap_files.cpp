// TVazudBitmap files and streams: BMP, GIF, JPEG, PNG and 48-bit RGB TIFF through the float colours.
#include "imaging/float_colors.h"
#include "imaging/picture_files.h"
#include "imaging/vazud_bitmap.h"
#include "settings/ini_file32.h"
#include "settings/safe_write.h"

#include <QIODevice>
#include <QImageWriter>

#include <algorithm>
#include <vector>

namespace sporalyx
{

namespace
{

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
    // The program's own 48-bit TIFFs go into the float colours, keeping values beyond 255.
    if (PictureTypeOf(FN) == TPictureType::Tiff && OpenTiff48(FN)) {
        ShowFloatColors(*this, *this, 1.0f);
        return;
    }
    QString error;
    const QImage work = LoadPictureFile(FN, error);
    // Also after an error: the size and picture come from whatever was read (1 x 1 when nothing).
    // Memory is made anew only when the size changes, as a resize of either side alone does.
    const int w = std::max(work.width(), 1), h = std::max(work.height(), 1);
    if (w != Width() || h != Height())
        SetSize(w, h);
    SetBMP(work);
    if (!error.isEmpty())
        throw EFileError(error);
}

void TVazudBitmap::SaveToFile(const QString &FN)
{
    const auto fail = [&FN](const QString &Reason) {
        throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(FN, Reason));
    };
    const TPictureType type = PictureTypeOf(FN);
    const QString problem = PictureFormatProblem(type, Width(), Height());
    if (!problem.isEmpty())
        fail(problem);
    const QImage snapshot = BMP();
    QString reason;
    switch (type) {
    case TPictureType::Tiff: {
        ClearFloatColors(*this);
        FillFloatColors(*this, *this, 1.0f, 1.0f);
        QByteArray stream;
        if (!MakeTiff48Stream(&stream))
            fail(QStringLiteral("The TIFF could not be made (the picture keeps no float colours)."));
        reason = WriteFileSafely(FN, stream);
        break;
    }
    case TPictureType::Jpeg:
        reason = WriteFileSafely(FN, [&snapshot](QIODevice &Out) {
            return EncodeJpeg(snapshot, 75, Out);
        });
        break;
    case TPictureType::Gif:
        reason = WriteFileSafely(FN, [&snapshot](QIODevice &Out) {
            return EncodeGif(snapshot, Out);
        });
        break;
    case TPictureType::Bmp:
    case TPictureType::Png:
        reason = WriteFileSafely(FN, [&snapshot, type](QIODevice &Out) {
            QImageWriter writer(&Out, type == TPictureType::Bmp ? "bmp" : "png");
            return writer.write(snapshot);
        });
        break;
    case TPictureType::Unknown:
        break;
    }
    if (!reason.isEmpty())
        fail(reason);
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
    int width = 0, height = 0;
    std::vector<std::uint16_t> samples;
    if (!ReadTiff48(FN, width, height, samples))
        return false;
    SetSize(width, height);
    TFloatColor *f = FloatColors();
    // 16-bit samples in the picture's range; an older file's 0..255 as they stand.
    const float scale = Tiff48IsFullRange(samples) ? 1.0f / Tiff48Scale : 1.0f;
    for (std::size_t i = 0; i < std::size_t(FPixelCount); ++i) {
        f[i].fRed = float(samples[i * 3]) * scale;
        f[i].fGreen = float(samples[i * 3 + 1]) * scale;
        f[i].fBlue = float(samples[i * 3 + 2]) * scale;
    }
    return true;
}

bool TVazudBitmap::MakeTiff48Stream(QByteArray *Strm)
{
    const TFloatColor *f = FloatColors();
    if (!Strm || !f || FPixelCount <= 0)
        return false;
    // Samples red, green, blue per pixel in the memory order of the float colours, the picture's range
    // spread over the 16 bits.
    std::vector<std::uint16_t> samples(std::size_t(FPixelCount) * 3);
    for (std::size_t i = 0; i < std::size_t(FPixelCount); ++i) {
        samples[i * 3] = Sample16(f[i].fRed * Tiff48Scale);
        samples[i * 3 + 1] = Sample16(f[i].fGreen * Tiff48Scale);
        samples[i * 3 + 2] = Sample16(f[i].fBlue * Tiff48Scale);
    }
    return EncodeTiff48(FWidth, FHeight, samples, *Strm);
}

} // namespace sporalyx
