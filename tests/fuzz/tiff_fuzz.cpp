// Any bytes as a TIFF file: the 48-bit reader's own samples, the picture loader (which falls back to
// Qt's reader for other layouts) and the row reader the focus stacking reads its frames with.
#include "imaging/tiff_rows.h"
#include "picture_fuzz.h"

#include <vector>

#include <tiffio.h>

using namespace sporalyx;
using sporalyx::fuzz::Require;

namespace
{
// Qt's TIFF reader reports through libtiff's global handlers; broken inputs by the thousand would flood
// the log and slow the run.
const bool QuietLibTiff = (TIFFSetWarningHandler(nullptr), TIFFSetErrorHandler(nullptr), true);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QImage image = fuzz::FuzzPictureFile(QStringLiteral("picture.tif"), Data, Size);
    int width = 0, height = 0;
    std::vector<std::uint16_t> samples;
    if (ReadTiff48(fuzz::ScratchDir() + QStringLiteral("/picture.tif"), width, height, samples)) {
        Require(PictureSizeAllowed(width, height), "a 48-bit TIFF has an allowed size");
        Require(samples.size() == std::size_t(width) * std::size_t(height) * 3,
            "a 48-bit TIFF fills every sample");
        Require(
            image.width() == width && image.height() == height, "the loader shows the 48-bit picture whole");
    }
    // Uncompressed and LZW strips are decoded by the row reader itself and must give the loader's
    // pixels; other compressions go through libtiff both ways, whose scanline and strip decoding part
    // on damaged data (a PackBits run across a row's end), so those are only read through.
    const QString path = fuzz::ScratchDir() + QStringLiteral("/picture.tif");
    std::uint16_t compression = COMPRESSION_NONE;
    if (TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r")) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tif);
    }
    TTiffRows rows;
    if (rows.Open(path) == TTiffRows::Opened)
        fuzz::RequireRowsGiveThePicture(
            rows, image, compression == COMPRESSION_NONE || compression == COMPRESSION_LZW);
    return 0;
}
