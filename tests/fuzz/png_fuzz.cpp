// Any bytes as a PNG file through the picture loader, and through the row reader the focus stacking
// reads its frames with.
#include "imaging/png_rows.h"
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    using namespace sporalyx;
    const QImage image = fuzz::FuzzPictureFile(QStringLiteral("picture.png"), Data, Size);
    TPngRows rows;
    if (rows.Open(fuzz::ScratchDir() + QStringLiteral("/picture.png")) == TPngRows::Opened)
        fuzz::RequireRowsGiveThePicture(rows, image);
    return 0;
}
