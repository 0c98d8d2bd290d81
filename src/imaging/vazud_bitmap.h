// TVazudBitmap: the pixel buffer of every processed picture (32-bit B,G,R,reserved words, top-down rows
// by default, a row table), with float colours, a value buffer, a source picture, drawing and files.
#pragma once

#include "imaging/pixel_math.h"
#include "imaging/resample.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QByteArray;
class QIODevice;

namespace sporalyx
{

class TVazudBitmap;

// The row table: entry y is the address of picture row y counted from the top.
using PCalcs = TRGB4 *const *;

enum TMarkType { mtCross, mtSquare, mtFilledSquare, mtCircle, mtFilledCircle, mtTriangle, mtAsterisk };
enum TFillStyle { fsSurface, fsBorder };

// TColor <-> QColor (the high byte of a TColor is dropped; QColor's alpha is ignored).
QColor ColorToQColor(TColor c);
TColor QColorToColor(const QColor &c);

// The layered control that shows a picture. Render asks it to follow the picture's size.
class TVazudParent
{
public:
    virtual ~TVazudParent() = default;
    // With Autosize: the control takes W x H as its image size and resizes itself to it.
    virtual void RenderAutosize(int W, int H) = 0;
    // Without Autosize: every layer and the control's main picture become W x H where they differ.
    virtual void RenderResizeLayers(int W, int H) = 0;
};

// A QPainter on the pixel memory of one picture, set up with the picture's pen, brush and font.
// Valid until the picture's memory is re-created; destroy it before resizing the picture.
// Bottom-up pictures are drawn through a flipping transform so that y always counts from the top.
class TVazudCanvas;

class TVazudBitmap
{
public:
    TVazudBitmap();
    ~TVazudBitmap();
    TVazudBitmap(const TVazudBitmap &) = delete;
    TVazudBitmap &operator=(const TVazudBitmap &) = delete;

    // ---- Size and memory -------------------------------------------------------------------------
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Each raised to at least 1; rebuilds only when the value differs.
    void SetWidth(int Value);
    void SetHeight(int Value);
    // Each raised to at least 1; always rebuilds, in one step. A failed allocation (std::bad_alloc)
    // leaves size and pixels as they were, as for SetWidth and SetHeight.
    void SetSize(int WD, int HT);
    bool BottomUp() const { return FBottomUp; }
    void SetBottomUp(bool Value);
    // (Re)creates the pixel memory, row table, value buffer and float colours for the current size and
    // row order; every pixel becomes Color. Pointers taken before are invalid afterwards. Raises
    // std::bad_alloc when the memory cannot be had, leaving the picture as it was.
    void NewDIBSection();

    int PixelCount() const { return FPixelCount; }
    // Bytes of pixel memory and bytes per row.
    int Size() const { return FSize; }
    int RowInc() const { return FRowInc; }
    // First pixel in memory order (the bottom row when BottomUp).
    TRGB4 *Bits() { return FBits; }
    const TRGB4 *Bits() const { return FBits; }
    std::uint32_t *Words() { return reinterpret_cast<std::uint32_t *>(FBits); }
    const std::uint32_t *Words() const { return reinterpret_cast<const std::uint32_t *>(FBits); }
    PCalcs Calcs() const { return FCalcs.data(); }
    // Per-pixel float colours in memory order; nullptr when NoFloatColors held at the last re-creation.
    TFloatColor *FloatColors() { return FFloatColors.get(); }
    const TFloatColor *FloatColors() const { return FFloatColors.get(); }
    bool NoFloatColors() const { return FNoFloatColors; }
    // Takes effect at the next re-creation of the memory.
    void SetNoFloatColors(bool Value) { FNoFloatColors = Value; }
    // Per-pixel 32-bit work buffer in memory order; contents undefined after re-creation.
    std::int32_t *Values() { return FValues.get(); }
    const std::int32_t *Values() const { return FValues.get(); }

