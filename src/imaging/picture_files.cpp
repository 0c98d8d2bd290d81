// Picture codecs: libjpeg-turbo straight into 32-bit rows, giflib for GIF output, Qt readers with size
// guards.
#include "imaging/picture_files.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <tiffio.h>

namespace sporalyx
{

bool JpegWarningMeansDamage(int MessageCode)
{
    switch (MessageCode) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    case JWRN_EXTRANEOUS_DATA:
        // Coded data left over when every block was decoded: the codes that were read were not the
        // ones written.
        return true;
    default:
        return false;
    }
}

bool PictureSizeAllowed(long long Width, long long Height)
{
    // The sides are tested before the product, which therefore stays within 65535 x 65535 =
    // 4,294,836,225 and cannot overflow a long long. 10000 x 10000 is just allowed, 10001 x 10000
    // is not.
    return Width > 0 && Height > 0 && Width <= MaxPictureSide && Height <= MaxPictureSide
        && Width * Height <= MaxPicturePixels;
}

namespace
{

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// setjmp of the call in progress. Everything that call changes lives in this record (in memory, not in
// registers), so its values are valid after the jump.
struct TJpegError {
    // Must stay the first member: libjpeg hands the callbacks a pointer to Manager, and they cast
    // it to the whole record.
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    // Set at the first premature end of data. Decoding goes on after it, so this flag is what
    // tells a cut stream from a whole one.
    bool Truncated;
};

extern "C" void JpegErrorExit(j_common_ptr Info)
{
    auto *error = reinterpret_cast<TJpegError *>(Info->err);
    (*Info->err->format_message)(Info, error->Message);
    // The message is formatted before the jump, since the library object that holds its parameters
    // is destroyed at the landing point.
    std::longjmp(error->Jump, 1);
}

extern "C" void JpegEmitMessage(j_common_ptr Info, int Level)
{
    // Warnings (level -1) about damaged data mean wrong or lost rows; the first one is kept.
    auto *error = reinterpret_cast<TJpegError *>(Info->err);
    if (Level < 0 && !error->Truncated && JpegWarningMeansDamage(Info->err->msg_code)) {
        error->Truncated = true;
        (*Info->err->format_message)(Info, error->Message);
    }
}

// Does nothing, which keeps libjpeg's default handler from printing to stderr.
extern "C" void JpegOutputMessage(j_common_ptr) { }

void InstallErrorManager(TJpegError &Error)
{
    // Fills in all default handlers, so the program's own must be set after it. The empty message
    // matters too: it is what the caller reads when decoding stops without an error from libjpeg.
    jpeg_std_error(&Error.Manager);
    Error.Manager.error_exit = JpegErrorExit;
    Error.Manager.emit_message = JpegEmitMessage;
    Error.Manager.output_message = JpegOutputMessage;
    Error.Message[0] = 0;
    Error.Truncated = false;
}

// Lives in the caller's frame, outside the function that longjmp returns into, so Image is
// destroyed normally and the rows decoded before a fatal error can still be returned.
struct TJpegDecoder {
    jpeg_decompress_struct Info;
    TJpegError Error;
    TJpegScaleChooser Choose = nullptr;
    void *Context = nullptr;
    QImage Image;
    // Set for a header beyond the size limits and also when the pixel memory cannot be allocated;
    // both are reported with the same words.
    bool TooLarge = false;
    bool Complete = false;
};

// No local with a destructor may live in this function: longjmp returns into it.
bool RunJpegDecode(TJpegDecoder *D, const unsigned char *Data, unsigned long Size)
{
    // The error manager and the jump target must be in place before the decompressor is created,
    // because creating it can already fail through error_exit.
    D->Info.err = &D->Error.Manager;
    InstallErrorManager(D->Error);
    // A fatal error in any libjpeg call below lands here. Image keeps the rows written so far and
    // Complete stays false unless all rows had already been delivered.
    if (setjmp(D->Error.Jump)) {
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    jpeg_create_decompress(&D->Info);
    // The bytes are read in place, not copied, so Data must stay valid until the decompressor is
    // destroyed.
    jpeg_mem_src(&D->Info, Data, Size);
    jpeg_read_header(&D->Info, TRUE);
    // The header is known here but the output is not yet allocated, so a false size costs no pixel
    // memory.
    if (!PictureSizeAllowed(D->Info.image_width, D->Info.image_height)) {
        D->TooLarge = true;
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    if (D->Choose) {
        const unsigned denom = D->Choose(int(D->Info.image_width), int(D->Info.image_height), D->Context);
        // A chooser's 0 ends the decode without an error message, so the caller gets a null image
        // and normally an empty Error.
        if (denom == 0) {
            jpeg_destroy_decompress(&D->Info);
            return false;
        }
        D->Info.scale_num = 1;
        // Must be set before jpeg_start_decompress, which works out the output size from it,
        // rounding up: 1920 x 1080 with 4 gives 480 x 270, and a width of 1001 with 8 gives 126.
        D->Info.scale_denom = denom;
    }
    // Blue, green, red and a filler byte is how Format_RGB32 lies in memory on a little-endian
    // machine, so libjpeg can write straight into the image rows.
    D->Info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&D->Info);
    D->Image = QImage(int(D->Info.output_width), int(D->Info.output_height), QImage::Format_RGB32);
    if (D->Image.isNull()) {
        D->TooLarge = true;
        jpeg_destroy_decompress(&D->Info);
        return false;
    }
    // Rows not delivered by a damaged stream stay black.
    D->Image.fill(0xFF000000u);
    JSAMPROW rows[16];
    // output_scanline is read again on each turn because libjpeg may deliver fewer rows than asked
    // for. A height of 270 asks for at most 16 rows at a time and no more than the 14 left after
    // row 256, so no row pointer passes the image's end.
    while (D->Info.output_scanline < D->Info.output_height) {
        const int first = int(D->Info.output_scanline);
        const int count = std::min(16, int(D->Info.output_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = D->Image.scanLine(first + i);
        if (jpeg_read_scanlines(&D->Info, rows, JDIMENSION(count)) == 0)
            break;
    }
    // Taken before finishing, which may still read on to the end marker: a premature end noticed
    // only there sets Truncated but leaves Complete true, as all rows had arrived.
    D->Complete = D->Info.output_scanline == D->Info.output_height && !D->Error.Truncated;
    jpeg_finish_decompress(&D->Info);
    jpeg_destroy_decompress(&D->Info);
    return true;
}

// Buffer and Size start as null and 0, which makes libjpeg allocate the output itself and grow it
// as needed.
struct TJpegEncoder {
    jpeg_compress_struct Info;
    TJpegError Error;
    unsigned char *Buffer = nullptr;
    unsigned long Size = 0;
};

bool RunJpegEncode(TJpegEncoder *E, const QImage *Image, int Quality)
{
    E->Info.err = &E->Error.Manager;
    InstallErrorManager(E->Error);
    if (setjmp(E->Error.Jump)) {
        jpeg_destroy_compress(&E->Info);
        return false;
    }
    jpeg_create_compress(&E->Info);
    // libjpeg gets the addresses of Buffer and Size and sets their final values in
    // jpeg_finish_compress, so neither describes the JPEG before that.
    jpeg_mem_dest(&E->Info, &E->Buffer, &E->Size);
    E->Info.image_width = JDIMENSION(Image->width());
    E->Info.image_height = JDIMENSION(Image->height());
    // Format_BGR888 has three bytes a pixel. The other two accepted formats have four, and the
    // fourth is skipped, so an alpha channel is not stored.
    const bool packed = Image->format() == QImage::Format_BGR888;
    E->Info.input_components = packed ? 3 : 4;
    E->Info.in_color_space = packed ? JCS_EXT_BGR : JCS_EXT_BGRX;
    // The defaults depend on the input colour space set above and overwrite the quantisation
    // tables, so the quality has to follow them.
    jpeg_set_defaults(&E->Info);
    // A quality of 0 becomes 1 and 150 becomes 100. TRUE limits the table entries to 255, as
    // baseline JPEG requires.
    jpeg_set_quality(&E->Info, std::clamp(Quality, 1, 100), TRUE);
    jpeg_start_compress(&E->Info, TRUE);
    JSAMPROW rows[16];
    while (E->Info.next_scanline < E->Info.image_height) {
        const int first = int(E->Info.next_scanline);
        const int count = std::min(16, int(E->Info.image_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(Image->constScanLine(first + i));
        jpeg_write_scanlines(&E->Info, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&E->Info);
    jpeg_destroy_compress(&E->Info);
    return true;
}

// The result 1 tells libtiff that the message has been dealt with, so it does not go on to the
// global handler, which would print it.
int TiffQuiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// libtiff options that keep its messages off stderr and bound any single allocation: the samples of
// the largest picture, and when writing the encoder's buffer, which libtiff makes a tenth larger than
// the strip (so that pictures near the limit can still be saved).
struct TTiffOptions {
    TIFFOpenOptions *Options = TIFFOpenOptionsAlloc();
    explicit TTiffOptions(bool Writing = false)
    {
        TIFFOpenOptionsSetErrorHandlerExtR(Options, TiffQuiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(Options, TiffQuiet, nullptr);
        const tmsize_t samples = tmsize_t(MaxPicturePixels) * 6;
        TIFFOpenOptionsSetMaxSingleMemAlloc(Options, (Writing ? samples + samples / 4 : samples) + 65536);
    }
    ~TTiffOptions() { TIFFOpenOptionsFree(Options); }
    TTiffOptions(const TTiffOptions &) = delete;
    TTiffOptions &operator=(const TTiffOptions &) = delete;
};

struct TTiffCloser {
    void operator()(TIFF *Tif) const { TIFFClose(Tif); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

// A growing memory stream for libtiff's client interface.
struct TTiffMemory {
    // Not owned: the byte array must outlive the TIFF handle, which still writes to it while
    // closing.
    QByteArray *Data;
    qint64 Position = 0;
};

tmsize_t TiffMemRead(thandle_t Handle, void *Buffer, tmsize_t Size)
{
    auto *m = static_cast<TTiffMemory *>(Handle);
    // Seeking may leave the position beyond the end; the available count is then 0 and the read
    // returns 0 bytes rather than a negative count.
    const qint64 available = std::max<qint64>(0, m->Data->size() - m->Position);
    const qint64 n = std::min<qint64>(Size, available);
    if (n > 0)
        std::memcpy(Buffer, m->Data->constData() + m->Position, std::size_t(n));
    m->Position += n;
    return tmsize_t(n);
}

tmsize_t TiffMemWrite(thandle_t Handle, void *Buffer, tmsize_t Size)
{
    auto *m = static_cast<TTiffMemory *>(Handle);
    const qint64 end = m->Position + Size;
    // The array grows only when the write passes its end. Going back to fill in an earlier part,
    // such as the header's directory offset, overwrites bytes and keeps the length.
    if (end > m->Data->size())
        m->Data->resize(end);
    std::memcpy(m->Data->data() + m->Position, Buffer, std::size_t(Size));
    m->Position = end;
    return Size;
}

toff_t TiffMemSeek(thandle_t Handle, toff_t Offset, int Whence)
{
    auto *m = static_cast<TTiffMemory *>(Handle);
    qint64 base = 0;
    if (Whence == SEEK_CUR)
        base = m->Position;
    else if (Whence == SEEK_END)
        base = m->Data->size();
    // Offset is an unsigned type, and the cast brings back negative steps: from position 100, an
    // offset of -4 gives 96. Any Whence other than the two tested counts from the start.
    const qint64 target = base + qint64(Offset);
    if (target < 0)
        return toff_t(-1);
    m->Position = target;
    return toff_t(target);
}

int TiffMemClose(thandle_t)
{
    // There is nothing to close, as the bytes belong to the caller of the encoder.
    return 0;
}

toff_t TiffMemSize(thandle_t Handle)
{
    return toff_t(static_cast<TTiffMemory *>(Handle)->Data->size());
}

int TiffMemMap(thandle_t, void **, toff_t *)
{
    // The result 0 says that the stream cannot be mapped, so libtiff uses the read function
    // instead.
    return 0;
}

void TiffMemUnmap(thandle_t, void *, toff_t) { }

int GifWrite(GifFileType *Gif, const GifByteType *Bytes, int Length)
{
    auto *out = static_cast<QIODevice *>(Gif->UserData);
    // giflib compares the result with Length, so a short write or the device's -1 makes the giflib
    // call fail.
    return int(out->write(reinterpret_cast<const char *>(Bytes), Length));
}

// Reads a picture of the given Qt format from a file, refusing oversized headers before decoding. Sets
// Error and returns what could be read (possibly null) on failure. BMP and GIF files are checked for
// data that ends early first: Qt's readers fill what is missing with black and report success.
QImage ReadQtPicture(const QString &FileName, const char *Format, QString &Error)
{
    // Qt's own limit on an image's memory (128 MB) would refuse pictures well inside the program's;
    // the program's limit on the pixel count applies instead (8 bytes a pixel for 16-bit PNGs).
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(int(MaxPicturePixels * 8 / (1024 * 1024)) + 1);
        return true;
    }();
    (void)limitSet;
    const TPictureType type = PictureTypeOf(FileName);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QImageReader reader;
    if (type == TPictureType::Bmp || type == TPictureType::Gif) {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly)) {
            Error = file.errorString();
            return {};
        }
        // Uncompressed pixels of the largest picture, with room for the headers and palette.
        if (file.size() > qint64(MaxPicturePixels) * 4 + 65536) {
            Error = QStringLiteral("the file is too large");
            return {};
        }
        bytes = file.readAll();
        const QString problem = type == TPictureType::Bmp ? BmpDataProblem(bytes) : GifDataProblem(bytes);
        if (!problem.isEmpty()) {
            Error = problem;
            return {};
        }
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(FileName);
    }
    reader.setFormat(Format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (size.isValid() && !PictureSizeAllowed(size.width(), size.height())) {
        Error = TooLargeReason();
        return {};
    }
    QImage image;
    if (!reader.read(&image))
        Error = reader.errorString();
    // A size the header check could not see (a BMP stored top-down reports a negative height) is
    // checked on the picture itself.
    if (!image.isNull() && !PictureSizeAllowed(image.width(), image.height())) {
        Error = TooLargeReason();
        return {};
    }
    return image;
}

QImage ReadJpegFile(const QString &FileName, QString &Error)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Error = file.errorString();
        return {};
    }
    // A JPEG holds fewer bytes than pixels; a larger file is not a picture this program can hold.
    if (file.size() > qint64(MaxPicturePixels)) {
        Error = QStringLiteral("the file is too large");
        return {};
    }
    return DecodeJpeg(file.readAll(), Error);
}

// The samples in the picture's range: 16-bit samples divided by 257 (rounded), those of an older
// file that holds 0..255 as they are.
QImage Tiff48ToImage(int Width, int Height, const std::vector<std::uint16_t> &Samples)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const bool fullRange = Tiff48IsFullRange(Samples);
    for (int y = 0; y < Height; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        const std::uint16_t *s = Samples.data() + std::size_t(y) * std::size_t(Width) * 3;
        for (int x = 0; x < Width; ++x) {
            const auto c = [&](int k) {
                const std::uint32_t v = s[3 * x + k];
                return fullRange ? (v * 2 + 257) / 514 : std::min<std::uint32_t>(v, 255);
            };
            row[x] = 0xFF000000u | c(0) << 16 | c(1) << 8 | c(2);
        }
    }
    return image;
}

// One byte of a file; the callers check the index against the size.
unsigned ByteAt(const QByteArray &Data, qsizetype At)
{
    return std::uint8_t(Data.at(At));
}

// Little-endian numbers of a file's bytes; 0 beyond its end.
std::uint32_t Le32(const QByteArray &Data, qsizetype At)
{
    if (At < 0 || At + 4 > Data.size())
        return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(Data.at(At + i));
    return v;
}

unsigned Le16(const QByteArray &Data, qsizetype At)
{
    if (At < 0 || At + 2 > Data.size())
        return 0;
    return unsigned(std::uint8_t(Data.at(At))) | unsigned(std::uint8_t(Data.at(At + 1))) << 8;
}

const QString EndsEarly = QStringLiteral("the picture data ends early (the file is cut off)");

// Whether run-length coded BMP rows reach the end: the end-of-picture code, or an end-of-row code for
// every row.
bool RleComplete(const QByteArray &Data, qsizetype At, long long Height, bool FourBits)
{
    const qsizetype n = Data.size();
    long long rows = 0;
    while (At + 1 < n) {
        const unsigned count = ByteAt(Data, At), value = ByteAt(Data, At + 1);
        At += 2;
        if (count > 0)
            continue;
        if (value == 0) {
            if (++rows >= Height)
                return true;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (At + 1 >= n)
                return false;
            rows += ByteAt(Data, At + 1);
            At += 2;
        } else {
            const qsizetype bytes = FourBits ? (value + 1) / 2 : value;
            At += bytes + (bytes & 1);
        }
    }
    return rows >= Height;
}

} // namespace

QString TooLargeReason()
{
    return QStringLiteral("the picture is too large (more than %1 million pixels, or a side longer than %2)")
        .arg(MaxPicturePixels / 1'000'000)
        .arg(MaxPictureSide);
}

bool Tiff48IsFullRange(const std::vector<std::uint16_t> &Samples)
{
    return std::any_of(Samples.begin(), Samples.end(), [](std::uint16_t v) {
        return v > 255;
    });
}

QString BmpDataProblem(const QByteArray &Data)
{
    // File header (14 bytes) and the size of the information header after it.
    if (Data.size() < 18 || Data[0] != 'B' || Data[1] != 'M')
        return Data.size() < 18 && Data.startsWith("BM") ? EndsEarly : QString();
    const std::uint32_t offset = Le32(Data, 10);
    const std::uint32_t headerSize = Le32(Data, 14);
    long long width = 0, height = 0;
    unsigned bits = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        if (Data.size() < 26)
            return EndsEarly;
        width = Le16(Data, 18);
        height = std::int16_t(Le16(Data, 20));
        bits = Le16(Data, 24);
    } else if (headerSize >= 16) {
        if (Data.size() < 30)
            return EndsEarly;
        width = std::int32_t(Le32(Data, 18));
        height = std::int32_t(Le32(Data, 22));
        bits = Le16(Data, 28);
        compression = headerSize >= 20 && Data.size() >= 34 ? Le32(Data, 30) : 0;
    } else {
        return QString(); // not a header Qt's reader knows; it gives its own message
    }
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || bits == 0 || bits > 32 || !PictureSizeAllowed(width, height))
        return QString(); // refused by the reader or the size check with their own messages
    if (offset >= std::uint32_t(Data.size()))
        return EndsEarly;
    switch (compression) {
    case 0: // plain rows
    case 3: // plain rows with bit masks
    case 6: {
        const long long stride = (width * bits + 31) / 32 * 4;
        return offset + stride * height > Data.size() ? EndsEarly : QString();
    }
    case 1: // 8-bit runs
    case 2: // 4-bit runs
        return RleComplete(Data, offset, height, compression == 2) ? QString() : EndsEarly;
    default:
        return QString();
    }
}

QString GifDataProblem(const QByteArray &Data)
{
    const qsizetype n = Data.size();
    if (n < 6 || !(Data.startsWith("GIF87a") || Data.startsWith("GIF89a")))
        return QString(); // not a GIF; the reader says so
    qsizetype at = 13;
    if (n < at)
        return EndsEarly;
    if (ByteAt(Data, 10) & 0x80)
        at += 3 * (qsizetype(2) << (ByteAt(Data, 10) & 7));
    // Sub-blocks (a size byte, then that many bytes) up to the empty one; false when the data ends first.
    const auto skipBlocks = [&]() {
        while (at < n) {
            const unsigned size = ByteAt(Data, at++);
            if (size == 0)
                return true;
            at += size;
        }
        return false;
    };
    while (at < n) {
        const unsigned kind = ByteAt(Data, at++);
        if (kind == 0x21) { // extension: label, then sub-blocks
            ++at;
            if (!skipBlocks())
                return EndsEarly;
        } else if (kind == 0x2C) { // the first picture: descriptor, colour table, code size, data
            if (at + 9 > n)
                return EndsEarly;
            const unsigned flags = ByteAt(Data, at + 8);
            at += 9;
            if (flags & 0x80)
                at += 3 * (qsizetype(2) << (flags & 7));
            ++at;
            return at <= n && skipBlocks() ? QString() : EndsEarly;
        } else {
            return QString(); // the trailer or a damaged block: the reader decides
        }
    }
    return EndsEarly;
}

QString PictureFormatProblem(TPictureType Type, int Width, int Height)
{
    switch (Type) {
    case TPictureType::Jpeg:
        // libjpeg's limit on either side.
        if (Width > JPEG_MAX_DIMENSION || Height > JPEG_MAX_DIMENSION)
            return QStringLiteral(
                "A JPEG picture can be at most %1 pixels wide and high; this one is %2 x %3.")
                .arg(JPEG_MAX_DIMENSION)
                .arg(Width)
                .arg(Height);
        break;
    case TPictureType::Unknown:
        return QStringLiteral("The file name has no picture extension (.bmp, .gif, .jpg, .jpeg, .jpe, .png, "
                              ".tif, .tiff).");
    default:
        break;
    }
    return QString();
}

TPictureType PictureTypeOf(const QString &FileName)
{
    // The suffix is what follows the last dot, so "scan.old.PNG" counts as PNG and a name without
    // a dot as Unknown.
    const QString ext = QFileInfo(FileName).suffix().toLower();
    if (ext == QLatin1String("bmp"))
        return TPictureType::Bmp;
    if (ext == QLatin1String("gif"))
        return TPictureType::Gif;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe"))
        return TPictureType::Jpeg;
    if (ext == QLatin1String("png"))
        return TPictureType::Png;
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        return TPictureType::Tiff;
    return TPictureType::Unknown;
}

bool ReadTiff48(
    const QString &FileName, int &Width, int &Height, std::vector<std::uint16_t> &Samples, QString *Problem)
{
    TTiffOptions options;
    TTiffHandle tif(TIFFOpenExt(QFile::encodeName(FileName).constData(), "r", options.Options));
    if (!tif)
        return false;
    std::uint32_t length = 0, width = 0;
    std::uint16_t samples = 0, bits = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (length == 0 || width == 0 || samples != 3 || bits != 16 || planar != PLANARCONFIG_CONTIG
        || TIFFIsTiled(tif.get()) || !PictureSizeAllowed(width, length))
        return false;
    const std::size_t bytes = std::size_t(width) * std::size_t(length) * 6;
    std::vector<std::uint16_t> buffer(bytes / 2, 0);
    // Our own files are one strip; pictures written by others may have several, read one after another.
    std::size_t filled = 0;
    const tstrip_t strips = TIFFNumberOfStrips(tif.get());
    for (tstrip_t s = 0; s < strips && filled < bytes; ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(
            tif.get(), s, reinterpret_cast<std::uint8_t *>(buffer.data()) + filled, tmsize_t(bytes - filled));
        if (got <= 0)
            break;
        filled += std::size_t(got);
    }
    // A strip that is missing or does not decode would leave black rows.
    if (filled < bytes) {
        if (Problem)
            *Problem = EndsEarly;
        return false;
    }
    Width = int(width);
    Height = int(length);
    Samples = std::move(buffer);
    return true;
}

bool EncodeTiff48(int Width, int Height, const std::vector<std::uint16_t> &Samples, QByteArray &Out)
{
    if (Width <= 0 || Height <= 0 || Samples.size() != std::size_t(Width) * std::size_t(Height) * 3)
        return false;
    Out.clear();
    TTiffMemory memory { &Out, 0 };
    TTiffOptions options(true);
    TTiffHandle tif(TIFFClientOpenExt("stream",
        "w",
        &memory,
        TiffMemRead,
        TiffMemWrite,
        TiffMemSeek,
        TiffMemClose,
        TiffMemSize,
        TiffMemMap,
        TiffMemUnmap,
        options.Options));
    if (!tif)
        return false;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, std::uint32_t(Width));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, std::uint32_t(Height));
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, std::uint32_t(Height));
    const tmsize_t written = TIFFWriteEncodedStrip(tif.get(),
        0,
        const_cast<std::uint16_t *>(Samples.data()),
        tmsize_t(Samples.size() * sizeof(std::uint16_t)));
    // Closing writes the directory; the stream is complete only afterwards.
    tif.reset();
    return written > 0;
}

