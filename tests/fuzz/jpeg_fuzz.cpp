// Any bytes as a JPEG file through the picture loader, and as a JPEG held in memory (the frames of a
// capture file): both decode the same way.
#include "picture_fuzz.h"

using namespace sporalyx;
using sporalyx::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QImage fromFile = fuzz::FuzzPictureFile(QStringLiteral("picture.jpg"), Data, Size);
    QString error;
    const QImage fromMemory = DecodeJpeg(fuzz::Bytes(Data, Size), error);
    if (!fromMemory.isNull()) {
        Require(fromMemory.format() == QImage::Format_RGB32, "a decoded JPEG is 32-bit RGB");
        Require(PictureSizeAllowed(fromMemory.width(), fromMemory.height()),
            "a decoded JPEG has an allowed size");
    }
    Require(
        fromMemory.size() == fromFile.size(), "a JPEG decodes to the same size from a file and from memory");
    return 0;
}
