// The ruler finder on stage micrometers drawn here with a known scale: any angle, scales from 0.05 to
// 0.5 units per pixel, blur, noise, uneven lighting, missing, faint and doubled ticks, JPEG compression,
// picture sizes from 640x480 to 2592x1944. The scale must come within 0.02 % of the truth and the stated
// uncertainty must cover the true error. Pictures without a ruler must be refused.
#include "imaging/picture_files.h"
#include "measure/ruler_finder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

constexpr double Pi = 3.14159265358979323846;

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

std::vector<float> GaussianKernel(double sigma)
{
    const int r = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> k(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += k[std::size_t(i + r)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float &v : k)
        v = float(v / sum);
    return k;
}

void Blur(std::vector<float> &v, int w, int h, double sigma)
{
    if (sigma <= 0)
        return;
    const std::vector<float> k = GaussianKernel(sigma);
    const int r = int(k.size() / 2);
    std::vector<float> t(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[std::size_t(i + r)] * v[std::size_t(y * w + std::clamp(x + i, 0, w - 1))];
            t[std::size_t(y * w + x)] = float(s);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[std::size_t(i + r)] * t[std::size_t(std::clamp(y + i, 0, h - 1) * w + x)];
            v[std::size_t(y * w + x)] = float(s);
        }
}

QImage ToPicture(const std::vector<float> &v, int w, int h, double noise, unsigned seed)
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

QImage Jpeg(const QImage &picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPG", quality));
    return QImage::fromData(bytes, "JPG");
}

// A micrometer slide: dark lines of 1.5 units across a bright field, 20 units long, 30 at every fifth
// and 40 at every tenth division, standing on a base line along the axis, anti-aliased by the covered
// part of each pixel.
QImage DrawMicrometer(const TMicrometer &m)
{
    const double period = m.Spacing / m.UnitsPerPixel;
    const double width = 1.5 / m.UnitsPerPixel;
    const double a = m.AngleDeg * Pi / 180.0;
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
    return m.JpegQuality > 0 ? Jpeg(picture, m.JpegQuality) : picture;
}

} // namespace

TEST(RulerFinder, FindsTheScaleWithinATwoThousandthOfThePercentAndSaysHowSure)
{
    struct TCase {
        const char *Name;
        TMicrometer M;
    };
    std::vector<TCase> cases;
    auto add = [&](const char *name, auto &&set) {
        TMicrometer m;
        set(m);
        cases.push_back({ name, m });
    };
    add("640x480 level, 0.5 per px", [](TMicrometer &m) {
        m.Blur = 0.8;
    });
    add("640x480 17 deg, missing and faint ticks, vignetting", [](TMicrometer &m) {
        m.UnitsPerPixel = 0.3;
        m.AngleDeg = 17;
        m.Blur = 1.5;
        m.Noise = 4;
        m.Vignette = 0.3;
        m.Missing = { 3, 11, -4 };
        m.Faint = { 7, -2 };
    });
    add("640x480 almost half a turn", [](TMicrometer &m) {
        m.UnitsPerPixel = 0.25;
        m.AngleDeg = 179.5;
    });
    add("800x600 60 deg, a doubled tick", [](TMicrometer &m) {
        m.W = 800;
        m.H = 600;
        m.UnitsPerPixel = 0.4;
        m.AngleDeg = 60;
        m.Doubled = { 2 };
        m.Noise = 3;
    });
    add("1280x960 upright, blur 2, JPEG", [](TMicrometer &m) {
        m.W = 1280;
        m.H = 960;
        m.UnitsPerPixel = 0.2;
        m.AngleDeg = 93;
        m.Blur = 2;
        m.Noise = 3;
        m.JpegQuality = 85;
    });
    add("1280x960 135 deg, faint, missing, vignetting", [](TMicrometer &m) {
        m.W = 1280;
        m.H = 960;
        m.UnitsPerPixel = 0.137;
        m.AngleDeg = 135;
        m.Noise = 5;
        m.Vignette = 0.4;
        m.Faint = { 1, 4 };
        m.Missing = { -3 };
    });
    add("2592x1944 45 deg, 0.05 per px, JPEG", [](TMicrometer &m) {
        m.W = 2592;
        m.H = 1944;
        m.UnitsPerPixel = 0.05;
        m.AngleDeg = 45;
        m.Blur = 2;
        m.Noise = 3;
        m.JpegQuality = 90;
    });
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TRulerFit fit = FindRuler(DrawMicrometer(c.M), c.M.Spacing);
        ASSERT_TRUE(fit.Found) << fit.Reason.toStdString();
        const double error = fit.UnitsPerPixel - c.M.UnitsPerPixel;
        std::printf(
            "[ figure ] %s: %.6f per px (truth %.6f, error %+.4f %%, stated +-%.4f %%), %d ticks, %.2f deg\n",
            c.Name,
            fit.UnitsPerPixel,
            c.M.UnitsPerPixel,
            100 * error / c.M.UnitsPerPixel,
            100 * fit.Uncertainty / c.M.UnitsPerPixel,
            fit.Ticks,
            fit.AngleDeg);
        EXPECT_LE(std::abs(error), 2e-4 * c.M.UnitsPerPixel);
        EXPECT_LE(std::abs(error), fit.Uncertainty);
        EXPECT_GT(fit.Uncertainty, 0);
        const double angleError = std::abs(std::remainder(fit.AngleDeg - c.M.AngleDeg, 180.0));
        EXPECT_LT(angleError, 0.5);
        EXPECT_GE(fit.Ticks, 8);
        EXPECT_EQ(int(fit.TickCentres.size()), fit.Ticks);
    }
}

