// TVazudPaint: the drawing layer of a picture view, without a window. Lines, circles, rectangles and
// text are drawn over a picture in bottom-up drawing coordinates; what was drawn since the last commit
// can be erased without touching the picture, and the last commit can be undone once. Only the pixels
// that drawing touched are copied back on erase, so a rubber-band tool stays cheap on large pictures.
#pragma once

#include "imaging/vazud_bitmap.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace sporalyx
{

// How a shape's pen combines with the pixels under it (16 binary raster operations).
enum TPenMode {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};

class TVazudPaint
{
public:
    TVazudPaint();
    TVazudPaint(const TVazudPaint &) = delete;
    TVazudPaint &operator=(const TVazudPaint &) = delete;

    // ---- Control size ------------------------------------------------------------------------------
    // The size of the view; with Stretch off and a picture, a rebuild makes it the picture's size, and
    // the view follows it. Starts at 32 x 32.
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // The view was resized (each side raised to at least 1). A real change drops the undo step and
    // requests a rebuild; the same size does nothing.
    void SetSize(int W, int H);

    // ---- Picture -----------------------------------------------------------------------------------
    // The source picture (Format_RGB32), null when there is none.
    const QImage &Picture() const { return FPicture; }
    // Takes a deep copy of Value, so later writes to the caller's pixels (even to memory the image only
    // wraps, such as Bitmap() itself) do not reach it. With Center on, a copy larger than the control
    // becomes a control-sized picture cut around the copy's centre. A null or empty image clears the
    // picture. Requests a rebuild.
    void SetPicture(const QImage &Value);
    void SetPicture(const TVazudBitmap &Value);
    // Takes over a 32-bit picture that owns its pixels (no copy) and returns the one it replaces, whose
    // memory the caller may reuse. A picture of another format, or one that would be cut to the view when
    // centred, goes through SetPicture.
    QImage ExchangePicture(QImage &&Owned);
    // Loads any picture file the program reads and sets it as the picture (with Center on, only when it
    // fits inside the control). A rebuild is requested either way. True when the picture was set.
    bool LoadFromFile(const QString &FileName);
    // No picture; requests a rebuild.
    void Clear();

    // ---- Drawing (X, Y count from the bottom-left pixel: row = Height() - Y - 1 from the top) --------
    void MoveTo(int X, int Y);
    // Pen colour, style and width of the properties; from the pen position to (X, Y) and back, so both
    // ends are drawn whatever the pen; the pen ends at (X, Y).
    void LineTo(int X, int Y);
    // Outline in the pen colour (width 1, solid, Mode), filled with BrushColor in BrushStyle, of the
    // circle inscribed in the box of columns X - floor(D/2) .. X + ceil(D/2) - 1 and the rows likewise
    // around the centre row: D pixels across. The pen moves to the centre.
    void Circle2(int X, int Y, int D, TPenMode Mode, Qt::BrushStyle BrushStyle);
    // As Circle2 with the box from the centre - R to the centre + R - 1 on both axes.
    void Circle(int X, int Y, int R, TPenMode Mode, Qt::BrushStyle BrushStyle);
    // Columns X .. X + W - 1, drawing rows Y .. Y + H - 1 (Y is the bottom row); pen colour, width 1,
    // solid; filled with BrushColor in BrushStyle.
    void Rectangle(int X, int Y, int W, int H, Qt::BrushStyle BrushStyle);
    // Text in Font and FontColor with its left edge at min(X, width) and its bottom at drawing row Y
    // (top edge at max(0, height - font pixel height - Y)). The background behind the text is filled
    // with the shown bitmap's brush unless that brush is clear (set it through Bitmap().Brush()).
    void TextOut(int X, int Y, const QString &Msg);
    // Width in pixels of Msg in Font.
    int TextWidth(const QString &Msg) const;
    // A cross of two diagonal strokes 5 pixels long around (X, Y) in the pen colour; pen to the centre.
    void Mark(int X, int Y);

    // ---- Drawing layer -----------------------------------------------------------------------------
    // Removes everything drawn since the last commit by copying back only the touched pixels.
    void EraseDrawing();
    // The drawing becomes part of the background; the background before it is kept as one undo step.
    void CommitDrawing();
    // Restores the background before the last commit, once. The shown bitmap keeps the undone drawing
    // until the next EraseDrawing or rebuild.
    void Undo();
    bool CanUndo() const { return FCanUndo; }

    // What is shown: picture plus committed and uncommitted drawing (rebuilt first when a rebuild is
    // pending). Read pixels and set its brush here; draw only through the operations above, since
    // EraseDrawing copies back only what they touched.
    TVazudBitmap &Bitmap();
    // Picture plus committed drawing.
    const TVazudBitmap &Background();

    // ---- Repainting --------------------------------------------------------------------------------
    // Rebuilds the shown bitmap when due and returns an image over its memory (top-down, no copy) for
    // the view to draw; valid until the next call that may rebuild.
    QImage Paint();
    // A copy of what is shown without the view's one-pixel frame line: the picture and the drawing,
    // with the picture's own pixels on its outer ring. This is what saved pictures hold.
    QImage SavedPicture();
    // The area of the shown bitmap (top-down pixel rectangle) changed since the last call, then empty.
    QRect TakeDirtyRect();
    // Called whenever the shown bitmap changed or a rebuild was requested (the view then repaints
    // TakeDirtyRect()).
    void SetOnRepaint(std::function<void()> Value) { FOnRepaint = std::move(Value); }
    // True while the shown bitmap is current (no rebuild pending).
    bool NoPaint() const { return FNoPaint; }
    // Requests a rebuild and a repaint.
    void ForceRepaint() { RequestRebuild(); }
    // Marks the shown bitmap as due for a rebuild without asking for a repaint.
    void AllowRefresh() { FNoPaint = false; }

    // ---- Properties (the view's look; each setter of the first group requests a rebuild) -----------
    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value);
    bool Center() const { return FCenter; }
    void SetCenter(bool Value);
    bool Border() const { return FBorder; }
    void SetBorder(bool Value);
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor &Value);
    QColor FillColor() const { return FFillColor; }
    void SetFillColor(const QColor &Value);
    Qt::BrushStyle FillStyle() const { return FFillStyle; }
    void SetFillStyle(Qt::BrushStyle Value);
    QColor GridColor() const { return FGridColor; }
    void SetGridColor(const QColor &Value);
    // Grid divisions; 0 is no grid. A division not smaller than the control's width (X) or height (Y)
    // is stored as 0.
    int MinorIntX() const { return FMinorIntX; }
    void SetMinorIntX(int Value);
    int MinorIntY() const { return FMinorIntY; }
    void SetMinorIntY(int Value);
    int MajorIntX() const { return FMajorIntX; }
    void SetMajorIntX(int Value);
    int MajorIntY() const { return FMajorIntY; }
    void SetMajorIntY(int Value);
    // Grid spacing in pixels computed by the last rebuild (0 without a grid).
    double IntervalX() const { return FIntervalX; }
    double IntervalY() const { return FIntervalY; }

    // Only stored; used by the next drawing operation.
    QColor BrushColor() const { return FBrushColor; }
    void SetBrushColor(const QColor &Value) { FBrushColor = Value; }
    QColor PenColor() const { return FPenColor; }
    void SetPenColor(const QColor &Value) { FPenColor = Value; }
    Qt::PenStyle PenStyle() const { return FPenStyle; }
    void SetPenStyle(Qt::PenStyle Value) { FPenStyle = Value; }
    int PenWidth() const { return FPenWidth; }
    void SetPenWidth(int Value) { FPenWidth = Value; }
    const QFont &Font() const { return FFont; }
    void SetFont(const QFont &Value) { FFont = Value; }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &Value) { FFontColor = Value; }
    // Dragging the window by the view; the view acts on it, the layer only keeps it.
    bool CanDrag() const { return FDragging; }
    void SetCanDrag(bool Value) { FDragging = Value; }

