// RGB TIFF pictures with 8- or 16-bit samples read scanline by scanline through libtiff, for work that
// needs a few rows of many pictures at once (focus stacking): rows come out as 32-bit B,G,R,0xFF words,
// the same pixels as the picture loader gives, and for 16-bit pictures also as their samples as they
// are. Only libtiff's buffer of one strip's compressed data and a row are held.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

typedef struct tiff TIFF;

namespace sporalyx
{

class TTiffRows
{
public:
    enum TOpen {
        Opened, // rows can be read
        NotStreamable, // another kind of TIFF (tiled, planar, grey, palette, turned) or a damaged one:
                       // load it whole (the loader names the fault)
    };

    TTiffRows();
    ~TTiffRows();
    TTiffRows(const TTiffRows &) = delete;
    TTiffRows &operator=(const TTiffRows &) = delete;

    TOpen Open(const QString &FileName);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // 16-bit samples (a 48-bit picture).
    bool Deep() const { return FBits == 16; }
    // The next Count rows, and for a deep picture, when Samples is given, their samples (red, green,
    // blue per pixel, 3 x Width a row); false when the data is damaged or ends early (Problem says why).
    bool Read(std::uint32_t *const *Rows, int Count, std::uint16_t *const *Samples = nullptr);
    const QString &Problem() const { return FProblem; }

    struct TLzw;

private:
    bool OpenFile(const QString &FileName);
    void Close();
    // The next row's bytes (in the file's byte order undone, the predictor undone) into FRow.
    bool NextRow();
    bool StartReading(const QString &FileName);
    bool StartStrip(std::uint32_t Strip);

    TIFF *FTiff = nullptr;
    // Uncompressed and LZW strips are read here a piece at a time (libtiff would hold a whole strip,
    // which in a one-strip file is the whole picture); other compressions through libtiff.
    enum TMode { Direct, Lzw, Library } FMode = Library;
    std::FILE *FFile = nullptr;
    std::uint32_t FStripRows = 0, FStrip = 0, FRowInStrip = 0;
    bool FSwap = false, FPredictor = false;
    std::unique_ptr<TLzw> FLzw;
    int FWidth = 0, FHeight = 0, FBits = 0, FNext = 0;
    // 16-bit samples span the 16-bit range (divided by 257 for the picture), or hold 0..255 as they are.
    bool FFullRange = true;
    std::vector<std::uint8_t> FRow;
    QString FProblem;
};

} // namespace sporalyx
