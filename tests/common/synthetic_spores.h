// Slides of spores drawn with a known truth, for the tests and benchmarks of the spore finder and the
// edge snapping. They are drawn here, independently of the simulated microscope: egg-shaped and
// ellipse-like spores (a narrower end, flattened sides) with a dark wall, a tinted inside, bright oil
// drops and a bright halo in the mount, touching pairs, spores cut by the picture's edge, spores out of
// focus, dirt (irregular particles, a fibre, specks), lamp light that falls off toward the corners,
// optical blur, noise and JPEG compression, at any number of pixels per micrometre. Each spore's outline
// is a polygon of 1024 corners; its true length is the maximum Feret diameter of that polygon and its
// width the polygon's extent perpendicular to the length, both to a few thousandths of a pixel.
#pragma once

#include "test_pictures.h"

#include <QImage>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace sporalyx::test
{

inline constexpr double SporePi = 3.14159265358979323846;

enum class TTrueKind {
    Isolated, // in focus and free: must be found and measured
    Touching, // one of a pair that touch
    EdgeCut, // partly outside the picture
    OutOfFocus,
    Dirt // no spore at all
};

// One object on the slide, in picture pixels (the top-left pixel covers [0,1) x [0,1)).
struct TTrueObject {
    TTrueKind Kind = TTrueKind::Isolated;
    double X = 0, Y = 0; // centre of the outline's bounding box along L and W
    double LengthPx = 0, WidthPx = 0; // max Feret diameter, extent perpendicular to it
    double AngleDeg = 0; // direction of L from +x toward +y, 0..180
    std::vector<QPointF> Outline; // the outer edge of the wall (spores); the particle's edge (dirt)
};

struct TSporeSlideSpec {
    double PxPerUm = 8;
    int Columns = 5, Rows = 4; // one object (or a pair) per cell
    double Noise = 2.5; // grey levels
    int JpegQuality = 0; // 0: lossless
    bool Halos = true;
    bool Drops = true;
    bool Touching = true; // one cell holds a touching pair
    bool EdgeCut = true; // two spores cut by the picture's edge
    bool OutOfFocus = true; // one cell holds a spore far out of focus
    bool Dirt = true; // an irregular particle, a fibre and specks
    unsigned Seed = 1;
};

struct TSporeSlide {
    QImage Picture;
    double PxPerUm = 0;
    std::vector<TTrueObject> Objects;
};

// A spore's shape and look before it is drawn.
struct TSporeShape {
    double X = 0, Y = 0; // centre, px
    double LengthUm = 10, WidthUm = 6; // axes of the generating curve
    double AngleDeg = 0;
    double Egg = 0; // 0: symmetric; up to 0.18: one end narrower than the other
    double Power = 2; // 2: ellipse; up to 2.6: flatter sides and blunter ends
    double WallUm = 0.4;
    double BlurPx = 0.8; // Gaussian sigma of the optics (far larger out of focus)
    double Halo = 0; // brightness the mount gains next to the wall (0..0.25)
    int Drops = 0; // oil drops inside
    unsigned Seed = 1;
};

namespace spore_detail
{

// The outline of a generating curve: u = a c^(2/p), v = b s^(2/p) (1 + Egg u / a), rotated and moved.
inline std::vector<QPointF> ShapeOutline(const TSporeShape &s, double pxPerUm, int corners = 1024)
{
    const double a = s.LengthUm * pxPerUm / 2, b = s.WidthUm * pxPerUm / 2;
    const double ang = s.AngleDeg * SporePi / 180, c = std::cos(ang), n = std::sin(ang);
    std::vector<QPointF> out;
    out.reserve(std::size_t(corners));
    for (int i = 0; i < corners; ++i) {
        const double t = 2 * SporePi * i / corners;
        const double ct = std::cos(t), st = std::sin(t);
        const double u = a * std::copysign(std::pow(std::abs(ct), 2 / s.Power), ct);
        const double v = b * std::copysign(std::pow(std::abs(st), 2 / s.Power), st) * (1 + s.Egg * u / a);
        out.emplace_back(s.X + u * c - v * n, s.Y + u * n + v * c);
    }
    return out;
}

// Max Feret diameter of a polygon, its direction, and the extent perpendicular to it with the centre of
// the bounding box along both.
inline void Feret(TTrueObject &o)
{
    const std::vector<QPointF> &p = o.Outline;
    double best = -1;
    std::size_t bi = 0, bj = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = i + 1; j < p.size(); ++j) {
            const double dx = p[j].x() - p[i].x(), dy = p[j].y() - p[i].y();
            const double d = dx * dx + dy * dy;
            if (d > best) {
                best = d;
                bi = i;
                bj = j;
            }
        }
    const double dx = p[bj].x() - p[bi].x(), dy = p[bj].y() - p[bi].y();
    o.LengthPx = std::sqrt(best);
    const double ux = dx / o.LengthPx, uy = dy / o.LengthPx;
    double lo = 1e300, hi = -1e300, ulo = 1e300, uhi = -1e300;
    for (const QPointF &q : p) {
        const double w = -q.x() * uy + q.y() * ux, u = q.x() * ux + q.y() * uy;
        lo = std::min(lo, w);
        hi = std::max(hi, w);
        ulo = std::min(ulo, u);
        uhi = std::max(uhi, u);
    }
    o.WidthPx = hi - lo;
    const double um = (ulo + uhi) / 2, wm = (lo + hi) / 2;
    o.X = um * ux - wm * uy;
    o.Y = um * uy + wm * ux;
    double angle = std::atan2(uy, ux) * 180 / SporePi;
    if (angle < 0)
        angle += 180;
    if (angle >= 180)
        angle -= 180;
    o.AngleDeg = angle;
}

// The radius of a star-shaped polygon around (cx, cy) as a table over the polar angle.
class TPolarTable
{
public:
    static constexpr int Bins = 4096;
    TPolarTable(const std::vector<QPointF> &poly, double cx, double cy)
        : FR(Bins, 0)
    {
        // Each edge fills the bins it spans with the radius where the bin's ray crosses it.
        const std::size_t n = poly.size();
        for (std::size_t i = 0; i < n; ++i) {
            const QPointF p = poly[i] - QPointF(cx, cy), q = poly[(i + 1) % n] - QPointF(cx, cy);
            double a0 = std::atan2(p.y(), p.x()), a1 = std::atan2(q.y(), q.x());
            if (a1 < a0 - SporePi)
                a1 += 2 * SporePi;
            if (a1 > a0 + SporePi)
                a1 -= 2 * SporePi;
            const double lo = std::min(a0, a1), hi = std::max(a0, a1);
            for (int k = int(std::floor(lo / Step())); k <= int(std::ceil(hi / Step())); ++k) {
                const double phi = k * Step();
                if (phi < lo - 1e-12 || phi > hi + 1e-12)
                    continue;
                const double dx = std::cos(phi), dy = std::sin(phi);
                const double ex = q.x() - p.x(), ey = q.y() - p.y();
                const double den = dx * ey - dy * ex;
                if (std::abs(den) < 1e-15)
                    continue;
                const double r = (p.x() * ey - p.y() * ex) / den;
                FR[std::size_t(((k % Bins) + Bins) % Bins)] = r;
            }
        }
    }
    double Radius(double phi) const
    {
        const double f = phi / Step();
        const double k = std::floor(f);
        const int i0 = ((int(k) % Bins) + Bins) % Bins, i1 = (i0 + 1) % Bins;
        return FR[std::size_t(i0)] + (f - k) * (FR[std::size_t(i1)] - FR[std::size_t(i0)]);
    }

private:
    static double Step() { return 2 * SporePi / Bins; }
    std::vector<double> FR;
};

// A polygon moved inward along its normals by d (a parallel curve; the corners run anticlockwise or
// clockwise, the centroid tells inward).
inline std::vector<QPointF> Inset(const std::vector<QPointF> &p, double d)
{
    double cx = 0, cy = 0;
    for (const QPointF &q : p) {
        cx += q.x();
        cy += q.y();
    }
    cx /= double(p.size());
    cy /= double(p.size());
    std::vector<QPointF> out(p.size());
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF t = p[(i + 1) % n] - p[(i + n - 1) % n];
        const double len = std::hypot(t.x(), t.y());
        QPointF nrm(t.y() / len, -t.x() / len);
        const QPointF toCentre(cx - p[i].x(), cy - p[i].y());
        if (nrm.x() * toCentre.x() + nrm.y() * toCentre.y() < 0)
            nrm = -nrm;
        out[i] = p[i] + d * nrm;
    }
    return out;
}

