// Picture files for tests made in the test itself: damaged copies of good files (bits flipped in a
// JPEG's coded data, files cut short) and 48-bit TIFFs laid out as other programs write them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <tiffio.h>

namespace sporalyx::testing_support
{

// A picture with detail everywhere (so that every frame of a stack and every codec has work).
inline QImage DetailedPicture(int W, int H, unsigned Seed)
{
    QImage image(W, H, QImage::Format_RGB32);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = qRgb((x * 5 + y) & 255, (y * 3 + int(rng() % 32)) & 255, (x ^ y) & 255);
    }
    return image;
}

// Flips Count bits of a JPEG at places in its entropy-coded data (after the start-of-scan header),
// as a damaged disk or transfer does; the headers stay intact so the file still opens.
inline QByteArray FlipJpegBits(QByteArray Jpeg, int Count, unsigned Seed)
{
    const qsizetype sos = Jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    if (sos < 0)
        return Jpeg;
    const qsizetype headerLength = (std::uint8_t(Jpeg[sos + 2]) << 8) | std::uint8_t(Jpeg[sos + 3]);
    const qsizetype first = sos + 2 + headerLength;
    const qsizetype last = Jpeg.size() - 2; // the end marker stays
    std::mt19937 rng(Seed);
    for (int i = 0; i < Count && last > first; ++i) {
        const qsizetype at = first + qsizetype(rng() % std::uint32_t(last - first));
        Jpeg[at] = char(Jpeg[at] ^ char(1 << (rng() % 8)));
    }
    return Jpeg;
}

// The first Fraction of the bytes (at least one byte).
inline QByteArray CutFile(const QByteArray &Bytes, double Fraction)
{
    return Bytes.left(std::max<qsizetype>(1, qsizetype(double(Bytes.size()) * Fraction)));
}

// 16-bit samples (red, green, blue per pixel) of a picture: each 8-bit value times 257 plus detail below
// the 8-bit step, random within Spread either way (and the 16-bit range). Spread up to 128 keeps the
// 48-bit readers' 8-bit picture of them, (v * 2 + 257) / 514, the picture itself.
inline std::vector<std::uint16_t> DeepSamples(const QImage &Picture, int Spread, unsigned Seed)
{
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> detail(-Spread, Spread);
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < Picture.height(); ++y)
        for (int x = 0; x < Picture.width(); ++x) {
            const QRgb c = Picture.pixel(x, y);
            for (int part : { qRed(c), qGreen(c), qBlue(c) })
                samples.push_back(std::uint16_t(std::clamp(part * 257 + detail(rng), 0, 65535)));
        }
    return samples;
}

// A 48-bit RGB TIFF as common converters write one from an 8-bit picture at 16 bits per sample: every
// value times 257, no compression, strips of about 8 KB, the machine's byte order. Values holds the
// samples as written when not empty (for files with other sample values).
inline bool WriteTiff16(
    const QString &Path, const QImage &Picture, const std::vector<std::uint16_t> &Values = {})
{
    TIFF *tif = TIFFOpen(QFile::encodeName(Path).constData(), "w");
    if (!tif)
        return false;
    const std::uint32_t w = std::uint32_t(Picture.width()), h = std::uint32_t(Picture.height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::max<std::uint32_t>(1, 8192 / (w * 6)));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<std::uint16_t> row(std::size_t(w) * 3);
    bool ok = true;
    for (std::uint32_t y = 0; y < h && ok; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(Picture.constScanLine(int(y)));
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w * 3 + x * 3;
            row[x * 3] = Values.empty() ? std::uint16_t(qRed(line[x]) * 257) : Values[i];
            row[x * 3 + 1] = Values.empty() ? std::uint16_t(qGreen(line[x]) * 257) : Values[i + 1];
            row[x * 3 + 2] = Values.empty() ? std::uint16_t(qBlue(line[x]) * 257) : Values[i + 2];
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// The samples of a 48-bit RGB TIFF as another program reads them (every strip, in order).
inline std::vector<std::uint16_t> ReadTiff16Samples(const QString &Path)
{
    std::vector<std::uint16_t> samples;
    TIFF *tif = TIFFOpen(QFile::encodeName(Path).constData(), "r");
    if (!tif)
        return samples;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    samples.resize(std::size_t(w) * h * 3);
    std::vector<std::uint16_t> row(std::size_t(w) * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) != 1) {
            samples.clear();
            break;
        }
        std::copy(row.begin(), row.end(), samples.begin() + std::ptrdiff_t(std::size_t(y) * w * 3));
    }
    TIFFClose(tif);
    return samples;
}

} // namespace sporalyx::testing_support
