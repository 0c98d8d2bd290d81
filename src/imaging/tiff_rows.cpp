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

void TTiffRows::Close()
{
    if (FTiff)
        TIFFClose(FTiff);
    FTiff = nullptr;
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
}

// The state of the LZW decoder of TIFF (codes of 9 to 12 bits, most significant bit first, the code
// width growing one code early) and of the input it reads in pieces.
struct TTiffRows::TLzw {
    static constexpr int Clear = 256, End = 257, First = 258, MaxCodes = 4096;
    std::uint16_t Prefix[MaxCodes];
    std::uint8_t Suffix[MaxCodes], Lead[MaxCodes];
    std::uint16_t Length[MaxCodes];
    int Free = First, Bits = 9, Old = -1;
    // Bytes of the last code not yet given out, from Pending[PendingAt].
    std::uint8_t Pending[MaxCodes];
    int PendingAt = 0, PendingCount = 0;
    bool Ended = false;
    // The strip's compressed bytes left in the file, and a piece of them.
    std::uint64_t Left = 0;
    std::vector<std::uint8_t> Input = std::vector<std::uint8_t>(65536);
    std::size_t InputAt = 0, InputCount = 0;
    std::uint32_t BitBuffer = 0;
    int BitCount = 0;

    void Reset()
    {
        for (int i = 0; i < 256; ++i) {
            Suffix[i] = Lead[i] = std::uint8_t(i);
            Length[i] = 1;
        }
        Free = First;
        Bits = 9;
        Old = -1;
    }
    // The next code, or -1 when the strip's data ends.
    int Code(std::FILE *File)
    {
        while (BitCount < Bits) {
            if (InputAt == InputCount) {
                if (Left == 0)
                    return -1;
                const std::size_t want = std::size_t(std::min<std::uint64_t>(Left, Input.size()));
                InputCount = std::fread(Input.data(), 1, want, File);
                InputAt = 0;
                if (InputCount == 0)
                    return -1;
                Left -= InputCount;
            }
            BitBuffer = BitBuffer << 8 | Input[InputAt++];
            BitCount += 8;
        }
        BitCount -= Bits;
        return int(BitBuffer >> BitCount) & ((1 << Bits) - 1);
    }
    // The bytes of code C into Pending (C < Free).
    void Spell(int C)
    {
        PendingCount = Length[C];
        PendingAt = 0;
        for (int i = PendingCount - 1; i >= 0; --i) {
            Pending[i] = Suffix[C];
            C = Prefix[C];
        }
    }
    // The next Count decoded bytes into Out; false when the data ends first or has a bad code.
    bool Bytes(std::FILE *File, std::uint8_t *Out, std::size_t Count)
    {
        while (Count > 0) {
            if (PendingAt == PendingCount && !Refill(File))
                return false;
            const std::size_t n = std::min<std::size_t>(Count, std::size_t(PendingCount - PendingAt));
            std::memcpy(Out, Pending + PendingAt, n);
            PendingAt += int(n);
            Out += n;
            Count -= n;
        }
        return true;
    }
    // The bytes of the next code into Pending.
    bool Refill(std::FILE *File)
    {
        while (PendingAt == PendingCount) {
            if (Ended)
                return false;
            int c = Code(File);
            if (c < 0 || c == End) {
                Ended = true;
                return false;
            }
            if (c == Clear) {
                Reset();
                continue;
            }
            if (Old < 0) {
                if (c >= 256)
                    return Ended = true, false;
                Spell(c);
                Old = c;
                continue;
            }
            if (c > Free || Free >= MaxCodes)
                return Ended = true, false;
            // A new entry: the previous string and the first byte of this one (of itself when it is
            // the entry being made).
            const std::uint8_t lead = c < Free ? Lead[c] : Lead[Old];
            Prefix[Free] = std::uint16_t(Old);
            Suffix[Free] = lead;
            Lead[Free] = Lead[Old];
            Length[Free] = std::uint16_t(Length[Old] + 1);
            ++Free;
            if (Free >= (1 << Bits) - 1 && Bits < 12)
                ++Bits;
            Spell(c);
            Old = c;
        }
        return true;
    }
};

TTiffRows::TTiffRows() = default;

TTiffRows::~TTiffRows()
{
    Close();
}