// A Gaussian blur of one float plane (sigma in pixels), the borders held.
inline void BlurPlane(std::vector<float> &v, int w, int h, double sigma)
{
    if (sigma <= 0.05)
        return;
    testing_support::GaussianBlurPlane(v, w, h, sigma, 3.5);
}

// The light each channel (B, G, R) keeps after passing the slide, one plane each, in a window.
struct TPatch {
    int X0 = 0, Y0 = 0, W = 0, H = 0;
    std::vector<float> T[3];
    void Make(int x0, int y0, int w, int h)
    {
        X0 = x0;
        Y0 = y0;
        W = w;
        H = h;
        for (auto &t : T)
            t.assign(std::size_t(w) * std::size_t(h), 1.0f);
    }
};

// Draws a spore's transmission into a patch (4 x 4 samples per pixel near an edge), blurs it by the
// spore's blur and returns the patch; the halo is a brightening of the mount next to the wall that fades
// over about half a micrometre.
inline TPatch DrawSpore(const TSporeShape &s, double pxPerUm, const std::vector<QPointF> &outline)
{
    std::mt19937 rnd(s.Seed);
    std::uniform_real_distribution<double> uni(0, 1);
    const double wall = s.WallUm * pxPerUm;
    const std::vector<QPointF> inner = Inset(outline, wall);
    const TPolarTable rOut(outline, s.X, s.Y), rIn(inner, s.X, s.Y);
    const double shade = 0.85 + 0.3 * uni(rnd);
    const double interior[3] = { 1 - 0.42 * shade, 1 - 0.3 * shade, 1 - 0.2 * shade }; // B, G, R: brownish
    const double wallT[3] = { 0.32, 0.36, 0.42 };
    struct TDrop {
        double X, Y, R;
    };
    std::vector<TDrop> drops;
    const double a = s.LengthUm * pxPerUm / 2, b = s.WidthUm * pxPerUm / 2;
    const double ang = s.AngleDeg * SporePi / 180, c = std::cos(ang), n = std::sin(ang);
    for (int i = 0; i < s.Drops; ++i) {
        // Inside the inner wall with a margin of a quarter micrometre at least.
        const double r = (0.18 + 0.22 * uni(rnd)) * s.WidthUm * pxPerUm;
        const double u = (uni(rnd) - 0.5) * 2 * std::max(0.0, a - wall - r - 0.25 * pxPerUm) * 0.7;
        const double v = (uni(rnd) - 0.5) * 2 * std::max(0.0, b - wall - r - 0.25 * pxPerUm) * 0.3;
        drops.push_back({ s.X + u * c - v * n, s.Y + u * n + v * c, r });
    }
    const double haloReach = 0.5 * pxPerUm;
    const double reach = a * 1.25 + haloReach * 4 + 4 * s.BlurPx + 3;
    TPatch patch;
    const int x0 = int(std::floor(s.X - reach)), y0 = int(std::floor(s.Y - reach));
    const int size = int(std::ceil(2 * reach)) + 1;
    patch.Make(x0, y0, size, size);
    auto sample = [&](double px, double py, double out[3]) {
        const double dx = px - s.X, dy = py - s.Y;
        const double rho = std::hypot(dx, dy), phi = std::atan2(dy, dx);
        const double ro = rOut.Radius(phi), ri = rIn.Radius(phi);
        if (rho >= ro) {
            // Distance from the outline along the ray, near enough for a fading halo.
            const double g = 1 + s.Halo * std::exp(-(rho - ro) / haloReach);
            for (int k = 0; k < 3; ++k)
                out[k] = g;
            return;
        }
        if (rho >= ri) {
            for (int k = 0; k < 3; ++k)
                out[k] = wallT[k];
            return;
        }
        bool inDrop = false;
        for (const TDrop &d : drops)
            inDrop = inDrop || std::hypot(px - d.X, py - d.Y) < d.R;
        for (int k = 0; k < 3; ++k)
            out[k] = inDrop ? 0.5 * (1 + interior[k]) + 0.1 : interior[k];
    };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double cx = x0 + x + 0.5, cy = y0 + y + 0.5;
            const double dx = cx - s.X, dy = cy - s.Y;
            const double rho = std::hypot(dx, dy), phi = std::atan2(dy, dx);
            const double ro = rOut.Radius(phi), ri = rIn.Radius(phi);
            bool nearEdge = std::abs(rho - ro) < 2.2 || std::abs(rho - ri) < 2.2;
            for (const TDrop &d : drops)
                nearEdge = nearEdge || std::abs(std::hypot(cx - d.X, cy - d.Y) - d.R) < 1.5;
            double acc[3] = { 0, 0, 0 }, v[3];
            const int sub = nearEdge ? 4 : 1;
            for (int j = 0; j < sub; ++j)
                for (int i = 0; i < sub; ++i) {
                    sample(x0 + x + (i + 0.5) / sub, y0 + y + (j + 0.5) / sub, v);
                    for (int k = 0; k < 3; ++k)
                        acc[k] += v[k];
                }
            for (int k = 0; k < 3; ++k)
                patch.T[k][std::size_t(y * size + x)] = float(acc[k] / (sub * sub));
        }
    for (auto &t : patch.T)
        BlurPlane(t, size, size, s.BlurPx);
    return patch;
}