QImage LoadPictureFile(const QString &FileName, QString &Error)
{
    Error.clear();
    QImage image;
    QString reason;
    switch (PictureTypeOf(FileName)) {
    case TPictureType::Jpeg:
        image = ReadJpegFile(FileName, reason);
        break;
    case TPictureType::Bmp:
        image = ReadQtPicture(FileName, "bmp", reason);
        break;
    case TPictureType::Gif:
        image = ReadQtPicture(FileName, "gif", reason);
        break;
    case TPictureType::Png:
        image = ReadQtPicture(FileName, "png", reason);
        break;
    case TPictureType::Tiff: {
        int width = 0, height = 0;
        std::vector<std::uint16_t> samples;
        if (ReadTiff48(FileName, width, height, samples, &reason)) {
            image = Tiff48ToImage(width, height, samples);
            if (image.isNull())
                reason = TooLargeReason();
        } else if (reason.isEmpty()) {
            image = ReadQtPicture(FileName, "tiff", reason);
        }
        break;
    }
    case TPictureType::Unknown:
        reason = QStringLiteral("the file name has no picture extension (.bmp, .gif, .jpg, .jpeg, .jpe, "
                                ".png, .tif, .tiff)");
        break;
    }
    if (image.isNull() && reason.isEmpty())
        reason = QStringLiteral("the file holds no picture");
    if (!image.isNull() && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    if (!reason.isEmpty())
        Error = QStringLiteral("Cannot load picture \"%1\": %2").arg(FileName, reason);
    return image;
}

QImage DecodeJpeg(const QByteArray &Data, QString &Error)
{
    // Without a chooser the scale is left alone and the picture is decoded at full size.
    return DecodeJpegScaled(Data, nullptr, nullptr, Error);
}

QImage DecodeJpegScaled(
    const QByteArray &Data, TJpegScaleChooser Choose, void *Context, QString &Error, bool *Complete)
{
    Error.clear();
    if (Complete)
        *Complete = false;
    if (Data.isEmpty()) {
        Error = QStringLiteral("the file is empty");
        return {};
    }
    TJpegDecoder decoder;
    decoder.Choose = Choose;
    decoder.Context = Context;
    const bool ok = RunJpegDecode(&decoder,
        reinterpret_cast<const unsigned char *>(Data.constData()),
        static_cast<unsigned long>(Data.size()));
    if (decoder.TooLarge)
        Error = TooLargeReason();
    else if (!ok)
        Error = QString::fromLocal8Bit(decoder.Error.Message);
    else if (decoder.Error.Truncated)
        Error = QString::fromLocal8Bit(decoder.Error.Message);
    if (Complete)
        *Complete = ok && decoder.Complete;
    return decoder.TooLarge ? QImage() : decoder.Image;
}

bool EncodeJpeg(const QImage &Image, int Quality, QIODevice &Out)
{
    const QImage::Format format = Image.format();
    // Other formats are refused rather than converted, since the encoder treats everything but
    // Format_BGR888 as four bytes a pixel.
    if (Image.isNull()
        || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_BGR888))
        return false;
    TJpegEncoder encoder;
    const bool ok = RunJpegEncode(&encoder, &Image, Quality);
    bool written = false;
    // A device that takes fewer bytes than offered counts as a failure, though part of the JPEG
    // may already be written.
    if (ok && encoder.Buffer)
        written = Out.write(reinterpret_cast<const char *>(encoder.Buffer), qint64(encoder.Size))
            == qint64(encoder.Size);
    // libjpeg allocated the buffer with malloc, so it is released with free, not delete.
    std::free(encoder.Buffer);
    return ok && written;
}

