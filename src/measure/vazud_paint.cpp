// TVazudPaint: rebuild of the shown bitmap, drawing in bottom-up coordinates, and the erase / commit /
// undo cycle that copies only the pixels drawing touched.
#include "measure/vazud_paint.h"

#include "imaging/picture_files.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sporalyx
{

namespace
{

// Rows per rectangle when a long line or a large circle outline is recorded: thin strips follow the
// shape, so that erasing a diagonal line copies a narrow band instead of its whole bounding box.
constexpr int Band = 16;
// Pixels around a shape's ideal outline that its rasterisation may touch.
constexpr int Slack = 2;
// More recorded rectangles than this collapse into their bounding box.
constexpr std::size_t MaxDrawnRects = 4096;

// The colour a view's button face has on common desktops.
const QColor ButtonFace(240, 240, 240);

QPainter::CompositionMode CompositionOf(TPenMode Mode)
{
    switch (Mode) {
    case pmBlack:
        return QPainter::RasterOp_ClearDestination;
    case pmWhite:
        return QPainter::RasterOp_SetDestination;
    case pmNot:
        return QPainter::RasterOp_NotDestination;
    case pmNotCopy:
        return QPainter::RasterOp_NotSource;
    case pmMergePenNot:
        return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot:
        return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen:
        return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen:
        return QPainter::RasterOp_NotSourceAndDestination;
    case pmMerge:
        return QPainter::RasterOp_SourceOrDestination;
    case pmNotMerge:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMask:
        return QPainter::RasterOp_SourceAndDestination;
    case pmNotMask:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmXor:
        return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor:
        return QPainter::RasterOp_NotSourceXorDestination;
    case pmNop:
    case pmCopy:
        break;
    }
    return QPainter::CompositionMode_SourceOver;
}

// A deep Format_RGB32 copy: converting an image already in that format only shares it, and an image
// that wraps foreign memory would then keep following that memory.
QImage DeepRgb32(const QImage &Value)
{
    QImage result = Value.convertToFormat(QImage::Format_RGB32);
    if (result.constBits() == Value.constBits())
        result = Value.copy();
    return result;
}

} // namespace

TVazudPaint::TVazudPaint()
    : FBackColor(ButtonFace)
    , FFillColor(ButtonFace)
{
    // Float colours would triple the memory of each full-size bitmap and are never used here.
    FShown.SetNoFloatColors(true);
    FBackground.SetNoFloatColors(true);
    FShown.SetSize(FWidth, FHeight);
    FBackground.SetSize(FWidth, FHeight);
}

// ---- Size and picture --------------------------------------------------------------------------------

void TVazudPaint::SetSize(int W, int H)
{
    W = std::max(W, 1);
    H = std::max(H, 1);
    if (W == FWidth && H == FHeight)
        return;
    FWidth = W;
    FHeight = H;
    RequestRebuild();
}

void TVazudPaint::SetPicture(const QImage &Value)
{
    if (Value.isNull() || Value.width() <= 0 || Value.height() <= 0) {
        Clear();
        return;
    }
    QImage copy = DeepRgb32(Value);
    if (FCenter && (copy.width() > FWidth || copy.height() > FHeight)) {
        // Cut a control-sized piece around the centre; where the copy is smaller, the rest is black.
        const int offsetX = (copy.width() - FWidth) / 2, offsetY = (copy.height() - FHeight) / 2;
        copy = copy.copy(QRect(offsetX, offsetY, FWidth, FHeight));
    }
    FPicture = std::move(copy);
    RequestRebuild();
}

QImage TVazudPaint::ExchangePicture(QImage &&Owned)
{
    QImage previous = std::move(FPicture);
    const bool takeAsIs = !Owned.isNull() && Owned.format() == QImage::Format_RGB32
        && !(FCenter && (Owned.width() > FWidth || Owned.height() > FHeight));
    if (takeAsIs) {
        FPicture = std::move(Owned);
        RequestRebuild();
    } else {
        SetPicture(Owned);
    }
    return previous;
}

void TVazudPaint::SetPicture(const TVazudBitmap &Value)
{
    SetPicture(Value.ToImage());
}

bool TVazudPaint::LoadFromFile(const QString &FileName)
{
    bool taken = false;
    if (QFileInfo(FileName).isFile()) {
        QString error;
        QImage image = LoadPictureFile(FileName, error);
        const bool fits = !FCenter || (image.width() <= FWidth && image.height() <= FHeight);
        if (error.isEmpty() && !image.isNull() && fits) {
            FPicture = std::move(image);
            taken = true;
        }
    }
    RequestRebuild();
    return taken;
}

void TVazudPaint::Clear()
{
    FPicture = QImage();
    RequestRebuild();
}

// ---- Rebuild -----------------------------------------------------------------------------------------

void TVazudPaint::RequestRebuild()
{
    // A rebuild discards the committed drawing, and with it the undo step that refers to it.
    FNoPaint = false;
    FCanUndo = false;
    FUndo = TUndoPatch();
    FDirty |= QRect(0, 0, FWidth, FHeight);
    Repaint();
}

void TVazudPaint::EnsureCurrent()
{
    if (!FNoPaint)
        Rebuild();
}

void TVazudPaint::Rebuild()
{
    const bool hasPicture = !FPicture.isNull();
    int w = FWidth, h = FHeight;
    if (!FStretch && hasPicture) {
        w = FPicture.width();
        h = FPicture.height();
    }
    if (FShown.Width() != w || FShown.Height() != h)
        FShown.SetSize(w, h);
    if (!hasPicture) {
        FShown.Fill(QColorToColor(FBackColor));
    } else if (FPicture.width() == w && FPicture.height() == h) {
        for (int y = 0; y < h; ++y)
            std::memcpy(FShown.GetLine(y), FPicture.constScanLine(y), std::size_t(FShown.RowInc()));
    } else {
        FShown.StretchDraw(QRect(0, 0, w, h), FPicture);
    }

    FShown.SetBrush(QBrush(FFillColor, FFillStyle));
    FShown.SetPen(QPen(FGridColor, 1, Qt::SolidLine));
    FWidth = w;
    FHeight = h;
    DrawGrid();
    FShown.SetPen(QPen(FBorder ? QColor(Qt::black) : FBackColor, 1, Qt::SolidLine));
    FShown.Rectangle(0, 0, w, h);

    if (FBackground.Width() != w || FBackground.Height() != h)
        FBackground.SetSize(w, h);
    FShown.CopyRectPixels(FBackground, 0, 0, 0, 0, w, h);
    FDrawn.clear();
    FCanUndo = false;
    FUndo = TUndoPatch();
    FDirty |= QRect(0, 0, w, h);
    FNoPaint = true;
}

void TVazudPaint::DrawGrid()
{
    // Lines at round(k * spacing); every Major-th one is 2 pixels wide, the count restarting after it.
    auto lines = [](int Minor, int Major, int Extent, double &Interval, auto &&Draw) {
        Interval = 0;
        if (Minor <= 0 || Minor >= Extent)
            return;
        Interval = double(Extent) / Minor;
        int count = 0;
        for (int k = 1; k * Interval < Extent; ++k) {
            ++count;
            const bool major = Major > 0 && count == Major;
            if (major)
                count = 0;
            Draw(int(RoundEven(k * Interval)), major ? 2 : 1);
        }
    };
    const int w = FShown.Width(), h = FShown.Height();
    const QColor color = FGridColor;
    auto canvas = FShown.Canvas();
    lines(FMinorIntX, FMajorIntX, w, FIntervalX, [&](int Pos, int Wide) {
        canvas->fillRect(QRect(Pos, 0, Wide, h), color);
    });
    // Rows count from the bottom; a wide line grows upwards.
    lines(FMinorIntY, FMajorIntY, h, FIntervalY, [&](int Pos, int Wide) {
        canvas->fillRect(QRect(0, h - Pos - Wide + 1, w, Wide), color);
    });
}

// ---- Drawing -----------------------------------------------------------------------------------------

void TVazudPaint::MoveTo(int X, int Y)
{
    EnsureCurrent();
    FShown.MoveTo(X, Row(Y));
}

void TVazudPaint::LineTo(int X, int Y)
{
    EnsureCurrent();
    const QPoint from = FShown.PenPos(), to(X, Row(Y));
    const int width = std::max(FPenWidth, 1);
    if (width == 1 && FPenStyle == Qt::SolidLine) {
        FShown.SetPen(QPen(FPenColor, 1, Qt::SolidLine));
        FShown.FastLine(from.x(), from.y(), to.x(), to.y());
        FShown.FastLine(to.x(), to.y(), from.x(), from.y());
    } else if (FPenStyle != Qt::NoPen) {
        auto canvas = FShown.Canvas();
        canvas->setPen(QPen(FPenColor, width, FPenStyle, Qt::RoundCap, Qt::RoundJoin));
        canvas->drawLine(from, to);
        canvas->drawLine(to, from);
    }
    FShown.MoveTo(to.x(), to.y());
    TouchedLine(from, to, width);
    Repaint();
}

void TVazudPaint::Circle2(int X, int Y, int D, TPenMode Mode, Qt::BrushStyle BrushStyle)
{
    EnsureCurrent();
    const int cx = X, cy = Row(Y);
    FShown.SetPen(QPen(FPenColor, 1, Qt::SolidLine));
    FShown.SetBrush(QBrush(FBrushColor, BrushStyle));
    if (D > 0 && Mode != pmNop) {
        // Columns cx - floor(D/2) .. cx + ceil(D/2) - 1: an outline drawn on a QRect covers its size + 1.
        const QRect box(cx - D / 2, cy - D / 2, D, D);
        {
            auto canvas = FShown.Canvas();
            canvas->setCompositionMode(CompositionOf(Mode));
            canvas->drawEllipse(QRect(box.left(), box.top(), D - 1, D - 1));
        }
        TouchedEllipse(box, BrushStyle != Qt::NoBrush);
    }
    FShown.MoveTo(cx, cy);
    Repaint();
}

void TVazudPaint::Circle(int X, int Y, int R, TPenMode Mode, Qt::BrushStyle BrushStyle)
{
    // The box centre - R .. centre + R - 1 is the Circle2 box of diameter 2R.
    Circle2(X, Y, 2 * R, Mode, BrushStyle);
}

void TVazudPaint::Rectangle(int X, int Y, int W, int H, Qt::BrushStyle BrushStyle)
{
    EnsureCurrent();
    FShown.SetPen(QPen(FPenColor, 1, Qt::SolidLine));
    FShown.SetBrush(QBrush(FBrushColor, BrushStyle));
    // Canvas corners: the far column X + W and the row above the top are just outside.
    const int bottomEdge = FHeight - Y, topEdge = FHeight - Y - H;
    FShown.Rectangle(X, bottomEdge, X + W, topEdge);
    Touched(QRect(QPoint(std::min(X, X + W), std::min(bottomEdge, topEdge)),
        QPoint(std::max(X, X + W), std::max(bottomEdge, topEdge)))
                .adjusted(-Slack, -Slack, Slack, Slack));
    Repaint();
}

void TVazudPaint::TextOut(int X, int Y, const QString &Msg)
{
    EnsureCurrent();
    FShown.SetFont(FFont);
    FShown.SetFontColor(FFontColor);
    const int pixelHeight = QFontInfo(FFont).pixelSize();
    const int left = std::min(X, FShown.Width());
    const int top = std::max(0, FShown.Height() - pixelHeight - Y);
    FShown.TextOut(left, top, Msg);
    // The text cell and the glyphs' ink, which may reach beyond the cell (italics, accents).
    const QFontMetrics metrics(FFont);
    const QRect cell(left, top, metrics.horizontalAdvance(Msg), metrics.height());
    const QRect ink = metrics.boundingRect(Msg).translated(left, top + metrics.ascent());
    Touched(cell.united(ink).adjusted(-Slack, -Slack, Slack, Slack));
    Repaint();
}

int TVazudPaint::TextWidth(const QString &Msg) const
{
    return QFontMetrics(FFont).horizontalAdvance(Msg);
}

void TVazudPaint::Mark(int X, int Y)
{
    EnsureCurrent();
    const int row = Row(Y);
    FShown.SetPen(QPen(FPenColor, 1, Qt::SolidLine));
    FShown.Mark(X, row, 2, mtCross);
    FShown.MoveTo(X, row);
    Touched(QRect(X - 2, row - 2, 5, 5));
    Repaint();
}

// ---- Drawing layer -----------------------------------------------------------------------------------

void TVazudPaint::EraseDrawing()
{
    EnsureCurrent();
    for (const QRect &r : FDrawn) {
        FBackground.CopyRectPixels(FShown, r.x(), r.y(), r.x(), r.y(), r.width(), r.height());
        FDirty |= r;
    }
    FDrawn.clear();
    Repaint();
}

void TVazudPaint::CommitDrawing()
{
    EnsureCurrent();
    TUndoPatch patch;
    patch.Rects = FDrawn;
    std::size_t pixels = 0;
    for (const QRect &r : FDrawn)
        pixels += std::size_t(r.width()) * std::size_t(r.height());
    patch.Pixels.resize(pixels);
    std::uint32_t *out = patch.Pixels.data();
    for (const QRect &r : FDrawn)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memcpy(out, FBackground.GetLine(y) + r.left(), std::size_t(r.width()) * 4);
            out += r.width();
        }
    for (const QRect &r : FDrawn)
        FShown.CopyRectPixels(FBackground, r.x(), r.y(), r.x(), r.y(), r.width(), r.height());
    FDrawn.clear();
    FUndo = std::move(patch);
    FCanUndo = true;
    Repaint();
}

