// The ruler finder on stage micrometers drawn here with a known scale: any angle, scales from 0.05 to
// 0.5 units per pixel, blur, noise, uneven lighting, missing, faint and doubled ticks, JPEG compression,
// picture sizes from 640x480 to 2592x1944. The scale must come within 0.02 % of the truth and the stated
// uncertainty must cover the true error. Pictures without a ruler must be refused.
#include "imaging/picture_files.h"
#include "measure/ruler_finder.h"
#include "synthetic_micrometer.h"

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
using namespace sporalyx::test;

// Each case draws a ruler from known settings and gives FindRuler just the picture and the
// spacing, so the scale in the answer has to come from the pixels. The settings are then the truth
// that the answer is checked against.
TEST(RulerFinder, FindsTheScaleWithinATwoThousandthOfThePercentAndSaysHowSure)
{
    struct TCase {
        const char *Name;
        TMicrometer M;
    };
    std::vector<TCase> cases;
    // A fresh TMicrometer for each call: the lambda names what differs from the defaults, and
    // nothing set for one case carries over to the next.
    auto add = [&](const char *name, auto &&set) {
        TMicrometer m;
        set(m);
        cases.push_back({ name, m });
    };
    // Blur is the one thing changed here. Size, angle and scale are the defaults of TMicrometer,
    // so changing those defaults makes this name wrong.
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
        // Printed ahead of the expectations, so the figures stand beside a failure too. Both
        // percentages are relative to the true scale.
        std::printf(
            "[ figure ] %s: %.6f per px (truth %.6f, error %+.4f %%, stated +-%.4f %%), %d ticks, %.2f deg\n",
            c.Name,
            fit.UnitsPerPixel,
            c.M.UnitsPerPixel,
            100 * error / c.M.UnitsPerPixel,
            100 * fit.Uncertainty / c.M.UnitsPerPixel,
            fit.Ticks,
            fit.AngleDeg);
        // The limit is relative: at 0.05 per pixel the scale may be off by 0.00001, at 0.5 by
        // 0.0001.
        EXPECT_LE(std::abs(error), 2e-4 * c.M.UnitsPerPixel);
        EXPECT_LE(std::abs(error), fit.Uncertainty);
        // An uncertainty of zero would pass the line above if the error happened to be exactly
        // zero, so it is refused separately.
        EXPECT_GT(fit.Uncertainty, 0);
        // A ruler turned by half a turn lies the same way, so angles are compared modulo 180. A
        // fit of 0.1 for a true 179.9 differs by -179.8, which remainder turns into 0.2.
        const double angleError = std::abs(std::remainder(fit.AngleDeg - c.M.AngleDeg, 180.0));
        EXPECT_LT(angleError, 0.25);
        EXPECT_GE(fit.Ticks, 8);
        EXPECT_EQ(int(fit.TickCentres.size()), fit.Ticks);
    }
}

TEST(RulerFinder, RefusesPicturesWithoutARuler)
{
    // A fixed seed, so the spores lie in the same places on each run.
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
            // Five draws per spore, taken in the order written. Adding or moving one changes this
            // spore and those after it, and so the picture being tested.
            const double x0 = u(random) * w, y0 = u(random) * h, a = 10 + u(random) * 15,
                         b = 5 + u(random) * 6, t = u(random) * MicrometerPi;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double dx = x - x0, dy = y - y0;
                    // The pixel's offset is turned into the ellipse's own axes and divided by its
                    // half-axes, so r is 1 on the outline whatever the size or direction. From
                    // 0.85 to 1.1 is the dark rim, below that the paler inside. With a = 20, a
                    // point 19 pixels along the long axis has r = 0.95 and is rim.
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
        // A dark, straight line over the full height, four pixels wide. It looks like a tick but
        // has no neighbour to measure a spacing to.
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
                // The signed distance to the nearest dot centre, with centres at 7, 32, 57 across
                // and 3, 28, 53 down. For x = 30 the offset 23 becomes -2. The dots repeat as
                // evenly as ticks do, so regular spacing alone must not pass for a ruler.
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
        // A refused fit keeps a scale of exactly 0, so code that reads it without looking at Found
        // gets no believable number.
        EXPECT_EQ(fit.UnitsPerPixel, 0);
    }
}

