#include "imaging/focus_stack.h"

#include "imaging/bmp_rows.h"
#include "imaging/decoded_rows.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/float_colors.h"
#include "imaging/picture_files.h"
#include "imaging/png_rows.h"
#include "imaging/row_split.h"
#include "imaging/tiff_rows.h"
#include "imaging/vazud_bitmap.h"
#include "settings/ini_file32.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <sys/mman.h>

namespace sporalyx
{

int QuicksortLastFrame(const std::int32_t *Values, int Count)
{
    if (Count <= 1)
        return 0;
    std::array<std::int32_t, 64> smallValues;
    std::array<std::int32_t, 64> smallFrames;
    std::vector<std::int32_t> bigValues, bigFrames;
    std::int32_t *v = smallValues.data();
    std::int32_t *f = smallFrames.data();
    if (Count > 64) {
        bigValues.resize(static_cast<std::size_t>(Count));
        bigFrames.resize(static_cast<std::size_t>(Count));
        v = bigValues.data();
        f = bigFrames.data();
    }
    for (int k = 0; k < Count; ++k) {
        v[k] = Values[k];
        f[k] = k;
    }
    const int hi = Count - 1;
    int lo = 0;
    while (lo < hi) {
        int i = lo, j = hi;
        const std::int32_t pivot = v[(lo + hi) / 2];
        do {
            while (v[i] < pivot)
                ++i;
            while (v[j] > pivot)
                --j;
            if (i <= j) {
                std::swap(v[i], v[j]);
                std::swap(f[i], f[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // The sort of lo..j stays left of i; only i..hi can still change the last place.
        if (i >= hi)
            break;
        lo = i;
    }
    return f[hi];
}

int AllEqualWinner(int Count)
{
    static const std::array<std::int32_t, 65> table = [] {
        std::array<std::int32_t, 65> t {};
        const std::vector<std::int32_t> zeros(64, 0);
        for (int n = 1; n <= 64; ++n)
            t[static_cast<std::size_t>(n)] = QuicksortLastFrame(zeros.data(), n);
        return t;
    }();
    if (Count <= 64)
        return table[static_cast<std::size_t>(std::max(Count, 1))];
    const std::vector<std::int32_t> zeros(static_cast<std::size_t>(Count), 0);
    return QuicksortLastFrame(zeros.data(), Count);
}

void SelectWinners(const std::int32_t *const *Values, int Count, int Width, std::int32_t *Winners)
{
    if (Count <= 0 || Width <= 0)
        return;
    const std::size_t w = static_cast<std::size_t>(Width);
    // Greatest value and its first frame, then how many frames reach it: plain loops that the compiler
    // turns into vector code.
    std::vector<std::int32_t> best(Values[0], Values[0] + w);
    std::fill_n(Winners, w, 0);
    for (int k = 1; k < Count; ++k) {
        const std::int32_t *v = Values[k];
        for (std::size_t x = 0; x < w; ++x) {
            const bool greater = v[x] > best[x];
            best[x] = greater ? v[x] : best[x];
            Winners[x] = greater ? k : Winners[x];
        }
    }
    std::vector<std::int32_t> ties(w, 0);
    for (int k = 0; k < Count; ++k) {
        const std::int32_t *v = Values[k];
        for (std::size_t x = 0; x < w; ++x)
            ties[x] += v[x] == best[x] ? 1 : 0;
    }
    const int allEqual = AllEqualWinner(Count);
    std::vector<std::int32_t> column(static_cast<std::size_t>(Count));
    for (std::size_t x = 0; x < w; ++x) {
        if (ties[x] == 1)
            continue;
        if (ties[x] == Count) {
            Winners[x] = allEqual;
            continue;
        }
        for (int k = 0; k < Count; ++k)
            column[static_cast<std::size_t>(k)] = Values[k][x];
        Winners[x] = QuicksortLastFrame(column.data(), Count);
    }
}

namespace
{

using namespace filters_detail;

[[noreturn]] void FailLoad(const QString &FileName, const QString &Reason)
{
    throw EFileError(QStringLiteral("Cannot load picture \"%1\": %2").arg(FileName, Reason));
}

// The rows of one frame, top to bottom, as the stacking asks for them.
class TFrameRows
{
public:
    virtual ~TFrameRows() = default;
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // The next Count rows into Rows[0..Count); raises EFileError when the file turns out damaged.
    virtual void Read(std::uint32_t *const *Rows, int Count) = 0;
    // Whether Samples16 gives the frame's 16-bit samples (a 48-bit TIFF read with them kept).
    virtual bool Deep() const { return false; }
    // For a deep frame: row Y's 16-bit samples (red, green, blue per pixel), Y among the last Rows16
    // rows read (every row of a frame held whole); else null.
    virtual const std::uint16_t *Samples16(int) const { return nullptr; }
    // How many of the last rows read Samples16 must still give.
    virtual void KeepRows16(int) { }

protected:
    int FWidth = 0;
    int FHeight = 0;
};

// Any picture file the loader reads, held whole (for the registration, which reads every row at once).
class TWholeFrame : public TFrameRows
{
public:
    TWholeFrame(const QString &FileName, bool Keep16)
    {
        QString error;
        FImage = LoadPictureFile(FileName, error);
        if (!error.isEmpty())
            throw EFileError(error);
        FWidth = FImage.width();
        FHeight = FImage.height();
        // A 48-bit TIFF also keeps its samples as they are, for a result with their precision.
        int w = 0, h = 0;
        if (Keep16 && PictureTypeOf(FileName) == TPictureType::Tiff && ReadTiff48(FileName, w, h, FSamples)
            && (w != FWidth || h != FHeight))
            FSamples.clear();
    }
    void Read(std::uint32_t *const *Rows, int Count) override
    {
        for (int i = 0; i < Count; ++i, ++FNext)
            std::memcpy(Rows[i], FImage.constScanLine(FNext), static_cast<std::size_t>(FWidth) * 4);
    }
    bool Deep() const override { return !FSamples.empty(); }
    const std::uint16_t *Samples16(int Y) const override
    {
        return FSamples.empty()
            ? nullptr
            : FSamples.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth) * 3;
    }

private:
    QImage FImage;
    std::vector<std::uint16_t> FSamples;
    int FNext = 0;
};

// libjpeg reports fatal errors through error_exit, which jumps back to the setjmp of the call in
// progress; everything that call changes lives in this record, so its values are valid after the jump.
struct TJpegError {
    jpeg_error_mgr Manager; // first, so that libjpeg's pointer to it points to the record
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    bool Truncated;
};

struct TJpegState {
    TJpegState() { std::memset(&Info, 0, sizeof Info); }
    ~TJpegState()
    {
        if (Created)
            jpeg_destroy_decompress(&Info);
        if (File)
            std::fclose(File);
    }
    TJpegState(const TJpegState &) = delete;
    TJpegState &operator=(const TJpegState &) = delete;

    jpeg_decompress_struct Info;
    TJpegError Error;
    bool Created = false;
    bool TooLarge = false; // the header claims a size beyond the picture limit
    bool Progressive = false; // several scans: decoding is not started
    std::FILE *File = nullptr;
};

extern "C" void StackJpegErrorExit(j_common_ptr Info)
{
    auto *error = reinterpret_cast<TJpegError *>(Info->err);
    (*Info->err->format_message)(Info, error->Message);
    std::longjmp(error->Jump, 1);
}

extern "C" void StackJpegEmitMessage(j_common_ptr Info, int Level)
{
    // As the picture loader: warnings about damaged data (wrong or lost rows) fail the frame.
    auto *error = reinterpret_cast<TJpegError *>(Info->err);
    if (Level < 0 && !error->Truncated && JpegWarningMeansDamage(Info->err->msg_code)) {
        error->Truncated = true;
        (*Info->err->format_message)(Info, error->Message);
    }
}

extern "C" void StackJpegOutputMessage(j_common_ptr) { }

// No local with a destructor may live in these two functions: longjmp returns into them.
bool JpegOpen(TJpegState *S)
{
    S->Info.err = jpeg_std_error(&S->Error.Manager);
    S->Error.Manager.error_exit = StackJpegErrorExit;
    S->Error.Manager.emit_message = StackJpegEmitMessage;
    S->Error.Manager.output_message = StackJpegOutputMessage;
    S->Error.Message[0] = 0;
    S->Error.Truncated = false;
    if (setjmp(S->Error.Jump))
        return false;
    jpeg_create_decompress(&S->Info);
    S->Created = true;
    jpeg_stdio_src(&S->Info, S->File);
    jpeg_read_header(&S->Info, TRUE);
    if (!PictureSizeAllowed(S->Info.image_width, S->Info.image_height)) {
        S->TooLarge = true;
        return false;
    }
    // A progressive file needs buffers of the whole picture until its last scan is read.
    if (jpeg_has_multiple_scans(&S->Info)) {
        S->Progressive = true;
        return true;
    }
    // The same output as the picture loader: 32-bit words, default decoding.
    S->Info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&S->Info);
    return true;
}

bool JpegRead(TJpegState *S, JSAMPROW *Rows, int Count)
{
    if (setjmp(S->Error.Jump))
        return false;
    int done = 0;
    while (done < Count) {
        const JDIMENSION got = jpeg_read_scanlines(&S->Info, Rows + done, JDIMENSION(Count - done));
        if (got == 0) {
            std::strcpy(S->Error.Message, "the picture data ends early");
            return false;
        }
        done += int(got);
    }
    // After the last row the rest of the file is read too: damage behind the last row's data (a cut-off
    // or corrupt end) is reported there.
    if (!S->Error.Truncated && S->Info.output_scanline == S->Info.output_height)
        jpeg_finish_decompress(&S->Info);
    return !S->Error.Truncated;
}

// A baseline JPEG frame decoded row by row: only libjpeg's own row buffers are held. A progressive file
// is only opened (Progressive()): decoding it row by row would hold buffers of the whole picture.
class TJpegFrame : public TFrameRows
{
public:
    explicit TJpegFrame(const QString &FileName)
        : FFileName(FileName)
    {
        QFile probe(FileName);
        if (!probe.exists())
            FailLoad(FileName, QStringLiteral("the file does not exist"));
        if (probe.size() == 0)
            FailLoad(FileName, QStringLiteral("the file is empty"));
        // A JPEG holds fewer bytes than pixels; a larger file is not a picture that can be held.
        if (probe.size() > qint64(MaxPicturePixels))
            FailLoad(FileName, QStringLiteral("the file is too large"));
        FState = std::make_unique<TJpegState>();
        FState->File = std::fopen(QFile::encodeName(FileName).constData(), "rb");
        if (!FState->File)
            FailLoad(FileName, QString::fromLocal8Bit(std::strerror(errno)));
        if (!JpegOpen(FState.get()))
            FailLoad(FileName,
                FState->TooLarge ? TooLargeReason() : QString::fromLocal8Bit(FState->Error.Message));
        FWidth = int(FState->Info.output_width);
        FHeight = int(FState->Info.output_height);
    }
    bool Progressive() const { return FState->Progressive; }
    void Read(std::uint32_t *const *Rows, int Count) override
    {
        if (!JpegRead(FState.get(), reinterpret_cast<JSAMPROW *>(const_cast<std::uint32_t **>(Rows)), Count))
            FailLoad(FFileName, QString::fromLocal8Bit(FState->Error.Message));
    }

private:
    QString FFileName;
    std::unique_ptr<TJpegState> FState;
};

// A PNG or BMP frame read row by row (only a row's or the decoder's own buffers are held).
template <typename TRows> class TStreamedFrame : public TFrameRows
{
public:
    TStreamedFrame(std::unique_ptr<TRows> Rows, const QString &FileName)
        : FFileName(FileName)
        , FRows(std::move(Rows))
    {
        FWidth = FRows->Width();
        FHeight = FRows->Height();
    }
    void Read(std::uint32_t *const *Rows, int Count) override
    {
        if (!FRows->Read(Rows, Count))
            FailLoad(FFileName, FRows->Problem());
    }

private:
    QString FFileName;
    std::unique_ptr<TRows> FRows;
};

// An RGB TIFF frame read scanline by scanline, or any frame decoded once into a temporary file (the
// reader TTiffRows or TDecodedRows); a 48-bit one with Keep16 also keeps the 16-bit samples of its last
// rows in a ring.
template <typename TRows> class TDeepFrame : public TFrameRows
{
public:
    TDeepFrame(std::unique_ptr<TRows> Rows, const QString &FileName, bool Keep16)
        : FFileName(FileName)
        , FRows(std::move(Rows))
        , FDeep(Keep16 && FRows->Deep())
    {
        FWidth = FRows->Width();
        FHeight = FRows->Height();
        KeepRows16(1);
    }
    bool Deep() const override { return FDeep; }
    void KeepRows16(int Rows) override
    {
        if (!FDeep)
            return;
        FCapacity = std::clamp(Rows, 1, FHeight);
        FRing.assign(static_cast<std::size_t>(FWidth) * 3 * static_cast<std::size_t>(FCapacity), 0);
    }
    void Read(std::uint32_t *const *Rows, int Count) override
    {
        std::vector<std::uint16_t *> samples;
        if (FDeep)
            for (int i = 0; i < Count; ++i)
                samples.push_back(Slot(FNext + i));
        if (!FRows->Read(Rows, Count, FDeep ? samples.data() : nullptr))
            FailLoad(FFileName, FRows->Problem());
        FNext += Count;
    }
    const std::uint16_t *Samples16(int Y) const override
    {
        return FDeep && Y < FNext && Y >= FNext - FCapacity ? const_cast<TDeepFrame *>(this)->Slot(Y)
                                                            : nullptr;
    }

private:
    std::uint16_t *Slot(int Row)
    {
        return FRing.data()
            + static_cast<std::size_t>(FWidth) * 3 * static_cast<std::size_t>(Row % FCapacity);
    }

    QString FFileName;
    std::unique_ptr<TRows> FRows;
    bool FDeep;
    int FCapacity = 1, FNext = 0;
    std::vector<std::uint16_t> FRing;
};

// A reader of the frame's rows. Whole: every row is read at once (registration), so that a frame no row
// reader takes is simply held whole instead of going through a temporary file.
std::unique_ptr<TFrameRows> OpenFrame(const QString &FileName, bool Keep16 = false, bool Whole = false)
{
    const TPictureType type = PictureTypeOf(FileName);
    if (type == TPictureType::Jpeg) {
        auto jpeg = std::make_unique<TJpegFrame>(FileName);
        if (!jpeg->Progressive())
            return jpeg;
    }
    if (!QFileInfo::exists(FileName))
        FailLoad(FileName, QStringLiteral("the file does not exist"));
    if (type == TPictureType::Png) {
        auto rows = std::make_unique<TPngRows>();
        switch (rows->Open(FileName)) {
        case TPngRows::Opened:
            return std::make_unique<TStreamedFrame<TPngRows>>(std::move(rows), FileName);
        case TPngRows::Failed:
            FailLoad(FileName, rows->Problem());
        case TPngRows::NotStreamable:
            break;
        }
    }
    if (type == TPictureType::Bmp) {
        auto rows = std::make_unique<TBmpRows>();
        if (rows->Open(FileName) == TBmpRows::Opened)
            return std::make_unique<TStreamedFrame<TBmpRows>>(std::move(rows), FileName);
    }
    if (type == TPictureType::Tiff) {
        auto rows = std::make_unique<TTiffRows>();
        if (rows->Open(FileName) == TTiffRows::Opened)
            return std::make_unique<TDeepFrame<TTiffRows>>(std::move(rows), FileName, Keep16);
    }
    if (Whole)
        return std::make_unique<TWholeFrame>(FileName, Keep16);
    // Every other kind is decoded once, whole, and its rows are read back from a temporary file: only
    // the picture being decoded is held, however many frames there are.
    auto rows = std::make_unique<TDecodedRows>();
    if (!rows->Open(FileName, Keep16))
        FailLoad(FileName, rows->Problem());
    return std::make_unique<TDeepFrame<TDecodedRows>>(std::move(rows), FileName, Keep16);
}

// Every row of a frame, read whole.
std::vector<std::uint32_t> ReadWhole(TFrameRows &Frame)
{
    const std::size_t w = static_cast<std::size_t>(Frame.Width());
    std::vector<std::uint32_t> words(w * static_cast<std::size_t>(Frame.Height()));
    std::vector<std::uint32_t *> rows(static_cast<std::size_t>(Frame.Height()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = words.data() + w * y;
    Frame.Read(rows.data(), Frame.Height());
    return words;
}

// A frame resampled into the first frame's coordinates as its rows are asked for: the frame's own rows
// come from its reader into a ring that holds only the rows the move's slant and the filter reach. A
// deep frame asked to keep 16-bit rows (KeepRows16) has its reader keep the samples of the same rows,
// resamples them with the same move and keeps the last rows of the result.
class TAlignedFrame : public TFrameRows
{
public:
    TAlignedFrame(std::unique_ptr<TFrameRows> Frame, const TFrameMove &Move)
        : FFrame(std::move(Frame))
        , FWarp(Move, FFrame->Width(), FFrame->Height())
    {
        FWidth = FFrame->Width();
        FHeight = FFrame->Height();
        FCapacity = FWarp.MaxSourceRows() + 2;
        FRing.resize(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FCapacity));
    }
    bool Deep() const override { return FFrame->Deep(); }
    void KeepRows16(int Rows) override
    {
        if (!Deep())
            return;
        FFrame->KeepRows16(FCapacity);
        FCapacity16 = std::clamp(Rows, 1, FHeight);
        FRing16.assign(static_cast<std::size_t>(FWidth) * 3 * static_cast<std::size_t>(FCapacity16), 0);
    }
    const std::uint16_t *Samples16(int Y) const override
    {
        return FCapacity16 > 0 && Y < FNext && Y >= FNext - FCapacity16
            ? const_cast<TAlignedFrame *>(this)->Slot16(Y)
            : nullptr;
    }
    void Read(std::uint32_t *const *Rows, int Count) override
    {
        for (int i = 0; i < Count; ++i, ++FNext) {
            int first = 0, last = 0;
            FWarp.SourceRows(FNext, first, last);
            // Rows are read in order; those before `first` are no longer needed and make room.
            std::vector<std::uint32_t *> targets;
            for (int r = FDecoded; r <= last; ++r)
                targets.push_back(Slot(r));
            if (!targets.empty()) {
                FFrame->Read(targets.data(), int(targets.size()));
                FDecoded = last + 1;
            }
            FWarp.WarpRow(
                FNext,
                [this](int r) {
                    return const_cast<const std::uint32_t *>(Slot(r));
                },
                Rows[i]);
            // The reader's samples ring holds the same last rows as FRing.
            if (FCapacity16 > 0)
                FWarp.WarpRow16(
                    FNext,
                    [this](int r) {
                        return FFrame->Samples16(r);
                    },
                    Slot16(FNext));
        }
    }

private:
    std::uint32_t *Slot(int Row)
    {
        return FRing.data() + static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(Row % FCapacity);
    }
    std::uint16_t *Slot16(int Row)
    {
        return FRing16.data()
            + static_cast<std::size_t>(FWidth) * 3 * static_cast<std::size_t>(Row % FCapacity16);
    }

    std::unique_ptr<TFrameRows> FFrame;
    TFrameWarp FWarp;
    int FCapacity = 0;
    std::vector<std::uint32_t> FRing;
    // Resampled 16-bit rows, the last FCapacity16 of them (none until KeepRows16).
    int FCapacity16 = 0;
    std::vector<std::uint16_t> FRing16;
    int FNext = 0; // next output row
    int FDecoded = 0; // frame rows read so far
};

// The rows of one frame that a band needs: rows [First, First + Height()) of the frame, despeckled and
// measured as a picture of their own. Rows more than the halo away from this picture's top and bottom
// equal those of the whole frame, because every operation reads at most one row beyond its output.
struct TFrameBand {
    std::unique_ptr<TFrameRows> Rows;
    TVazudBitmap Band;
    // Raw (not despeckled) rows [CarryFirst, CarryFirst + CarryRows) kept for the next band.
    std::vector<std::uint32_t> Carry;
    int CarryFirst = 0;
    int CarryRows = 0;
    int Decoded = 0; // rows read from the file so far
    // Resampled by a move: the reserved byte of a pixel the frame does not show is 0.
    bool Aligned = false;
    std::vector<std::uint8_t> Uncovered; // of the band's pixels, before the measure
};

constexpr std::size_t BandBudgetBytes = 4u << 20;

// A w x h RGB32 picture in memory that the system may back with huge pages: the result is written
// once from start to end, and small pages would cost one page fault per 4 KB of it.
QImage LargePicture(int w, int h)
{
    constexpr std::size_t HugePage = 2u << 20;
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    if (bytes < HugePage) {
        QImage picture(w, h, QImage::Format_RGB32);
        if (picture.isNull())
            throw std::bad_alloc();
        return picture;
    }
    void *memory = std::aligned_alloc(HugePage, (bytes + HugePage - 1) / HugePage * HugePage);
    if (!memory)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(memory, (bytes + HugePage - 1) / HugePage * HugePage, MADV_HUGEPAGE);
#endif
    return QImage(
        static_cast<uchar *>(memory),
        w,
        h,
        w * 4,
        QImage::Format_RGB32,
        [](void *Memory) {
            std::free(Memory);
        },
        memory);
}

const std::array<long double, 25> GaussianSmoothKernel = {
    1,
    4,
    7,
    4,
    1, //
    4,
    16,
    26,
    16,
    4, //
    7,
    26,
    41,
    26,
    7, //
    4,
    16,
    26,
    16,
    4, //
    1,
    4,
    7,
    4,
    1, //
};
const std::array<long double, 25> GaussianSharpenKernel = {
    -1,
    -2,
    -2,
    -2,
    -1, //
    -2,
    -4,
    -7,
    -4,
    -2, //
    -2,
    -7,
    92,
    -7,
    -2, //
    -2,
    -4,
    -7,
    -4,
    -2, //
    -1,
    -2,
    -2,
    -2,
    -1, //
};

// Rows (and columns) beyond a pixel that its focus value depends on: one per neighbourhood pass.
int Halo(const TFocusStackOptions &Options)
{
    const int measure = Options.Measure == 12 ? 2 : Options.Measure == WideMeasure ? 1 + WideRadius : 1;
    return measure + (Options.DespeckleFrames ? 1 : 0);
}

// Values (W x H) become the sums of themselves over the square of radius R around each pixel, clipped
// at the edges: a running sum down every column, then one along every row. Row y is written over once
// the column sums have taken it in; the rows the column sums still have to drop later are kept in a
// ring of R + 1 rows. The local contrast is below 8 * 3 * 255^2, so the sums of a window of up to
// 21 x 21 stay inside 32 bits.
void WindowSums(std::int32_t *Values, int W, int H, int R)
{
    static_assert(WideRadius <= 10);
    const std::size_t w = static_cast<std::size_t>(W);
    const std::size_t ringRows = static_cast<std::size_t>(R) + 1;
    std::vector<std::int32_t> columns(w, 0), ring(w * ringRows);
    // Sums along a row exceed 32 bits; their differences over a window do not, and unsigned arithmetic
    // keeps those exact modulo 2^32.
    std::vector<std::uint32_t> prefix(w + 1, 0);
    auto row = [&](int y) {
        return Values + w * static_cast<std::size_t>(y);
    };
    for (int y = 0; y < std::min(R, H); ++y) {
        const std::int32_t *v = row(y);
        for (std::size_t x = 0; x < w; ++x)
            columns[x] += v[x];
    }
    for (int y = 0; y < H; ++y) {
        if (y + R < H) {
            const std::int32_t *v = row(y + R);
            for (std::size_t x = 0; x < w; ++x)
                columns[x] += v[x];
        }
        if (y - R - 1 >= 0) {
            const std::int32_t *old = ring.data() + w * (static_cast<std::size_t>(y - R - 1) % ringRows);
            for (std::size_t x = 0; x < w; ++x)
                columns[x] -= old[x];
        }
        // Row y's own values are needed once more, R + 1 rows on.
        std::int32_t *out = row(y);
        std::copy(out, out + w, ring.begin() + std::ptrdiff_t(w * (static_cast<std::size_t>(y) % ringRows)));
        for (std::size_t x = 0; x < w; ++x)
            prefix[x + 1] = prefix[x] + std::uint32_t(columns[x]);
        const auto windowSum = [&](int X) {
            return std::int32_t(prefix[static_cast<std::size_t>(std::min(W, X + R + 1))]
                - prefix[static_cast<std::size_t>(std::max(0, X - R))]);
        };
        const int inner0 = std::min(R, W), inner1 = std::max(inner0, W - R - 1);
        for (int x = 0; x < inner0; ++x)
            out[x] = windowSum(x);
        // The window inside the row: a plain difference the compiler turns into vector code.
        const std::uint32_t *high = prefix.data() + 2 * R + 1, *low = prefix.data();
        for (int x = inner0; x < inner1; ++x)
            out[x] = std::int32_t(high[x - R] - low[x - R]);
        for (int x = inner1; x < W; ++x)
            out[x] = windowSum(x);
    }
}

// The value -1 (below every measure) for each pixel within Radius of a pixel marked in Uncovered: its
// measure reads pixels the frame does not show.
void ExcludeUncovered(
    std::int32_t *Values, const std::vector<std::uint8_t> &Uncovered, int W, int H, int Radius)
{
    const std::size_t w = static_cast<std::size_t>(W);
    // Uncovered pixels within Radius rows above or below, per column, then within Radius columns.
    std::vector<std::int32_t> columns(w, 0);
    auto mark = [&](int y) {
        return Uncovered.data() + w * static_cast<std::size_t>(y);
    };
    for (int y = 0; y < std::min(Radius, H); ++y)
        for (std::size_t x = 0; x < w; ++x)
            columns[x] += mark(y)[x];
    for (int y = 0; y < H; ++y) {
        if (y + Radius < H)
            for (std::size_t x = 0; x < w; ++x)
                columns[x] += mark(y + Radius)[x];
        if (y - Radius - 1 >= 0)
            for (std::size_t x = 0; x < w; ++x)
                columns[x] -= mark(y - Radius - 1)[x];
        std::int32_t *v = Values + w * static_cast<std::size_t>(y);
        std::int32_t near = 0;
        for (int x = 0; x < std::min(Radius, W); ++x)
            near += columns[static_cast<std::size_t>(x)];
        for (int x = 0; x < W; ++x) {
            if (x + Radius < W)
                near += columns[static_cast<std::size_t>(x + Radius)];
            if (x - Radius - 1 >= 0)
                near -= columns[static_cast<std::size_t>(x - Radius - 1)];
            if (near > 0)
                v[x] = -1;
        }
    }
}

// The move of every frame from the first (frame 0 keeps the identity): each frame registered to the
// one before it, two frames at a time on two threads, the moves then chained. Progress is reported
// after every pair, in rows of the first frame shared out over the frames.
bool RegisterFrames(const QStringList &Frames,
    std::vector<TFrameMove> &Moves,
    const std::function<bool(int)> &Report,
    int Units)
{
    const int n = int(Frames.size());
    auto pyramidOf = [&](int K) {
        std::unique_ptr<TFrameRows> frame = OpenFrame(Frames[K], false, true);
        const std::vector<std::uint32_t> words = ReadWhole(*frame);
        return std::make_unique<TAlignPyramid>(words.data(), frame->Width(), frame->Height());
    };
    std::unique_ptr<TAlignPyramid> previous = pyramidOf(0);
    for (int k = 1; k < n; k += 2) {
        const int count = std::min(2, n - k);
        std::array<std::unique_ptr<TAlignPyramid>, 2> next;
        ParallelFor(count, 2, [&](int First, int Last) {
            for (int i = First; i < Last; ++i)
                next[static_cast<std::size_t>(i)] = pyramidOf(k + i);
        });
        ParallelFor(count, 2, [&](int First, int Last) {
            for (int i = First; i < Last; ++i) {
                const TAlignPyramid &from = i == 0 ? *previous : *next[0];
                QString problem;
                if (!from.Register(
                        *next[static_cast<std::size_t>(i)], Moves[static_cast<std::size_t>(k + i)], problem))
                    throw EFileError(QStringLiteral("Cannot align frame \"%1\" to the first frame: %2.")
                                         .arg(Frames[k + i], problem));
            }
        });
        previous = std::move(next[static_cast<std::size_t>(count - 1)]);
        if (!Report(int(qint64(Units) * (k + count) / n)))
            return false;
    }
    ChainMoves(Moves);
    for (int k = 1; k < n; ++k) {
        QString problem;
        if (!MoveAllowed(Moves[static_cast<std::size_t>(k)], previous->Width(), previous->Height(), problem))
            throw EFileError(
                QStringLiteral("Cannot align frame \"%1\" to the first frame: %2.").arg(Frames[k], problem));
    }
    return true;
}

// Fills Band with frame rows [A, B): the rows kept from the previous band, then new rows from the file;
// then keeps rows [KeepFrom, B) for the next band, despeckles and measures.
void PrepareBand(TFrameBand &F, int A, int B, int KeepFrom, const TFocusStackOptions &Options)
{
    const int w = F.Rows->Width();
    const std::size_t rowWords = static_cast<std::size_t>(w);
    if (F.Band.Width() != w || F.Band.Height() != B - A) {
        F.Band.SetNoFloatColors(true);
        F.Band.SetSize(w, B - A);
    }
    std::uint32_t *words = F.Band.Words();
    auto row = [&](int y) {
        return words + rowWords * static_cast<std::size_t>(y - A);
    };
    for (int y = A; y < F.Decoded; ++y)
        std::memcpy(
            row(y), F.Carry.data() + rowWords * static_cast<std::size_t>(y - F.CarryFirst), rowWords * 4);
    std::vector<std::uint32_t *> rows;
    for (int y = std::max(A, F.Decoded); y < B; ++y)
        rows.push_back(row(y));
    if (!rows.empty()) {
        F.Rows->Read(rows.data(), int(rows.size()));
        F.Decoded = B;
    }
    F.CarryFirst = KeepFrom;
    F.CarryRows = B - KeepFrom;
    F.Carry.resize(rowWords * static_cast<std::size_t>(std::max(F.CarryRows, 0)));
    if (F.CarryRows > 0)
        std::memcpy(F.Carry.data(), row(KeepFrom), F.Carry.size() * 4);
    bool anyUncovered = false;
    if (F.Aligned) {
        const std::size_t count = rowWords * static_cast<std::size_t>(B - A);
        F.Uncovered.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            F.Uncovered[i] = (words[i] >> 24) == 0 ? 1 : 0;
            anyUncovered = anyUncovered || F.Uncovered[i];
        }
    }
    if (Options.DespeckleFrames)
        Despeckle(F.Band);
    if (Options.Measure == WideMeasure) {
        GetValues(F.Band, F.Band.Bits(), 11);
        WindowSums(F.Band.Values(), w, B - A, WideRadius);
    } else {
        GetValues(F.Band, F.Band.Bits(), Options.Measure);
    }
    if (anyUncovered)
        ExcludeUncovered(F.Band.Values(), F.Uncovered, w, B - A, Halo(Options));
}

TFocusStackResult Stack(
    const QStringList &Frames, const TFocusStackOptions &Options, const TStackProgress &Progress)
{
    TFocusStackResult result;
    const int n = int(Frames.size());
    std::vector<TFrameBand> frames(static_cast<std::size_t>(n));
    // The frames' 16-bit samples are worth keeping only when the chosen pixels reach the result as they
    // are or only moved (aligned frames' samples are resampled as their 8-bit pixels are).
    const bool keep16 = !Options.DespeckleFrames && !Options.GaussianSmooth && !Options.GaussianSharpen;
    for (int k = 0; k < n; ++k) {
        frames[static_cast<std::size_t>(k)].Rows = OpenFrame(Frames[k], keep16);
        const TFrameRows &f = *frames[static_cast<std::size_t>(k)].Rows;
        const TFrameRows &first = *frames[0].Rows;
        if (f.Width() != first.Width() || f.Height() != first.Height())
            throw EFileError(QStringLiteral("The frame \"%1\" is %2 x %3 pixels, the first frame \"%4\" "
                                            "%5 x %6: all frames of a stack must have the same size.")
                                 .arg(Frames[k])
                                 .arg(f.Width())
                                 .arg(f.Height())
                                 .arg(Frames[0])
                                 .arg(first.Width())
                                 .arg(first.Height()));
    }
    const int w = frames[0].Rows->Width();
    const int h = frames[0].Rows->Height();
    const std::size_t rowWords = static_cast<std::size_t>(w);
    // Rows beyond a band that its values depend on.
    const int halo = Halo(Options);
    int bandRows = Options.BandRows;
    if (bandRows <= 0) {
        // Pixels, values and the band's own source picture: 12 bytes per pixel. A wide measure's halo
        // is measured again in every band, so its bands are at least eight halos high.
        const std::size_t perRow = rowWords * 12 * static_cast<std::size_t>(n);
        bandRows =
            std::max(Options.Measure == WideMeasure ? 8 * halo : 8, int(BandBudgetBytes / perRow) - 2 * halo);
    }
    // Every band holds the same number of rows, so that each frame's band memory is made once per
    // stacking: the first band starts at the top, the last one ends at the bottom (overlapping its
    // predecessor more than the halo when the rows do not divide evenly).
    const int bandHeight = std::min(h, bandRows + 2 * halo);
    const int convolutions = (Options.GaussianSmooth ? 1 : 0) + (Options.GaussianSharpen ? 1 : 0);
    const bool align = Options.AlignFrames && n > 1;
    const int aligning = align ? h : 0;
    const int total = aligning + h + convolutions * std::max(1, h / 4);
    auto report = [&](int Done) {
        return !Progress || Progress(Done, total);
    };
    if (!report(0)) {
        result.Outcome = TStackOutcome::Cancelled;
        return result;
    }
    if (align) {
        std::vector<TFrameMove> moves(static_cast<std::size_t>(n));
        if (!RegisterFrames(Frames, moves, report, aligning)) {
            result.Outcome = TStackOutcome::Cancelled;
            return result;
        }
        // The registration read the frames through readers of its own; the frames opened above have not
        // been read yet, and every one after the first is now resampled as its rows are read.
        for (int k = 1; k < n; ++k) {
            TFrameBand &f = frames[static_cast<std::size_t>(k)];
            f.Rows = std::make_unique<TAlignedFrame>(std::move(f.Rows), moves[static_cast<std::size_t>(k)]);
            f.Aligned = true;
        }
    }

    QImage picture = LargePicture(w, h);
    QImage depth;
    if (Options.DepthMap) {
        depth = QImage(w, h, QImage::Format_Grayscale8);
        if (depth.isNull())
            throw std::bad_alloc();
    }
    bool deep = keep16;
    for (const TFrameBand &f : frames)
        deep = deep && f.Rows->Deep();
    if (deep)
        for (TFrameBand &f : frames)
            f.Rows->KeepRows16(bandHeight);
    std::vector<std::uint16_t> samples16;
    if (deep)
        samples16.resize(rowWords * static_cast<std::size_t>(h) * 3);
    std::array<std::uint8_t, 256> depthGrey {};
    for (int k = 0; k < std::min(n, 256); ++k)
        depthGrey[static_cast<std::size_t>(k)] =
            n > 1 ? std::uint8_t((k * 510 + (n - 1)) / (2 * (n - 1))) : 0;
    // Band [a, b) of the frames gives the result rows [y0, y1): those at least the halo away from a
    // band edge that is not an edge of the picture.
    struct TBand {
        int A, B, Y0, Y1;
    };
    auto bandFrom = [&](int y0) {
        TBand band { std::max(0, y0 - halo), 0, y0, 0 };
        band.B = band.A + bandHeight;
        if (band.B >= h) {
            band.B = h;
            band.A = h - bandHeight;
            band.Y1 = h;
        } else {
            band.Y1 = band.B - halo;
        }
        return band;
    };
    std::vector<const std::int32_t *> values(static_cast<std::size_t>(n));
    std::vector<const std::uint32_t *> words(static_cast<std::size_t>(n));
    std::vector<std::int32_t> winners(rowWords);
    for (TBand band = bandFrom(0);;) {
        const bool last = band.Y1 >= h;
        const TBand next = last ? band : bandFrom(band.Y1);
        // The rows that the next band shares with this one are kept instead of decoded again.
        const int keepFrom = last ? band.B : std::max(band.A, next.A);
        ParallelFor(n, 2, [&](int First, int Last) {
            for (int k = First; k < Last; ++k)
                PrepareBand(frames[static_cast<std::size_t>(k)], band.A, band.B, keepFrom, Options);
        });
        for (int y = band.Y0; y < band.Y1; ++y) {
            const std::size_t offset = rowWords * static_cast<std::size_t>(y - band.A);
            for (int k = 0; k < n; ++k) {
                values[static_cast<std::size_t>(k)] =
                    frames[static_cast<std::size_t>(k)].Band.Values() + offset;
                words[static_cast<std::size_t>(k)] =
                    frames[static_cast<std::size_t>(k)].Band.Words() + offset;
            }
            SelectWinners(values.data(), n, w, winners.data());
            auto *out = reinterpret_cast<std::uint32_t *>(picture.scanLine(y));
            for (std::size_t x = 0; x < rowWords; ++x)
                out[x] = words[static_cast<std::size_t>(winners[x])][x] | 0xFF000000u;
            if (deep) {
                std::uint16_t *o = samples16.data() + rowWords * 3 * static_cast<std::size_t>(y);
                for (std::size_t x = 0; x < rowWords; ++x) {
                    const std::uint16_t *s =
                        frames[static_cast<std::size_t>(winners[x])].Rows->Samples16(y) + 3 * x;
                    o[3 * x] = s[0];
                    o[3 * x + 1] = s[1];
                    o[3 * x + 2] = s[2];
                }
            }
            if (!depth.isNull()) {
                std::uint8_t *grey = depth.scanLine(y);
                for (std::size_t x = 0; x < rowWords; ++x)
                    grey[x] = n <= 256 ? depthGrey[static_cast<std::size_t>(winners[x])]
                                       : std::uint8_t((winners[x] * 510 + (n - 1)) / (2 * (n - 1)));
            }
        }
        if (!report(aligning + band.Y1)) {
            result.Outcome = TStackOutcome::Cancelled;
            return result;
        }
        if (last)
            break;
        band = next;
    }
    frames.clear();

    if (convolutions > 0) {
        auto bmp = std::make_unique<TVazudBitmap>();
        bmp->SetNoFloatColors(true);
        bmp->SetSize(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(bmp->GetLine(y), picture.constScanLine(y), rowWords * 4);
        picture = QImage();
        int done = aligning + h;
        if (Options.GaussianSmooth) {
            Convolve(*bmp, *bmp, 5, GaussianSmoothKernel, 1.0L / 273.0L);
            done += std::max(1, h / 4);
            if (!report(done)) {
                result.Outcome = TStackOutcome::Cancelled;
                return result;
            }
        }
        if (Options.GaussianSharpen) {
            Convolve(*bmp, *bmp, 5, GaussianSharpenKernel, 0.05L);
            done += std::max(1, h / 4);
            if (!report(done)) {
                result.Outcome = TStackOutcome::Cancelled;
                return result;
            }
        }
        // The filters leave the reserved byte 0; an RGB32 picture carries 0xFF there.
        std::uint32_t *words = bmp->Words();
        for (int i = 0; i < bmp->PixelCount(); ++i)
            words[i] |= 0xFF000000u;
        // The result keeps the bitmap's own pixel memory instead of a copy of it.
        TVazudBitmap *owned = bmp.release();
        picture = QImage(
            reinterpret_cast<uchar *>(owned->Bits()),
            w,
            h,
            owned->RowInc(),
            QImage::Format_RGB32,
            [](void *Info) {
                delete static_cast<TVazudBitmap *>(Info);
            },
            owned);
    }
    result.Outcome = TStackOutcome::Done;
    result.Picture = std::move(picture);
    result.DepthMap = std::move(depth);
    result.Samples16 = std::move(samples16);
    return result;
}

} // namespace

TFocusStackResult FocusStack(
    const QStringList &Frames, const TFocusStackOptions &Options, const TStackProgress &Progress)
{
    TFocusStackResult result;
    if (Frames.isEmpty())
        return result;
    try {
        return Stack(Frames, Options, Progress);
    } catch (const std::bad_alloc &) {
        result.Error = QStringLiteral("Not enough memory to stack %1 frames.").arg(Frames.size());
    } catch (const std::exception &e) {
        result.Error = QString::fromUtf8(e.what());
    }
    result.Outcome = TStackOutcome::Failed;
    return result;
}

bool FindFrameMoves(const QStringList &Frames, std::vector<TFrameMove> &Moves, QString &Error)
{
    Moves.assign(static_cast<std::size_t>(Frames.size()), TFrameMove {});
    if (Frames.isEmpty())
        return true;
    try {
        return RegisterFrames(
            Frames,
            Moves,
            [](int) {
                return true;
            },
            1);
    } catch (const std::bad_alloc &) {
        Error = QStringLiteral("Not enough memory to align %1 frames.").arg(Frames.size());
    } catch (const std::exception &e) {
        Error = QString::fromUtf8(e.what());
    }
    return false;
}

} // namespace sporalyx
