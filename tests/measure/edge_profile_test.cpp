// The luminance plane's sampling along a line against a plain cubic convolution written here, and the
// steepest rise found on a blurred step whose position is known.
#include "measure/edge_profile.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Keys' cubic convolution (a = -0.5) with the border pixels held, one weight at a time.
double Keys(double t)
{
    t = std::abs(t);
    if (t < 1)
        return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2)
        return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

double ReferenceSample(const TGreyPlane &p, double x, double y)
{
    const double gx = x - 0.5, gy = y - 0.5;
    const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
    double sum = 0;
    for (int j = iy - 1; j <= iy + 2; ++j)
        for (int i = ix - 1; i <= ix + 2; ++i)
            sum += Keys(gx - i) * Keys(gy - j) * p.At(std::clamp(i, 0, p.W - 1), std::clamp(j, 0, p.H - 1));
    return sum;
}

TEST(EdgeProfile, SamplesAlongALineAsTheCubicConvolution)
{
    TGreyPlane plane;
    plane.W = 37;
    plane.H = 29;
    // Waves of 5 to 12 pixels in random directions: a picture as smooth as an optical one, with
    // gradients up to about 100 grey levels per pixel.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    struct TWave {
        double Kx, Ky, Phase;
    };
    std::vector<TWave> waves;
    for (int i = 0; i < 6; ++i) {
        const double k = 2 * 3.141592653589793 / (5 + 7 * unit(random)), a = 6.283185307179586 * unit(random);
        waves.push_back({ k * std::cos(a), k * std::sin(a), 6.283185307179586 * unit(random) });
    }
    for (int y = 0; y < plane.H; ++y)
        for (int x = 0; x < plane.W; ++x) {
            double v = 128;
            for (const TWave &w : waves)
                v += 20 * std::sin(w.Kx * x + w.Ky * y + w.Phase);
            plane.V.push_back(float(v));
        }
    struct TLine {
        QPointF Origin;
        double AngleDeg, S0, S1;
    };
    // Inside, along the axes and oblique; one that runs out over the border; one that starts on it.
    const TLine lines[] = {
        { QPointF(18.3, 14.7), 0, -10, 10 },
        { QPointF(18.3, 14.7), 90, -9, 9 },
        { QPointF(18.3, 14.7), 33.7, -8, 8 },
        { QPointF(18.3, 14.7), 211, -7.9, 8.3 },
        { QPointF(30.2, 5.1), 20, -4, 12 },
        { QPointF(0.2, 28.9), -45, 0, 6 },
    };
    for (const TLine &l : lines) {
        const double a = l.AngleDeg * 3.141592653589793 / 180;
        const QPointF dir(std::cos(a), std::sin(a));
        const int n = int((l.S1 - l.S0) / 0.25) + 1;
        std::vector<double> got(static_cast<std::size_t>(n));
        plane.SampleLine(l.Origin, dir, l.S0, 0.25, n, got.data());
        for (int k = 0; k < n; ++k) {
            const QPointF q = l.Origin + (l.S0 + 0.25 * k) * dir;
            ASSERT_NEAR(got[std::size_t(k)], ReferenceSample(plane, q.x(), q.y()), 0.1)
                << l.AngleDeg << " at " << k;
            ASSERT_NEAR(plane.Sample(q.x(), q.y()), ReferenceSample(plane, q.x(), q.y()), 1e-9);
        }
    }
}

TEST(EdgeProfile, SteepestRisePlacesABlurredStepToATwentiethOfAPixel)
{
    // Brightness rising as the Gaussian integral (sigma one pixel) of the distance from a circle: along
    // the circle's outward normals the steepest rise lies on it.
    const double cx = 40.3, cy = 38.9, radius = 25.37;
    TGreyPlane plane;
    plane.W = plane.H = 80;
    for (int y = 0; y < plane.H; ++y)
        for (int x = 0; x < plane.W; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
            plane.V.push_back(float(60 + 140 * 0.5 * std::erfc(-d / std::sqrt(2.0))));
        }
    for (const double angle : { 0.0, 0.4, 1.3, 2.9, 4.4 }) {
        const QPointF dir(std::cos(angle), std::sin(angle));
        const QPointF at = QPointF(cx, cy) + (radius - 1.7) * dir;
        const TEdgePeak peak = SteepestRise(plane, at, dir, -5, 5, 0.5);
        ASSERT_TRUE(peak.Found) << angle;
        EXPECT_NEAR(peak.S, 1.7, 0.05) << angle;
        EXPECT_NEAR(peak.Low, 60, 1) << angle;
        EXPECT_NEAR(peak.High, 200, 1) << angle;
        // Half the samples read from the picture, the others interpolated along the line: the same edge.
        const TEdgePeak coarse = SteepestRise(plane, at, dir, -5, 5, 0.5, TProfileSampling::Midpoints);
        ASSERT_TRUE(coarse.Found) << angle;
        EXPECT_NEAR(coarse.S, peak.S, 0.02) << angle;
        EXPECT_NEAR(coarse.Slope, peak.Slope, 0.01 * peak.Slope) << angle;
        EXPECT_NEAR(coarse.High - coarse.Low, peak.High - peak.Low, 0.5) << angle;
    }
    // The line leaving the picture: nothing found.
    EXPECT_FALSE(SteepestRise(plane, QPointF(2, 40), QPointF(-1, 0), -5, 5).Found);
}

} // namespace
} // namespace sporalyx
