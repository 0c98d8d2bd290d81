/*
 * Checks a BMP's headers once, then hands out its rows from the top of the picture down, seeking
 * to each in turn. Open must return Opened before Read is called, since it sets the size, row
 * order, offset, stride and buffer that Read relies on. A row counter kept between calls lets each
 * Read continue where the last one stopped.
 */
#include "imaging/bmp_rows.h"

#include "imaging/picture_files.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace sporalyx
{

namespace
{

// Joins the bytes lowest first, so the result depends neither on the machine's byte order nor on
// P's alignment.
std::uint32_t Le32(const std::uint8_t *P)
{
    return std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16
        | std::uint32_t(P[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t *P)
{
    return std::uint16_t(P[0] | P[1] << 8);
}

} // namespace

TBmpRows::~TBmpRows()
{
    if (FFile)
        std::fclose(FFile);
}

TBmpRows::TOpen TBmpRows::Open(const QString &FileName)
{
    FFile = std::fopen(QFile::encodeName(FileName).constData(), "rb");
    if (!FFile)
        return NotStreamable;
    std::uint8_t header[54];
    if (std::fread(header, 1, sizeof header, FFile) != sizeof header || header[0] != 'B' || header[1] != 'M')
        return NotStreamable;
    const std::uint32_t offset = Le32(header + 10), infoSize = Le32(header + 14);
    // A negative height marks rows stored top first; INT32_MIN is refused below because negating
    // it would overflow.
    const std::int32_t width = std::int32_t(Le32(header + 18)), height = std::int32_t(Le32(header + 22));
    const unsigned planes = Le16(header + 26), bits = Le16(header + 28);
    const std::uint32_t compression = Le32(header + 30);
    // The plain information header, 24-bit rows without compression, the pixels after the headers:
    // anything else goes to the loader.
    if (infoSize != 40 || offset < sizeof header || planes != 1 || bits != 24 || compression != 0
        || width <= 0 || height == 0 || height == INT32_MIN
        || !PictureSizeAllowed(width, height < 0 ? -height : height))
        return NotStreamable;
    FWidth = width;
    FHeight = height < 0 ? -height : height;
    FBottomUp = height > 0;
    FOffset = offset;
    // Rows are padded to a multiple of four bytes: a width of 5 gives 151 / 32 * 4 = 16, for 15
    // bytes of pixels.
    FStride = (static_cast<long long>(width) * 24 + 31) / 32 * 4;
    // A file whose rows end early is left to the loader, which refuses it with its own message.
    if (std::fseek(FFile, 0, SEEK_END) != 0 || std::ftell(FFile) < FOffset + FStride * FHeight)
        return NotStreamable;
    FRow.resize(static_cast<std::size_t>(FStride));
    return Opened;
}

bool TBmpRows::Read(std::uint32_t *const *Rows, int Count)
{
    for (int i = 0; i < Count; ++i, ++FNext) {
        if (FNext >= FHeight) {
            FProblem = QStringLiteral("the picture data ends early");
            return false;
        }
        // In a bottom-up file of 4 rows, the first row handed out is file row 3.
        const long long fileRow = FBottomUp ? FHeight - 1 - FNext : FNext;
        if (std::fseek(FFile, long(FOffset + fileRow * FStride), SEEK_SET) != 0
            || std::fread(FRow.data(), 1, FRow.size(), FFile) != FRow.size()) {
            // A short read at the end of the file sets no stream error, so errno is used only when
            // ferror reports one.
            FProblem = std::ferror(FFile) ? QString::fromLocal8Bit(std::strerror(errno))
                                          : QStringLiteral("the picture data ends early");
            return false;
        }
        const std::uint8_t *p = FRow.data();
        std::uint32_t *out = Rows[i];
        // Stopping at FWidth leaves the padding bytes out.
        for (int x = 0; x < FWidth; ++x, p += 3)
            out[x] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | 0xFF000000u;
    }
    return true;
}

} // namespace sporalyx