TEST(RulerFinder, ResultTextNamesScaleUncertaintyTicksAndAngle)
{
    // The expected text has decimal points, so the default locale is fixed before the text is
    // made.
    QLocale::setDefault(QLocale::c());
    TRulerFit fit;
    fit.Found = true;
    fit.UnitsPerPixel = 0.137014;
    fit.Uncertainty = 0.000018;
    fit.Ticks = 34;
    fit.AngleDeg = 17.04;
    // The uncertainty 0.000018 rounds to 0.00002 and the scale is cut to the same five decimals,
    // 0.137014 to 0.13701. The angle keeps one decimal.
    EXPECT_EQ(RulerFitText(fit, QString::fromUtf8("µm")),
        QString::fromUtf8("0.13701 µm per pixel ± 0.00002 (34 ticks, 17.0°)"));
    TRulerFit none;
    none.Reason = "No ruler.";
    EXPECT_EQ(RulerFitText(none, "mm"), "No ruler.");
}

// Random micrometers over the whole range at once (angle, scale, blur, noise, light, JPEG, a missing
// and a faint tick), each with enough whole ticks inside the picture to calibrate from: the cases a
// table of chosen ones misses, such as a tick cut by the picture's edge at one end of the ruler or the
// longer ticks smeared by a projection slightly off the ticks' angle.
TEST(RulerFinder, RandomMicrometersComeWithinATwoThousandthOfThePercent)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> u(0, 1);
    int tried = 0;
    // Counts accepted rulers: a rejected one goes back before the increment, so 24 are measured
    // however many are drawn. Size and seed follow tried, so a rejected draw is repeated at the
    // same size.
    while (tried < 24) {
        TMicrometer m;
        const bool large = tried % 3 == 2;
        m.W = large ? 1280 : 640;
        m.H = large ? 960 : 480;
        // Even on a logarithmic scale from 0.05 to 0.5: a draw of 0.5 gives about 0.158, so small
        // scales come up as often as large ones.
        m.UnitsPerPixel = 0.05 * std::pow(10.0, u(random));
        m.AngleDeg = 180 * u(random);
        m.Blur = 0.5 + 1.5 * u(random);
        m.Noise = 5 * u(random);
        m.Vignette = 0.4 * u(random);
        m.JpegQuality = u(random) < 0.4 ? 80 : 0;
        if (u(random) < 0.3)
            m.Missing = { 2 };
        if (u(random) < 0.3)
            m.Faint = { -1 };
        m.Seed = unsigned(tried + 1);
        // The ruler's length inside the picture, along its axis through the centre.
        const double a = m.AngleDeg * MicrometerPi / 180.0;
        // The line leaves through the sides or through top and bottom, whichever comes first. At
        // 60 degrees in 640x480 that is min(1280, 554) = 554 pixels. The 1e-9 keeps a level or
        // upright ruler from dividing by zero.
        const double inside = std::min(
            m.W / std::max(1e-9, std::abs(std::cos(a))), m.H / std::max(1e-9, std::abs(std::sin(a))));
        // Fewer than 14 divisions inside is skipped. With a spacing of 10, even the 1600 pixel
        // diagonal of the large picture needs a scale of 0.0875, so the finest scales drawn above
        // are dropped here.
        if (inside * m.UnitsPerPixel / m.Spacing < 14)
            continue;
        ++tried;
        const TRulerFit fit = FindRuler(DrawMicrometer(m), m.Spacing);
        SCOPED_TRACE(testing::Message() << m.W << "x" << m.H << ", " << m.UnitsPerPixel << " per px, "
                                        << m.AngleDeg << " deg, blur " << m.Blur << ", noise " << m.Noise
                                        << ", vignetting " << m.Vignette << ", JPEG " << m.JpegQuality);
        ASSERT_TRUE(fit.Found) << fit.Reason.toStdString();
        const double error = fit.UnitsPerPixel - m.UnitsPerPixel;
        EXPECT_LE(std::abs(error), 2e-4 * m.UnitsPerPixel);
        EXPECT_LE(std::abs(error), fit.Uncertainty);
        EXPECT_NEAR(std::remainder(fit.AngleDeg - m.AngleDeg, 180.0), 0.0, 0.1);
    }
}
