#include "imaging/tiff_rows.h"

#include "imaging/picture_files.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <tiffio.h>

namespace sporalyx
{

namespace
{

int TiffRowsQuiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// The picture data ends before its last row or does not decode; the same words as the loader's.
const QString EndsEarly = QStringLiteral("the picture data ends early (the file is cut off)");

} // namespace

TTiffRows::~TTiffRows()
{
    Close();
}

void TTiffRows::Close()
{
    if (FTiff)
        TIFFClose(FTiff);
    FTiff = nullptr;
}

bool TTiffRows::OpenFile(const QString &FileName)
{
    Close();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffRowsQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffRowsQuiet, nullptr);
    // A strip's compressed data is held whole; no strip of a picture within the limit is larger.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaxPicturePixels) * 6 + 65536);
    FTiff = TIFFOpenExt(QFile::encodeName(FileName).constData(), "r", options);
    TIFFOpenOptionsFree(options);
    FNext = 0;
    return FTiff != nullptr;
}

TTiffRows::TOpen TTiffRows::Open(const QString &FileName)
{
    if (!OpenFile(FileName))
        return NotStreamable;
    std::uint32_t length = 0, width = 0;
    std::uint16_t samples = 0, bits = 0, planar = PLANARCONFIG_CONTIG, photometric = 0,
                  orientation = ORIENTATION_TOPLEFT, format = SAMPLEFORMAT_UINT;
    TIFFGetField(FTiff, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(FTiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_ORIENTATION, &orientation);
    const bool rgb = TIFFGetField(FTiff, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB;
    if (length == 0 || width == 0 || samples != 3 || (bits != 8 && bits != 16)
        || planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT
        || !rgb || TIFFIsTiled(FTiff) || !PictureSizeAllowed(width, length)
        || TIFFScanlineSize(FTiff) != tmsize_t(width) * 3 * (bits / 8)) {
        Close();
        return NotStreamable;
    }
    FWidth = int(width);
    FHeight = int(length);
    FBits = bits;
    FRow.assign(std::size_t(TIFFScanlineSize(FTiff)), 0);
    if (FBits == 16) {
        // Whether any sample exceeds 255 decides how all of them are shown: the rows are read until one
        // does (most often in the first row), then the file is opened again at its first row. A picture
        // that does not decode to its end is loaded whole, which names the fault.
        FFullRange = false;
        for (int y = 0; y < FHeight && !FFullRange; ++y) {
            if (TIFFReadScanline(FTiff, FRow.data(), std::uint32_t(y), 0) < 0) {
                Close();
                return NotStreamable;
            }
            const auto *s = reinterpret_cast<const std::uint16_t *>(FRow.data());
            FFullRange = std::any_of(s, s + 3 * std::size_t(FWidth), [](std::uint16_t v) {
                return v > 255;
            });
        }
        if (!OpenFile(FileName))
            return NotStreamable;
    }
    return Opened;
}

bool TTiffRows::Read(std::uint32_t *const *Rows, int Count, std::uint16_t *const *Samples)
{
    if (!FTiff || FNext + Count > FHeight) {
        FProblem = EndsEarly;
        return false;
    }
    for (int i = 0; i < Count; ++i, ++FNext) {
        if (TIFFReadScanline(FTiff, FRow.data(), std::uint32_t(FNext), 0) < 0) {
            FProblem = EndsEarly;
            return false;
        }
        std::uint32_t *out = Rows[i];
        if (FBits == 8) {
            const std::uint8_t *s = FRow.data();
            for (int x = 0; x < FWidth; ++x, s += 3)
                out[x] = 0xFF000000u | std::uint32_t(s[0]) << 16 | std::uint32_t(s[1]) << 8 | s[2];
            continue;
        }
        const auto *s = reinterpret_cast<const std::uint16_t *>(FRow.data());
        if (Samples)
            std::memcpy(Samples[i], s, std::size_t(FWidth) * 6);
        // As the picture loader shows 48-bit samples.
        const auto c = [this](std::uint32_t v) {
            return FFullRange ? (v * 2 + 257) / 514 : std::min<std::uint32_t>(v, 255);
        };
        for (int x = 0; x < FWidth; ++x, s += 3)
            out[x] = 0xFF000000u | c(s[0]) << 16 | c(s[1]) << 8 | c(s[2]);
    }
    return true;
}

} // namespace sporalyx
