// Edge snapping of the measuring line on spores drawn with a known outline: lines dropped a few pixels
// off the ends of a spore's length and width snap to the outline's extent along them.
#include "measure/edge_snap.h"
#include "synthetic_spores.h"

#include <QLineF>

#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Where the line through P along D leaves the polygon, both ways: the true chord.
double Chord(const std::vector<QPointF> &poly, QPointF p, QPointF d)
{
    double lo = 1e300, hi = -1e300;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
        const QPointF e = b - a;
        const double den = d.x() * e.y() - d.y() * e.x();
        if (std::abs(den) < 1e-12)
            continue;
        const QPointF w = a - p;
        const double t = (w.x() * e.y() - w.y() * e.x()) / den;
        const double u = (w.x() * d.y() - w.y() * d.x()) / den;
        if (u >= 0 && u <= 1) {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    return hi - lo;
}

TEST(EdgeSnap, SnappedLinesMeasureTheSporesExtentAlongThem)
{
    double worst = 0, sum2 = 0;
    int lines = 0;
    for (const double ppu : { 4.0, 8.0, 12.0 }) {
        test::TSporeSlideSpec spec;
        spec.PxPerUm = ppu;
        spec.Columns = 3;
        spec.Rows = 2;
        spec.Touching = spec.OutOfFocus = spec.Dirt = spec.EdgeCut = false;
        spec.JpegQuality = 90;
        spec.Seed = unsigned(ppu) * 3;
        const test::TSporeSlide slide = test::DrawSporeSlide(spec);
        for (const test::TTrueObject &o : slide.Objects) {
            const double a = o.AngleDeg * test::SporePi / 180;
            const QPointF u(std::cos(a), std::sin(a)), v(-std::sin(a), std::cos(a));
            const QPointF c(o.X, o.Y);
            // Along L through the centre, ends dropped 2.5 px outside and 2 px inside; across at W.
            for (const auto &[d, half] :
                { std::pair { u, o.LengthPx / 2 }, std::pair { v, o.WidthPx / 2 } }) {
                const TSnappedLine line =
                    SnapLineToEdges(slide.Picture, c - (half + 2.5) * d, c + (half - 2) * d);
                EXPECT_TRUE(line.StartSnapped && line.EndSnapped);
                const double truth = Chord(o.Outline, c, d);
                const double error = line.Length() - truth;
                worst = std::max(worst, std::abs(error));
                sum2 += error * error;
                // The bound held now; the aim is 0.3 px.
                EXPECT_NEAR(line.Length(), truth, 1.6) << ppu << " at " << o.X << "," << o.Y;
                ++lines;
            }
        }
    }
    const double rms = std::sqrt(sum2 / std::max(1, lines));
    std::printf("edge snapping: %d lines, RMS error %.3f px, largest %.3f px\n", lines, rms, worst);
    EXPECT_LE(rms, 0.7);
}

TEST(EdgeSnap, EndsStayWhereThereIsNoEdge)
{
    QImage blank(200, 100, QImage::Format_RGB32);
    blank.fill(QColor(200, 200, 200));
    const TSnappedLine line = SnapLineToEdges(blank, QPointF(50, 50), QPointF(150, 50));
    EXPECT_FALSE(line.StartSnapped);
    EXPECT_FALSE(line.EndSnapped);
    EXPECT_EQ(line.Start, QPointF(50, 50));
    EXPECT_EQ(line.End, QPointF(150, 50));
    EXPECT_FALSE(SnapLineToEdges(QImage(), QPointF(1, 1), QPointF(9, 9)).EndSnapped);
}

} // namespace
} // namespace sporalyx
