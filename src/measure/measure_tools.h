// TMeasureTools: the measuring line and circle over the picture of the Measure view, without a window.
// It keeps the tool's geometry in drawing coordinates (bottom-left origin), turns mouse, wheel and key
// input into the tool's size, draws the tool with its label on a TVazudPaint, converts the drawn size
// through the scale and the zoom magnification, and does the zoom, the set-scale rule and the picture
// undo steps. The view widget only converts mouse positions and forwards events.
#pragma once

#include "measure/scale_bar.h"
#include "measure/vazud_paint.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QString>

#include <functional>

namespace sporalyx
{

// What a key on the measuring view asks for.
enum TMeasureCommand {
    mcNone,
    mcGrow10,
    mcShrink10,
    mcGrow1,
    mcShrink1,
    mcDeleteValues,
    mcDeleteAll,
    mcToggleType,
    mcUndoAll,
    mcNextColor,
    mcSetDepth,
    mcFreeze,
    mcSaveImage,
    mcSetLength,
    mcToggleShow,
    mcNewMeasurement,
    mcSetScale,
    mcUndoMeasurement,
    mcSetWidth,
    mcUndoAnnotation,
    mcScaleBar,
    mcDetectSpores,
    mcToggleEdgeSnap
};

// The command of a key with its modifiers (letters with or without Shift).
TMeasureCommand KeyCommand(int key, Qt::KeyboardModifiers mods);

// Pen and text colour, and the label box fill, of colour scheme 0..4 (out-of-range indexes wrap).
struct TAnnotationScheme {
    QColor Pen;
    QColor Box;
};
TAnnotationScheme AnnotationScheme(int index);

// The text of a clicked pixel's colour in the colour fields: "#RRGGBB" in upper case.
QString ClickedColorText(const QColor &c);
constexpr int AnnotationSchemeCount = 5;

enum TScaleResult { srDone, srNoTool, srNotANumber };
enum TZoomResult { zrDone, zrNotZoomed, zrNoPicture };
enum TScaleBarResult { sbrDrawn, sbrNoScale, sbrNoPicture, sbrTooSmall };

class TMeasureTools
{
public:
    static inline const QString NoToolMessage = QStringLiteral(
        "Drag the line or size the circle across an object of known size before setting the scale.");
    static inline const QString NotANumberMessage =
        QStringLiteral("The actual size must be a number greater than 0.");
    static inline const QString NoPictureMessage = QStringLiteral("There is no picture to zoom into.");

    explicit TMeasureTools(TVazudPaint &Paint);
    TMeasureTools(const TMeasureTools &) = delete;
    TMeasureTools &operator=(const TMeasureTools &) = delete;

    // Mouse position in the view (top-left origin) to drawing coordinates, and back.
    QPoint ToDrawing(QPoint Mouse) const { return QPoint(Mouse.x(), FPaint.Height() - Mouse.y() - 1); }
    QPoint ToMouse(QPoint Drawing) const { return QPoint(Drawing.x(), FPaint.Height() - Drawing.y() - 1); }

    // ---- Tool state --------------------------------------------------------------------------------
    QPoint LineStart() const { return FLineStart; }
    QPoint LineEnd() const { return FLineEnd; }
    QPoint LineCenter() const { return FLineCenter; }
    double LineAngle() const { return FLineAngle; }
    double CircleDiam() const { return FCircleDiam; }
    // Sets the diameter as it stands (no clamp) and recomputes CircleSize.
    void SetCircleDiam(double Value);
    double CircleSize() const { return FCircleSize; }
    // Real size per view pixel; a change recomputes CircleSize.
    double CircleScaleFactor() const { return FCircleScaleFactor; }
    void SetCircleScaleFactor(double Value);
    double Magnification() const { return FMagnification; }
    // A lens or specimen brings its own magnification (real pixels per view pixel).
    void SetMagnification(double Value) { FMagnification = Value; }
    bool LeftButtonDown() const { return FLeftButtonDown; }
    bool AnnotationLine() const { return FAnnotationLine; }
    void SetAnnotationLine(bool Value) { FAnnotationLine = Value; }
    int AnnotationColor() const { return FAnnotationColor; }
    void SetAnnotationColor(int Value);
    bool ShowMeasurement() const { return FShowMeasurement; }
    void SetShowMeasurement(bool Value) { FShowMeasurement = Value; }
    // Edge snapping of the line: while a line is dragged, each end moves along the line to the edge of
    // the object under it (to a fraction of a pixel), and the tool measures the snapped line.
    bool EdgeSnap() const { return FEdgeSnap; }
    void SetEdgeSnap(bool Value) { FEdgeSnap = Value; }
    // Where the ends of the dragged line were snapped to, in view pixels from the top-left corner
    // (continuous: the top-left pixel covers [0,1) x [0,1)); valid after a snapped move.
    bool LineSnapped() const { return FLineSnapped; }
    QPointF SnappedStart() const { return FSnappedStart; }
    QPointF SnappedEnd() const { return FSnappedEnd; }
    // The label text used instead of the size when ShowMeasurement is off.
    void SetNotes(const QString &Value) { FNotes = Value; }
    // A mark shown after the measured size while the scale does not belong to the picture ("(scale for
    // 640x480)"); empty for none.
    void SetScaleMark(const QString &Value) { FScaleMark = Value; }
    const QString &ScaleMark() const { return FScaleMark; }

