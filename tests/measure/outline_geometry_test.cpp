// The antipodal corner pairs of a convex hull against trying every pair: the longest chord and every
// chord whose two ends are outermost along it must be among them, whatever the shape (random corners,
// regular polygons with and without parallel edges, long thin shapes, triangles).
#include "measure/outline_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Both support lines perpendicular to the chord i-j: each end is outermost along it.
bool OutermostAtBothEnds(const std::vector<QPointF> &h, int i, int j)
{
    const int n = int(h.size());
    const double dx = h[j].x() - h[i].x(), dy = h[j].y() - h[i].y();
    const auto along = [&](QPointF from, QPointF to) {
        return (to.x() - from.x()) * dx + (to.y() - from.y()) * dy;
    };
    return along(h[j], h[(j + n - 1) % n]) <= 0 && along(h[j], h[(j + 1) % n]) <= 0
        && along(h[i], h[(i + n - 1) % n]) >= 0 && along(h[i], h[(i + 1) % n]) >= 0;
}

std::vector<QPointF> Regular(int corners, double rx, double ry, double turn)
{
    std::vector<QPointF> p;
    for (int k = 0; k < corners; ++k) {
        const double t = turn + 2 * std::numbers::pi * k / corners;
        p.emplace_back(rx * std::cos(t), ry * std::sin(t));
    }
    return p;
}

TEST(OutlineGeometry, AntipodalPairsHoldTheLongestChordAndEveryChordOutermostAtBothEnds)
{
    struct TCase {
        const char *Name;
        std::vector<QPointF> Points;
    };
    std::vector<TCase> cases = {
        { "triangle", { { 0, 0 }, { 10, 0 }, { 3, 7 } } },
        { "square (parallel edges)", { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 } } },
        { "rectangle", { { 0, 0 }, { 40, 0 }, { 40, 3 }, { 0, 3 } } },
        { "hexagon", Regular(6, 10, 10, 0.1) },
        { "octagon, flattened", Regular(8, 30, 12, 0) },
        { "odd polygon", Regular(13, 20, 20, 0.3) },
        { "spore-like ellipse", Regular(400, 41.3, 23.7, 0.2) },
    };
    std::mt19937 random(20270101);
    std::uniform_real_distribution<double> coordinate(-50, 50), unit(0, 1);
    for (int k = 0; k < 40; ++k) {
        std::vector<QPointF> p;
        const int count = 3 + k * 5;
        for (int m = 0; m < count; ++m)
            p.emplace_back(coordinate(random), coordinate(random) * (k % 3 == 0 ? 0.1 : 1.0));
        cases.push_back({ "random corners", p });
        // Egg shapes with a blunt end: many chords nearly as long as the longest.
        std::vector<QPointF> egg;
        for (int m = 0; m < 200; ++m) {
            const double t = 2 * std::numbers::pi * m / 200, c = std::cos(t);
            egg.emplace_back((30 + unit(random) * 0.05) * c, (14 + 3 * c) * std::sin(t));
        }
        cases.push_back({ "egg", egg });
    }
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<QPointF> hull = ConvexHull(c.Points);
        ASSERT_GE(hull.size(), 3u);
        const auto pairs = AntipodalPairs(hull);
        ASSERT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
        ASSERT_EQ(std::adjacent_find(pairs.begin(), pairs.end()), pairs.end()) << "each pair once";
        EXPECT_LE(pairs.size(), 2 * hull.size()) << "linear in the corners";
        const int n = int(hull.size());
        double longest = -1, longestFound = -1;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                const double dx = hull[j].x() - hull[i].x(), dy = hull[j].y() - hull[i].y();
                longest = std::max(longest, dx * dx + dy * dy);
                if (OutermostAtBothEnds(hull, i, j) || OutermostAtBothEnds(hull, j, i)) {
                    EXPECT_TRUE(std::binary_search(pairs.begin(), pairs.end(), std::pair { i, j }))
                        << "missing " << i << "-" << j << " of " << n;
                }
            }
        for (const auto &[i, j] : pairs) {
            const double dx = hull[j].x() - hull[i].x(), dy = hull[j].y() - hull[i].y();
            longestFound = std::max(longestFound, dx * dx + dy * dy);
        }
        EXPECT_EQ(longestFound, longest);
    }
}

} // namespace
} // namespace sporalyx
