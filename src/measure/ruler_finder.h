// Finds the scale of a picture of a stage micrometer: the ruler's direction at any angle (from the
// orientation of the picture's gradients, refined to the sharpest projection), the profile across the
// ticks, every tick centre to a fraction of a pixel, and the tick period fitted by least squares over
// all ticks, so that no line is drawn by hand. Missing, faint and doubled ticks and the longer ticks at
// every 5th and 10th division are tolerated; a picture without a periodic pattern of parallel ticks is
// refused with the reason, never given a scale.
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>

#include <vector>

namespace sporalyx
{

struct TRulerFit {
    bool Found = false;
    QString Reason; // why no scale was found (empty when Found)
    double UnitsPerPixel = 0; // the division spacing's unit per picture pixel
    // Three standard errors of UnitsPerPixel from the scatter of the tick centres about the fitted
    // period: the true error lies within it but for a rare picture.
    double Uncertainty = 0;
    // Direction of the ruler's axis as the picture is seen: 0 to 180 degrees counter-clockwise from the
    // picture's rows.
    double AngleDeg = 0;
    double PeriodPx = 0; // distance of neighbouring ticks, in pixels
    int Ticks = 0; // ticks the fit used
    // The ticks used, as points on the ruler's axis in picture coordinates (for drawing them).
    std::vector<QPointF> TickCentres;
};

// Spacing is the length of one division in the unit wanted (10 for a 10 µm micrometer). The picture may
// be of any format; it is read as its luminance.
TRulerFit FindRuler(const QImage &Picture, double Spacing);

// "0.13701 µm per pixel ± 0.00002 (34 ticks, 17.0°)" with the unit given.
QString RulerFitText(const TRulerFit &Fit, const QString &Unit);

} // namespace sporalyx