    // CircleDiam x CircleScaleFactor x Magnification: the size shown and written into the table.
    double MeasuredSize() const { return FCircleSize * FMagnification; }
    // The label: the measured size "##0.0" (and the scale mark, when set), or the notes.
    QString LabelText() const;

    // ---- Picture -----------------------------------------------------------------------------------
    // A new picture for the view (kept as the undo-all picture): magnification 1, tool in the middle of
    // the view with size 0, no drag in progress. A null or empty picture clears the view.
    void NewPicture(const QImage &Picture);
    // The picture as it came to the view.
    const QImage &UndoPicture() const { return FUndoPicture; }
    // The view took another size: both undo commands are disabled (the undo picture has the old size),
    // the tool goes to the middle of the view with size 0 and a drag in progress ends. The picture and
    // the magnification it was zoomed to stay.
    void PictureSizeChanged();

    // ---- Drawing -----------------------------------------------------------------------------------
    // Erases the previous tool drawing and draws the tool for the current fields. Ctrl shows the circle
    // without a label; Shift puts the circle's label on its left.
    void DrawAnnotation(Qt::KeyboardModifiers Mods = Qt::NoModifier);

    // ---- Input (points in drawing coordinates) -----------------------------------------------------
    // Left button: starts a line at the point and returns the colour of the background pixel there
    // (invalid outside the view); other buttons only end a drag and return an invalid colour.
    QColor MousePress(QPoint At, Qt::MouseButton Button, Qt::KeyboardModifiers Mods);
    void MouseMove(QPoint At, Qt::KeyboardModifiers Mods);
    // Ends a left drag; with Ctrl and a diameter above 10 zooms. Redraws the tool.
    TZoomResult MouseRelease(Qt::MouseButton Button, Qt::KeyboardModifiers Mods);
    // One wheel step up (grow) or down (shrink), 10 with Shift, kept within 0 and width - 1.
    void Wheel(bool Up, Qt::KeyboardModifiers Mods);
    // Adds Delta to the diameter (no clamp).
    void ChangeDiameter(double Delta) { SetCircleDiam(FCircleDiam + Delta); }
    // Keeps the diameter within 0 and the view width - 1 and recomputes CircleSize.
    void ClampDiameter();

    // ---- Commands ----------------------------------------------------------------------------------
    // The caption and prompt of the set-scale question, and its preset answer.
    QString ScaleCaption() const;
    QString ScalePrompt() const;
    QString ScalePreset() const;
    // The answer of the set-scale question: CircleScaleFactor = answer / CircleDiam, magnification 1.
    // Refused (nothing changes) when no tool is drawn or the answer is not a number above 0.
    TScaleResult SetScale(const QString &Answer);
    static QString ScaleMessage(TScaleResult Result);
    // The circle's box (the view's aspect ratio, CircleDiam high) becomes the whole view, resampled with
    // Lanczos-3; the magnification is multiplied by CircleDiam / view height.
    TZoomResult Zoom();
    void Freeze();
    // Draws the scale bar for the view's scale (CircleScaleFactor x Magnification a view pixel) in
    // Corner and Color and freezes it into the picture at once, as a frozen line is: it is saved with
    // the picture, and "Undo Last Annotation" takes it away. The tool's own drawing is not frozen with
    // it. Refused (nothing drawn) without a scale, without a picture, or on a view too small for it.
    TScaleBarResult DrawScaleBar(
        TScaleBarCorner Corner, const QColor &Color, const QString &Unit = QStringLiteral("\u00b5m"));
    static QString ScaleBarMessage(TScaleBarResult Result);
    void UndoLastAnnotation();
    void UndoAllPictureChanges();
    void NextColorScheme() { SetAnnotationColor(FAnnotationColor + 1); }
    bool CanUndoAll() const { return FCanUndoAll; }
    bool CanUndoLast() const { return FCanUndoLast; }

    // The undo items' states changed (enable or disable "Undo All Picture Changes", "Undo Last Annotation").
    std::function<void()> OnUndoState;

private:
    void SetUndoState(bool All, bool Last);
    // Moves the ends of the line from FLineStart to FLineEnd to the object's edges: the centre, the
    // length (CircleDiam) and the snapped ends follow.
    void SnapLine();
    // The label box (schemes 0 and 1 only) with its bottom-left corner at Box, the text's at At.
    void DrawLabel(QPoint Box, QPoint At, const QString &Text, const TAnnotationScheme &Scheme);

    TVazudPaint &FPaint;
    QImage FUndoPicture;
    QImage FZoomBuffer;
    QPoint FLineStart;
    QPoint FLineEnd;
    QPoint FLineCenter { 50, 50 };
    double FLineAngle = 0;
    double FCircleDiam = 0;
    double FCircleSize = 0;
    double FCircleScaleFactor = 0;
    double FMagnification = 1.0;
    bool FAnnotationLine = false;
    int FAnnotationColor = 0;
    bool FShowMeasurement = true;
    bool FLeftButtonDown = false;
    bool FEdgeSnap = false;
    bool FLineSnapped = false;
    QPointF FSnappedStart, FSnappedEnd;
    bool FCanUndoAll = false;
    bool FCanUndoLast = false;
    QString FNotes;
    QString FScaleMark;
};

} // namespace sporalyx