TEST(RulerFinder, RefusesPicturesWithoutARuler)
{
    std::mt19937 random(5);
    auto field = [](int w, int h, float level) {
        return std::vector<float>(std::size_t(w) * std::size_t(h), level);
    };
    const int w = 640, h = 480;
    struct TCase {
        const char *Name;
        QImage Picture;
    };
    std::vector<TCase> cases;
    cases.push_back({ "blank", ToPicture(field(w, h, 180), w, h, 0, 1) });
    cases.push_back({ "noise", ToPicture(field(w, h, 128), w, h, 30, 2) });
    {
        // Spores: dark-rimmed ellipses of many sizes and directions.
        std::vector<float> v = field(w, h, 200);
        std::uniform_real_distribution<double> u(0, 1);
        for (int s = 0; s < 25; ++s) {
            const double x0 = u(random) * w, y0 = u(random) * h, a = 10 + u(random) * 15,
                         b = 5 + u(random) * 6, t = u(random) * Pi;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double dx = x - x0, dy = y - y0;
                    const double p = (dx * std::cos(t) + dy * std::sin(t)) / a,
                                 q = (-dx * std::sin(t) + dy * std::cos(t)) / b;
                    const double r = std::sqrt(p * p + q * q);
                    if (r < 1.1)
                        v[std::size_t(y * w + x)] = r > 0.85 ? 70.0f : 160.0f;
                }
        }
        Blur(v, w, h, 1.2);
        cases.push_back({ "spores", ToPicture(v, w, h, 3, 3) });
    }
    {
        std::vector<float> v = field(w, h, 200);
        for (int y = 0; y < h; ++y)
            for (int x = 318; x < 322; ++x)
                v[std::size_t(y * w + x)] = 60;
        Blur(v, w, h, 1);
        cases.push_back({ "a single line", ToPicture(v, w, h, 2, 4) });
    }
    {
        std::vector<float> v = field(w, h, 200);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = std::remainder(x - 7.0, 25.0), dy = std::remainder(y - 3.0, 25.0);
                if (dx * dx + dy * dy < 16)
                    v[std::size_t(y * w + x)] = 60;
            }
        Blur(v, w, h, 1);
        cases.push_back({ "a grid of dots", ToPicture(v, w, h, 2, 5) });
    }
    {
        TMicrometer m;
        m.UnitsPerPixel = 0.05; // 200 pixels a division: three ticks in the picture
        cases.push_back({ "too few ticks", DrawMicrometer(m) });
    }
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TRulerFit fit = FindRuler(c.Picture, 10);
        EXPECT_FALSE(fit.Found) << fit.UnitsPerPixel << " per px from " << fit.Ticks << " ticks";
        EXPECT_FALSE(fit.Reason.isEmpty());
        EXPECT_EQ(fit.UnitsPerPixel, 0);
    }
}

TEST(RulerFinder, ResultTextNamesScaleUncertaintyTicksAndAngle)
{
    QLocale::setDefault(QLocale::c());
    TRulerFit fit;
    fit.Found = true;
    fit.UnitsPerPixel = 0.137014;
    fit.Uncertainty = 0.000018;
    fit.Ticks = 34;
    fit.AngleDeg = 17.04;
    EXPECT_EQ(RulerFitText(fit, QString::fromUtf8("µm")),
        QString::fromUtf8("0.13701 µm per pixel ± 0.00002 (34 ticks, 17.0°)"));
    TRulerFit none;
    none.Reason = "No ruler.";
    EXPECT_EQ(RulerFitText(none, "mm"), "No ruler.");
}
