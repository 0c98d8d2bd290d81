#include "measure/measure_tools.h"

#include "imaging/resample.h"
#include "measure/edge_snap.h"
#include "settings/float_text.h"
#include "settings/number_format.h"

#include <QFontInfo>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sporalyx
{

namespace
{

// Rounding to the nearest integer with halves to even (the default floating-point rounding mode).
int RoundHalfEven(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

TMeasureCommand KeyCommand(int key, Qt::KeyboardModifiers mods)
{
    const bool ctrl = mods & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_Right:
        return mcGrow10;
    case Qt::Key_PageDown:
    case Qt::Key_Left:
        return mcShrink10;
    case Qt::Key_Up:
        return mcGrow1;
    case Qt::Key_Down:
        return mcShrink1;
    case Qt::Key_Delete:
        return ctrl ? mcDeleteAll : mcDeleteValues;
    case Qt::Key_A:
        return ctrl ? mcUndoAll : mcToggleType;
    case Qt::Key_Z:
        return ctrl ? mcUndoAnnotation : mcNone;
    case Qt::Key_D:
        return ctrl ? mcDetectSpores : mcSetDepth;
    default:
        break;
    }
    if (ctrl)
        return mcNone;
    switch (key) {
    case Qt::Key_B:
        return mcScaleBar;
    case Qt::Key_C:
        return mcNextColor;
    case Qt::Key_E:
        return mcToggleEdgeSnap;
    case Qt::Key_F:
        return mcFreeze;
    case Qt::Key_J:
        return mcSaveImage;
    case Qt::Key_L:
        return mcSetLength;
    case Qt::Key_M:
        return mcToggleShow;
    case Qt::Key_N:
        return mcNewMeasurement;
    case Qt::Key_S:
        return mcSetScale;
    case Qt::Key_U:
        return mcUndoMeasurement;
    case Qt::Key_W:
        return mcSetWidth;
    default:
        return mcNone;
    }
}

// Each channel is padded to two digits, so the text has the 7 characters that
// TMeasureTable::IsColorText expects: 10, 200, 255 gives #0AC8FF.
QString ClickedColorText(const QColor &c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QChar('0'))
        .arg(c.green(), 2, 16, QChar('0'))
        .arg(c.blue(), 2, 16, QChar('0'))
        .toUpper();
}

TAnnotationScheme AnnotationScheme(int index)
{
    static const TAnnotationScheme schemes[AnnotationSchemeCount] = {
        { Qt::black, Qt::white },
        { Qt::white, Qt::black },
        { Qt::red, Qt::cyan },
        { Qt::cyan, Qt::red },
        { Qt::yellow, Qt::blue },
    };
    // In C++ the remainder of a negative number is negative or 0, so the count is added before the
    // second remainder. With 5 schemes, -1 becomes 4.
    const int i = ((index % AnnotationSchemeCount) + AnnotationSchemeCount) % AnnotationSchemeCount;
    return schemes[i];
}

TMeasureTools::TMeasureTools(TVazudPaint &Paint)
    : FPaint(Paint)
{
}

// The size is stored rather than computed on demand, so a change of diameter or factor has to end
// in one of these setters: 40 pixels at 0.25 give 10.
void TMeasureTools::SetCircleDiam(double Value)
{
    FCircleDiam = Value;
    FCircleSize = FCircleDiam * FCircleScaleFactor;
}

void TMeasureTools::SetCircleScaleFactor(double Value)
{
    FCircleScaleFactor = Value;
    FCircleSize = FCircleDiam * FCircleScaleFactor;
}

// The index is stored already wrapped, which DrawLabel relies on when it compares it with 0 and 1.
void TMeasureTools::SetAnnotationColor(int Value)
{
    FAnnotationColor = ((Value % AnnotationSchemeCount) + AnnotationSchemeCount) % AnnotationSchemeCount;
}

QString TMeasureTools::LabelText() const
{
    if (!FShowMeasurement)
        return FNotes;
    const QString size = FormatFloat(QStringLiteral("##0.0"), MeasuredSize());
    return FScaleMark.isEmpty() ? size : size + QLatin1Char(' ') + FScaleMark;
}

// Resets magnification, annotation and undo flags but keeps the scale factor, so an earlier
// calibration still applies. A null picture is stored as an empty image.
void TMeasureTools::NewPicture(const QImage &Picture)
{
    FLeftButtonDown = false;
    if (Picture.isNull() || Picture.width() <= 0 || Picture.height() <= 0)
        FUndoPicture = QImage();
    else
        FUndoPicture = Picture.convertToFormat(QImage::Format_RGB32).copy();
    FPaint.SetPicture(FUndoPicture);
    FMagnification = 1.0;
    FLineCenter = QPoint(FPaint.Width() / 2, FPaint.Height() / 2);
    FLineStart = FLineEnd = FLineCenter;
    SetCircleDiam(0);
    SetUndoState(false, false);
}

void TMeasureTools::PictureSizeChanged()
{
    FLeftButtonDown = false;
    FLineCenter = QPoint(FPaint.Width() / 2, FPaint.Height() / 2);
    FLineStart = FLineEnd = FLineCenter;
    SetCircleDiam(0);
    SetUndoState(false, false);
    // Both undo commands are off for good now: the copy they would restore goes, and with it the memory
    // of a picture of the old (often much larger) size.
    FUndoPicture = QImage();
}

void TMeasureTools::DrawLabel(QPoint Box, QPoint At, const QString &Text, const TAnnotationScheme &Scheme)
{
    const int w = FPaint.TextWidth(Text);
    // Only the black-on-white and white-on-black schemes put the text on a box.
    if (FAnnotationColor == 0 || FAnnotationColor == 1) {
        FPaint.SetBrushColor(Scheme.Box);
        FPaint.Rectangle(Box.x(), Box.y(), w + 7, 18, Qt::SolidPattern);
    }
    FPaint.Bitmap().Brush().setStyle(Qt::NoBrush);
    FPaint.TextOut(At.x(), At.y(), Text);
}

void TMeasureTools::DrawAnnotation(Qt::KeyboardModifiers Mods)
{
    FPaint.EraseDrawing();
    const TAnnotationScheme scheme = AnnotationScheme(FAnnotationColor);
    FPaint.SetPenColor(scheme.Pen);
    FPaint.SetBrushColor(scheme.Box);
    FPaint.SetFontColor(scheme.Pen);
    const bool ctrl = Mods & Qt::ControlModifier;
    const bool shift = Mods & Qt::ShiftModifier;
    const QString text = LabelText();
    const int cx = FLineCenter.x(), cy = FLineCenter.y();

    // Releasing with Ctrl can zoom, so Ctrl shows the bare circle without a label even in line
    // mode.
    if (!FAnnotationLine || ctrl) {
        const int d = RoundHalfEven(FCircleDiam);
        FPaint.Circle2(cx, cy, d, pmCopy, Qt::NoBrush);
        if (ctrl)
            return;
        const int w = FPaint.TextWidth(text);
        const int r = RoundHalfEven(FCircleDiam / 2);
        // Shift moves the label to the other side. With centre 200, diameter 50 and text width 20,
        // x is 225 normally and 225 - 80 = 145 with Shift; the box then spans 147 to 174, left of
        // the circle's edge at 175.
        const int s = shift ? w + d + 10 : 0;
        const int x = r + cx - s;
        DrawLabel(QPoint(x + 2, cy - 7), QPoint(x + 5, cy - 2), text, scheme);
        return;
    }

    const QPoint offset(RoundHalfEven(std::cos(FLineAngle) * FCircleDiam / 2),
        RoundHalfEven(std::sin(FLineAngle) * FCircleDiam / 2));
    const QPoint e1 = FLineCenter + offset, e2 = FLineCenter - offset;
    if (FCircleDiam > 0) {
        FPaint.MoveTo(e1.x(), e1.y());
        FPaint.LineTo(e2.x(), e2.y());
        FPaint.Circle2(e1.x(), e1.y(), 5, pmCopy, Qt::SolidPattern);
        FPaint.Circle2(e2.x(), e2.y(), 5, pmCopy, Qt::SolidPattern);
    }
    const int w = FPaint.TextWidth(text);
    // The label goes outwards from e1: with e1 at 100, centre 150 and text width 20 it starts at
    // 70, and a 27 pixel box ends before the line.
    const int x = e1.x() < cx ? e1.x() - w - 10 : e1.x() + 5;
    DrawLabel(QPoint(x, e1.y() - 8), QPoint(x + 2, e1.y() - 4), text, scheme);
}

QColor TMeasureTools::MousePress(QPoint At, Qt::MouseButton Button, Qt::KeyboardModifiers Mods)
{
    if (Button != Qt::LeftButton) {
        FLeftButtonDown = false;
        return QColor();
    }
    QColor clicked;
    const TVazudBitmap &back = FPaint.Background();
    // Background lines count from the bottom: in a view 480 high, y 0 is row 479.
    const int row = FPaint.Height() - At.y() - 1;
    if (At.x() >= 0 && At.x() < back.Width() && row >= 0 && row < back.Height()) {
        const std::uint32_t p = back.GetLine(row)[At.x()].Color();
        clicked = QColor((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    FLineStart = FLineEnd = FLineCenter = At;
    SetCircleDiam(0);
    DrawAnnotation(Mods);
    FLeftButtonDown = true;
    return clicked;
}

void TMeasureTools::MouseMove(QPoint At, Qt::KeyboardModifiers Mods)
{
    if (FLeftButtonDown) {
        const QPoint d = At - FLineStart;
        FCircleDiam = std::hypot(double(d.x()), double(d.y()));
        FLineEnd = At;
        // "div" truncates toward zero, as integer division does.
        FLineCenter = QPoint((FLineStart.x() + FLineEnd.x()) / 2, (FLineStart.y() + FLineEnd.y()) / 2);
        double angle = std::atan2(double(d.y()), double(d.x()));
        if (angle < 0)
            angle += 2 * std::numbers::pi;
        FLineAngle = angle;
        FLineSnapped = false;
        if (FEdgeSnap && FAnnotationLine && !(Mods & Qt::ControlModifier))
            SnapLine();
    } else {
        FLineCenter = At;
    }
    SetCircleDiam(FCircleDiam);
    DrawAnnotation(Mods);
}

void TMeasureTools::SnapLine()
{
    const QImage &picture = FPaint.Picture();
    const int viewW = FPaint.Width(), viewH = FPaint.Height();
    if (picture.isNull() || viewW <= 0 || viewH <= 0)
        return;
    const double sx = double(picture.width()) / viewW, sy = double(picture.height()) / viewH;
    // Drawing point (bottom-up) to the centre of its pixel in the picture, and back.
    auto toPicture = [&](QPoint p) {
        return QPointF((p.x() + 0.5) * sx, (viewH - p.y() - 1 + 0.5) * sy);
    };
    const QPointF a = toPicture(FLineStart), b = toPicture(FLineEnd);
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (length < 2)
        return;
    // Only the part of the picture around the line is handed over, so that a drag over a large picture
    // stays quick; it reaches past each end farther than the search for the edge does.
    const double margin = std::max(4.0, 0.1 * length) + 8;
    const QRect box = QRectF(QPointF(std::min(a.x(), b.x()) - margin, std::min(a.y(), b.y()) - margin),
                          QPointF(std::max(a.x(), b.x()) + margin, std::max(a.y(), b.y()) + margin))
                          .toAlignedRect()
        & picture.rect();
    if (box.isEmpty())
        return;
    const QPointF origin = box.topLeft();
    const TSnappedLine snapped = SnapLineToEdges(picture.copy(box), a - origin, b - origin);
    if (!snapped.StartSnapped && !snapped.EndSnapped)
        return;
    // Continuous picture coordinates to continuous view coordinates (top-left origin).
    FSnappedStart = QPointF((snapped.Start.x() + origin.x()) / sx, (snapped.Start.y() + origin.y()) / sy);
    FSnappedEnd = QPointF((snapped.End.x() + origin.x()) / sx, (snapped.End.y() + origin.y()) / sy);
    FLineSnapped = true;
    FCircleDiam = std::hypot(FSnappedEnd.x() - FSnappedStart.x(), FSnappedEnd.y() - FSnappedStart.y());
    // The tool is drawn around its whole-pixel centre: the drawing pixel nearest the snapped middle.
    const QPointF middle = (FSnappedStart + FSnappedEnd) / 2;
    FLineCenter = QPoint(int(std::floor(middle.x())), viewH - int(std::floor(middle.y())) - 1);
}

TZoomResult TMeasureTools::MouseRelease(Qt::MouseButton Button, Qt::KeyboardModifiers Mods)
{
    TZoomResult result = zrNotZoomed;
    if (Button == Qt::LeftButton) {
        FLeftButtonDown = false;
        if ((Mods & Qt::ControlModifier) && FCircleDiam > 10)
            result = Zoom();
    }
    DrawAnnotation(Mods);
    return result;
}

void TMeasureTools::ClampDiameter()
{
    // std::clamp needs an upper bound that is not below the lower one, hence at least 0 for an
    // empty view.
    const double top = std::max(0, FPaint.Width() - 1);
    SetCircleDiam(std::clamp(FCircleDiam, 0.0, top));
}

void TMeasureTools::Wheel(bool Up, Qt::KeyboardModifiers Mods)
{
    const double step = (Mods & Qt::ShiftModifier) ? 10 : 1;
    if (Up)
        SetCircleDiam(std::min(FCircleDiam + step, double(std::max(0, FPaint.Width() - 1))));
    else
        SetCircleDiam(std::max(FCircleDiam - step, 0.0));
    DrawAnnotation(Mods);
}

QString TMeasureTools::ScaleCaption() const
{
    return FAnnotationLine ? QStringLiteral("Set Line Scale") : QStringLiteral("Set Circle Scale");
}

QString TMeasureTools::ScalePrompt() const
{
    return FAnnotationLine ? QStringLiteral("Actual size represented by current line")
                           : QStringLiteral("Actual size represented by current circle");
}

QString TMeasureTools::ScalePreset() const
{
    return FormatFloat(QStringLiteral("##0.0"), FCircleSize);
}

TScaleResult TMeasureTools::SetScale(const QString &Answer)
{
    // A scale of 0 would make every later size 0 without a word, so both cases are refused instead.
    if (FCircleDiam <= 0)
        return srNoTool;
    double size = 0;
    // NaN would pass the size <= 0 test, so isfinite is needed as well.
    if (!TextToFloat(Answer.trimmed(), size) || !std::isfinite(size) || size <= 0)
        return srNotANumber;
    // A 40 pixel tool said to be 10 units gives 0.25 per pixel. The factor now describes the view
    // as shown, so the magnification of earlier zooms must not count again.
    SetCircleScaleFactor(size / FCircleDiam);
    FMagnification = 1.0;
    return srDone;
}

QString TMeasureTools::ScaleMessage(TScaleResult Result)
{
    switch (Result) {
    case srNoTool:
        return NoToolMessage;
    case srNotANumber:
        return NotANumberMessage;
    default:
        return QString();
    }
}

TZoomResult TMeasureTools::Zoom()
{
    if (FPaint.Picture().isNull())
        return zrNoPicture;
    const int viewW = FPaint.Width(), viewH = FPaint.Height();
    const int d = RoundHalfEven(FCircleDiam);
    const int w = RoundHalfEven(double(d) * viewW / viewH);
    if (d <= 0 || w <= 0 || viewW < 2 || viewH < 2)
        return zrNotZoomed;
    // Zooms multiply: in a view 600 high a circle of 150 gives 150 / 600 = 0.25, and a second one
    // alike gives 0.0625.
    FMagnification = d * FMagnification / viewH;
    // Erased before the copy below, or the circle would be enlarged into the picture.
    FPaint.EraseDrawing();
    const int half = RoundHalfEven(FCircleDiam / 2);
    // The vertical position is mirrored as in MousePress: height 600, centre 200 and half 75 give
    // a top of 324.
    const QRect box(FLineCenter.x() - half, viewH - FLineCenter.y() - half - 1, w, d);
    // Parts of the box outside the view come out black.
    QImage square = FPaint.Paint().copy(box);
    // The box has the view's aspect ratio, so scaling it straight to the view's size gives what a square
    // of view-height pixels stretched over the view gives, with one filter pass instead of two. Both
    // pictures stay 32-bit, which saves two conversions of the whole view.
    // The view-sized result buffer is kept between zooms: touching fresh memory of that size costs
    // more than the filtering itself.
    if (FZoomBuffer.size() != QSize(viewW, viewH) || FZoomBuffer.format() != QImage::Format_RGB32)
        FZoomBuffer = QImage(viewW, viewH, QImage::Format_RGB32);
    StretchFiltered(FilterFunction(sfLanczos3), square, FZoomBuffer, 3);
    // The zoomed picture is handed over without a copy; the picture it replaces becomes the next zoom's
    // buffer unless something else still shares it (the picture to undo to, for one).
    QImage previous = FPaint.ExchangePicture(std::move(FZoomBuffer));
    FZoomBuffer = previous.isDetached() ? std::move(previous) : QImage();
    FPaint.CommitDrawing();
    SetUndoState(true, false);
    FLineCenter = QPoint(viewW / 2, viewH / 2);
    SetCircleDiam(0);
    return zrDone;
}

void TMeasureTools::Freeze()
{
    FPaint.CommitDrawing();
    SetUndoState(true, true);
}

TScaleBarResult TMeasureTools::DrawScaleBar(TScaleBarCorner Corner, const QColor &Color, const QString &Unit)
{
    const double unitsPerPixel = FCircleScaleFactor * FMagnification;
    if (!std::isfinite(unitsPerPixel) || unitsPerPixel <= 0)
        return sbrNoScale;
    if (FPaint.Picture().isNull())
        return sbrNoPicture;
    const int h = FPaint.Height();
    const TScaleBarLayout layout = ScaleBarLayout(FPaint.Width(), h, unitsPerPixel, Corner, Unit);
    if (!layout.Valid)
        return sbrTooSmall;
    FPaint.EraseDrawing();
    const QFont toolFont = FPaint.Font();
    FPaint.SetPenColor(Color);
    FPaint.SetBrushColor(Color);
    FPaint.SetFontColor(Color);
    // Drawing rows count from the bottom: a box's Y is its lowest row.
    FPaint.Rectangle(layout.Bar.x(),
        h - 1 - layout.Bar.bottom(),
        layout.Bar.width(),
        layout.Bar.height(),
        Qt::SolidPattern);
    FPaint.SetFont(layout.Font);
    FPaint.Bitmap().Brush().setStyle(Qt::NoBrush);
    FPaint.TextOut(layout.LabelTopLeft.x(),
        h - QFontInfo(layout.Font).pixelSize() - layout.LabelTopLeft.y(),
        layout.Label);
    FPaint.SetFont(toolFont);
    FPaint.CommitDrawing();
    SetUndoState(true, true);
    DrawAnnotation();
    return sbrDrawn;
}

QString TMeasureTools::ScaleBarMessage(TScaleBarResult Result)
{
    switch (Result) {
    case sbrNoScale:
        return ScaleBarNoScaleMessage;
    case sbrNoPicture:
        return ScaleBarNoPictureMessage;
    case sbrTooSmall:
        return ScaleBarTooSmallMessage;
    default:
        return QString();
    }
}

// Afterwards this step is unavailable until the next Freeze, while the flag for undoing everything
// stays as it was.
void TMeasureTools::UndoLastAnnotation()
{
    FPaint.Undo();
    SetUndoState(FCanUndoAll, false);
}

void TMeasureTools::UndoAllPictureChanges()
{
    // Nothing to go back to since a size change dropped the copy: the picture stays as it is.
    if (FUndoPicture.isNull() && !FPaint.Picture().isNull())
        return;
    FPaint.EraseDrawing();
    FPaint.SetPicture(FUndoPicture);
    FMagnification = 1.0;
    SetUndoState(false, false);
}

void TMeasureTools::SetUndoState(bool All, bool Last)
{
    const bool changed = All != FCanUndoAll || Last != FCanUndoLast;
    FCanUndoAll = All;
    FCanUndoLast = Last;
    // The flags are stored first, so a listener that reads them gets the new state.
    if (changed && OnUndoState)
        OnUndoState();
}

} // namespace sporalyx
