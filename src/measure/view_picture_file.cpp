/*
 * Turns a picture into file bytes by extension and hands them to WriteFileSafely, which collects
 * the encoder's output in memory before touching the disk. Every branch reports through one reason
 * text, where empty means success, and the end of SaveViewPicture turns that into the result.
 */
#include "measure/view_picture_file.h"

#include "imaging/picture_files.h"
#include "settings/safe_write.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

namespace sporalyx
{

namespace
{

// The format is passed explicitly because the output device is a memory buffer, with no file name
// to derive it from.
bool WriteWithQt(const QImage &picture, const char *format, QIODevice &out)
{
    QImageWriter writer(&out, format);
    return writer.write(picture);
}

} // namespace

TSavePictureResult SaveViewPicture(const QImage &Picture,
    const QString &FileName,
    QString *Error,
    int *UsedQuality,
    const TJpegEncoder &Encoder)
{
    if (UsedQuality)
        *UsedQuality = 0;
    const QString ext = QFileInfo(FileName).suffix().toLower();
    // "jpeg" is refused too, and this return leaves Error untouched.
    if (ext != "jpg" && ext != "gif" && ext != "png" && ext != "bmp")
        return spUnknownType;
    QString reason;
    if (Picture.isNull()) {
        reason = QStringLiteral("There is no picture.");
    } else if (const QString problem =
                   PictureFormatProblem(PictureTypeOf(FileName), Picture.width(), Picture.height());
               !problem.isEmpty()) {
        reason = problem;
    } else if (ext == "jpg") {
        const QImage rgb = Picture.convertToFormat(QImage::Format_RGB32);
        reason = QStringLiteral("The JPEG encoder refused the picture.");
        for (int quality = 90; quality >= 5; quality -= 5) {
            // A disk error also moves on to the next quality, not just an encoder failure; success
            // at the third try reports 80.
            reason = WriteFileSafely(FileName, [&](QIODevice &out) {
                return Encoder ? Encoder(rgb, quality, out) : EncodeJpeg(rgb, quality, out);
            });
            if (reason.isEmpty()) {
                if (UsedQuality)
                    *UsedQuality = quality;
                break;
            }
        }
    } else if (ext == "gif") {
        reason = WriteFileSafely(FileName, [&](QIODevice &out) {
            return EncodeGif(Picture, out);
        });
    } else {
        // Named so that the bytes behind constData outlive the callback.
        const QByteArray format = ext.toLatin1();
        reason = WriteFileSafely(FileName, [&](QIODevice &out) {
            return WriteWithQt(Picture, format.constData(), out);
        });
    }
    if (reason.isEmpty())
        return spSaved;
    if (Error)
        *Error = reason;
    return spFailed;
}

} // namespace sporalyx
