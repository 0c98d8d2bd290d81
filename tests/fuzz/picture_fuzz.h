// Any bytes as a picture file of one type, loaded through the program's one picture loader (the path the
// window, the gallery and the stack take). Whatever comes back keeps the loader's promises.
#pragma once

#include "fuzz_support.h"
#include "imaging/picture_files.h"

namespace sporalyx::fuzz
{

inline void RequireLoaderPromises(const QImage &Image, const QString &Error)
{
    Require(Error.isEmpty() ? !Image.isNull() : true, "a load without an error gives a picture");
    if (!Image.isNull()) {
        Require(Image.format() == QImage::Format_RGB32, "a loaded picture is 32-bit RGB");
        Require(PictureSizeAllowed(Image.width(), Image.height()), "a loaded picture has an allowed size");
    }
}

inline QImage FuzzPictureFile(const QString &FileName, const std::uint8_t *Data, std::size_t Size)
{
    const QString path = ScratchFile(FileName, Data, Size);
    QString error;
    const QImage image = LoadPictureFile(path, error);
    RequireLoaderPromises(image, error);
    return image;
}

} // namespace sporalyx::fuzz
