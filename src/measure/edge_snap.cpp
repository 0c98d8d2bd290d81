#include "measure/edge_snap.h"

#include "measure/edge_profile.h"

#include <algorithm>
#include <cmath>

namespace sporalyx
{

double TSnappedLine::Length() const
{
    return std::hypot(End.x() - Start.x(), End.y() - Start.y());
}

TSnappedLine SnapLineToEdges(const QImage &Picture, QPointF Start, QPointF End, double Reach)
{
    TSnappedLine line;
    line.Start = Start;
    line.End = End;
    const double length = std::hypot(End.x() - Start.x(), End.y() - Start.y());
    if (Picture.isNull() || length < 2)
        return line;
    const TGreyPlane plane = GreyPlane(Picture);
    const double reach = Reach > 0 ? Reach : std::max(4.0, 0.1 * length);
    const QPointF dir((End.x() - Start.x()) / length, (End.y() - Start.y()) / length);
    // A rise weaker than a tenth of the step from the darkest to the brightest point is no edge.
    auto snap = [&](QPointF at, QPointF outward, QPointF &to) {
        // The window runs 2 px beyond the reach both ways, for the derivative filter's own margin.
        const TEdgePeak peak =
            SteepestRise(plane, at, outward, -std::min(reach + 2, length / 2), reach + 2, 0.5);
        if (!peak.Found || peak.High - peak.Low < 8 || peak.Slope < 0.1 * (peak.High - peak.Low))
            return false;
        to = at + peak.S * outward;
        return true;
    };
    line.EndSnapped = snap(End, dir, line.End);
    line.StartSnapped = snap(Start, -dir, line.Start);
    return line;
}

} // namespace sporalyx