void TVazudPaint::Undo()
{
    EnsureCurrent();
    if (!FCanUndo)
        return;
    // Rectangles may overlap; each holds the same earlier background, so the order does not matter.
    const std::uint32_t *in = FUndo.Pixels.data();
    for (const QRect &r : FUndo.Rects)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memcpy(FBackground.GetLine(y) + r.left(), in, std::size_t(r.width()) * 4);
            in += r.width();
        }
    // The shown bitmap keeps the undone drawing, so it now differs from the background there.
    FDrawn.insert(FDrawn.end(), FUndo.Rects.begin(), FUndo.Rects.end());
    FUndo = TUndoPatch();
    FCanUndo = false;
    Repaint();
}

TVazudBitmap &TVazudPaint::Bitmap()
{
    EnsureCurrent();
    return FShown;
}

const TVazudBitmap &TVazudPaint::Background()
{
    EnsureCurrent();
    return FBackground;
}

// ---- Changed areas -----------------------------------------------------------------------------------

void TVazudPaint::Touched(const QRect &Rect)
{
    const QRect r = Rect.normalized().intersected(QRect(0, 0, FShown.Width(), FShown.Height()));
    if (r.isEmpty())
        return;
    FDrawn.push_back(r);
    FDirty |= r;
    if (FDrawn.size() > MaxDrawnRects) {
        QRect all;
        for (const QRect &d : FDrawn)
            all |= d;
        FDrawn.assign(1, all);
    }
}