    // ---- Pixel access (no bounds checks) ----------------------------------------------------------
    TRGB4 *GetLine(int Y) { return FCalcs[static_cast<std::size_t>(Y)]; }
    const TRGB4 *GetLine(int Y) const { return FCalcs[static_cast<std::size_t>(Y)]; }
    // Copies RowInc bytes from Line into row Y.
    void SetLine(int Y, const void *Line);
    TColor GetPixel(int X, int Y) const { return PixelToColor(GetLine(Y)[X].Color()); }
    void SetPixel(int X, int Y, TColor Clr) { GetLine(Y)[X].SetColor(ColorToPixel(Clr)); }

    // Every pixel becomes ColorToPixel(Value); in monochrome form its Luminance instead.
    void Fill(TColor Value);
    // Every pixel becomes ColorToPixel(TransparentColor).
    void FillTransparent();
    // Every byte 0.
    void Clear();
    // Copies a W x H block at (SrcX, SrcY) of this picture to (DstX, DstY) of Dst, cut to both pictures.
    void CopyRectPixels(TVazudBitmap &Dst, int DstX, int DstY, int SrcX, int SrcY, int W, int H) const;
    // In monochrome form: every pixel becomes its Luminance, keeping the reserved byte.
    void CheckMono();

    bool Monochrome() const { return FMonochrome; }
    // Colour -> monochrome turns every pixel into Luminance x 0x010101 (reserved 0); back leaves pixels.
    void SetMonochrome(bool Value);
    TColor Color() const { return FColor; }
    // When the value changes, the buffer is filled with it.
    void SetColor(TColor Value);
    TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TColor Value) { FTransparentColor = Value; }

    // Copies size, settings, source picture, pixels, float colours (when kept) and Monochrome.
    // RadialCorrection is not copied. Nothing happens for nullptr.
    void Assign(const TVazudBitmap *Value);
    // A new picture like Assign makes, without Parent and with fresh cleared float colours.
    std::unique_ptr<TVazudBitmap> CreateCopy() const;

    // ---- Source picture and rendering -------------------------------------------------------------
    // The source picture object itself. Whoever changes it calls BMPChanged().
    QImage &Bitmap() { return FBMP; }
    // Snapshot: the source picture resized to this size and filled with a copy of the buffer.
    const QImage &BMP();
    // Takes Value as the source picture, marks it changed and renders.
    void SetBMP(const QImage &Value);
    void BMPChanged() { FBMPChanged = true; }
    bool IsBMPChanged() const { return FBMPChanged; }
    // Fills the buffer from the source picture (resampled, stretched, centred or plain), then
    // rotation, radial correction and CheckMono.
    void Render();

