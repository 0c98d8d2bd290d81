// Edge snapping for the measuring line: each end of a line dragged across a dark object moves along the
// line to the object's outer edge (the steepest rise of brightness going outward from the other end),
// to a fraction of a pixel, so that the line's length is the object's extent along it.
#pragma once

#include <QImage>
#include <QPointF>

namespace sporalyx
{

struct TSnappedLine {
    bool StartSnapped = false, EndSnapped = false;
    QPointF Start, End; // picture coordinates (the top-left pixel covers [0,1) x [0,1))
    double Length() const;
};

// Each end is searched within Reach pixels of where it was dropped (0: a tenth of the line's length,
// at least 4 pixels), and stays where it was when no clear edge lies there.
TSnappedLine SnapLineToEdges(const QImage &Picture, QPointF Start, QPointF End, double Reach = 0);

} // namespace sporalyx
