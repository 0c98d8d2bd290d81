#include "imaging/decoded_rows.h"

#include "imaging/picture_files.h"

#include <QDir>
#include <QImage>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>

namespace sporalyx
{

namespace
{

// Rows are written and read back in blocks of about this many bytes.
constexpr std::size_t BlockBytes = 1u << 20;

} // namespace

TDecodedRows::TDecodedRows() = default;

TDecodedRows::~TDecodedRows() = default;

bool TDecodedRows::Fail(const QString &Reason)
{
    FProblem = Reason;
    FFile.reset();
    return false;
}

QString TDecodedRows::TemporaryName() const
{
    return FFile ? FFile->fileName() : QString();
}

bool TDecodedRows::Open(const QString &FileName, bool Keep16)
{
    FFileName = FileName;
    FFile.reset();
    FNext = 0;
    QString error;
    QImage picture = LoadPictureFile(FileName, error);
    if (!error.isEmpty()) {
        // The loader's message names the file; the reason alone is kept, as the row readers give it.
        const QString named = QStringLiteral("Cannot load picture \"%1\": ").arg(FileName);
        return Fail(error.startsWith(named) ? error.mid(named.size()) : error);
    }
    FWidth = picture.width();
    FHeight = picture.height();
    // A 48-bit TIFF also keeps its samples as they are, for a result with their precision.
    std::vector<std::uint16_t> samples;
    int w = 0, h = 0;
    FDeep = Keep16 && PictureTypeOf(FileName) == TPictureType::Tiff && ReadTiff48(FileName, w, h, samples)
        && w == FWidth && h == FHeight;
    if (!FDeep)
        std::vector<std::uint16_t>().swap(samples);

    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/sporalyx-frame-XXXXXX"));
    // Unbuffered: the rows go straight to the file and come straight back; a buffered file would keep
    // a buffer of the largest block written, for each of the many frames open at once.
    if (!static_cast<QFile &>(*file).open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return Fail(QStringLiteral("its decoded rows cannot be written to the temporary folder \"%1\": %2")
                        .arg(QDir::toNativeSeparators(QDir::tempPath()), file->errorString()));
    const std::size_t w3 = static_cast<std::size_t>(FWidth) * 3;
    const std::size_t rowBytes = w3 + (FDeep ? w3 * 2 : 0);
    const int blockRows = int(std::max<std::size_t>(1, BlockBytes / rowBytes));
    FBuffer.resize(rowBytes * static_cast<std::size_t>(std::min(blockRows, FHeight)));
    for (int y0 = 0; y0 < FHeight; y0 += blockRows) {
        const int rows = std::min(blockRows, FHeight - y0);
        for (int i = 0; i < rows; ++i) {
            const int y = y0 + i;
            const auto *in = reinterpret_cast<const std::uint32_t *>(picture.constScanLine(y));
            std::uint8_t *out = FBuffer.data() + rowBytes * static_cast<std::size_t>(i);
            for (int x = 0; x < FWidth; ++x, out += 3) {
                const std::uint32_t c = in[x];
                out[0] = std::uint8_t(c);
                out[1] = std::uint8_t(c >> 8);
                out[2] = std::uint8_t(c >> 16);
            }
            if (FDeep)
                std::memcpy(out, samples.data() + w3 * static_cast<std::size_t>(y), w3 * 2);
        }
        const qint64 bytes = qint64(rowBytes) * rows;
        if (file->write(reinterpret_cast<const char *>(FBuffer.data()), bytes) != bytes)
            return Fail(
                QStringLiteral("its decoded rows cannot be written to the temporary folder \"%1\": %2")
                    .arg(QDir::toNativeSeparators(QDir::tempPath()), file->errorString()));
    }
    // Only a band's rows are read back at a time: the writing block is not kept (a stack has many
    // frames open at once).
    picture = QImage();
    std::vector<std::uint16_t>().swap(samples);
    std::vector<std::uint8_t>().swap(FBuffer);
    if (!file->flush() || !file->seek(0))
        return Fail(QStringLiteral("its decoded rows cannot be written to the temporary folder \"%1\": %2")
                        .arg(QDir::toNativeSeparators(QDir::tempPath()), file->errorString()));
    FFile = std::move(file);
    return true;
}

bool TDecodedRows::Read(std::uint32_t *const *Rows, int Count, std::uint16_t *const *Samples)
{
    if (Count < 0 || FNext + Count > FHeight || (Count > 0 && !FFile))
        return Fail(QStringLiteral("the picture data ends early"));
    const std::size_t w3 = static_cast<std::size_t>(FWidth) * 3;
    const std::size_t rowBytes = w3 + (FDeep ? w3 * 2 : 0);
    const int blockRows = int(std::max<std::size_t>(1, BlockBytes / rowBytes));
    for (int i0 = 0; i0 < Count; i0 += blockRows) {
        const int rows = std::min(blockRows, Count - i0);
        const qint64 bytes = qint64(rowBytes) * rows;
        if (FBuffer.size() < std::size_t(bytes))
            FBuffer.resize(std::size_t(bytes));
        if (FFile->read(reinterpret_cast<char *>(FBuffer.data()), bytes) != bytes)
            return Fail(
                QStringLiteral("its decoded rows cannot be read back from the temporary file \"%1\": %2")
                    .arg(QDir::toNativeSeparators(FFile->fileName()), FFile->errorString()));
        for (int i = 0; i < rows; ++i) {
            const std::uint8_t *in = FBuffer.data() + rowBytes * static_cast<std::size_t>(i);
            std::uint32_t *out = Rows[i0 + i];
            for (int x = 0; x < FWidth; ++x, in += 3)
                out[x] = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16
                    | 0xFF000000u;
            if (FDeep && Samples)
                std::memcpy(Samples[i0 + i], in, w3 * 2);
        }
        FNext += rows;
    }
    // Every row has been read: the temporary file is not needed any more.
    if (FNext == FHeight)
        FFile.reset();
    return true;
}

} // namespace sporalyx