void TVazudPaint::TouchedLine(const QPoint &A, const QPoint &B, int PenWidth)
{
    const int margin = PenWidth / 2 + Slack;
    const int ymin = std::min(A.y(), B.y()), ymax = std::max(A.y(), B.y());
    const int xmin = std::min(A.x(), B.x()), xmax = std::max(A.x(), B.x());
    if (ymax - ymin <= Band || xmax - xmin <= Band) {
        Touched(QRect(QPoint(xmin - margin, ymin - margin), QPoint(xmax + margin, ymax + margin)));
        return;
    }
    // Per strip of rows: the columns the line crosses within the strip widened by the margin on every
    // side (a pixel within the pen's half width of the line lies within the margin of a line point).
    const double slope = double(B.x() - A.x()) / double(B.y() - A.y());
    auto xAt = [&](double y) {
        return A.x() + (y - A.y()) * slope;
    };
    for (int y0 = ymin - margin; y0 <= ymax + margin; y0 += Band) {
        const int y1 = std::min(y0 + Band - 1, ymax + margin);
        const double xa = xAt(std::clamp(double(y0 - margin), double(ymin), double(ymax)));
        const double xb = xAt(std::clamp(double(y1 + margin), double(ymin), double(ymax)));
        const int left = int(std::floor(std::min(xa, xb))) - margin;
        const int right = int(std::ceil(std::max(xa, xb))) + margin;
        Touched(QRect(QPoint(left, y0), QPoint(right, y1)));
    }
}