bool EncodeGif(const QImage &Image, QIODevice &Out)
{
    if (Image.isNull())
        return false;
    // Exact palette for pictures of at most 256 colours; a dithered colour cube otherwise.
    const QImage indexed =
        Image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither | Qt::AvoidDither);
    if (indexed.isNull())
        return false;
    const QList<QRgb> table = indexed.colorTable();
    int bits = 1;
    // A GIF colour table has a power of two entries: 2 colours need 1 bit, 3 need 2 and 200 need
    // 8, the last giving a table of 256.
    while ((1 << bits) < table.size())
        ++bits;
    ColorMapObject *map = GifMakeMapObject(1 << bits, nullptr);
    if (!map)
        return false;
    for (int i = 0; i < (1 << bits); ++i) {
        // Entries beyond the picture's own palette are filled with black; no pixel refers to them.
        const QRgb c = i < table.size() ? table[i] : 0;
        map->Colors[i] = GifColorType { GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c)) };
    }
    int error = 0;
    GifFileType *gif = EGifOpen(&Out, GifWrite, &error);
    bool ok = gif != nullptr;
    if (ok) {
        // Must come before the screen description, which writes the version into the file's
        // header.
        EGifSetGifVersion(gif, true);
        // The palette is written as the global one; the null map in the image description makes
        // the picture use it.
        ok = EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) == GIF_OK
            && EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
        // Rows are passed one by one because QImage pads them to a multiple of four bytes: a width
        // of 10 takes 12 bytes, of which giflib must get 10. The first failure ends the loop.
        for (int y = 0; ok && y < indexed.height(); ++y)
            ok = EGifPutLine(gif, const_cast<GifPixelType *>(indexed.constScanLine(y)), indexed.width())
                == GIF_OK;
        // The call stands before "&& ok" so that it runs after an earlier failure too; otherwise
        // the encoder's memory would not be released.
        ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    }
    // giflib made its own copy of the map for the screen description, so this one is freed here
    // whether or not writing succeeded.
    GifFreeMapObject(map);
    return ok;
}

} // namespace sporalyx