private:
    // Background pixels of some rectangles, as they were before the last commit.
    struct TUndoPatch {
        std::vector<QRect> Rects;
        std::vector<std::uint32_t> Pixels;
    };

    void RequestRebuild();
    void EnsureCurrent();
    void Rebuild();
    void DrawGrid();
    // Row from the top of drawing row Y.
    int Row(int Y) const { return FHeight - Y - 1; }
    // Records that the shown bitmap changed inside Rect (top-down, cut to the bitmap).
    void Touched(const QRect &Rect);
    void TouchedLine(const QPoint &A, const QPoint &B, int PenWidth);
    void TouchedEllipse(const QRect &Box, bool Filled);
    void Repaint();

    QImage FPicture;
    TVazudBitmap FShown;
    TVazudBitmap FBackground;
    TUndoPatch FUndo;
    // The shown bitmap equals the background outside these rectangles.
    std::vector<QRect> FDrawn;
    QRect FDirty;
    std::function<void()> FOnRepaint;

    int FWidth = 32;
    int FHeight = 32;
    bool FCanUndo = false;
    bool FNoPaint = false;
    bool FStretch = false;
    bool FCenter = false;
    bool FBorder = false;
    QColor FBackColor;
    QColor FFillColor;
    Qt::BrushStyle FFillStyle = Qt::NoBrush;
    QColor FBrushColor = Qt::black;
    QColor FGridColor = Qt::black;
    QColor FPenColor = Qt::black;
    Qt::PenStyle FPenStyle = Qt::SolidLine;
    int FPenWidth = 1;
    QFont FFont;
    QColor FFontColor = Qt::black;
    int FMinorIntX = 0;
    int FMinorIntY = 0;
    int FMajorIntX = 0;
    int FMajorIntY = 0;
    double FIntervalX = 0;
    double FIntervalY = 0;
    bool FDragging = false;
};

} // namespace sporalyx