    bool Autosize() const { return FAutosize; }
    void SetAutosize(bool Value);
    bool Center() const { return FCenter; }
    void SetCenter(bool Value);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value);
    bool Resample() const { return FResample; }
    void SetResample(bool Value);
    TResamplingFilter ResampleFilter() const { return FResamplingFilter; }
    void SetResampleFilter(TResamplingFilter Value) { FResamplingFilter = Value; }
    unsigned ResampleRadius() const { return FResampleRadius; }
    void SetResampleRadius(unsigned Value) { FResampleRadius = Value; }
    // Degrees; Render rotates about (Width div 2, Height div 2).
    double PictureAngle() const { return FPictureAngle; }
    void SetPictureAngle(double Value);
    double RadialCorrection() const { return FRadialCorrect; }
    void SetRadialCorrection(double Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    TVazudParent *Parent() const { return FParent; }
    void SetParent(TVazudParent *Value) { FParent = Value; }

    // Draws the whole buffer 1:1 at (X, Y).
    void Blit(QPainter &DestDC, int X, int Y) const;
    void Paint() { }

    // ---- Images without the source picture ---------------------------------------------------------
    // A deep copy of the pixels as a top-down Format_RGB32 image.
    QImage ToImage() const;
    // A Format_RGB32 image over the pixel memory in memory order (no copy; bottom-up pictures appear
    // upside down). Valid until re-creation. Do not keep copies of it while painting into it.
    QImage WrapImage();

    // ---- Files and streams -------------------------------------------------------------------------
    // By extension in any case (see PictureTypeOf): .bmp .gif .jpg/.jpeg/.jpe .png .tif/.tiff, through
    // LoadPictureFile; the program's 48-bit TIFFs into the float colours. Errors (no picture extension,
    // an unreadable, damaged or oversized file) raise EFileError ("Cannot load picture ...") after the
    // size and source picture are taken from what was read (1 x 1 when nothing).
    void LoadFromFile(const QString &FN);
    // Writes the BMP snapshot by extension (JPEG of quality 75; .tif as a 48-bit TIFF of the float
    // colours) through a temporary file renamed over FN, so a failed save leaves an old file whole.
    // Failures raise EFileError ("Cannot write file "<FN>". <reason>").
    void SaveToFile(const QString &FN);
    // The picture resampled to W x H (Lanczos3, radius 5) as a JPEG of quality Q.
    void JPEGToStream(int W, int H, int Q, QIODevice &Strm);
    // A 48-bit RGB TIFF into the float colours; true when its strip was read.
    bool OpenTiff48(const QString &FN);
    // The float colours as a 48-bit RGB TIFF (one LZW strip) into Strm; false on failure or nullptr.
    bool MakeTiff48Stream(QByteArray *Strm);

    // ---- Drawing ----------------------------------------------------------------------------------
    QPen &Pen() { return FPen; }
    QBrush &Brush() { return FBrush; }
    QFont &Font() { return FFont; }
    void SetPen(const QPen &Value) { FPen = Value; }
    void SetBrush(const QBrush &Value) { FBrush = Value; }
    void SetFont(const QFont &Value) { FFont = Value; }
    // Text colour (a QFont has none); text is drawn in it, over the brush when the brush is not clear.
    QColor &FontColor() { return FFontColor; }
    void SetFontColor(const QColor &Value) { FFontColor = Value; }
    // Spare attributes for callers that switch pen, brush and font for a while.
    QPen &TempPen() { return FTempPen; }
    QBrush &TempBrush() { return FTempBrush; }
    QFont &TempFont() { return FTempFont; }
    QColor &TempFontColor() { return FTempFontColor; }
    // A painter on the pixel memory with this picture's pen, brush and font.
    std::unique_ptr<TVazudCanvas> Canvas();
    // Held by a thread while it replaces the source picture of a picture that another thread renders.
    std::mutex &CanvasLock() { return FCanvasLock; }

    QPoint PenPos() const { return FPenPos; }
    void SetPenPos(const QPoint &Value) { FPenPos = Value; }
    void MoveTo(int X, int Y) { FPenPos = QPoint(X, Y); }
    // Solid pen: FastLine; any other style: a painter line.
    void LineTo(int X, int Y);
    // Own Bresenham line in the pen colour, both ends included, clipped per pixel; pen ends at (x2, y2).
    void FastLine(int x1, int y1, int x2, int y2);
    void Mark(int X, int Y, int L, TMarkType MT);
    void Circle(const QPoint &Center, int Diam);
    // Text rotated by Angle degrees counter-clockwise about (X, Y).
    void TextOut(int X, int Y, double Angle, const QString &Text);
    void TextOut(int X, int Y, const QString &Text);
    void TextRect(const QRect &Rect, int X, int Y, const QString &Text);
    QSize TextExtent(const QString &Text) const;
    int TextHeight(const QString &Text) const;
    int TextWidth(const QString &Text) const;
    void Arc(int x1, int y1, int x2, int y2, int X3, int Y3, int X4, int Y4);
    void Chord(int x1, int y1, int x2, int y2, int X3, int Y3, int X4, int Y4);
    void Pie(int x1, int y1, int x2, int y2, int X3, int Y3, int X4, int Y4);
    // Corner coordinates (x1, y1, x2, y2) are in the canvas sense: x2 and y2 are just outside the shape.
    // A QRect argument covers exactly its own pixels, left..right() and top..bottom().
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const QRect &Rect);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const QRect &Rect);
    void RoundRect(int x1, int y1, int x2, int y2, int X3, int Y3);
    void FillRect(const QRect &Rect);
    void FrameRect(const QRect &Rect);
    void DrawFocusRect(const QRect &Rect);
    // fsSurface: fills the 4-connected area of colour Clr; fsBorder: fills up to the border colour Clr.
    void FloodFill(int X, int Y, TColor Clr, TFillStyle FillStyle);
    void Polygon(const QPolygon &Points);
    void Polyline(const QPolygon &Points);
    void PolyBezier(const QPolygon &Points);
    // Starts at the pen position; the pen ends at the last point.
    void PolyBezierTo(const QPolygon &Points);
    void Draw(int X, int Y, const QImage &Graphic);
    void StretchDraw(const QRect &Rect, const QImage &Graphic);
    void CopyRect(const QRect &Dest, const TVazudBitmap &Source, const QRect &SourceRect);
    void CopyRect(const QRect &Dest, const QImage &Source, const QRect &SourceRect);

