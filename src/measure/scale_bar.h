// Scale bars for microscope pictures: a bar of a round length (1, 2 or 5 times a power of ten in the
// unit of the scale) about a fifth of the picture's width, with its label ("20 µm") above it, in one
// corner of the picture. The layout is computed apart from the drawing, so that the Measure view draws
// it through its drawing layer and the command line straight into a picture, both from one plan.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

namespace sporalyx
{

enum TScaleBarCorner { sbBottomRight, sbBottomLeft, sbTopLeft, sbTopRight };

// "bottom-right", "bottom-left", "top-left", "top-right".
QString ScaleBarCornerName(TScaleBarCorner Corner);
// The corner of one of the names above (any case); false for anything else.
bool ScaleBarCornerFromName(const QString &Name, TScaleBarCorner &Corner);

// The round length (1, 2 or 5 times a power of ten) nearest, on a logarithmic scale, to a fifth of
// Width pixels at UnitsPerPixel; 0 when the width or the scale is not a positive finite number.
double ScaleBarLength(int Width, double UnitsPerPixel);
// The label of a bar Length long: the number with the locale's decimal separator, a space and the unit.
QString ScaleBarLabel(double Length, const QString &Unit);

struct TScaleBarLayout {
    bool Valid = false; // false: no scale, or the picture is too small for bar and label
    double Length = 0; // in the scale's unit
    QString Label;
    QFont Font; // the label's font (pixel size from the picture's height)
    QRect Bar; // the filled bar, picture pixels from the top-left; width = Length / UnitsPerPixel rounded
    QPoint LabelTopLeft; // the top-left corner of the label's text cell
    QRect Area; // bar and label cell together
};

// Where the bar and its label go in a Width x Height picture.
TScaleBarLayout ScaleBarLayout(
    int Width, int Height, double UnitsPerPixel, TScaleBarCorner Corner, const QString &Unit);

// Draws a valid layout into Picture (any 32-bit or 24-bit format) in Color; nothing for an invalid one.
void DrawScaleBar(QImage &Picture, const TScaleBarLayout &Layout, const QColor &Color);

// The reasons a scale bar is refused, as the window and the command line show them.
inline const QString ScaleBarNoScaleMessage =
    QStringLiteral("There is no scale for a scale bar: set the scale (S) or choose a lens first.");
inline const QString ScaleBarTooSmallMessage = QStringLiteral("The picture is too small for a scale bar.");
inline const QString ScaleBarNoPictureMessage = QStringLiteral("There is no picture for a scale bar.");

} // namespace sporalyx
