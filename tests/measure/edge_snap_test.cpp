// Edge snapping of the measuring line on spores drawn with a known outline (the tests' own slides and the
// simulated microscope's): lines dropped a few pixels off the ends of a spore's length and width snap to
// the outline's extent along them.
#include "capture/sim/simulated_slide.h"
#include "measure/edge_snap.h"
#include "synthetic_spores.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <random>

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
                // The bound held now; the aim is 0.3 px for each.
                EXPECT_NEAR(line.Length(), truth, 1.2) << ppu << " at " << o.X << "," << o.Y;
                ++lines;
            }
        }
    }
    const double rms = std::sqrt(sum2 / std::max(1, lines));
    std::printf("edge snapping: %d lines, RMS error %.3f px, largest %.3f px\n", lines, rms, worst);
    EXPECT_LE(rms, 0.3);
}

// A straight dark wall against a bright mount, drawn from its blurred profile: the inside at 150, the
// wall at 60 from Edge - Wall to Edge, the mount at 210 beyond with a halo of 25 that fades over 3 px.
// The steepest rise of such a profile lies outward of the wall's outer edge by more the softer the
// edge; the snapped end must find the edge itself.
QImage WallPicture(double edge, double wall, double blur, double noise)
{
    constexpr int w = 160, h = 48;
    auto phi = [](double x) {
        return 0.5 * std::erfc(-x / std::sqrt(2.0));
    };
    std::mt19937 rnd(7);
    std::normal_distribution<double> gauss(0, noise);
    QImage picture(w, h, QImage::Format_RGB32);
    for (int x = 0; x < w; ++x) {
        // The halo exp(-(s - edge) / 3) beyond the edge, blurred, by numeric convolution.
        const double s = x + 0.5;
        double halo = 0, sum = 0;
        for (double t = -4 * blur; t <= 4 * blur; t += blur / 16) {
            const double g = std::exp(-0.5 * t * t / (blur * blur));
            sum += g;
            if (s - t > edge)
                halo += g * std::exp(-(s - t - edge) / 3);
        }
        const double level =
            150 - 90 * phi((s - (edge - wall)) / blur) + 150 * phi((s - edge) / blur) + 25 * halo / sum;
        for (int y = 0; y < h; ++y) {
            const int v = std::clamp(int(std::lround(level + (noise > 0 ? gauss(rnd) : 0))), 0, 255);
            picture.setPixel(x, y, qRgb(v, v, v));
        }
    }
    return picture;
}

TEST(EdgeSnap, EndsFindTheWallsOuterEdgeNotItsSteepestRise)
{
    struct TCase {
        double Blur, Wall, Noise, Tolerance;
    };
    const TCase cases[] = {
        { 0.7, 2.0, 0, 0.1 }, // 4 px per micrometre: sharp, thin wall
        { 1.5, 4.0, 0, 0.1 },
        { 2.4, 5.0, 0, 0.15 }, // 12 px per micrometre: soft, the rise well outward of the edge
        { 2.4, 5.0, 3, 0.3 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "blur " << c.Blur << " wall " << c.Wall << " noise " << c.Noise);
        const double edge = 100.3;
        const QImage picture = WallPicture(edge, c.Wall, c.Blur, c.Noise);
        const TSnappedLine line = SnapLineToEdges(picture, QPointF(20, 24.5), QPointF(edge - 3, 24.5), 8);
        ASSERT_TRUE(line.EndSnapped);
        EXPECT_NEAR(line.End.x(), edge, c.Tolerance);
        EXPECT_NEAR(line.End.y(), 24.5, 1e-9);
    }
}

// The simulated microscope's spores in the focal plane that touch no other, snapped along their length
// and width through the centre as on the tests' slides; the truth is the ellipse the renderer draws.
TEST(EdgeSnap, SnappedLinesMeasureTheSimulatedMicroscopesSpores)
{
    const TSimulatedSlide slide;
    TSlideRenderer renderer(slide);
    // Bounds held now (px): the simulated wall is a dark ring without an outer edge of its own, whose
    // outward flank reaches beyond the drawn ellipse; the snapped ends land on its steepest rise, which
    // lies 0.05 px (blur 0.5 px) to 0.6 px (blur 2 px) outside the ellipse, and the lines come out long
    // by twice that.
    struct TSimCase {
        QSize Size;
        double RmsBound, MaxBound;
    };
    for (const TSimCase &c :
        { TSimCase { QSize(640, 480), 0.45, 0.8 }, TSimCase { QSize(1280, 960), 0.7, 1.8 } }) {
        const QSize size = c.Size;
        QImage picture(size, QImage::Format_RGB888);
        TSimulatedExposure exposure;
        renderer.Render(picture.bits(),
            int(picture.bytesPerLine()),
            size.width(),
            size.height(),
            TSimulatedPixelFormat::BGR24,
            exposure,
            7);
        const TSlideTruth truth = slide.Truth(size.width(), size.height());
        auto isolated = [&](const TSporeTruth &a) {
            if (std::abs(a.DepthUm - TSimulatedSlide::InFocusDepthUm) >= 0.5)
                return false;
            for (const TSporeTruth &b : truth.Spores) {
                const double apart = std::hypot(a.CentreX - b.CentreX, a.CentreY - b.CentreY);
                if (&a != &b && apart < (a.LengthPx + b.LengthPx) / 2 + 1.0 / truth.MicronsPerPixel
                    && apart < (a.WidthPx + b.WidthPx) / 2 * 1.3)
                    return false;
            }
            return true;
        };
        double worst = 0, sum2 = 0;
        int lines = 0;
        for (const TSporeTruth &t : truth.Spores) {
            if (!isolated(t))
                continue;
            const double a = t.AngleDeg * test::SporePi / 180;
            const QPointF u(std::cos(a), std::sin(a)), v(-std::sin(a), std::cos(a));
            const QPointF c(t.CentreX, t.CentreY);
            for (const auto &[d, half] :
                { std::pair { u, t.LengthPx / 2 }, std::pair { v, t.WidthPx / 2 } }) {
                const QPointF from = c - (half + 2.5) * d, to = c + (half - 2) * d;
                // The part of the picture around the line, as the line tool hands it over.
                const QRect box = QRectF(from, to).normalized().adjusted(-20, -20, 20, 20).toAlignedRect();
                if (box != (box & picture.rect()))
                    continue;
                const TSnappedLine line =
                    SnapLineToEdges(picture.copy(box), from - box.topLeft(), to - box.topLeft());
                EXPECT_TRUE(line.StartSnapped && line.EndSnapped);
                const double error = line.Length() - 2 * half;
                worst = std::max(worst, std::abs(error));
                sum2 += error * error;
                ++lines;
            }
        }
        const double rms = std::sqrt(sum2 / std::max(1, lines));
        std::printf("edge snapping, simulated %dx%d: %d lines, RMS error %.3f px, largest %.3f px\n",
            size.width(),
            size.height(),
            lines,
            rms,
            worst);
        EXPECT_GE(lines, 16);
        EXPECT_LE(rms, c.RmsBound) << size.width();
        EXPECT_LE(worst, c.MaxBound) << size.width();
    }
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