void TVazudPaint::TouchedEllipse(const QRect &Box, bool Filled)
{
    if (Filled || Box.width() <= 2 * Band || Box.height() <= 2 * Band) {
        Touched(Box.adjusted(-Slack, -Slack, Slack, Slack));
        return;
    }
    // Per strip of rows: the outline's columns lie between the ellipse's half widths at the strip's
    // farthest and nearest rows from the centre (each widened by the slack), one piece on each side.
    const double cx = Box.left() + (Box.width() - 1) / 2.0, cy = Box.top() + (Box.height() - 1) / 2.0;
    const double rx = (Box.width() - 1) / 2.0, ry = (Box.height() - 1) / 2.0;
    auto halfWidth = [&](double d) {
        d = std::max(d, 0.0);
        return d >= ry ? 0.0 : rx * std::sqrt(1.0 - (d / ry) * (d / ry));
    };
    for (int y0 = Box.top() - Slack; y0 <= Box.bottom() + Slack; y0 += Band) {
        const int y1 = std::min(y0 + Band - 1, Box.bottom() + Slack);
        const double d0 = y0 - cy, d1 = y1 - cy;
        const double nearest = (d0 <= 0 && d1 >= 0) ? 0.0 : std::min(std::abs(d0), std::abs(d1));
        const double farthest = std::max(std::abs(d0), std::abs(d1));
        const double outer = halfWidth(nearest - Slack) + Slack;
        const double inner = farthest + Slack >= ry ? 0.0 : halfWidth(farthest + Slack) - Slack;
        const int outerLeft = int(std::floor(cx - outer)), outerRight = int(std::ceil(cx + outer));
        if (inner <= 0) {
            Touched(QRect(QPoint(outerLeft, y0), QPoint(outerRight, y1)));
            continue;
        }
        const int innerLeft = int(std::ceil(cx - inner)), innerRight = int(std::floor(cx + inner));
        Touched(QRect(QPoint(outerLeft, y0), QPoint(innerLeft, y1)));
        Touched(QRect(QPoint(innerRight, y0), QPoint(outerRight, y1)));
    }
}

