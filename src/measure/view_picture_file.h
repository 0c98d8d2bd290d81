// Saving the measuring view's picture (with its frozen annotations) as a picture file chosen by
// extension: BMP, GIF, PNG, or JPEG at quality 90 lowered by 5 after each failed attempt.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QIODevice;

namespace sporalyx
{

// The save dialog's caption, filter and default extension.
inline const QString SavePictureCaption = QStringLiteral("Save Image File");
inline const QString SavePictureFilter = QStringLiteral(
    "JPEG Image Files (*.jpg);;GIF Image Fules (*.gif);;PNG Image Files (*.png);;BMP Image Files (*.bmp)");
inline const QString SavePictureDefaultSuffix = QStringLiteral("jpg");

enum TSavePictureResult { spSaved, spUnknownType, spFailed };

// A JPEG encoder: writes Image at Quality (1 to 100) to Out; false when it failed.
using TJpegEncoder = std::function<bool(const QImage &Image, int Quality, QIODevice &Out)>;

// Writes Picture to FileName by its extension in lower case (".jpg", ".gif", ".png", ".bmp"); any other
// extension writes nothing (spUnknownType). A JPEG is tried at quality 90, then 85, 80 ... down to 5,
// the lowest step the encoder accepts; UsedQuality (when given) receives the quality that was written,
// or 0. The file is replaced only by a complete picture. Error receives the reason of a failure.
// Encoder replaces the program's JPEG encoder (EncodeJpeg) when given.
TSavePictureResult SaveViewPicture(const QImage &Picture,
    const QString &FileName,
    QString *Error = nullptr,
    int *UsedQuality = nullptr,
    const TJpegEncoder &Encoder = {});

} // namespace sporalyx
