// Any bytes as a BMP file through the picture loader, whose own check of the file's layout (BmpDataProblem)
// runs before Qt's reader: a file it finds cut off is refused, never shown with black rows. The row
// reader the focus stacking reads its frames with gives the same pixels.
#include "imaging/bmp_rows.h"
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
    TBmpRows rows;
    if (rows.Open(path) == TBmpRows::Opened)
        fuzz::RequireRowsGiveThePicture(rows, image);
    return 0;
}
