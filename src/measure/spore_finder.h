// Finds the spores in a bright-field picture and measures each from a sub-pixel outline of the outer
// edge of its wall against the mount: dark objects are separated from the lamp light (its unevenness
// fitted), each object's first contour is followed by normals on which the steepest rise of brightness
// places the edge to a fraction of a pixel, and the length is the largest extent of that outline (its
// maximum Feret diameter), the width its extent perpendicular to the length. Objects that cannot be
// measured truly are left out with their reason: touching another object, cut by the picture's edge,
// out of focus (edge sharpness well below that of the others), far outside the others' size and shape,
// or with an open or broken outline.
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>

#include <functional>
#include <vector>

namespace sporalyx
{

enum class TSporeStatus {
    Accepted,
    Touching, // touching or overlapping another object
    EdgeCut, // cut by the picture's edge
    OutOfFocus, // edges far less sharp than those of the spores in focus
    OutOfRange, // far outside the size and shape of the others, or smaller than the minimum size
    Irregular, // not spore-shaped: a concave or ragged outline
    OpenOutline // parts of the outline without a clear edge
};

// The status as a word for files ("accepted", "touching", "edge-cut", "out-of-focus", "size-shape",
// "irregular", "open-outline").
QString SporeStatusKey(TSporeStatus Status);
// The reason as the user reads it ("Touching another object", ...); "Accepted" when accepted.
QString SporeStatusText(TSporeStatus Status);

struct TSporeOptions {
    static constexpr double DefaultMinSizeUm = 2.0;
    static constexpr double DefaultSharpness = 0.5;
    // Objects shorter than this (in the scale's unit) are not spores; smaller specks are not listed.
    double MinSizeUm = DefaultMinSizeUm;
    // An object is out of focus when its edge sharpness is below this fraction of the sharpness of the
    // spores in focus in the same picture.
    double Sharpness = DefaultSharpness;
};

struct TDetectedSpore {
    TSporeStatus Status = TSporeStatus::Accepted;
    double X = 0, Y = 0; // centre of the outline's extent along L and W, picture pixels
    double LengthPx = 0, WidthPx = 0;
    double Length = 0, Width = 0; // in the scale's unit
    double Q = 0; // L / W
    double AngleDeg = 0; // direction of L from +x toward +y, 0 to 180
    double Sharpness = 0; // edge sharpness: brightness slope over step height, per pixel
    std::vector<QPointF> Outline; // the sub-pixel outline (for a left-out object, as far as found)
    // The two ends of L and of W on the outline's extent, for drawing.
    QPointF LengthStart, LengthEnd, WidthStart, WidthEnd;
};

struct TSporeDetection {
    bool Cancelled = false;
    double UnitsPerPixel = 0;
    std::vector<TDetectedSpore> Spores; // in reading order of their centres
    int Accepted() const;
};

// Progress from 0 to 100; returning false cancels (the result then says Cancelled and holds nothing).
using TSporeProgress = std::function<bool(int Percent)>;

// UnitsPerPixel is the scale (µm per picture pixel); a picture of any format is read as its luminance.
TSporeDetection DetectSpores(const QImage &Picture,
    double UnitsPerPixel,
    const TSporeOptions &Options = {},
    const TSporeProgress &Progress = {});

} // namespace sporalyx
