/*
 * Builds a counter-clockwise hull from two chains over the sorted points, then steps a farthest
 * corner along with the edges to collect antipodal pairs, relying on the hull's corner order and
 * convexity.
 */
#include "measure/outline_geometry.h"

#include <algorithm>
#include <cmath>

namespace sporalyx
{

double Cross(QPointF o, QPointF a, QPointF b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

std::vector<QPointF> ConvexHull(std::vector<QPointF> p)
{
    std::sort(p.begin(), p.end(), [](QPointF a, QPointF b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    if (p.size() < 3)
        return p;
    std::vector<QPointF> h(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // A zero turn pops too: of (0,0), (1,0), (2,0) the chain keeps just the ends.
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // The bound t stops the returning chain from popping the finished lower one.
    for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
            --k;
        h[k++] = p[i - 1];
    }
    // The second chain ends on the starting point again, so that repeat is dropped.
    h.resize(k - 1);
    return h;
}

std::vector<std::pair<int, int>> AntipodalPairs(const std::vector<QPointF> &hull)
{
    const int n = int(hull.size());
    std::vector<std::pair<int, int>> pairs;
    const auto add = [&](int a, int b) {
        if (a != b)
            pairs.emplace_back(std::min(a, b), std::max(a, b));
    };
    // Area stands in for distance, since compared corners share the edge as base.
    const auto height = [&](int i, int k) {
        return std::abs(Cross(hull[i], hull[(i + 1) % n], hull[k % n]));
    };
    int j = 1;
    for (int i = 0; i < n; ++i) {
        const int i1 = (i + 1) % n;
        // The edge's own corners have height 0, so the search starts past them: on a unit square,
        // edge 0-1 starts at corner 2.
        if (j % n == i || j % n == i1)
            j = i1 + 1;
        int steps = 0;
        while (steps++ < n && height(i, j + 1) > height(i, j))
            ++j;
        add(i, j % n);
        add(i1, j % n);
        // An edge parallel to this one: its other corner is as far.
        if (height(i, j + 1) == height(i, j)) {
            add(i, (j + 1) % n);
            add(i1, (j + 1) % n);
        }
    }
    // Neighbouring edges can report the same pair, and unique needs equal pairs adjacent.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

} // namespace sporalyx