// An irregular dark particle: a star polygon with a rough radius.
inline std::vector<QPointF> DirtOutline(double cx, double cy, double radius, unsigned seed)
{
    std::mt19937 rnd(seed);
    std::uniform_real_distribution<double> uni(0, 1);
    double amp[8], phase[8];
    for (int k = 2; k < 8; ++k) {
        amp[k] = 0.28 * uni(rnd) / std::sqrt(double(k - 1));
        phase[k] = 2 * SporePi * uni(rnd);
    }
    std::vector<QPointF> out;
    for (int i = 0; i < 1024; ++i) {
        const double t = 2 * SporePi * i / 1024;
        double r = 1;
        for (int k = 2; k < 8; ++k)
            r += amp[k] * std::sin(k * t + phase[k]);
        r = radius * std::max(0.3, r);
        out.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
    }
    return out;
}

// A dark particle of any star-shaped outline (dirt), 4 x 4 samples a pixel, blurred.
inline TPatch DrawParticle(const std::vector<QPointF> &outline, double cx, double cy, double blur, double t)
{
    double reach = 0;
    for (const QPointF &p : outline)
        reach = std::max(reach, std::hypot(p.x() - cx, p.y() - cy));
    reach += 4 * blur + 3;
    const TPolarTable r(outline, cx, cy);
    TPatch patch;
    const int x0 = int(std::floor(cx - reach)), y0 = int(std::floor(cy - reach));
    const int size = int(std::ceil(2 * reach)) + 1;
    patch.Make(x0, y0, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double acc = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double px = x0 + x + (i + 0.5) / 4 - cx, py = y0 + y + (j + 0.5) / 4 - cy;
                    acc += std::hypot(px, py) < r.Radius(std::atan2(py, px)) ? t : 1.0;
                }
            for (auto &plane : patch.T)
                plane[std::size_t(y * size + x)] = float(acc / 16);
        }
    for (auto &plane : patch.T)
        BlurPlane(plane, size, size, blur);
    return patch;
}