private:
    struct TFreeAligned {
        void operator()(void *p) const;
    };
    // Makes the memory, row table, buffers and source picture for W x H in the given row order and
    // only then replaces the old ones: on failure (std::bad_alloc) the picture is unchanged.
    void Recreate(int W, int H, bool BottomUp, bool NoFloatColors);
    void FillWord(std::uint32_t Word);
    // Raster copy of Image with its top-left at (X, Y), cut to the buffer; reserved bytes become 0.
    void CopyImageAt(const QImage &Image, int X, int Y);

    bool FAutosize = false;
    TRGB4 *FBits = nullptr;
    bool FBottomUp = false;
    QImage FBMP;
    bool FBMPChanged = true;
    QBrush FBrush;
    TColor FColor = 0;
    std::vector<TRGB4 *> FCalcs;
    bool FCenter = false;
    QFont FFont;
    int FHeight = 1;
    int FWidth = 1;
    // Allocated zeroed by the system (pages are only touched when used), freed with free().
    std::unique_ptr<TFloatColor, TFreeAligned> FFloatColors;
    bool FNoFloatColors = false;
    bool FMonochrome = false;
    int FPixelCount = 0;
    QPen FPen;
    int FRowInc = 0;
    int FSize = 0;
    TVazudParent *FParent = nullptr;
    double FPictureAngle = 0;
    double FRadialCorrect = 0;
    bool FResample = false;
    unsigned FResampleRadius = 3;
    TResamplingFilter FResamplingFilter = sfLanczos3;
    bool FStretch = false;
    QPen FTempPen;
    QBrush FTempBrush;
    QFont FTempFont;
    QColor FFontColor = Qt::black;
    QColor FTempFontColor = Qt::black;
    TColor FTransparentColor = 0;
    std::unique_ptr<std::int32_t, TFreeAligned> FValues;
    bool FVisible = true;
    QPoint FPenPos;
    std::mutex FCanvasLock;
    // Pixel memory; 64-byte aligned for vector loads.
    std::unique_ptr<TRGB4, TFreeAligned> FMemory;
};

using TVazudBitmapArray = std::vector<std::unique_ptr<TVazudBitmap>>;

// A and B have the same width and height (whatever their row orders).
inline bool SameDims(const TVazudBitmap &A, const TVazudBitmap &B)
{
    return A.Width() == B.Width() && A.Height() == B.Height();
}

// Holds the QImage over a picture's memory for the lifetime of the painter on it.
struct TVazudCanvasImage {
    QImage FImage;
};

class TVazudCanvas : private TVazudCanvasImage, public QPainter
{
public:
    explicit TVazudCanvas(TVazudBitmap &Owner);
};

} // namespace sporalyx
