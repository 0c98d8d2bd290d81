// Any bytes as a BMP file through the picture loader, whose own check of the file's layout (BmpDataProblem)
// runs before Qt's reader: a file it finds cut off is refused, never shown with black rows.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    using namespace sporalyx;
    const QString problem = BmpDataProblem(fuzz::Bytes(Data, Size));
    const QString path = fuzz::ScratchFile(QStringLiteral("picture.bmp"), Data, Size);
    QString error;
    const QImage image = LoadPictureFile(path, error);
    fuzz::RequireLoaderPromises(image, error);
    fuzz::Require(problem.isEmpty() || (image.isNull() && !error.isEmpty()), "a file cut off is refused");
    return 0;
}
