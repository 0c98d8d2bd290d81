// A stage micrometer drawn with a known scale, for the tests and benchmarks of the ruler finder. It is
// drawn here, independently of the simulated microscope's slides: dark lines across a bright field, any
// angle and scale, with blur, noise, uneven lighting, missing, faint and doubled ticks and JPEG
// compression on request.
#pragma once

#include "test_pictures.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace sporalyx::test
{

inline constexpr double MicrometerPi = 3.14159265358979323846;

struct TMicrometer {
    int W = 640, H = 480;
    double UnitsPerPixel = 0.5; // truth
    double AngleDeg = 0; // counter-clockwise as seen
    double Spacing = 10; // units per division
    double Blur = 1; // Gaussian sigma, pixels
    double Noise = 2; // grey levels
    double Vignette = 0; // darkening at the corners (0..1)
    std::set<int> Missing; // division numbers left out
    std::set<int> Faint; // drawn at a third of the contrast
    std::set<int> Doubled; // with a second, thinner line a third of a division on
    int JpegQuality = 0; // 0: lossless
    unsigned Seed = 1;
};

inline void Blur(std::vector<float> &v, int w, int h, double sigma)
{
    if (sigma <= 0)
        return;
    testing_support::GaussianBlurPlane(v, w, h, sigma, 3);
}

inline QImage ToPicture(const std::vector<float> &v, int w, int h, double noise, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0, noise > 0 ? noise : 1);
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int g = std::clamp(
                int(std::lround(v[std::size_t(y * w + x)] + (noise > 0 ? gauss(random) : 0))), 0, 255);
            line[x] = qRgb(g, g, g);
        }
    }
    return out;
}

// A micrometer slide: dark lines of 1.5 units across a bright field, 20 units long, 30 at every fifth
// and 40 at every tenth division, standing on a base line along the axis, anti-aliased by the covered
// part of each pixel.
inline QImage DrawMicrometer(const TMicrometer &m)
{
    const double period = m.Spacing / m.UnitsPerPixel;
    const double width = 1.5 / m.UnitsPerPixel;
    const double a = m.AngleDeg * MicrometerPi / 180.0;
    const double ux = std::cos(a), uy = -std::sin(a); // rows run downwards
    const double nx = -uy, ny = ux;
    const double cx = m.W / 2.0 + 0.37, cy = m.H / 2.0 - 0.21; // off the pixel grid
    const double base = -20 / m.UnitsPerPixel; // the base line, across-axis position
    std::vector<float> v(std::size_t(m.W) * std::size_t(m.H));
    const double rmax2 = cx * cx + cy * cy;
    auto cover = [](double inside) {
        return std::clamp(inside + 0.5, 0.0, 1.0);
    };
    for (int y = 0; y < m.H; ++y)
        for (int x = 0; x < m.W; ++x) {
            const double px = x - cx, py = y - cy;
            const double d = px * ux + py * uy, e = px * nx + py * ny;
            double ink = 0;
            const int k = int(std::lround(d / period));
            for (int kk = k - 1; kk <= k + 1; ++kk) {
                if (m.Missing.count(kk))
                    continue;
                const double length = (kk % 10 == 0 ? 40 : kk % 5 == 0 ? 30 : 20) / m.UnitsPerPixel;
                const double along = cover(width / 2 - std::abs(d - kk * period));
                const double across = cover(std::min(e - base, base + length - e));
                const double contrast = m.Faint.count(kk) ? 0.33 : 1.0;
                ink = std::max(ink, contrast * along * across);
                if (m.Doubled.count(kk)) {
                    const double extra = cover(width / 4 - std::abs(d - (kk + 0.33) * period));
                    ink = std::max(ink, 0.6 * extra * across);
                }
            }
            ink = std::max(ink, cover(width / 2 - std::abs(e - base)));
            const double light = 1 - m.Vignette * (px * px + py * py) / rmax2;
            v[std::size_t(y * m.W + x)] = float((210 - 150 * ink) * light);
        }
    Blur(v, m.W, m.H, m.Blur);
    QImage picture = ToPicture(v, m.W, m.H, m.Noise, m.Seed);
    return m.JpegQuality > 0 ? testing_support::QtJpegRoundTrip(picture, m.JpegQuality) : picture;
}

} // namespace sporalyx::test