// ---- Repainting --------------------------------------------------------------------------------------

QImage TVazudPaint::Paint()
{
    EnsureCurrent();
    return FShown.WrapImage();
}

QImage TVazudPaint::SavedPicture()
{
    EnsureCurrent();
    QImage saved = FShown.WrapImage().copy();
    const int w = saved.width(), h = saved.height();
    if (FBorder || FPicture.isNull() || w <= 0 || h <= 0)
        return saved;
    // The frame line lies on the outer ring; the picture as it is shown there comes from the picture
    // itself (drawn to the view's size when it is stretched).
    QImage source = FPicture;
    if (source.size() != saved.size()) {
        TVazudBitmap stretched;
        stretched.SetSize(w, h);
        stretched.StretchDraw(QRect(0, 0, w, h), FPicture);
        source = stretched.WrapImage().copy();
    }
    source = source.convertToFormat(saved.format());
    for (int x = 0; x < w; ++x) {
        saved.setPixel(x, 0, source.pixel(x, 0));
        saved.setPixel(x, h - 1, source.pixel(x, h - 1));
    }
    for (int y = 0; y < h; ++y) {
        saved.setPixel(0, y, source.pixel(0, y));
        saved.setPixel(w - 1, y, source.pixel(w - 1, y));
    }
    return saved;
}

QRect TVazudPaint::TakeDirtyRect()
{
    const QRect r = FDirty;
    FDirty = QRect();
    return r;
}

void TVazudPaint::Repaint()
{
    if (FOnRepaint)
        FOnRepaint();
}

// ---- Properties --------------------------------------------------------------------------------------

void TVazudPaint::SetStretch(bool Value)
{
    FStretch = Value;
    RequestRebuild();
}

void TVazudPaint::SetCenter(bool Value)
{
    FCenter = Value;
    RequestRebuild();
}

void TVazudPaint::SetBorder(bool Value)
{
    FBorder = Value;
    RequestRebuild();
}

void TVazudPaint::SetBackColor(const QColor &Value)
{
    FBackColor = Value;
    RequestRebuild();
}

void TVazudPaint::SetFillColor(const QColor &Value)
{
    FFillColor = Value;
    RequestRebuild();
}

void TVazudPaint::SetFillStyle(Qt::BrushStyle Value)
{
    FFillStyle = Value;
    RequestRebuild();
}

void TVazudPaint::SetGridColor(const QColor &Value)
{
    FGridColor = Value;
    RequestRebuild();
}

void TVazudPaint::SetMinorIntX(int Value)
{
    FMinorIntX = Value >= FWidth ? 0 : Value;
    RequestRebuild();
}

void TVazudPaint::SetMinorIntY(int Value)
{
    FMinorIntY = Value >= FHeight ? 0 : Value;
    RequestRebuild();
}

void TVazudPaint::SetMajorIntX(int Value)
{
    FMajorIntX = Value >= FWidth ? 0 : Value;
    RequestRebuild();
}

void TVazudPaint::SetMajorIntY(int Value)
{
    FMajorIntY = Value >= FHeight ? 0 : Value;
    RequestRebuild();
}

} // namespace sporalyx
