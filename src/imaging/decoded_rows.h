// Any picture file the loader reads, decoded once and then read row by row, for work that needs a few
// rows of many pictures at once (focus stacking) from files that cannot be decoded a few rows at a time
// (GIF, interlaced PNG, progressive JPEG, BMP and TIFF kinds that no row reader takes). The picture is
// loaded whole, its rows are written as 24-bit B,G,R triples (and, for a 48-bit TIFF with Keep16, its
// 16-bit samples beside them) to a temporary file in the system's temporary folder, and the picture is
// let go: only one decoded picture is held at a time, however many files are open. Rows come out as
// 32-bit B,G,R,0xFF words, the same pixels as the picture loader gives. The temporary file is removed
// when the object goes, also after a failure.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QTemporaryFile;

namespace sporalyx
{

class TDecodedRows
{
public:
    TDecodedRows();
    ~TDecodedRows();
    TDecodedRows(const TDecodedRows &) = delete;
    TDecodedRows &operator=(const TDecodedRows &) = delete;

    // Loads the picture and writes its rows to the temporary file. False when the loader refuses the
    // file (Problem is the loader's reason) or the temporary file cannot be written (Problem says so).
    bool Open(const QString &FileName, bool Keep16 = false);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // The file is a 48-bit TIFF whose 16-bit samples were kept (Open with Keep16).
    bool Deep() const { return FDeep; }
    // The next Count rows, and for a deep picture, when Samples is given, their samples (red, green,
    // blue per pixel, 3 x Width a row); false when the temporary file cannot be read back or the rows
    // run out (Problem says why). The temporary file is removed as soon as the last row is read.
    bool Read(std::uint32_t *const *Rows, int Count, std::uint16_t *const *Samples = nullptr);
    const QString &Problem() const { return FProblem; }
    // The temporary file's name while it exists; empty before Open, after a failure and after the
    // last row.
    QString TemporaryName() const;

private:
    bool Fail(const QString &Reason);

    QString FFileName;
    std::unique_ptr<QTemporaryFile> FFile;
    int FWidth = 0, FHeight = 0, FNext = 0;
    bool FDeep = false;
    std::vector<std::uint8_t> FBuffer;
    QString FProblem;
};

} // namespace sporalyx