// A straight fibre: a dark band with rounded ends, 4 x 4 samples a pixel, blurred.
inline TPatch DrawFibre(double cx, double cy, double length, double width, double angleDeg, double blur)
{
    const double ang = angleDeg * SporePi / 180, ux = std::cos(ang), uy = std::sin(ang);
    const double reach = length / 2 + width + 4 * blur + 3;
    TPatch patch;
    const int x0 = int(std::floor(cx - reach)), y0 = int(std::floor(cy - reach));
    const int size = int(std::ceil(2 * reach)) + 1;
    patch.Make(x0, y0, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double acc = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double px = x0 + x + (i + 0.5) / 4 - cx, py = y0 + y + (j + 0.5) / 4 - cy;
                    const double u = std::clamp(px * ux + py * uy, -length / 2, length / 2);
                    acc += std::hypot(px - u * ux, py - u * uy) < width / 2 ? 0.35 : 1.0;
                }
            for (auto &plane : patch.T)
                plane[std::size_t(y * size + x)] = float(acc / 16);
        }
    for (auto &plane : patch.T)
        BlurPlane(plane, size, size, blur);
    return patch;
}

} // namespace spore_detail

// Draws a picture of spores (given with their shapes) and dirt patches over lamp light, with noise and
// JPEG compression at the slide's quality, when it asks for one.
inline QImage ComposeSlide(int w,
    int h,
    const std::vector<spore_detail::TPatch> &patches,
    double noise,
    int jpegQuality,
    unsigned seed)
{
    std::vector<float> t[3];
    for (auto &plane : t)
        plane.assign(std::size_t(w) * std::size_t(h), 1.0f);
    for (const spore_detail::TPatch &p : patches)
        for (int y = 0; y < p.H; ++y) {
            const int py = p.Y0 + y;
            if (py < 0 || py >= h)
                continue;
            for (int x = 0; x < p.W; ++x) {
                const int px = p.X0 + x;
                if (px < 0 || px >= w)
                    continue;
                for (int k = 0; k < 3; ++k)
                    t[k][std::size_t(py * w + px)] *= p.T[k][std::size_t(y * p.W + x)];
            }
        }
    std::mt19937 rnd(seed * 7919u + 17u);
    std::normal_distribution<double> gauss(0, 1);
    const double lamp[3] = { 190, 205, 215 }; // B, G, R: a slightly warm lamp
    const double cx = 0.45 * w, cy = 0.55 * h, rr = 0.8 * std::hypot(double(w), double(h));
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - cx) / rr, dy = (y + 0.5 - cy) / rr;
            const double light = 1 - 0.5 * (dx * dx + dy * dy);
            int v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = std::clamp(
                    int(std::lround(lamp[k] * light * t[k][std::size_t(y * w + x)] + noise * gauss(rnd))),
                    0,
                    255);
            line[x] = qRgb(v[2], v[1], v[0]);
        }
    }
    return jpegQuality > 0 ? testing_support::QtJpegRoundTrip(out, jpegQuality) : out;
}

