// Uncompressed 24-bit BMP pictures (the kind the program and most others write) read row by row, for
// work that needs a few rows of many pictures at once (focus stacking): rows come out as 32-bit
// B,G,R,0xFF words, the same pixels as the picture loader gives.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace sporalyx
{

class TBmpRows
{
public:
    enum TOpen {
        Opened, // rows can be read
        NotStreamable, // another kind of BMP, or a damaged one: load it whole (the loader names the fault)
    };

    TBmpRows() = default;
    ~TBmpRows();
    TBmpRows(const TBmpRows &) = delete;
    TBmpRows &operator=(const TBmpRows &) = delete;

    TOpen Open(const QString &FileName);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // The next Count rows; false when the file cannot be read there (Problem says why).
    bool Read(std::uint32_t *const *Rows, int Count);
    const QString &Problem() const { return FProblem; }

private:
    std::FILE *FFile = nullptr;
    int FWidth = 0, FHeight = 0, FNext = 0;
    bool FBottomUp = true;
    long long FOffset = 0, FStride = 0;
    std::vector<std::uint8_t> FRow;
    QString FProblem;
};

} // namespace sporalyx
