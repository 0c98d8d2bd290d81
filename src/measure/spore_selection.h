// TSporeSelection: the spores found in the picture of the Measure view, each with a tick the user sets,
// without a window. Accepted spores start ticked and left-out objects unticked; a click toggles the
// object under it; the ticked ones become table rows (L, W; E = "auto") and can be drawn into the
// view's drawing layer to be frozen like a drawn line. Positions are in picture pixels (the top-left
// pixel covers [0,1) x [0,1)); the view maps them through the ratio of its size to the picture's.
#pragma once

#include "measure/measure_table.h"
#include "measure/spore_finder.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <vector>

namespace sporalyx
{

class TVazudPaint;

// The scale the finder needs, real size per picture pixel: the view's scale (CircleScaleFactor x
// Magnification a view pixel) times the view pixels a picture pixel covers. 0 when there is no scale
// or no picture.
double DetectionScale(double CircleScaleFactor, double Magnification, int ViewWidth, int PictureWidth);

class TSporeSelection
{
public:
    static inline const QString AutoText = QStringLiteral("auto");
    static inline const QString NoScaleMessage =
        QStringLiteral("Set the scale (Set Scale [S] or a lens) before detecting spores.");
    static inline const QString NoPictureMessage = QStringLiteral("There is no picture to detect spores in.");
    static inline const QString NothingTickedMessage = QStringLiteral("No detected spore is ticked.");
    static inline const QString PictureChangedMessage =
        QStringLiteral("The picture changed while the spores were being detected. Detect them again.");
    static QString NoneFoundMessage() { return QStringLiteral("No spore-shaped object was found."); }

    // Takes a detection made on a picture of PictureSize; PictureKey names that picture (its cache
    // key), so that a later picture is known not to be the one the spores belong to.
    void SetDetection(const TSporeDetection &Detection, QSize PictureSize, qint64 PictureKey = 0);
    void Clear();
    bool IsEmpty() const { return FItems.empty(); }
    int Count() const { return int(FItems.size()); }
    QSize PictureSize() const { return FPictureSize; }
    qint64 PictureKey() const { return FPictureKey; }
    double UnitsPerPixel() const { return FUnitsPerPixel; }

    const TDetectedSpore &Spore(int Index) const { return FItems[std::size_t(Index)].Spore; }
    bool IsTicked(int Index) const { return FItems[std::size_t(Index)].Ticked; }
    void SetTicked(int Index, bool Ticked);
    void Toggle(int Index);
    int TickedCount() const;
    int AcceptedCount() const;

    // The object at a picture point: inside its outline or within Tolerance pixels of it; of several,
    // the one whose centre is nearest. -1 for none.
    int HitTest(QPointF At, double Tolerance = 2) const;
    // Toggles the object at a picture point; its index, or -1 when there is none.
    int ToggleAt(QPointF At, double Tolerance = 2);

    // "10.2 × 6.1": length and width in the scale's unit, as the table writes them.
    QString LabelText(int Index) const;
    // The tool tip: "Accepted: ..." or the reason the object was left out, with its size.
    QString ToolTip(int Index) const;

    // One row per ticked object, in the order of the list: L, W and E = "auto".
    std::vector<TTableRow> RowsToAdd() const;

    // Draws the ticked objects' outlines and labels into Paint's drawing layer (not committed) in Color,
    // mapped from the picture to the layer's size; the caller commits it to freeze them.
    void DrawTicked(TVazudPaint &Paint, const QColor &Color) const;

private:
    struct TItem {
        TDetectedSpore Spore;
        bool Ticked = false;
        QRectF Bounds; // of the outline, so that a click far from it costs no distance to each corner
    };
    std::vector<TItem> FItems;
    QSize FPictureSize;
    qint64 FPictureKey = 0;
    double FUnitsPerPixel = 0;
};

} // namespace sporalyx
