// Any bytes as a picture file of one type, loaded through the program's one picture loader (the path the
// window, the gallery and the stack take). Whatever comes back keeps the loader's promises.
#pragma once

#include "fuzz_support.h"
#include "imaging/picture_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sporalyx::fuzz
{

inline void RequireLoaderPromises(const QImage &Image, const QString &Error)
{
    Require(Error.isEmpty() ? !Image.isNull() : true, "a load without an error gives a picture");
    if (!Image.isNull()) {
        Require(Image.format() == QImage::Format_RGB32, "a loaded picture is 32-bit RGB");
        Require(PictureSizeAllowed(Image.width(), Image.height()), "a loaded picture has an allowed size");
    }
}

inline QImage FuzzPictureFile(const QString &FileName, const std::uint8_t *Data, std::size_t Size)
{
    const QString path = ScratchFile(FileName, Data, Size);
    QString error;
    const QImage image = LoadPictureFile(path, error);
    RequireLoaderPromises(image, error);
    return image;
}

// Reads the whole picture that a row reader (TPngRows, TBmpRows, TTiffRows: what the focus stacking
// reads its frames with) has opened, a few rows at a time. An opened picture has an allowed size; a
// read that fails leaves the rest unread; with Compare, a picture read to its end gives the loader's
// pixels.
template <typename TRows>
void RequireRowsGiveThePicture(TRows &Rows, const QImage &Image, bool Compare = true)
{
    const int w = Rows.Width(), h = Rows.Height();
    Require(PictureSizeAllowed(w, h), "a picture opened for its rows has an allowed size");
    constexpr int Step = 7;
    std::vector<std::uint32_t> band(std::size_t(w) * Step);
    bool whole = true;
    for (int y = 0; y < h && whole; y += Step) {
        const int count = std::min(Step, h - y);
        std::uint32_t *rows[Step];
        for (int i = 0; i < count; ++i)
            rows[i] = band.data() + std::size_t(w) * std::size_t(i);
        whole = Rows.Read(rows, count);
        Require(whole || !Rows.Problem().isEmpty(), "a failed row read says why");
        if (!whole || Image.isNull() || !Compare)
            continue;
        Require(Image.width() == w && Image.height() == h, "the rows have the loaded picture's size");
        // The rows' reserved byte is always 0xFF, while the loader's Format_RGB32 may leave a
        // transparent pixel's alpha there: only the colours are compared.
        for (int i = 0; i < count; ++i) {
            const auto *shown = reinterpret_cast<const std::uint32_t *>(Image.constScanLine(y + i));
            for (int x = 0; x < w; ++x) {
                Require(rows[i][x] >> 24 == 0xFF, "the rows' reserved byte is 0xFF");
                Require(
                    ((rows[i][x] ^ shown[x]) & 0x00FFFFFFu) == 0, "the rows are the loaded picture's pixels");
            }
        }
    }
}

} // namespace sporalyx::fuzz