bool TTiffRows::StartReading(const QString &FileName)
{
    std::uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE, fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_FILLORDER, &fill);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_ROWSPERSTRIP, &FStripRows);
    FStripRows = std::clamp<std::uint32_t>(FStripRows, 1, std::uint32_t(FHeight));
    FSwap = TIFFIsByteSwapped(FTiff) && FBits == 16;
    FMode = Library;
    FStrip = 0;
    FRowInStrip = 0;
    // The predictor belongs to the compressions that use it (none is read as 0 or 1).
    const bool plain = compression == COMPRESSION_NONE;
    FPredictor = !plain && predictor == PREDICTOR_HORIZONTAL;
    const bool lzw =
        compression == COMPRESSION_LZW && predictor != PREDICTOR_FLOATINGPOINT && fill == FILLORDER_MSB2LSB;
    if (!plain && !lzw)
        return true;
    if (TIFFNumberOfStrips(FTiff) != (std::uint32_t(FHeight) + FStripRows - 1) / FStripRows)
        return true;
    FFile = std::fopen(QFile::encodeName(FileName).constData(), "rb");
    if (!FFile)
        return false;
    FMode = plain ? Direct : Lzw;
    if (lzw)
        FLzw = std::make_unique<TLzw>();
    return StartStrip(0);
}

bool TTiffRows::StartStrip(std::uint32_t Strip)
{
    FStrip = Strip;
    FRowInStrip = 0;
    const std::uint64_t offset = TIFFGetStrileOffset(FTiff, Strip);
    if (offset == 0 || fseeko(FFile, off_t(offset), SEEK_SET) != 0)
        return false;
    if (FMode == Lzw) {
        TLzw &z = *FLzw;
        z.Reset();
        z.Left = TIFFGetStrileByteCount(FTiff, Strip);
        z.InputAt = z.InputCount = 0;
        z.BitBuffer = 0;
        z.BitCount = 0;
        z.PendingAt = z.PendingCount = 0;
        z.Ended = false;
        // The old kind of LZW (least significant bit first) begins 0x00 0x01: left to libtiff.
        const int c0 = std::fgetc(FFile), c1 = std::fgetc(FFile);
        if (c0 == 0 && c1 >= 0 && (c1 & 1))
            return false;
        if (fseeko(FFile, off_t(offset), SEEK_SET) != 0)
            return false;
    }
    return true;
}

bool TTiffRows::NextRow()
{
    if (FMode == Library)
        return TIFFReadScanline(FTiff, FRow.data(), std::uint32_t(FNext), 0) >= 0;
    if (FRowInStrip == FStripRows && !StartStrip(FStrip + 1))
        return false;
    ++FRowInStrip;
    if (FMode == Direct) {
        if (std::fread(FRow.data(), 1, FRow.size(), FFile) != FRow.size())
            return false;
    } else {
        if (!FLzw->Bytes(FFile, FRow.data(), FRow.size()))
            return false;
    }
    if (FSwap)
        for (std::size_t i = 0; i + 1 < FRow.size(); i += 2)
            std::swap(FRow[i], FRow[i + 1]);
    if (FPredictor) {
        // Horizontal differencing: each sample after the first pixel is the difference to the same
        // sample of the pixel before.
        if (FBits == 8) {
            for (std::size_t i = 3; i < FRow.size(); ++i)
                FRow[i] = std::uint8_t(FRow[i] + FRow[i - 3]);
        } else {
            auto *s = reinterpret_cast<std::uint16_t *>(FRow.data());
            for (std::size_t i = 3; i < FRow.size() / 2; ++i)
                s[i] = std::uint16_t(s[i] + s[i - 3]);
        }
    }
    return true;
}

bool TTiffRows::OpenFile(const QString &FileName)
{
    Close();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffRowsQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffRowsQuiet, nullptr);
    // A strip's compressed data is held whole; no strip of a picture within the limit is larger.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaxPicturePixels) * 6 + 65536);
    // Not memory-mapped: the mapped pages read would stay resident, as much as the whole file.
    FTiff = TIFFOpenExt(QFile::encodeName(FileName).constData(), "rm", options);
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
    if (!StartReading(FileName)) {
        Close();
        return NotStreamable;
    }
    if (FBits == 16) {
        // Whether any sample exceeds 255 decides how all of them are shown: the rows are read until one
        // does (most often in the first row), then the file is opened again at its first row. A picture
        // that does not decode to its end is loaded whole, which names the fault.
        FFullRange = false;
        for (int y = 0; y < FHeight && !FFullRange; ++y) {
            FNext = y;
            if (!NextRow()) {
                Close();
                return NotStreamable;
            }
            const auto *s = reinterpret_cast<const std::uint16_t *>(FRow.data());
            FFullRange = std::any_of(s, s + 3 * std::size_t(FWidth), [](std::uint16_t v) {
                return v > 255;
            });
        }
        if (!OpenFile(FileName) || !StartReading(FileName))
            return NotStreamable;
        return Opened;
    }
    return StartReading(FileName) ? Opened : NotStreamable;
}

bool TTiffRows::Read(std::uint32_t *const *Rows, int Count, std::uint16_t *const *Samples)
{
    if (!FTiff || FNext + Count > FHeight) {
        FProblem = EndsEarly;
        return false;
    }
    for (int i = 0; i < Count; ++i, ++FNext) {
        if (!NextRow()) {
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