// The true measures of a spore shape.
inline TTrueObject TrueSpore(const TSporeShape &s, double pxPerUm, TTrueKind kind)
{
    TTrueObject o;
    o.Kind = kind;
    o.Outline = spore_detail::ShapeOutline(s, pxPerUm);
    spore_detail::Feret(o);
    return o;
}

// A slide of Columns x Rows cells, each with one object: mostly isolated spores in focus, and where the
// spec asks for them a touching pair, two spores cut by the picture's edge, one out of focus, an
// irregular particle, a fibre and a few specks of dust too small to count.
inline TSporeSlide DrawSporeSlide(const TSporeSlideSpec &spec)
{
    using namespace spore_detail;
    std::mt19937 rnd(spec.Seed);
    std::uniform_real_distribution<double> uni(0, 1);
    const double ppu = spec.PxPerUm;
    const double maxL = 13.5;
    const double cell = std::ceil(1.45 * maxL * ppu);
    // A band at the left and the bottom for the spores cut by the edge, a small margin elsewhere.
    const double band = std::ceil(0.85 * maxL * ppu), margin = std::ceil(0.1 * cell);
    const int w = int(band + cell * spec.Columns + margin), h = int(margin + cell * spec.Rows + band);
    TSporeSlide slide;
    slide.PxPerUm = ppu;
    std::vector<TPatch> patches;
    const int cells = spec.Columns * spec.Rows;
    // Which cell holds what: the special objects in fixed inner cells, edge-cut spores on the border.
    std::vector<int> role(std::size_t(cells), 0); // 0 isolated, 1 pair, 2 out of focus, 3 particle, 4 fibre
    if (spec.Touching)
        role[std::size_t(spec.Columns + 1)] = 1;
    if (spec.OutOfFocus)
        role[std::size_t(spec.Columns + 3)] = 2;
    if (spec.Dirt) {
        role[std::size_t(2 * spec.Columns + 2)] = 3;
        role[std::size_t(cells - 2)] = 4;
    }
    auto randomShape = [&](double cx, double cy, double lengthLo, double lengthHi) {
        TSporeShape s;
        s.LengthUm = lengthLo + (lengthHi - lengthLo) * uni(rnd);
        s.WidthUm = s.LengthUm / (1.35 + 0.75 * uni(rnd));
        s.AngleDeg = 180 * uni(rnd);
        s.Egg = uni(rnd) < 0.6 ? 0.18 * uni(rnd) : 0;
        s.Power = 2 + 0.6 * uni(rnd);
        s.WallUm = 0.3 + 0.25 * uni(rnd);
        s.BlurPx = std::max(0.5, (0.15 + 0.07 * uni(rnd)) * ppu);
        s.Halo = spec.Halos ? 0.08 + 0.15 * uni(rnd) : 0;
        s.Drops = spec.Drops ? int(uni(rnd) * 3) : 0;
        s.Seed = unsigned(rnd());
        s.X = cx;
        s.Y = cy;
        return s;
    };
    auto addSpore = [&](const TSporeShape &s, TTrueKind kind) {
        TTrueObject o = TrueSpore(s, ppu, kind);
        patches.push_back(DrawSpore(s, ppu, o.Outline));
        slide.Objects.push_back(std::move(o));
    };
    for (int i = 0; i < cells; ++i) {
        const int col = i % spec.Columns, row = i / spec.Columns;
        const double jitter = 0.12 * cell;
        const double cx = band + (col + 0.5) * cell + jitter * (2 * uni(rnd) - 1);
        const double cy = margin + (row + 0.5) * cell + jitter * (2 * uni(rnd) - 1);
        switch (role[std::size_t(i)]) {
        case 0:
            addSpore(randomShape(cx, cy, 8.5, maxL), TTrueKind::Isolated);
            break;
        case 1: {
            // Side by side, the walls pressed together by a tenth of a micrometre.
            TSporeShape p = randomShape(cx, cy, 8.5, 10.5), q = randomShape(cx, cy, 8.5, 10.5);
            q.AngleDeg = p.AngleDeg + 8 * (2 * uni(rnd) - 1);
            const double a = p.AngleDeg * SporePi / 180;
            const double gap = (p.WidthUm + q.WidthUm) / 2 * ppu - 0.1 * ppu;
            p.X = cx + std::sin(a) * gap / 2;
            p.Y = cy - std::cos(a) * gap / 2;
            q.X = cx - std::sin(a) * gap / 2;
            q.Y = cy + std::cos(a) * gap / 2;
            addSpore(p, TTrueKind::Touching);
            addSpore(q, TTrueKind::Touching);
            break;
        }
        case 2: {
            TSporeShape s = randomShape(cx, cy, 8.5, maxL);
            s.BlurPx = (0.9 + 0.5 * uni(rnd)) * ppu;
            addSpore(s, TTrueKind::OutOfFocus);
            break;
        }
        case 3: {
            TTrueObject o;
            o.Kind = TTrueKind::Dirt;
            o.Outline = DirtOutline(cx, cy, (2.5 + 2 * uni(rnd)) * ppu, unsigned(rnd()));
            Feret(o);
            patches.push_back(DrawParticle(o.Outline, cx, cy, std::max(0.5, 0.18 * ppu), 0.3));
            slide.Objects.push_back(std::move(o));
            break;
        }
        case 4: {
            TTrueObject o;
            o.Kind = TTrueKind::Dirt;
            o.X = cx;
            o.Y = cy;
            o.LengthPx = 0.8 * cell;
            o.WidthPx = 0.9 * ppu;
            o.AngleDeg = 180 * uni(rnd);
            const double fa = o.AngleDeg * SporePi / 180;
            for (int k = 0; k < 64; ++k) {
                // Its outline: a band with round ends.
                const double t = 2 * SporePi * k / 64, end = std::cos(t) >= 0 ? 1 : -1;
                const double u = end * o.LengthPx / 2 + o.WidthPx / 2 * std::cos(t),
                             v = o.WidthPx / 2 * std::sin(t);
                o.Outline.emplace_back(
                    cx + u * std::cos(fa) - v * std::sin(fa), cy + u * std::sin(fa) + v * std::cos(fa));
            }
            patches.push_back(
                DrawFibre(cx, cy, o.LengthPx, o.WidthPx, o.AngleDeg, std::max(0.5, 0.18 * ppu)));
            slide.Objects.push_back(std::move(o));
            break;
        }
        }
    }
    if (spec.EdgeCut) {
        // One across the left edge, one across the bottom edge, in the bands.
        addSpore(randomShape(0.1 * maxL * ppu, margin + 1.3 * cell, 8.5, maxL), TTrueKind::EdgeCut);
        addSpore(randomShape(band + 2.2 * cell, h - 0.1 * maxL * ppu, 8.5, maxL), TTrueKind::EdgeCut);
    }
    if (spec.Dirt)
        for (int i = 0; i < 6; ++i) {
            // Specks of dust well below a spore's size, in the corners of cells, clear of their spores.
            const int at = int(uni(rnd) * cells) % cells;
            const double x = band + (at % spec.Columns + 0.08) * cell;
            const double y = margin + (at / spec.Columns + 0.08) * cell;
            const double r = (0.25 + 0.3 * uni(rnd)) * ppu;
            TTrueObject o;
            o.Kind = TTrueKind::Dirt;
            o.Outline = DirtOutline(x, y, r, unsigned(rnd()));
            Feret(o);
            patches.push_back(DrawParticle(o.Outline, x, y, std::max(0.5, 0.18 * ppu), 0.4));
            slide.Objects.push_back(std::move(o));
        }
    slide.Picture = ComposeSlide(w, h, patches, spec.Noise, spec.JpegQuality, spec.Seed);
    return slide;
}

} // namespace sporalyx::test
