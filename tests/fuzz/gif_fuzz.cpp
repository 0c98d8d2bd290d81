// Any bytes as a GIF file through the picture loader, whose own check of the file's layout (GifDataProblem)
// runs before Qt's reader: a file it finds cut off is refused, never shown with black rows.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    using namespace sporalyx;
    const QString problem = GifDataProblem(fuzz::Bytes(Data, Size));
    const QString path = fuzz::ScratchFile(QStringLiteral("picture.gif"), Data, Size);
    QString error;
    const QImage image = LoadPictureFile(path, error);
    fuzz::RequireLoaderPromises(image, error);
    fuzz::Require(problem.isEmpty() || (image.isNull() && !error.isEmpty()), "a file cut off is refused");
    return 0;
}
