// TVazudBitmap: pixel memory, row table, float colours, fills, copies and settings.
#include "imaging/vazud_bitmap.h"

#include "imaging/filters/geometry.h"
#include "imaging/filters/point_ops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sporalyx
{

// Allocates a picture's pixel memory and moves pixels between that memory, the source picture FBMP
// and other bitmaps. Allocation goes through Recreate, which replaces FBits, the row table, the
// value buffer and the float colours together so that they agree in size. Row-wise code uses
// GetLine, which hides the row order, while whole-buffer passes run over FBits in memory order.
// Setters that affect the display store their value and call Render, which redraws the buffer from
// FBMP and then rotates, corrects and greys it. FBMPChanged carries the need for a new resampling
// from one call to the next.
QColor ColorToQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Red goes into the lowest byte, the reverse of QRgb: red 255, green 128, blue 0 gives 0x0080FF.
TColor QColorToColor(const QColor &c)
{
    const QRgb rgb = c.rgb();
    return TColor(qRed(rgb)) | (TColor(qGreen(rgb)) << 8) | (TColor(qBlue(rgb)) << 16);
}

void TVazudBitmap::TFreeAligned::operator()(void *p) const
{
    std::free(p);
}

TVazudBitmap::TVazudBitmap()
    : FBrush(Qt::white, Qt::SolidPattern)
    , FPen(Qt::black, 1, Qt::SolidLine)
    , FTempPen(Qt::black, 1, Qt::SolidLine)
    , FTempBrush(Qt::white, Qt::SolidPattern)
{
    // A 1 x 1 source picture matches the initial FWidth and FHeight, so Recreate sees no size
    // difference and keeps this image.
    FBMP = QImage(1, 1, QImage::Format_RGB32);
    NewDIBSection();
}

TVazudBitmap::~TVazudBitmap() = default;

// Reads the fields as they stand, so a caller may set size and row order directly and then call
// this, as CreateCopy does.
void TVazudBitmap::NewDIBSection()
{
    Recreate(FWidth, FHeight, FBottomUp, FNoFloatColors);
}

void TVazudBitmap::Recreate(int W, int H, bool BottomUp, bool NoFloatColors)
{
    // Everything new is made first and only then swapped in, so that a failed allocation leaves the
    // picture as it was: same size, memory, row table and source picture.
    const std::size_t pixels = std::size_t(W) * std::size_t(H);
    // Keeps W * H * 4 within an int, since the sizes below are ints. 20000 x 20000 is 400,000,000
    // pixels and passes; 30000 x 20000 is 600,000,000, above the limit of 536,870,911, and throws.
    if (W <= 0 || H <= 0 || pixels > std::size_t(INT32_MAX) / 4)
        throw std::bad_alloc();
    const int size = W * H * 4;
    // Whole cache lines, so that vector loops may run over the end of the last row.
    const std::size_t bytes = (std::size_t(size) + 63) / 64 * 64;
    // aligned_alloc wants a size that is a multiple of the alignment, which the rounding provides:
    // a 17 x 1 picture needs 68 bytes and gets 128.
    std::unique_ptr<TRGB4, TFreeAligned> memory(static_cast<TRGB4 *>(std::aligned_alloc(64, bytes)));
    std::unique_ptr<std::int32_t, TFreeAligned> values(static_cast<std::int32_t *>(std::malloc(bytes)));
    std::unique_ptr<TFloatColor, TFreeAligned> floats;
    if (!NoFloatColors)
        floats.reset(static_cast<TFloatColor *>(std::calloc(pixels, sizeof(TFloatColor))));
    // A null floats pointer counts as a failure only when float colours were asked for.
    if (!memory || !values || (!NoFloatColors && !floats))
        throw std::bad_alloc();
    std::vector<TRGB4 *> rows(std::size_t(H), nullptr);
    auto *base = reinterpret_cast<std::uint8_t *>(memory.get());
    // i counts rows in memory and the index counts them from the top. With H = 3 and BottomUp,
    // memory row 0 becomes entry 2, the last picture row.
    for (int i = 0; i < H; ++i)
        rows[std::size_t(BottomUp ? H - 1 - i : i)] =
            reinterpret_cast<TRGB4 *>(base + std::size_t(i) * std::size_t(W) * 4);
    QImage bmp;
    // The source picture is replaced by a black one only when the size differs, so a change of row
    // order alone keeps it.
    const bool newBmp = FBMP.width() != W || FBMP.height() != H;
    if (newBmp) {
        bmp = QImage(W, H, FBMP.format() == QImage::Format_Invalid ? QImage::Format_RGB32 : FBMP.format());
        if (bmp.isNull())
            throw std::bad_alloc();
        bmp.fill(Qt::black);
    }

    // Nothing below can fail.
    FWidth = W;
    FHeight = H;
    FBottomUp = BottomUp;
    FNoFloatColors = NoFloatColors;
    FPixelCount = W * H;
    FRowInc = W * 4;
    FSize = size;
    // The move frees the old block, so FBits, a plain pointer into it, has to be renewed along
    // with it.
    FMemory = std::move(memory);
    FBits = FMemory.get();
    FCalcs.swap(rows);
    FValues = std::move(values);
    FFloatColors = std::move(floats);
    if (newBmp)
        FBMP.swap(bmp);
    // Needs the new FBits and FPixelCount, and uses FMonochrome to choose between colour and grey,
    // so it comes after the fields are set.
    Fill(FColor);
    FBMPChanged = true;
}

void TVazudBitmap::SetWidth(int Value)
{
    // Raised before the comparison, so asking for 0 on a picture 1 wide does not rebuild and keeps
    // its pixels.
    Value = std::max(Value, 1);
    if (Value != FWidth)
        Recreate(Value, FHeight, FBottomUp, FNoFloatColors);
}

void TVazudBitmap::SetHeight(int Value)
{
    Value = std::max(Value, 1);
    if (Value != FHeight)
        Recreate(FWidth, Value, FBottomUp, FNoFloatColors);
}

void TVazudBitmap::SetSize(int WD, int HT)
{
    Recreate(std::max(WD, 1), std::max(HT, 1), FBottomUp, FNoFloatColors);
}

// The rows are not reordered: a change rebuilds the memory and leaves it filled with FColor.
void TVazudBitmap::SetBottomUp(bool Value)
{
    if (Value != FBottomUp)
        Recreate(FWidth, FHeight, Value, FNoFloatColors);
}

// Line must hold at least FRowInc bytes and must not overlap row Y, because memcpy is used.
void TVazudBitmap::SetLine(int Y, const void *Line)
{
    std::memcpy(GetLine(Y), Line, std::size_t(FRowInc));
}

void TVazudBitmap::FillWord(std::uint32_t Word)
{
    std::fill_n(Words(), std::size_t(FPixelCount), Word);
}

void TVazudBitmap::Fill(TColor Value)
{
    const std::uint32_t word = ColorToPixel(Value);
    FillWord(FMonochrome ? Luminance(word) : word);
}

void TVazudBitmap::FillTransparent()
{
    FillWord(ColorToPixel(FTransparentColor));
}

void TVazudBitmap::Clear()
{
    std::memset(FBits, 0, std::size_t(FSize));
}

void TVazudBitmap::CopyRectPixels(
    TVazudBitmap &Dst, int DstX, int DstY, int SrcX, int SrcY, int W, int H) const
{
    // Whole pictures of equal size and row order have the same memory layout, so one block copy
    // does. A picture copied onto itself needs nothing.
    if (DstX == SrcX && DstY == SrcY && W == FWidth && H == FHeight && W == Dst.FWidth && H == Dst.FHeight
        && FBottomUp == Dst.FBottomUp) {
        if (&Dst != this)
            std::memcpy(Dst.FBits, FBits, std::size_t(FSize));
        return;
    }
    // Only the right and bottom edges are trimmed: SrcX = 90 in a picture 100 wide cuts W = 20 to
    // 10. A negative origin is not shifted; the test below then copies nothing.
    W = std::min({ W, FWidth - SrcX, Dst.FWidth - DstX });
    H = std::min({ H, FHeight - SrcY, Dst.FHeight - DstY });
    if (W <= 0 || H <= 0 || SrcX < 0 || SrcY < 0 || DstX < 0 || DstY < 0)
        return;
    // GetLine on both sides counts rows from the top, so pictures of opposite row order still copy
    // upright.
    for (int y = 0; y < H; ++y)
        std::memmove(Dst.GetLine(DstY + y) + DstX, GetLine(SrcY + y) + SrcX, std::size_t(W) * 4);
}

void TVazudBitmap::CheckMono()
{
    if (!FMonochrome)
        return;
    std::uint32_t *p = Words();
    for (int i = 0; i < FPixelCount; ++i)
        p[i] = (p[i] & 0xFF000000u) | Luminance(p[i]);
}

void TVazudBitmap::SetMonochrome(bool Value)
{
    if (Value == FMonochrome)
        return;
    // Grey conversion of the picture onto itself under the old form: colour pictures become grey in
    // all three colour bytes with the reserved byte 0; monochrome pictures stay as they are.
    // GrayScale between two colour pictures is exactly that conversion, in vector passes.
    if (!FMonochrome)
        GrayScale(*this, *this);
    // Set after the conversion, because GrayScale has to see this picture in its colour form.
    FMonochrome = Value;
}

void TVazudBitmap::SetColor(TColor Value)
{
    if (Value != FColor) {
        FColor = Value;
        Fill(Value);
    }
}

void TVazudBitmap::Assign(const TVazudBitmap *Value)
{
    if (!Value || Value == this)
        return;
    // The new memory first: when it cannot be had, this picture stays as it was.
    Recreate(Value->FWidth, Value->FHeight, Value->FBottomUp, Value->FNoFloatColors);
    FAutosize = Value->FAutosize;
    FColor = Value->FColor;
    FParent = Value->FParent;
    FPictureAngle = Value->FPictureAngle;
    FVisible = Value->FVisible;
    FBrush = Value->FBrush;
    FPen = Value->FPen;
    FFont = Value->FFont;
    FFontColor = Value->FFontColor;
    FCenter = Value->FCenter;
    FResample = Value->FResample;
    FResamplingFilter = Value->FResamplingFilter;
    FResampleRadius = Value->FResampleRadius;
    FStretch = Value->FStretch;
    // BMP() first overwrites Value's own FBMP with its current pixels, hence the const_cast. What
    // is copied is therefore the picture as rendered, not the source it was rendered from.
    FBMP = const_cast<TVazudBitmap *>(Value)->BMP().copy();
    FBMPChanged = true;
    // One block copy is enough because Recreate has just given both pictures the same size and row
    // order.
    std::memcpy(FBits, Value->FBits, std::size_t(FSize));
    if (FFloatColors && Value->FFloatColors)
        std::memcpy(
            FFloatColors.get(), Value->FFloatColors.get(), std::size_t(FPixelCount) * sizeof(TFloatColor));
    // Set directly rather than through SetMonochrome: the copied pixels are already in Value's
    // form and need no conversion.
    FMonochrome = Value->FMonochrome;
}

std::unique_ptr<TVazudBitmap> TVazudBitmap::CreateCopy() const
{
    auto copy = std::make_unique<TVazudBitmap>();
    // Size, row order and colour must be in place before NewDIBSection, which allocates and fills
    // from them. FNoFloatColors is not carried over, so the copy has float colours even if this
    // picture has none.
    copy->FWidth = FWidth;
    copy->FHeight = FHeight;
    copy->FAutosize = FAutosize;
    copy->FBottomUp = FBottomUp;
    copy->FColor = FColor;
    copy->NewDIBSection();
    copy->FPictureAngle = FPictureAngle;
    copy->FVisible = FVisible;
    copy->FBrush = FBrush;
    copy->FPen = FPen;
    copy->FFont = FFont;
    copy->FFontColor = FFontColor;
    copy->FCenter = FCenter;
    copy->FResample = FResample;
    copy->FResamplingFilter = FResamplingFilter;
    copy->FResampleRadius = FResampleRadius;
    copy->FStretch = FStretch;
    copy->FBMP = const_cast<TVazudBitmap *>(this)->BMP().copy();
    copy->FBMPChanged = true;
    std::memcpy(copy->FBits, FBits, std::size_t(FSize));
    copy->FMonochrome = FMonochrome;
    return copy;
}

QImage TVazudBitmap::WrapImage()
{
    return QImage(reinterpret_cast<uchar *>(FBits), FWidth, FHeight, FRowInc, QImage::Format_RGB32);
}

QImage TVazudBitmap::ToImage() const
{
    QImage image(FWidth, FHeight, QImage::Format_RGB32);
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(image.scanLine(y), GetLine(y), std::size_t(FRowInc));
    return image;
}

const QImage &TVazudBitmap::BMP()
{
    if (FBMP.width() != FWidth || FBMP.height() != FHeight || FBMP.format() != QImage::Format_RGB32) {
        // A new size marks the source as changed; a change of format alone leaves the flag as it
        // was.
        if (FBMP.width() != FWidth || FBMP.height() != FHeight)
            FBMPChanged = true;
        FBMP = QImage(FWidth, FHeight, QImage::Format_RGB32);
    }
    // scanLine detaches shared image data, so QImage copies taken from an earlier snapshot keep
    // their pixels. A reference returned earlier does see the new ones.
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(FBMP.scanLine(y), GetLine(y), std::size_t(FRowInc));
    return FBMP;
}

void TVazudBitmap::SetBMP(const QImage &Value)
{
    FBMP = Value;
    // Must precede Render, which otherwise skips resampling and copies the new picture at its own
    // size.
    FBMPChanged = true;
    Render();
}

void TVazudBitmap::SetAutosize(bool Value)
{
    if (Value != FAutosize) {
        FAutosize = Value;
        Render();
    }
}

void TVazudBitmap::SetCenter(bool Value)
{
    if (Value != FCenter) {
        FCenter = Value;
        Render();
    }
}

void TVazudBitmap::SetStretch(bool Value)
{
    if (Value != FStretch) {
        FStretch = Value;
        Render();
    }
}

void TVazudBitmap::SetResample(bool Value)
{
    if (Value != FResample) {
        FResample = Value;
        Render();
    }
}

// Render copies FBMP into the buffer before rotating, so the angle is measured from the source
// picture and does not add to the previous one.
void TVazudBitmap::SetPictureAngle(double Value)
{
    if (Value != FPictureAngle) {
        FPictureAngle = Value;
        Render();
    }
}

void TVazudBitmap::SetRadialCorrection(double Value)
{
    if (Value != FRadialCorrect) {
        FRadialCorrect = Value;
        Render();
    }
}

namespace
{

// The source picture as 32-bit words (a shallow copy when it already is).
QImage AsRgb32(const QImage &Image)
{
    // Both formats keep red, green and blue in the same bits. CopyImageAt masks off the top byte,
    // so alpha needs no conversion here.
    if (Image.format() == QImage::Format_RGB32 || Image.format() == QImage::Format_ARGB32)
        return Image;
    return Image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

void TVazudBitmap::CopyImageAt(const QImage &Image, int X, int Y)
{
    if (Image.isNull())
        return;
    // Cuts the target area to the buffer. For X = -10, an image 50 wide and a buffer 30 wide, x0
    // is 0 and x1 is 30, and reading starts at image column 10.
    const int x0 = std::max(X, 0), y0 = std::max(Y, 0);
    const int x1 = std::min(X + Image.width(), FWidth), y1 = std::min(Y + Image.height(), FHeight);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Three-byte pixels are packed straight into words, blue lowest, which avoids converting the
    // whole image first. The reserved byte comes out 0.
    if (Image.format() == QImage::Format_BGR888) {
        for (int y = y0; y < y1; ++y) {
            const uchar *s = Image.constScanLine(y - Y) + (x0 - X) * 3;
            std::uint32_t *d = reinterpret_cast<std::uint32_t *>(GetLine(y)) + x0;
            for (int x = 0; x < x1 - x0; ++x)
                d[x] = std::uint32_t(s[3 * x]) | (std::uint32_t(s[3 * x + 1]) << 8)
                    | (std::uint32_t(s[3 * x + 2]) << 16);
        }
        return;
    }
    const QImage image = AsRgb32(Image);
    // A raster copy from a picture without a reserved byte leaves it 0.
    for (int y = y0; y < y1; ++y) {
        const auto *s = reinterpret_cast<const std::uint32_t *>(image.constScanLine(y - Y)) + (x0 - X);
        std::uint32_t *d = reinterpret_cast<std::uint32_t *>(GetLine(y)) + x0;
        for (int x = 0; x < x1 - x0; ++x)
            d[x] = s[x] & 0x00FFFFFFu;
    }
}

void TVazudBitmap::Render()
{
    if (FParent) {
        if (FAutosize)
            FParent->RenderAutosize(FWidth, FHeight);
        else
            FParent->RenderResizeLayers(FWidth, FHeight);
    }
    if (FResample) {
        // The resampled result replaces FBMP, and clearing the flag lets later renders reuse it. A
        // new filter or radius therefore takes effect only once FBMPChanged is set again.
        if (FBMPChanged) {
            const double radius = FResampleRadius == 0 ? 0.0 : double(FResampleRadius);
            ResampleInPlace(FWidth, FHeight, FResamplingFilter, FBMP, radius);
            FBMPChanged = false;
        }
        CopyImageAt(FBMP, 0, 0);
    } else if (FStretch) {
        if (!FBMP.isNull())
            CopyImageAt(
                AsRgb32(FBMP).scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 0, 0);
    } else if (FCenter) {
        // A smaller picture leaves a border, so the buffer is filled first. Width 60 in 100 starts
        // at 20; width 140 starts at -20 and CopyImageAt cuts both sides.
        Fill(FColor);
        CopyImageAt(FBMP, (FWidth - FBMP.width()) / 2, (FHeight - FBMP.height()) / 2);
    } else {
        // There is no fill beforehand, so pixels beyond the edges of FBMP keep their earlier
        // values.
        CopyImageAt(FBMP, 0, 0);
    }
    if (FPictureAngle != 0)
        Rotate(*this, FWidth / 2, FHeight / 2, FPictureAngle);
    if (FRadialCorrect != 0)
        RadialCorrect(*this, FRadialCorrect);
    // Runs last because the copies above bring in colour pixels, which a monochrome picture must
    // turn back to grey.
    CheckMono();
}

// Goes through ToImage, which reads rows from the top, so bottom-up pictures are drawn upright at
// the cost of a full copy per call.
void TVazudBitmap::Blit(QPainter &DestDC, int X, int Y) const
{
    DestDC.drawImage(QPoint(X, Y), ToImage());
}

} // namespace sporalyx
