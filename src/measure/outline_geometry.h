// Geometry of outlines as corner lists: the convex hull and the pairs of its corners that two parallel
// support lines can touch, the candidates for a longest chord and for chords outermost at both ends.
#pragma once

#include <QPointF>

#include <utility>
#include <vector>

namespace sporalyx
{

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of o -> a.
double Cross(QPointF o, QPointF a, QPointF b);

// The convex hull of the points, corners in order around it, without corners on a line between two
// others; fewer than three points come back as they are (sorted).
std::vector<QPointF> ConvexHull(std::vector<QPointF> p);

// Every pair of corners (i < j, in increasing order) of a convex polygon without three corners on a
// line that admits two parallel support lines, one through each: rotating the two lines about the
// polygon, one of them lies along an edge at some angle, so each such pair is an end of an edge and a
// corner farthest from that edge's line. A farthest corner moves on with the edge, which makes this
// linear in the corners instead of trying every pair. Both the longest chord and every chord whose
// ends are both outermost along it are such pairs.
std::vector<std::pair<int, int>> AntipodalPairs(const std::vector<QPointF> &hull);

} // namespace sporalyx
