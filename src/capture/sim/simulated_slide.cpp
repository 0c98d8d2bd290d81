/*
 * Builds a repeatable random arrangement of ellipses from a seed and turns it, or a ruler, into
 * noisy camera frames. The slide works in micrometres; Truth converts it to pixels for a picture
 * size, and the renderer draws from that same conversion, so the drawn spores and the reported
 * positions agree. A frame goes through Clean, which redraws the cached picture only when size,
 * focus step or slide kind changes, then through gain, noise and packing. The renderer keeps a
 * reference to the slide, which must outlive it, and reuses its own buffers from frame to frame,
 * so one renderer must not serve two threads at once.
 */
#include "capture/sim/simulated_slide.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sporalyx
{

namespace
{

// SplitMix64: small, fast and the same everywhere (std distributions are not).
class TRandom
{
public:
    explicit TRandom(std::uint64_t seed)
        : FState(seed)
    {
    }
    std::uint64_t Next()
    {
        // The step is odd and the sum wraps modulo 2^64, so the state passes through every 64-bit
        // value before it repeats, whatever the seed.
        std::uint64_t z = (FState += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

private:
    std::uint64_t FState;
};

// Hashes two numbers into one. Only the first is multiplied, so (1, 2) and (2, 1) give different
// seeds.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b)
{
    TRandom r(a * 0x9e3779b97f4a7c15ull ^ b);
    return r.Next();
}

constexpr double DegToRad = std::numbers::pi / 180.0;

// Whether point (x, y) lies inside spore s grown by `margin` µm on each axis.
bool Inside(const TSimulatedSpore &s, double x, double y, double margin)
{
    const double c = std::cos(s.Angle * DegToRad), n = std::sin(s.Angle * DegToRad);
    const double dx = x - s.X, dy = y - s.Y;
    // Turns the offset into the spore's own axes, u along the length and v along the width, where
    // the outline is a plain ellipse equation.
    const double u = dx * c + dy * n, v = -dx * n + dy * c;
    const double a = s.Length / 2 + margin, b = s.Width / 2 + margin;
    return (u * u) / (a * a) + (v * v) / (b * b) < 1.0;
}

// Two spores overlap when a point of one's outline lies inside the other (grown by `margin`).
bool Overlap(const TSimulatedSpore &p, const TSimulatedSpore &q, double margin)
{
    // Both directions are needed: when a small spore lies wholly within a large one, none of the
    // large one's outline points fall inside the small one.
    for (const auto &[s, t] : { std::pair { &p, &q }, std::pair { &q, &p } }) {
        const double c = std::cos(s->Angle * DegToRad), n = std::sin(s->Angle * DegToRad);
        for (int k = 0; k < 32; ++k) {
            // Steps of 11.25 degrees put the tested points at most about 1.6 µm apart on a 16 µm
            // spore.
            const double phi = 2 * std::numbers::pi * k / 32;
            const double u = s->Length / 2 * std::cos(phi), v = s->Width / 2 * std::sin(phi);
            if (Inside(*t, s->X + u * c - v * n, s->Y + u * n + v * c, margin))
                return true;
        }
    }
    return false;
}

bool FitsField(const TSimulatedSpore &s)
{
    // Takes half the length in both directions, so the answer holds for any angle: a 16 µm spore
    // needs its centre 9 µm from each edge.
    const double r = s.Length / 2 + 1.0;
    return s.X - r >= 0 && s.X + r <= TSimulatedSlide::FieldWidthUm && s.Y - r >= 0
        && s.Y + r <= TSimulatedSlide::FieldHeightUm;
}

} // namespace

// Draws all values from one generator in sequence, so adding, removing or reordering a draw
// changes every spore that follows it.
TSimulatedSlide::TSimulatedSlide(std::uint32_t seed)
{
    TRandom rnd(seed);
    constexpr int target = 24;
    constexpr int touchingPairs = 3;
    // Tells whether a candidate keeps 0.6 µm clear of the spores placed so far and fits the field.
    // The exception is matched by address, so it must point into FSpores.
    auto freeOf = [&](const TSimulatedSpore &s, const TSimulatedSpore *except) {
        for (const TSimulatedSpore &o : FSpores)
            if (&o != except && Overlap(s, o, 0.6))
                return false;
        return FitsField(s);
    };
    // The attempt limit ends the loop even if the field gets too crowded to reach the target.
    for (int attempt = 0; attempt < 5000 && int(FSpores.size()) < target; ++attempt) {
        TSimulatedSpore s;
        s.Length = rnd.Uniform(8.0, 16.0);
        // The limits bind at the extremes: 8 µm × 0.42 = 3.36 is raised to 3.5, and 16 µm × 0.68 =
        // 10.88 is cut to 8.5.
        s.Width = std::clamp(s.Length * rnd.Uniform(0.42, 0.68), 3.5, 8.5);
        s.Angle = rnd.Uniform(0.0, 180.0);
        s.X = rnd.Uniform(0.0, FieldWidthUm);
        s.Y = rnd.Uniform(0.0, FieldHeightUm);
        // Most lie in the mounting medium's plane; some float higher or lower.
        const double layer = rnd.Uniform();
        // Three quarters land between 9.7 and 10.3 µm; the rest split evenly between 6 to 7.5 µm
        // and 12.5 to 14 µm.
        s.Depth = layer < 0.75 ? InFocusDepthUm + rnd.Uniform(-0.3, 0.3)
                               : InFocusDepthUm + (layer < 0.875 ? -1 : 1) * rnd.Uniform(2.5, 4.0);
        if (!freeOf(s, nullptr))
            continue;
        FSpores.push_back(s);
        // A few spores get a neighbour touching them side by side (same orientation, centres
        // apart along the short axis by the sum of the half widths).
        if (int(FSpores.size()) <= touchingPairs * 2 && FSpores.size() % 2 == 1) {
            // Reached at sizes 1, 3 and 5, which makes three pairs when each neighbour fits. A
            // refused neighbour is not retried: the next spore makes the size even and stays
            // single.
            TSimulatedSpore t = s;
            t.Length = s.Length * rnd.Uniform(0.85, 1.1);
            t.Width = std::clamp(t.Length * rnd.Uniform(0.42, 0.68), 3.5, 8.5);
            t.Depth = s.Depth;
            const double gap = s.Width / 2 + t.Width / 2;
            // The short axis points along (-sin, cos) of the angle. Widths of 6 and 5 µm put the
            // centres 5.5 µm apart.
            t.X = s.X - std::sin(s.Angle * DegToRad) * gap;
            t.Y = s.Y + std::cos(s.Angle * DegToRad) * gap;
            // The partner must be exempt from the clearance test, which a touching spore would
            // fail. The pointer is used only before the next push_back, which may move the
            // elements.
            const TSimulatedSpore *partner = &FSpores.back();
            if (freeOf(t, partner))
                FSpores.push_back(t);
        }
    }
}

double TSimulatedSlide::MicronsPerPixel(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // The larger ratio keeps the whole field in view: 640x480 gives 0.2 both ways, while 800x480
    // gives 0.16 and 0.2 and takes 0.2.
    return std::max(FieldWidthUm / width, FieldHeightUm / height);
}

TSlideTruth TSimulatedSlide::Truth(int width, int height) const
{
    TSlideTruth truth;
    truth.MicronsPerPixel = MicronsPerPixel(width, height);
    if (truth.MicronsPerPixel <= 0)
        return truth;
    const double scale = truth.MicronsPerPixel;
    // Half of what the picture shows beyond the field goes on each side. At 800x480 the picture is
    // 160 µm wide, so offX is 16 µm; with matching proportions both offsets are 0.
    const double offX = (width * scale - FieldWidthUm) / 2, offY = (height * scale - FieldHeightUm) / 2;
    for (const TSimulatedSpore &s : FSpores) {
        TSporeTruth t;
        t.CentreX = (s.X + offX) / scale;
        t.CentreY = (s.Y + offY) / scale;
        t.LengthUm = s.Length;
        t.WidthUm = s.Width;
        t.LengthPx = s.Length / scale;
        t.WidthPx = s.Width / scale;
        t.AngleDeg = s.Angle;
        t.DepthUm = s.Depth;
        truth.Spores.push_back(t);
    }
    return truth;
}

// ---------------------------------------------------------------------------------------------

TSlideRenderer::TSlideRenderer(const TSimulatedSlide &slide)
    : FSlide(slide)
{
}

const std::vector<std::uint16_t> &TSlideRenderer::Clean(
    int width, int height, double focusUm, bool micrometer)
{
    // Focus is rounded to steps of 0.05 µm: 10.02 becomes key 200. The picture is drawn from the
    // key, not from focusUm, so it does not depend on which focus within a step came first.
    const long key = std::lround(focusUm * 20.0);
    if (width != FCleanWidth || height != FCleanHeight || key != FCleanFocusKey
        || micrometer != FCleanMicrometer) {
        if (micrometer)
            RenderMicrometer(width, height, key / 20.0);
        else
            RenderClean(width, height, key / 20.0);
        FCleanWidth = width;
        FCleanHeight = height;
        FCleanFocusKey = key;
        FCleanMicrometer = micrometer;
    }
    // The reference is to the cache itself, so a later call with other settings changes what the
    // caller sees.
    return FClean;
}

void TSlideRenderer::RenderMicrometer(int width, int height, double focusUm)
{
    FClean.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    if (width <= 0 || height <= 0)
        return;
    const double scale = TSimulatedSlide::MicronsPerPixel(width, height);
    const double period = TMicrometerSlide::DivisionUm / scale;
    const double line = TMicrometerSlide::LineUm / scale;
    const double a = TMicrometerSlide::AngleDeg * DegToRad;
    const double ux = std::cos(a), uy = -std::sin(a); // rows run downwards
    const double nx = -uy, ny = ux;
    const double cx = width / 2.0, cy = height / 2.0;
    const double base = -20.0 / scale;
    // The glass lines are etched, not in a focal plane of their own: they blur with the distance of the
    // focus from the spores' plane, at least by 0.8 px.
    const double sigma = std::max(0.8, std::abs(TSimulatedSlide::InFocusDepthUm - focusUm) * 0.7 / scale);
    std::vector<float> ink(std::size_t(width) * std::size_t(height), 0.0f);
    // Takes the signed distance in pixels to an edge, positive inside, and ramps over one pixel: a
    // pixel centre exactly on the edge gets 0.5.
    auto cover = [](double inside) {
        return std::clamp(inside + 0.5, 0.0, 1.0);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5 - cx, py = y + 0.5 - cy;
            const double d = px * ux + py * uy, e = px * nx + py * ny;
            double v = cover(line / 2 - std::abs(e - base));
            // The nearest division and its two neighbours are tried and the strongest ink wins.
            // Taking the maximum rather than a sum keeps the crossings with the base line at 1 or
            // below.
            const long k = std::lround(d / period);
            for (long kk = k - 1; kk <= k + 1; ++kk) {
                // The remainder of a negative multiple is also 0, so division -10 is long just as
                // 10 is.
                const double length = (kk % 10 == 0 ? 40.0 : kk % 5 == 0 ? 30.0 : 20.0) / scale;
                const double faint = (kk == 3 || kk == -6) ? 0.35 : 1.0;
                v = std::max(v,
                    faint * cover(line / 2 - std::abs(d - double(kk) * period))
                        * cover(std::min(e - base, base + length - e)));
            }
            ink[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(v);
        }
    // Separable Gaussian blur of the ink.
    const int r = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(std::size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += kernel[std::size_t(i + r)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // Weights that add up to 1 keep evenly inked areas at their level, so blurring alone does not
    // change the overall darkness.
    for (float &k : kernel)
        k /= sum;
    // The row pass needs a separate target: written in place, it would read pixels it had already
    // blurred. Clamped indices repeat the border pixel, so lines that run out of the picture do
    // not fade there.
    std::vector<float> tmp(ink.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i)
                s += kernel[std::size_t(i + r)]
                    * ink[std::size_t(y) * std::size_t(width) + std::size_t(std::clamp(x + i, 0, width - 1))];
            tmp[std::size_t(y) * std::size_t(width) + std::size_t(x)] = s;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i)
                s += kernel[std::size_t(i + r)]
                    * tmp[std::size_t(std::clamp(y + i, 0, height - 1)) * std::size_t(width)
                        + std::size_t(x)];
            ink[std::size_t(y) * std::size_t(width) + std::size_t(x)] = s;
        }
    // Lamp light as on the spore slide, the lines absorbing 70 % of it.
    const double tint[3] = { 0.9, 0.96, 1.0 }; // B, G, R
    const double lx = 0.46 * width, ly = 0.43 * height;
    const double rr = 0.75 * std::hypot(double(width), double(height));
    for (int y = 0; y < height; ++y) {
        std::uint16_t *row = FClean.data() + std::size_t(y) * std::size_t(width) * 3;
        const double dy = (y + 0.5 - ly) / rr;
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - lx) / rr;
            const double light = 232.0 * (1.0 - 0.55 * (dx * dx + dy * dy));
            const double through = 1.0 - 0.7 * ink[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // The 8.8 fixed point tops out at 255 × 256 = 65280, which fits 16 bits.
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = std::uint16_t(std::clamp(light * through * tint[c], 0.0, 255.0) * 256.0);
        }
    }
}

void TSlideRenderer::RenderClean(int width, int height, double focusUm)
{
    FClean.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    if (width <= 0 || height <= 0)
        return;
    // Lamp light: brightest a little off centre, falling off toward the corners, slightly warm.
    const double tint[3] = { 0.88, 0.96, 1.0 }; // B, G, R
    const double cx = 0.46 * width, cy = 0.43 * height;
    const double rr = 0.75 * std::hypot(double(width), double(height));
    for (int y = 0; y < height; ++y) {
        std::uint16_t *row = FClean.data() + std::size_t(y) * std::size_t(width) * 3;
        const double dy = (y + 0.5 - cy) / rr;
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - cx) / rr;
            // At 640x480 rr is 600 px, and the falloff takes the light from 232 to about 163 in
            // the bottom right corner, before the slight left-to-right tilt.
            const double light = 232.0 * (1.0 - 0.55 * (dx * dx + dy * dy)) * (1.0 + 0.03 * (x - cx) / width);
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = std::uint16_t(std::clamp(light * tint[c], 0.0, 255.0) * 256.0);
        }
    }

    const TSlideTruth truth = FSlide.Truth(width, height);
    const double scale = truth.MicronsPerPixel;
    const double wall = std::max(0.35 / scale, 0.6); // cell wall, px
    const double interior[3] = { 0.26, 0.16, 0.10 }; // absorption inside, B, G, R: pale brown
    constexpr double wallDarkness = 0.6;
    for (const TSporeTruth &s : truth.Spores) {
        const double a = s.LengthPx / 2, b = s.WidthPx / 2;
        // Blur radius grows with the distance from the focal plane; 0.5 px keeps edges smooth.
        const double sigma = std::max(0.5, std::abs(s.DepthUm - focusUm) * 0.7 / scale);
        const double c = std::cos(s.AngleDeg * DegToRad), n = std::sin(s.AngleDeg * DegToRad);
        // Half the length is used on both axes so that the box suits any angle; the rest leaves
        // room for the blur.
        const double reach = a + 4 * sigma + wall + 2;
        const int x0 = std::max(0, int(std::floor(s.CentreX - reach)));
        const int x1 = std::min(width - 1, int(std::ceil(s.CentreX + reach)));
        const int y0 = std::max(0, int(std::floor(s.CentreY - reach)));
        const int y1 = std::min(height - 1, int(std::ceil(s.CentreY + reach)));
        // A wider blur lowers the ring's peak in proportion, keeping its total absorption across
        // the wall. With a 1.75 px wall the peak is 0.96 at sigma 0.5 and 0.16 at sigma 10.5.
        const double ringNorm = wall / std::sqrt(wall * wall + sigma * sigma);
        const double ringVar = 2 * (wall * wall + sigma * sigma);
        // A logistic curve with slope 1.7 / sigma closely follows the Gaussian's cumulative curve
        // and is cheaper to evaluate.
        const double edge = 1.7 / sigma;
        for (int y = y0; y <= y1; ++y) {
            std::uint16_t *row = FClean.data() + std::size_t(y) * std::size_t(width) * 3;
            const double dy = y + 0.5 - s.CentreY;
            for (int x = x0; x <= x1; ++x) {
                const double dx = x + 0.5 - s.CentreX;
                const double u = dx * c + dy * n, v = -dx * n + dy * c;
                // Distance to the outline, to first order: the implicit function over its gradient.
                const double f = (u * u) / (a * a) + (v * v) / (b * b) - 1.0;
                const double gu = u / (a * a), gv = v / (b * b);
                const double g = 2.0 * std::sqrt(gu * gu + gv * gv);
                // The gradient vanishes at the centre, where the division would fail. The centre
                // is b inside the nearest outline, and the next line holds pixels around it to
                // that depth too.
                double d = g > 1e-12 ? f / g : -b;
                d = std::max(d, -b);
                // Past four sigmas the coverage is down to about 0.001.
                if (d > 4 * sigma + 3 * wall)
                    continue;
                const double coverage = 1.0 / (1.0 + std::exp(edge * d));
                // The ring is darkest at d = -wall, just inside the outline.
                const double ring = ringNorm * std::exp(-((d + wall) * (d + wall)) / ringVar);
                const double keep = 1.0 - wallDarkness * ring;
                for (int k = 0; k < 3; ++k) {
                    const double t = (1.0 - coverage * interior[k]) * keep;
                    // Scales what is already there, so where the blurs of two spores meet their
                    // absorptions multiply. The factor lies between 0 and 1, so the value cannot
                    // overflow.
                    row[3 * x + k] = std::uint16_t(row[3 * x + k] * t);
                }
            }
        }
    }
}

// Fills a table of Gaussian noise from a fixed seed and rebuilds it only when sigma changes. The
// size must stay a power of two, because Render wraps its index with a mask.
void TSlideRenderer::PrepareNoise(double sigma)
{
    if (sigma == FNoiseSigma && !FNoise.empty())
        return;
    FNoiseSigma = sigma;
    FNoise.resize(1u << 16);
    TRandom rnd(0x5eed);
    for (std::size_t i = 0; i < FNoise.size(); i += 2) {
        // The Box-Muller transform makes two samples from two uniform draws; the lower bound keeps
        // log away from 0.
        const double u1 = std::max(rnd.Uniform(), 1e-12), u2 = rnd.Uniform();
        const double r = std::sqrt(-2.0 * std::log(u1)) * sigma;
        FNoise[i] =
            std::int8_t(std::clamp(std::lround(r * std::cos(2 * std::numbers::pi * u2)), -127L, 127L));
        FNoise[i + 1] =
            std::int8_t(std::clamp(std::lround(r * std::sin(2 * std::numbers::pi * u2)), -127L, 127L));
    }
}

void TSlideRenderer::Render(std::uint8_t *out,
    int stride,
    int width,
    int height,
    TSimulatedPixelFormat format,
    const TSimulatedExposure &exposure,
    std::uint64_t frameIndex)
{
    if (!out || width <= 0 || height <= 0)
        return;
    const std::vector<std::uint16_t> &clean =
        Clean(width, height, exposure.FocusUm, exposure.StageMicrometer);
    PrepareNoise(std::max(0.0, exposure.NoiseSigma));
    // Gain is 8.8 fixed point too, so the product shifts down by 16: 232 × 256 × 256 gives 232
    // again. The cap of 64 keeps the product within 32 bits, at most 65280 × 16384.
    const std::uint32_t gain = std::uint32_t(std::clamp(exposure.Brightness, 0.0, 64.0) * 256.0 + 0.5);
    const std::size_t mask = FNoise.size() - 1;
    FRow.resize(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t *src = clean.data() + std::size_t(y) * std::size_t(width) * 3;
        // BGR rows are written straight to the output; YUY2 needs the row as BGR first and takes
        // it from FRow.
        std::uint8_t *bgr =
            format == TSimulatedPixelFormat::BGR24 ? out + std::size_t(y) * std::size_t(stride) : FRow.data();
        // Each row starts at a hashed place in the table, so the grain changes between rows and
        // frames, yet the same frame index repeats it exactly.
        std::size_t n = Mix(frameIndex, std::uint64_t(y)) & mask;
        for (int i = 0; i < width * 3; ++i) {
            const int v = int((std::uint32_t(src[i]) * gain) >> 16) + FNoise[n];
            n = (n + 1) & mask;
            bgr[i] = std::uint8_t(std::clamp(v, 0, 255));
        }
        if (format == TSimulatedPixelFormat::YUY2) {
            // BT.601 studio range, chroma averaged over each pixel pair.
            std::uint8_t *dst = out + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x + 1 < width; x += 2) {
                const int b0 = bgr[3 * x], g0 = bgr[3 * x + 1], r0 = bgr[3 * x + 2];
                const int b1 = bgr[3 * x + 3], g1 = bgr[3 * x + 4], r1 = bgr[3 * x + 5];
                // Black gives 16 and white 16 + 219 = 235, so luma needs no clamp.
                const int y0 = 16 + ((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8);
                const int y1 = 16 + ((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8);
                const int r = (r0 + r1) / 2, g = (g0 + g1) / 2, b = (b0 + b1) / 2;
                const int u = 128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8);
                const int v = 128 + ((112 * r - 94 * g - 18 * b + 128) >> 8);
                // Four bytes in the order Y, U, Y, V carry two pixels.
                dst[2 * x] = std::uint8_t(y0);
                dst[2 * x + 1] = std::uint8_t(std::clamp(u, 0, 255));
                dst[2 * x + 2] = std::uint8_t(y1);
                dst[2 * x + 3] = std::uint8_t(std::clamp(v, 0, 255));
            }
        }
    }
}

} // namespace sporalyx
