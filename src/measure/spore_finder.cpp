#include "measure/spore_finder.h"

#include "measure/edge_profile.h"
#include "measure/outline_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sporalyx
{

QString SporeStatusKey(TSporeStatus Status)
{
    switch (Status) {
    case TSporeStatus::Accepted:
        return QStringLiteral("accepted");
    case TSporeStatus::Touching:
        return QStringLiteral("touching");
    case TSporeStatus::EdgeCut:
        return QStringLiteral("edge-cut");
    case TSporeStatus::OutOfFocus:
        return QStringLiteral("out-of-focus");
    case TSporeStatus::OutOfRange:
        return QStringLiteral("size-shape");
    case TSporeStatus::Irregular:
        return QStringLiteral("irregular");
    case TSporeStatus::OpenOutline:
        return QStringLiteral("open-outline");
    }
    return QString();
}

QString SporeStatusText(TSporeStatus Status)
{
    switch (Status) {
    case TSporeStatus::Accepted:
        return QStringLiteral("Accepted");
    case TSporeStatus::Touching:
        return QStringLiteral("Touching another object");
    case TSporeStatus::EdgeCut:
        return QStringLiteral("Cut by the picture's edge");
    case TSporeStatus::OutOfFocus:
        return QStringLiteral("Out of focus");
    case TSporeStatus::OutOfRange:
        return QStringLiteral("Far outside the size or shape of the others");
    case TSporeStatus::Irregular:
        return QStringLiteral("Not spore-shaped");
    case TSporeStatus::OpenOutline:
        return QStringLiteral("Open or broken outline");
    }
    return QString();
}

int TSporeDetection::Accepted() const
{
    return int(std::count_if(Spores.begin(), Spores.end(), [](const TDetectedSpore &s) {
        return s.Status == TSporeStatus::Accepted;
    }));
}

namespace
{

constexpr double Pi = std::numbers::pi;

// The largest integer not above x, for finite x in the range of int (std::floor is a library call
// on the baseline instruction set, too slow for the inner loops).
inline int FloorInt(double x)
{
    const int i = int(x);
    return i - int(x < i);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    const auto at = v.begin() + std::ptrdiff_t(std::clamp(p, 0.0, 1.0) * double(v.size() - 1) + 0.5);
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

// ---- Lamp light ----------------------------------------------------------------------------------

// The empty slide's brightness, from the medians of blocks of 32 x 32 pixels: a quadratic surface is
// fitted to them with the blocks that spores darken (or halos brighten) left out one round after the
// other; a block that agrees with the surface keeps its own median, the others take the surface, and
// the pixels between block centres are interpolated.
class TBackground
{
public:
    static constexpr int Block = 32;

    explicit TBackground(const TGreyPlane &p)
    {
        FNx = std::max(1, (p.W + Block - 1) / Block);
        FNy = std::max(1, (p.H + Block - 1) / Block);
        FLevel.assign(std::size_t(FNx) * std::size_t(FNy), 0.0f);
        std::vector<double> value(FLevel.size()), bx(FLevel.size()), by(FLevel.size());
        std::vector<float> samples(std::size_t(Block / 2) * std::size_t(Block / 2));
        for (int j = 0; j < FNy; ++j)
            for (int i = 0; i < FNx; ++i) {
                const int x0 = i * Block, y0 = j * Block;
                const int x1 = std::min(p.W, x0 + Block), y1 = std::min(p.H, y0 + Block);
                float *const first = samples.data();
                float *last = first;
                for (int y = y0; y < y1; y += 2) {
                    const float *row = p.V.data() + std::size_t(y) * std::size_t(p.W);
                    for (int x = x0; x < x1; x += 2)
                        *last++ = row[x];
                }
                float *const mid = first + (last - first) / 2;
                std::nth_element(first, mid, last);
                const std::size_t k = std::size_t(j) * std::size_t(FNx) + std::size_t(i);
                value[k] = *mid;
                bx[k] = 2.0 * ((x0 + x1) / 2.0) / std::max(1, p.W) - 1;
                by[k] = 2.0 * ((y0 + y1) / 2.0) / std::max(1, p.H) - 1;
            }
        std::vector<char> inlier(value.size(), 1);
        std::array<double, 6> c {};
        c[0] = sporalyx::Median(value);
        for (int round = 0; round < 6; ++round) {
            Fit(value, bx, by, inlier, c);
            std::vector<double> residual;
            for (std::size_t k = 0; k < value.size(); ++k)
                if (inlier[k])
                    residual.push_back(std::abs(value[k] - Surface(c, bx[k], by[k])));
            const double limit = std::max(2.0, 3 * 1.4826 * sporalyx::Median(residual));
            for (std::size_t k = 0; k < value.size(); ++k)
                inlier[k] = std::abs(value[k] - Surface(c, bx[k], by[k])) < limit;
        }
        for (std::size_t k = 0; k < value.size(); ++k)
            FLevel[k] = float(inlier[k] ? value[k] : Surface(c, bx[k], by[k]));
        FMedian = sporalyx::Median(std::vector<double>(FLevel.begin(), FLevel.end()));
        // Where each column falls between the block centres: the same for every row.
        FColumns.resize(std::size_t(p.W));
        for (int x = 0; x < p.W; ++x) {
            const double gx = std::clamp((x + 0.5) / Block - 0.5, 0.0, double(FNx - 1));
            const int i0 = std::min(int(gx), FNx - 1), i1 = std::min(i0 + 1, FNx - 1);
            FColumns[std::size_t(x)] = { i0, i1, gx - i0 };
        }
    }

    // The brightness of one row at every pixel. The levels interpolated along the rows of block centres
    // above and below are kept while the rows between the same two are asked for in turn.
    void Row(int y, int w, std::vector<float> &out) const
    {
        out.resize(std::size_t(w));
        const double gy = std::clamp((y + 0.5) / Block - 0.5, 0.0, double(FNy - 1));
        const int j0 = std::min(int(gy), FNy - 1), j1 = std::min(j0 + 1, FNy - 1);
        const double fy = gy - j0;
        if (j0 != FTopRow || j1 != FBottomRow || int(FTop.size()) != w) {
            FTop.resize(std::size_t(w));
            FBottom.resize(std::size_t(w));
            for (int x = 0; x < w; ++x) {
                const TColumn &column = FColumns[std::size_t(x)];
                const int i0 = column.I0, i1 = column.I1;
                const double fx = column.F;
                FTop[std::size_t(x)] = L(i0, j0) + fx * (L(i1, j0) - L(i0, j0));
                FBottom[std::size_t(x)] = L(i0, j1) + fx * (L(i1, j1) - L(i0, j1));
            }
            FTopRow = j0;
            FBottomRow = j1;
        }
        const double *top = FTop.data(), *bottom = FBottom.data();
        float *o = out.data();
        for (int x = 0; x < w; ++x)
            o[x] = float(top[x] + fy * (bottom[x] - top[x]));
    }
    double Typical() const { return FMedian; }

private:
    static double Surface(const std::array<double, 6> &c, double x, double y)
    {
        return c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * x * y + c[5] * y * y;
    }
    static void Fit(const std::vector<double> &v,
        const std::vector<double> &x,
        const std::vector<double> &y,
        const std::vector<char> &use,
        std::array<double, 6> &c)
    {
        double a[6][7] = {};
        int count = 0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (!use[k])
                continue;
            ++count;
            const double t[6] = { 1, x[k], y[k], x[k] * x[k], x[k] * y[k], y[k] * y[k] };
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j)
                    a[i][j] += t[i] * t[j];
                a[i][6] += t[i] * v[k];
            }
        }
        if (count < 12)
            return; // too few blocks for a surface: the level found so far stays
        for (int i = 0; i < 6; ++i)
            a[i][i] += 1e-9;
        for (int col = 0; col < 6; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 6; ++r)
                if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                    pivot = r;
            if (std::abs(a[pivot][col]) < 1e-12)
                return;
            for (int j = 0; j < 7; ++j)
                std::swap(a[col][j], a[pivot][j]);
            for (int r = 0; r < 6; ++r) {
                if (r == col)
                    continue;
                const double f = a[r][col] / a[col][col];
                for (int j = col; j < 7; ++j)
                    a[r][j] -= f * a[col][j];
            }
        }
        for (int i = 0; i < 6; ++i)
            c[std::size_t(i)] = a[i][6] / a[i][i];
    }
    double L(int i, int j) const { return FLevel[std::size_t(j) * std::size_t(FNx) + std::size_t(i)]; }

    struct TColumn {
        int I0, I1;
        double F;
    };
    int FNx = 1, FNy = 1;
    std::vector<float> FLevel;
    std::vector<TColumn> FColumns;
    double FMedian = 0;
    mutable std::vector<double> FTop, FBottom;
    mutable int FTopRow = -1, FBottomRow = -1;
};

// The noise of the picture: the spread of neighbouring pixels' differences, which edges hardly move.
double NoiseSigma(const TGreyPlane &p)
{
    std::vector<double> d;
    d.reserve(std::size_t(p.W) * std::size_t(p.H) / 16 + 16);
    for (int y = 0; y < p.H; y += 4)
        for (int x = 0; x + 1 < p.W; x += 4)
            d.push_back(std::abs(p.At(x + 1, y) - p.At(x, y)));
    return 1.4826 * Median(d) / std::sqrt(2.0);
}

// ---- Objects -------------------------------------------------------------------------------------

struct TRun {
    int Y, X0, X1; // pixels [X0, X1) of row Y
    int Label;
};

struct TComponent {
    int Area = 0;
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0; // bounding box, inclusive
    std::vector<int> Runs;
};

int Find(std::vector<int> &parent, int i)
{
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

// The pixels darker than the lamp light by more than Threshold, as runs with 8-connected labels.
std::vector<TComponent> DarkObjects(
    const TGreyPlane &p, const TBackground &bg, double threshold, std::vector<TRun> &runs)
{
    runs.clear();
    std::vector<int> parent;
    std::vector<float> level;
    std::vector<unsigned char> dark(std::size_t(p.W));
    std::size_t prevBegin = 0, prevEnd = 0;
    for (int y = 0; y < p.H; ++y) {
        bg.Row(y, p.W, level);
        const float *row = p.V.data() + std::size_t(y) * std::size_t(p.W);
        // The row's dark pixels as bytes first (a loop the compiler runs several pixels at a time), then
        // the runs between them by a byte search.
        const float *lv = level.data();
        unsigned char *d = dark.data();
        for (int x = 0; x < p.W; ++x)
            d[x] = lv[x] - row[x] > threshold;
        const std::size_t begin = runs.size();
        int x = 0;
        while (x < p.W) {
            const void *next = std::memchr(d + x, 1, std::size_t(p.W - x));
            if (!next)
                break;
            x = int(static_cast<const unsigned char *>(next) - d);
            const int x0 = x;
            const void *end = std::memchr(d + x, 0, std::size_t(p.W - x));
            x = end ? int(static_cast<const unsigned char *>(end) - d) : p.W;
            const int label = int(parent.size());
            parent.push_back(label);
            runs.push_back({ y, x0, x, label });
        }
        // Union with the runs of the row above that touch, diagonals included.
        std::size_t k = prevBegin;
        for (std::size_t r = begin; r < runs.size(); ++r) {
            while (k < prevEnd && runs[k].X1 < runs[r].X0)
                ++k;
            for (std::size_t q = k; q < prevEnd && runs[q].X0 <= runs[r].X1; ++q) {
                const int a = Find(parent, runs[r].Label), b = Find(parent, runs[q].Label);
                if (a != b)
                    parent[std::size_t(std::max(a, b))] = std::min(a, b);
            }
        }
        prevBegin = begin;
        prevEnd = runs.size();
    }
    std::vector<int> index(parent.size(), -1);
    std::vector<TComponent> components;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const int root = Find(parent, runs[r].Label);
        if (index[std::size_t(root)] < 0) {
            index[std::size_t(root)] = int(components.size());
            TComponent c;
            c.X0 = runs[r].X0;
            c.X1 = runs[r].X1 - 1;
            c.Y0 = c.Y1 = runs[r].Y;
            components.push_back(c);
        }
        const int id = index[std::size_t(root)];
        runs[r].Label = id;
        TComponent &c = components[std::size_t(id)];
        c.Area += runs[r].X1 - runs[r].X0;
        c.X0 = std::min(c.X0, runs[r].X0);
        c.X1 = std::max(c.X1, runs[r].X1 - 1);
        c.Y0 = std::min(c.Y0, runs[r].Y);
        c.Y1 = std::max(c.Y1, runs[r].Y);
        c.Runs.push_back(int(r));
    }
    return components;
}

// A component's pixels with its holes filled (oil drops, a pale inside within a dark wall), in its
// bounding box grown by one pixel.
struct TFilledMask {
    int X0 = 0, Y0 = 0, W = 0, H = 0;
    std::vector<char> In;
    int Area = 0;
    double Cx = 0, Cy = 0; // centroid, picture coordinates
    bool At(int x, int y) const
    {
        const int i = x - X0, j = y - Y0;
        return i >= 0 && j >= 0 && i < W && j < H && In[std::size_t(j) * std::size_t(W) + std::size_t(i)];
    }
};

TFilledMask FillComponent(const TComponent &c, const std::vector<TRun> &runs)
{
    TFilledMask m;
    m.X0 = c.X0 - 1;
    m.Y0 = c.Y0 - 1;
    m.W = c.X1 - c.X0 + 3;
    m.H = c.Y1 - c.Y0 + 3;
    std::vector<char> state(std::size_t(m.W) * std::size_t(m.H), 0); // 0 open, 1 object, 2 outside
    for (int r : c.Runs) {
        const TRun &run = runs[std::size_t(r)];
        char *row = state.data() + std::size_t(run.Y - m.Y0) * std::size_t(m.W);
        std::fill(row + (run.X0 - m.X0), row + (run.X1 - m.X0), char(1));
    }
    // The outside, reached from the frame through 4-connected open pixels.
    std::vector<int> stack { 0 };
    state[0] = 2;
    while (!stack.empty()) {
        const int k = stack.back();
        stack.pop_back();
        const int x = k % m.W, y = k / m.W;
        const int next[4][2] = { { x - 1, y }, { x + 1, y }, { x, y - 1 }, { x, y + 1 } };
        for (const auto &n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= m.W || n[1] >= m.H)
                continue;
            const int q = n[1] * m.W + n[0];
            if (state[std::size_t(q)] == 0) {
                state[std::size_t(q)] = 2;
                stack.push_back(q);
            }
        }
    }
    m.In.resize(state.size());
    double sx = 0, sy = 0;
    for (int y = 0; y < m.H; ++y)
        for (int x = 0; x < m.W; ++x) {
            const bool in = state[std::size_t(y) * std::size_t(m.W) + std::size_t(x)] != 2;
            m.In[std::size_t(y) * std::size_t(m.W) + std::size_t(x)] = in;
            if (in) {
                ++m.Area;
                sx += m.X0 + x + 0.5;
                sy += m.Y0 + y + 0.5;
            }
        }
    m.Cx = sx / std::max(1, m.Area);
    m.Cy = sy / std::max(1, m.Area);
    return m;
}

// ---- Outline geometry ----------------------------------------------------------------------------

// The extent of a convex polygon across the direction (ux, uy), and where it starts.
double ExtentAcross(const std::vector<QPointF> &hull, double ux, double uy, double &lo)
{
    lo = 1e300;
    double hi = -1e300;
    for (const QPointF &q : hull) {
        const double w = -q.x() * uy + q.y() * ux;
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    return hi - lo;
}

// The width across the length of a hull with blunt ends. There the extent F(theta) of the outline is
// nearly flat around its maximum: chords a few degrees apart are longest within a few hundredths of a
// pixel, while the width across them differs by up to a pixel, and which chord wins is left to the
// outline's noise (a tenth of a pixel in the extent). So the width is the mean of the widths across
// every chord where the extent has a local maximum, each weighted by how likely it is the longest given
// that uncertainty: the width across the longest chord where one clearly is, and no single noisy
// choice among near-equal ones where not. Those chords join two corners each of which is the outermost
// point of the hull along the chord (both support lines are perpendicular to it).
double WidthAcrossLongestChords(
    const std::vector<QPointF> &hull, const std::vector<std::pair<int, int>> &antipodal, double longest)
{
    // The extent's uncertainty, in pixels: chords shorter than the longest by a few of it carry no weight.
    constexpr double Uncertainty = 0.1;
    const std::size_t n = hull.size();
    const double shortest = std::max(0.0, longest - 8 * Uncertainty), shortest2 = shortest * shortest;
    double weights = 0, sum = 0;
    for (const auto &[i, j] : antipodal) {
        const QPointF a = hull[i], aPrev = hull[(i + n - 1) % n], aNext = hull[(i + 1) % n];
        const QPointF b = hull[j];
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double length2 = dx * dx + dy * dy;
        if (length2 < shortest2)
            continue;
        const double length = std::sqrt(length2);
        const QPointF bPrev = hull[(j + n - 1) % n], bNext = hull[(j + 1) % n];
        auto along = [&](QPointF from, QPointF to) {
            return (to.x() - from.x()) * dx + (to.y() - from.y()) * dy;
        };
        // B outermost along the chord, A outermost against it.
        if (along(b, bPrev) > 0 || along(b, bNext) > 0 || along(a, aPrev) < 0 || along(a, aNext) < 0)
            continue;
        const double weight = std::exp(-(longest - length) / Uncertainty);
        double lo;
        sum += weight * ExtentAcross(hull, dx / length, dy / length, lo);
        weights += weight;
    }
    return weights > 0 ? sum / weights : 0;
}

// L, W, centre and angle of an outline: the largest distance between two corners of its hull, and the
// outline's extent across it (see WidthAcrossLongestChords).
void MeasureOutline(TDetectedSpore &s)
{
    const std::vector<QPointF> hull = ConvexHull(s.Outline);
    if (hull.size() < 3)
        return;
    const std::vector<std::pair<int, int>> antipodal = AntipodalPairs(hull);
    double best = -1;
    QPointF a, b;
    for (const auto &[i, j] : antipodal) {
        const double dx = hull[j].x() - hull[i].x(), dy = hull[j].y() - hull[i].y();
        const double d = dx * dx + dy * dy;
        if (d > best) {
            best = d;
            a = hull[i];
            b = hull[j];
        }
    }
    s.LengthPx = std::sqrt(best);
    const double ux = (b.x() - a.x()) / s.LengthPx, uy = (b.y() - a.y()) / s.LengthPx;
    double ulo = 1e300, uhi = -1e300;
    for (const QPointF &q : hull) {
        const double u = q.x() * ux + q.y() * uy;
        ulo = std::min(ulo, u);
        uhi = std::max(uhi, u);
    }
    double lo;
    const double across = ExtentAcross(hull, ux, uy, lo);
    const double width = WidthAcrossLongestChords(hull, antipodal, s.LengthPx);
    s.WidthPx = width > 0 ? width : across;
    // The width's ends around the middle of the extent across L.
    const double um = (ulo + uhi) / 2, wm = lo + across / 2;
    s.X = um * ux - wm * uy;
    s.Y = um * uy + wm * ux;
    s.LengthStart = QPointF(ulo * ux - wm * uy, ulo * uy + wm * ux);
    s.LengthEnd = QPointF(uhi * ux - wm * uy, uhi * uy + wm * ux);
    const double w0 = wm - s.WidthPx / 2, w1 = wm + s.WidthPx / 2;
    s.WidthStart = QPointF(um * ux - w0 * uy, um * uy + w0 * ux);
    s.WidthEnd = QPointF(um * ux - w1 * uy, um * uy + w1 * ux);
    double angle = std::atan2(uy, ux) * 180 / Pi;
    if (angle < 0)
        angle += 180;
    if (angle >= 180)
        angle -= 180;
    s.AngleDeg = angle;
    s.Q = s.WidthPx > 0 ? s.LengthPx / s.WidthPx : 0;
}

// Which corners of the outline lie deeper than Limit inside its convex hull. A corner's depth is its
// distance to the nearest hull edge's line; most corners lie on or next to the hull, so the edges are
// tried from the one that last held a corner within the limit, and the search stops at the first
// edge within it.
std::vector<char> DeeperThan(const std::vector<QPointF> &outline, double limit)
{
    const std::vector<QPointF> hull = ConvexHull(outline);
    std::vector<char> deep(outline.size(), 0);
    if (hull.size() < 3)
        return deep;
    // Each hull edge as a unit normal and an offset: the distance of a point is then one product.
    struct TLine {
        double Nx, Ny, C;
    };
    std::vector<TLine> lines;
    lines.reserve(hull.size());
    for (std::size_t k = 0; k < hull.size(); ++k) {
        const QPointF a = hull[k], b = hull[(k + 1) % hull.size()];
        const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (len > 0) {
            const double nx = -(b.y() - a.y()) / len, ny = (b.x() - a.x()) / len;
            lines.push_back({ nx, ny, -(nx * a.x() + ny * a.y()) });
        }
    }
    const std::size_t m = lines.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        bool within = false;
        for (std::size_t t = 0; t < m && !within; ++t) {
            const TLine &l = lines[(last + t) % m];
            if (std::abs(l.Nx * outline[i].x() + l.Ny * outline[i].y() + l.C) <= limit) {
                within = true;
                last = (last + t) % m;
            }
        }
        deep[i] = !within;
    }
    return deep;
}

void SmoothCircular(std::vector<double> &v, int radius)
{
    const int n = int(v.size());
    if (n < 2 * radius + 1)
        return;
    std::vector<double> out(v.size());
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = -radius; k <= radius; ++k)
            s += v[std::size_t((i + k + n) % n)];
        out[std::size_t(i)] = s / (2 * radius + 1);
    }
    v.swap(out);
}

void MedianCircular(std::vector<double> &v, int radius)
{
    const int n = int(v.size());
    if (n < 2 * radius + 1)
        return;
    std::vector<double> out(v.size()), w(std::size_t(2 * radius + 1));
    for (int i = 0; i < n; ++i) {
        for (int k = -radius; k <= radius; ++k)
            w[std::size_t(k + radius)] = v[std::size_t((i + k + n) % n)];
        std::nth_element(w.begin(), w.begin() + radius, w.end());
        out[std::size_t(i)] = w[std::size_t(radius)];
    }
    v.swap(out);
}

// Outward normals of a closed outline around (cx, cy).
std::vector<QPointF> Normals(const std::vector<QPointF> &p, double cx, double cy)
{
    const std::size_t n = p.size();
    std::vector<QPointF> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF t = p[(i + 1) % n] - p[(i + n - 1) % n];
        const double len = std::hypot(t.x(), t.y());
        QPointF nrm = len > 0 ? QPointF(t.y() / len, -t.x() / len) : QPointF(1, 0);
        if (nrm.x() * (p[i].x() - cx) + nrm.y() * (p[i].y() - cy) < 0)
            nrm = -nrm;
        out[i] = nrm;
    }
    return out;
}

// One pass of edge finding along the normals of a contour: each point moves to the steepest rise of
// brightness within [-In, Out] along its normal. Points without a clear edge keep a neighbour's offset
// and are counted in Missing.
struct TEdgePass {
    std::vector<QPointF> Outline;
    std::vector<double> Sharpness; // per found point
    std::vector<double> Slope;
    int Missing = 0;
};

TEdgePass FollowEdges(const TGreyPlane &plane,
    const std::vector<QPointF> &contour,
    double cx,
    double cy,
    double in,
    double out,
    double smoothPx = 0.5,
    TProfileSampling sampling = TProfileSampling::Full)
{
    TEdgePass pass;
    const std::size_t n = contour.size();
    const std::vector<QPointF> normal = Normals(contour, cx, cy);
    std::vector<double> offset(n, 0.0), slope(n, 0.0);
    std::vector<char> found(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const TEdgePeak peak = SteepestRise(plane, contour[i], normal[i], -in, out, smoothPx, sampling);
        if (!peak.Found || peak.High - peak.Low <= 0)
            continue;
        found[i] = 1;
        offset[i] = peak.S;
        slope[i] = peak.Slope;
        pass.Sharpness.push_back(peak.Slope / (peak.High - peak.Low));
    }
    // Edges far weaker than the object's own are no edge (a gap in the wall, a neighbour's shadow).
    std::vector<double> strong;
    for (std::size_t i = 0; i < n; ++i)
        if (found[i])
            strong.push_back(slope[i]);
    const double typical = Median(strong);
    for (std::size_t i = 0; i < n; ++i)
        if (found[i] && slope[i] < 0.3 * typical)
            found[i] = 0;
    pass.Missing = int(std::count(found.begin(), found.end(), 0));
    if (pass.Missing == int(n)) {
        pass.Outline = contour;
        return pass;
    }
    // Gaps take the offsets of their nearest found neighbours, interpolated.
    for (std::size_t i = 0; i < n; ++i) {
        if (found[i])
            continue;
        std::size_t back = 1, fwd = 1;
        while (!found[(i + n - back) % n])
            ++back;
        while (!found[(i + fwd) % n])
            ++fwd;
        const double a = offset[(i + n - back) % n], b = offset[(i + fwd) % n];
        offset[i] = a + (b - a) * double(back) / double(back + fwd);
    }
    // A median of five removes single wrong edges (a speck of dirt, a noise peak); the mean of five that
    // follows takes the edge's noise down without moving a smooth outline.
    MedianCircular(offset, 2);
    SmoothCircular(offset, 2);
    pass.Outline.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        pass.Outline[i] = contour[i] + offset[i] * normal[i];
    pass.Slope = slope;
    return pass;
}

// Points of a closed polygon again at even spacing along its length (about Spacing apart).
std::vector<QPointF> Resample(const std::vector<QPointF> &p, double spacing)
{
    const std::size_t n = p.size();
    std::vector<double> cum(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF d = p[(i + 1) % n] - p[i];
        cum[i + 1] = cum[i] + std::hypot(d.x(), d.y());
    }
    const double total = cum[n];
    const int m = std::clamp(int(std::lround(total / spacing)), 32, 2048);
    std::vector<QPointF> out;
    out.reserve(std::size_t(m));
    std::size_t k = 0;
    for (int j = 0; j < m; ++j) {
        const double at = total * j / m;
        while (k + 1 < n && cum[k + 1] < at)
            ++k;
        const double seg = cum[k + 1] - cum[k];
        const double f = seg > 0 ? (at - cum[k]) / seg : 0;
        out.push_back(p[k] + f * (p[(k + 1) % n] - p[k]));
    }
    return out;
}

// ---- The outline to a hundredth of a pixel ---------------------------------------------------------

// A closed outline as its radius around a centre, a sum of harmonics of the polar angle fitted to the
// edge points by least squares: the edge's noise and the ripple of single normals average out, and the
// curve's normal and curvature are known everywhere.
class TRadialCurve
{
public:
    bool Fit(const std::vector<QPointF> &points, int harmonics)
    {
        const std::size_t n = points.size();
        if (n < std::size_t(4 * harmonics + 4))
            harmonics = std::max(2, int(n / 4) - 1);
        FK = harmonics;
        double cx = 0, cy = 0;
        for (const QPointF &p : points) {
            cx += p.x();
            cy += p.y();
        }
        FCx = cx / double(n);
        FCy = cy / double(n);
        const int m = 2 * FK + 1;
        std::vector<double> a(std::size_t(m) * std::size_t(m + 1), 0.0);
        // The normal equations from the sums of the harmonics up to twice the order over the points:
        // the product of two harmonics is half the sum of those of the sum and the difference of
        // their orders, so each point costs the orders, not their square.
        const int top = 2 * FK;
        std::vector<double> sumC(std::size_t(top + 1), 0.0), sumS(std::size_t(top + 1), 0.0);
        std::vector<double> sumRC(std::size_t(FK + 1), 0.0), sumRS(std::size_t(FK + 1), 0.0);
        for (const QPointF &p : points) {
            const double dx = p.x() - FCx, dy = p.y() - FCy;
            const double r = std::hypot(dx, dy);
            const double c1 = r > 0 ? dx / r : 1, s1 = r > 0 ? dy / r : 0;
            double c = 1, sn = 0;
            sumC[0] += 1;
            sumRC[0] += r;
            for (int k = 1; k <= top; ++k) {
                const double ck = c * c1 - sn * s1;
                sn = sn * c1 + c * s1;
                c = ck;
                sumC[std::size_t(k)] += c;
                sumS[std::size_t(k)] += sn;
                if (k <= FK) {
                    sumRC[std::size_t(k)] += r * c;
                    sumRS[std::size_t(k)] += r * sn;
                }
            }
        }
        auto sumCos = [&](int k) {
            return sumC[std::size_t(std::abs(k))];
        };
        auto sumSin = [&](int k) {
            return k < 0 ? -sumS[std::size_t(-k)] : sumS[std::size_t(k)];
        };
        // Unknown 0 is the constant (the cosine of order 0), 2k - 1 the cosine and 2k the sine of order k.
        for (int i = 0; i < m; ++i) {
            const int ki = (i + 1) / 2;
            const bool sinI = i > 0 && i % 2 == 0;
            double *row = a.data() + std::size_t(i) * std::size_t(m + 1);
            for (int j = 0; j < m; ++j) {
                const int kj = (j + 1) / 2;
                const bool sinJ = j > 0 && j % 2 == 0;
                double v;
                if (!sinI && !sinJ)
                    v = 0.5 * (sumCos(ki - kj) + sumCos(ki + kj));
                else if (sinI && sinJ)
                    v = 0.5 * (sumCos(ki - kj) - sumCos(ki + kj));
                else if (!sinI)
                    v = 0.5 * (sumSin(ki + kj) - sumSin(ki - kj));
                else
                    v = 0.5 * (sumSin(ki + kj) + sumSin(ki - kj));
                row[j] = v;
            }
            row[m] = sinI ? sumRS[std::size_t(ki)] : sumRC[std::size_t(ki)];
        }
        // Gaussian elimination with partial pivoting.
        for (int col = 0; col < m; ++col) {
            int pivot = col;
            for (int r = col + 1; r < m; ++r)
                if (std::abs(a[std::size_t(r) * std::size_t(m + 1) + std::size_t(col)])
                    > std::abs(a[std::size_t(pivot) * std::size_t(m + 1) + std::size_t(col)]))
                    pivot = r;
            if (std::abs(a[std::size_t(pivot) * std::size_t(m + 1) + std::size_t(col)]) < 1e-9)
                return false;
            for (int j = 0; j <= m; ++j)
                std::swap(a[std::size_t(col) * std::size_t(m + 1) + std::size_t(j)],
                    a[std::size_t(pivot) * std::size_t(m + 1) + std::size_t(j)]);
            const double *prow = a.data() + std::size_t(col) * std::size_t(m + 1);
            for (int r = col + 1; r < m; ++r) {
                double *row = a.data() + std::size_t(r) * std::size_t(m + 1);
                const double f = row[col] / prow[col];
                for (int j = col; j <= m; ++j)
                    row[j] -= f * prow[j];
            }
        }
        FC.assign(std::size_t(m), 0.0);
        for (int i = m - 1; i >= 0; --i) {
            const double *row = a.data() + std::size_t(i) * std::size_t(m + 1);
            double s = row[m];
            for (int j = i + 1; j < m; ++j)
                s -= row[j] * FC[std::size_t(j)];
            FC[std::size_t(i)] = s / row[i];
        }
        return true;
    }

    struct TPoint {
        QPointF At, Normal; // outward normal
        double Curvature = 0; // 1 / radius of curvature, positive where the outline is convex
    };

    // The curve in the direction of the point (x, y) from its centre.
    TPoint Toward(double x, double y) const
    {
        const double dx = x - FCx, dy = y - FCy, len = std::hypot(dx, dy);
        return len > 0 ? Eval(dx / len, dy / len) : Eval(1, 0);
    }

    // The curve at the angle whose cosine and sine are C1 and S1.
    TPoint Eval(double c1, double s1) const
    {
        double r = FC[0], r1 = 0, r2 = 0;
        double c = 1, s = 0;
        for (int k = 1; k <= FK; ++k) {
            const double ck = c * c1 - s * s1;
            s = s * c1 + c * s1;
            c = ck;
            const double ak = FC[std::size_t(2 * k - 1)], bk = FC[std::size_t(2 * k)];
            r += ak * c + bk * s;
            r1 += k * (bk * c - ak * s);
            r2 -= k * k * (ak * c + bk * s);
        }
        TPoint p;
        c = c1;
        s = s1;
        p.At = QPointF(FCx + r * c, FCy + r * s);
        const double len = std::hypot(r, r1);
        p.Normal = len > 0 ? QPointF((r * c + r1 * s) / len, (r * s - r1 * c) / len) : QPointF(c, s);
        p.Curvature = len > 0 ? (r * r + 2 * r1 * r1 - r * r2) / (len * len * len) : 0;
        return p;
    }
    double Cx() const { return FCx; }
    double Cy() const { return FCy; }

private:
    int FK = 0;
    double FCx = 0, FCy = 0;
    std::vector<double> FC;
};

// The normal distribution's cumulative Phi and its Mills ratio R(t) = Phi(-t) / phi(t) (phi the density),
// tabulated every 1/32 with their derivatives and read by cubic Hermite interpolation: to a few 1e-9
// of the exact values, at a small part of the cost of erfc and exp, for the wall model's fit that calls
// them some ten thousand times per spore. Beyond the Mills table its asymptotic series holds to 1e-9.
class TNormalTables
{
public:
    static constexpr double Step = 1.0 / 32;
    static constexpr double PhiRange = 9; // Phi(-9) is 1e-19
    static constexpr double MillsRange = 16;

    TNormalTables()
    {
        constexpr double invSqrt2Pi = 0.3989422804014327;
        for (std::size_t i = 0; i < FPhi.size(); ++i) {
            const double x = -PhiRange + double(i) * Step;
            FPhi[i] = 0.5 * std::erfc(-x * (1 / std::numbers::sqrt2));
            FPhiSlope[i] = invSqrt2Pi * std::exp(-0.5 * x * x) * Step;
        }
        for (std::size_t i = 0; i < FMills.size(); ++i) {
            const double t = double(i) * Step;
            const double r =
                std::sqrt(Pi / 2) * std::exp(0.5 * t * t) * std::erfc(t * (1 / std::numbers::sqrt2));
            FMills[i] = r;
            FMillsSlope[i] = (t * r - 1) * Step;
        }
    }

    double Phi(double x) const
    {
        if (!(x > -PhiRange))
            return 0;
        if (x >= PhiRange)
            return 1;
        return Hermite(FPhi.data(), FPhiSlope.data(), (x + PhiRange) * (1 / Step));
    }
    // R(t) for t >= 0.
    double Mills(double t) const
    {
        if (t < MillsRange)
            return Hermite(FMills.data(), FMillsSlope.data(), std::max(0.0, t) * (1 / Step));
        const double u = 1 / (t * t);
        return (1 - u * (1 - u * (3 - u * (15 - 105 * u)))) / t;
    }

private:
    static constexpr std::size_t PhiSize = std::size_t(2 * PhiRange / Step) + 2;
    static constexpr std::size_t MillsSize = std::size_t(MillsRange / Step) + 2;

    // Values F and slopes D (per table step) at the knots; G is the position in table steps.
    static double Hermite(const double *f, const double *d, double g)
    {
        const std::size_t i = std::size_t(g);
        const double t = g - double(i), t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * f[i] + (t3 - 2 * t2 + t) * d[i] + (3 * t2 - 2 * t3) * f[i + 1]
            + (t3 - t2) * d[i + 1];
    }

    std::array<double, PhiSize> FPhi {}, FPhiSlope {};
    std::array<double, MillsSize> FMills {}, FMillsSlope {};
};

const TNormalTables &NormalTables()
{
    static const TNormalTables tables;
    return tables;
}

// The profile of a dark wall against the mount, along the outward normal, as the optics blur it: the
// inside at level c0, the wall from e - Wall to e, the mount beyond e with a halo that fades
// exponentially over Reach; all of it blurred by a Gaussian of Sigma. The levels enter linearly and are
// solved for; the four shape parameters are searched.
struct TWallModel {
    double E = 0, Sigma = 1, Wall = 2, Reach = 2;
    double C[4] = { 0, 0, 0, 0 };
    double Residual = 0;
};

// The model's shape as the factors its basis needs, worked out once for all the points of a profile.
struct TWallTerms {
    const TNormalTables &Normal = NormalTables();
    double E, InvSigma, Wall, InvReach, Ratio, HalfRatio2;
    explicit TWallTerms(const TWallModel &m)
        : E(m.E)
        , InvSigma(1 / m.Sigma)
        , Wall(m.Wall)
        , InvReach(1 / m.Reach)
        , Ratio(m.Sigma / m.Reach)
        , HalfRatio2(0.5 * Ratio * Ratio)
    {
    }
};

void WallBasis(const TWallTerms &m, double s, double b[4])
{
    const TNormalTables &normal = m.Normal;
    const double x = s - m.E;
    b[0] = 1;
    b[1] = normal.Phi((x + m.Wall) * m.InvSigma);
    b[2] = normal.Phi(x * m.InvSigma);
    // An exponential that starts at the edge, blurred: exp(s^2 / 2L^2 - x / L) Phi(x / s - s / L). Below
    // the middle Phi(z) is phi(z) R(-z), whose Gaussian joins the exponential: no underflow then.
    const double z = x * m.InvSigma - m.Ratio, a = std::min(50.0, m.HalfRatio2 - x * m.InvReach);
    b[3] = z >= 0 ? std::exp(a) * normal.Phi(z)
                  : std::exp(a - 0.5 * z * z) * (1 / std::sqrt(2 * Pi)) * normal.Mills(-z);
}

void WallBasis(const TWallModel &m, double s, double b[4])
{
    WallBasis(TWallTerms(m), s, b);
}

// Solves the levels for the shape in M and returns the sum of squared residuals.
double SolveLevels(
    TWallModel &m, const std::vector<double> &s, const std::vector<double> &f, double *residuals = nullptr)
{
    double a[4][5] = {};
    thread_local std::vector<std::array<double, 4>> basisBuffer;
    basisBuffer.resize(s.size());
    std::array<double, 4> *const basis = basisBuffer.data();
    const TWallTerms terms(m);
    const std::size_t count = s.size();
    // The normal equations are symmetric: the lower triangle is summed and mirrored, and the first basis
    // function is 1.
    for (std::size_t k = 0; k < count; ++k) {
        double *b = basis[k].data();
        WallBasis(terms, s[k], b);
        a[0][0] += 1;
        a[0][4] += f[k];
        for (int i = 1; i < 4; ++i) {
            a[i][0] += b[i];
            for (int j = 1; j <= i; ++j)
                a[i][j] += b[i] * b[j];
            a[i][4] += b[i] * f[k];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            a[i][j] = a[j][i];
    // A touch of ridge keeps a halo of no size (or a wall beyond the window) from making it singular.
    for (int i = 0; i < 4; ++i)
        a[i][i] += 1e-6 * (a[i][i] + 1e-9);
    // The first Terms levels by elimination with pivoting; the others are zero.
    auto solve = [&](int terms) {
        double e[4][5];
        for (int i = 0; i < terms; ++i) {
            for (int j = 0; j < terms; ++j)
                e[i][j] = a[i][j];
            e[i][terms] = a[i][4];
        }
        for (int col = 0; col < terms; ++col) {
            int pivot = col;
            for (int r = col + 1; r < terms; ++r)
                if (std::abs(e[r][col]) > std::abs(e[pivot][col]))
                    pivot = r;
            if (std::abs(e[pivot][col]) < 1e-15)
                return false;
            for (int j = 0; j <= terms; ++j)
                std::swap(e[col][j], e[pivot][j]);
            for (int r = col + 1; r < terms; ++r) {
                const double q = e[r][col] / e[col][col];
                for (int j = col; j <= terms; ++j)
                    e[r][j] -= q * e[col][j];
            }
        }
        for (int i = 3; i >= terms; --i)
            m.C[i] = 0;
        for (int i = terms - 1; i >= 0; --i) {
            double v = e[i][terms];
            for (int j = i + 1; j < terms; ++j)
                v -= e[i][j] * m.C[j];
            m.C[i] = v / e[i][i];
        }
        return true;
    };
    if (!solve(4))
        return 1e300;
    double sum = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double *b = basis[k].data();
        const double r = m.C[0] + m.C[1] * b[1] + m.C[2] * b[2] + m.C[3] * b[3] - f[k];
        if (residuals)
            residuals[k] = r;
        sum += r * r;
    }
    return sum;
}

// The wall model that fits a profile best from a start: the levels solved for each shape, the shape by
// damped Gauss-Newton steps (Levenberg-Marquardt) on the residuals, the derivatives by finite
// differences, within the shape's bounds. A few tens of profile evaluations where a downhill simplex
// needs some hundreds.
TWallModel FitWallModelFrom(
    const std::vector<double> &s, const std::vector<double> &f, double sigma0, double maxWall, double reach0)
{
    constexpr int dims = 4;
    const std::array<double, dims> lower = { -2 * sigma0 - 1, 0.3, 0.3, 0.3 };
    const std::array<double, dims> upper = {
        2 * sigma0 + 1, 4 * sigma0 + 1, std::max(0.3, maxWall), 8 * sigma0 + 4
    };
    const std::array<double, dims> scale = { 0.3 * sigma0, 0.3 * sigma0, 0.6 * sigma0, 1.0 * sigma0 };
    auto model = [&](const std::array<double, dims> &x) {
        TWallModel m;
        m.E = x[0];
        m.Sigma = x[1];
        m.Wall = x[2];
        m.Reach = x[3];
        return m;
    };
    auto project = [&](std::array<double, dims> x) {
        for (int d = 0; d < dims; ++d)
            x[std::size_t(d)] = std::clamp(x[std::size_t(d)], lower[std::size_t(d)], upper[std::size_t(d)]);
        return x;
    };
    const std::size_t n = s.size();
    std::vector<double> r(n), trial(n), jac(n * dims);
    auto residuals = [&](const std::array<double, dims> &x, double *out) {
        TWallModel m = model(x);
        return SolveLevels(m, s, f, out);
    };
    std::array<double, dims> x = project({ 0.0, sigma0, std::min(maxWall, 2 * sigma0), reach0 });
    double cost = residuals(x, r.data());
    double lambda = 1;
    for (int iter = 0; iter < 100 && cost < 1e299; ++iter) {
        // The Jacobian by forward differences, backward at an upper bound.
        for (int d = 0; d < dims; ++d) {
            std::array<double, dims> xh = x;
            double h = 1e-5 * std::max(1.0, std::abs(x[std::size_t(d)]));
            if (xh[std::size_t(d)] + h > upper[std::size_t(d)])
                h = -h;
            xh[std::size_t(d)] += h;
            residuals(xh, trial.data());
            for (std::size_t k = 0; k < n; ++k)
                jac[k * dims + std::size_t(d)] = (trial[k] - r[k]) / h;
        }
        double a[dims][dims] = {}, g[dims] = {};
        for (std::size_t k = 0; k < n; ++k) {
            const double *jk = jac.data() + k * dims;
            for (int i = 0; i < dims; ++i) {
                for (int j = 0; j <= i; ++j)
                    a[i][j] += jk[i] * jk[j];
                g[i] += jk[i] * r[k];
            }
        }
        double largest = 0;
        for (int i = 0; i < dims; ++i) {
            for (int j = i + 1; j < dims; ++j)
                a[i][j] = a[j][i];
            largest = std::max(largest, a[i][i]);
        }
        if (!(largest > 0))
            break;
        // A shape held at a bound that the descent would push further out stays there this step.
        for (int d = 0; d < dims; ++d) {
            const bool atLower = x[std::size_t(d)] <= lower[std::size_t(d)] && g[d] > 0;
            const bool atUpper = x[std::size_t(d)] >= upper[std::size_t(d)] && g[d] < 0;
            if (atLower || atUpper) {
                for (int j = 0; j < dims; ++j)
                    a[d][j] = a[j][d] = 0;
                a[d][d] = largest;
                g[d] = 0;
            }
        }
        bool improved = false, converged = false;
        while (lambda < 1e10) {
            // (A + lambda diag A) step = -g, by elimination with pivoting.
            double e[dims][dims + 1];
            for (int i = 0; i < dims; ++i) {
                for (int j = 0; j < dims; ++j)
                    e[i][j] = a[i][j];
                e[i][i] += lambda * (a[i][i] + 1e-9 * largest);
                e[i][dims] = -g[i];
            }
            bool singular = false;
            for (int col = 0; col < dims && !singular; ++col) {
                int pivot = col;
                for (int row = col + 1; row < dims; ++row)
                    if (std::abs(e[row][col]) > std::abs(e[pivot][col]))
                        pivot = row;
                if (std::abs(e[pivot][col]) < 1e-300) {
                    singular = true;
                    break;
                }
                for (int j = 0; j <= dims; ++j)
                    std::swap(e[col][j], e[pivot][j]);
                for (int row = col + 1; row < dims; ++row) {
                    const double q = e[row][col] / e[col][col];
                    for (int j = col; j <= dims; ++j)
                        e[row][j] -= q * e[col][j];
                }
            }
            if (singular) {
                lambda *= 4;
                continue;
            }
            std::array<double, dims> step {};
            for (int i = dims - 1; i >= 0; --i) {
                double v = e[i][dims];
                for (int j = i + 1; j < dims; ++j)
                    v -= e[i][j] * step[std::size_t(j)];
                step[std::size_t(i)] = v / e[i][i];
            }
            // No step longer than the shape's own scale: a long step lands in another valley (a halo
            // of no reach that a blur makes up for) and stays there.
            double longest = 0;
            for (int d = 0; d < dims; ++d)
                longest = std::max(longest, std::abs(step[std::size_t(d)]) / scale[std::size_t(d)]);
            const double shorten = longest > 1 ? 1 / longest : 1.0;
            std::array<double, dims> next = x;
            double moved = 0;
            for (int d = 0; d < dims; ++d) {
                next[std::size_t(d)] += shorten * step[std::size_t(d)];
                moved = std::max(moved, std::abs(shorten * step[std::size_t(d)]));
            }
            next = project(next);
            const double nextCost = residuals(next, trial.data());
            if (nextCost < cost) {
                converged = cost - nextCost <= 1e-10 * cost || moved < 1e-7;
                x = next;
                cost = nextCost;
                r.swap(trial);
                lambda = std::max(1e-9, lambda / 3);
                improved = true;
                break;
            }
            if (moved < 1e-9)
                break;
            lambda *= 4;
        }
        if (!improved || converged)
            break;
    }
    TWallModel m = model(x);
    m.Residual = SolveLevels(m, s, f);
    return m;
}

// A halo that fades within less than the blur is a valley of its own (the blur and the wall make up for
// the missing halo), which a fit from the start may reach and not leave: a second fit from a longer
// halo decides, by the smaller residual.
TWallModel FitWallModel(
    const std::vector<double> &s, const std::vector<double> &f, double sigma0, double maxWall)
{
    const TWallModel first = FitWallModelFrom(s, f, sigma0, maxWall, 2 * sigma0);
    if (first.Reach >= sigma0)
        return first;
    const TWallModel second = FitWallModelFrom(s, f, sigma0, maxWall, 4 * sigma0);
    return second.Residual < first.Residual ? second : first;
}

// The outline refined from the edge points of the second pass: a smooth curve through them, the wall's
// mean profile across it, and the true outer edge placed by the wall model fitted to that profile. The
// steepest rise of a blurred thin wall lies outward of its outer edge (the wall's inner edge, falling
// toward the inside, pulls it), and that of a curved edge lies toward its centre of curvature by
// sigma^2 kappa / 2; both are taken off each point.
struct TRefinedOutline {
    bool Done = false;
    std::vector<QPointF> Outline;
    double Shift = 0, Sigma = 0; // the model's edge against the smooth curve; its blur
};

TRefinedOutline RefineOutline(
    const TGreyPlane &plane, const std::vector<QPointF> &points, double sigma0, double smoothPx)
{
    TRefinedOutline out;
    TRadialCurve curve;
    if (points.size() < 24 || !curve.Fit(points, std::clamp(int(points.size() / 12), 6, 12)))
        return out;
    // The curve at the points' own angles: as dense as the edge points, evenly along the outline.
    const std::size_t n = points.size();
    std::vector<TRadialCurve::TPoint> at(n);
    for (std::size_t i = 0; i < n; ++i)
        at[i] = curve.Toward(points[i].x(), points[i].y());
    // What the curve leaves of the points, along its normals, smoothed by a local parabola over a few
    // pixels of the outline: the shape's finer detail comes back, the ripple of single normals not.
    {
        std::vector<double> rest(n);
        for (std::size_t i = 0; i < n; ++i)
            rest[i] = (points[i].x() - at[i].At.x()) * at[i].Normal.x()
                + (points[i].y() - at[i].At.y()) * at[i].Normal.y();
        constexpr int h = 6;
        // Savitzky-Golay weights of a parabola over 2h + 1 points, at the middle.
        std::vector<double> w(std::size_t(2 * h + 1));
        const double m = h, s2 = m * (m + 1) * (2 * m + 1) / 3,
                     s4 = m * (m + 1) * (2 * m + 1) * (3 * m * m + 3 * m - 1) / 15;
        const double n0 = 2 * m + 1;
        for (int k = -h; k <= h; ++k)
            w[std::size_t(k + h)] = (s4 - s2 * k * k) / (n0 * s4 - s2 * s2);
        for (std::size_t i = 0; i < n; ++i) {
            double v = 0;
            for (int k = -h; k <= h; ++k)
                v += w[std::size_t(k + h)] * rest[(i + n + std::size_t(k + int(n))) % n];
            at[i].At += v * at[i].Normal;
        }
    }
    // The mean profile over the normals, in half pixels: every other normal sampled every pixel, every
    // other one of those half a pixel on.
    const double sigma = std::max(0.5, sigma0);
    const double inward = std::ceil(4 * sigma + 2), outward = std::ceil(6 * sigma + 3);
    constexpr double bin = 0.5;
    const int bins = int(std::lround((inward + outward) / bin)) + 1;
    std::vector<double> sum(std::size_t(bins), 0.0);
    std::vector<int> count(std::size_t(bins), 0);
    double curvatureSum = 0;
    int used = 0;
    std::vector<double> line;
    for (std::size_t i = 0; i < n; i += 2) {
        const TRadialCurve::TPoint &p = at[i];
        const QPointF a = p.At - inward * p.Normal, b = p.At + outward * p.Normal;
        if (!plane.Contains(a.x(), a.y(), 1) || !plane.Contains(b.x(), b.y(), 1))
            continue;
        ++used;
        curvatureSum += p.Curvature;
        const int k0 = int((i / 2) % 2), taken = (bins - k0 + 1) / 2;
        line.resize(std::size_t(std::max(0, taken)));
        plane.SampleLine(p.At, p.Normal, -inward + k0 * bin, 2 * bin, taken, line.data());
        for (int t = 0; t < taken; ++t) {
            sum[std::size_t(k0 + 2 * t)] += line[std::size_t(t)];
            ++count[std::size_t(k0 + 2 * t)];
        }
    }
    if (used < 12)
        return out;
    std::vector<double> s, f;
    for (int k = 0; k < bins; ++k)
        if (count[std::size_t(k)] > 0) {
            s.push_back(-inward + k * bin);
            f.push_back(sum[std::size_t(k)] / count[std::size_t(k)]);
        }
    KeepWallPart(s, f, inward, sigma);
    const TWallModel model = FitWallModel(s, f, sigma, inward);
    // A fit that found no dark wall rising to the mount at its edge is no guide: the curve stays.
    // A thin wall's inner edge pulls the steepest rise out by less than half the blur: a larger shift is
    // the model's shape failing the profile (a wall that shades the mount beyond its edge), and it is
    // held to that.
    const double limit = 0.45 * sigma;
    const double shift = model.C[2] > 0 ? std::clamp(model.E, -limit, limit) : 0.0;
    const double meanCurvature = curvatureSum / used;
    // The steepest rise was sought on a profile smoothed by smoothPx more.
    const double blur2 = model.Sigma * model.Sigma + smoothPx * smoothPx;
    // Where the inside is brighter next to the wall than on average (an oil drop), the wall's inner edge
    // falls further and pulls the steepest rise further out: the model with that normal's inside level
    // tells by how much more.
    std::vector<double> pull(n, 0.0);
    const double sIn = model.E - model.Wall - 1.5 * model.Sigma;
    if (shift != 0 && sIn > -inward + 1) {
        const double blurT = std::sqrt(blur2);
        TWallModel smoothed = model;
        smoothed.Sigma = blurT;
        double bIn[4];
        WallBasis(model, sIn, bIn);
        const double wallLevel = model.C[0] + model.C[1], mountLevel = wallLevel + model.C[2];
        // The smoothed model's basis on both sides of every point sought, the same for every inside level.
        struct TRiseStep {
            double X;
            std::array<double, 4> Before, After;
        };
        std::vector<TRiseStep> steps;
        const TWallTerms smoothedTerms(smoothed);
        for (double x = model.E - 1.5 * blurT; x <= model.E + 1.5 * blurT; x += 0.02) {
            TRiseStep &step = steps.emplace_back();
            step.X = x;
            WallBasis(smoothedTerms, x - 0.01, step.Before.data());
            WallBasis(smoothedTerms, x + 0.01, step.After.data());
        }
        // The steepest rise of the smoothed model with the inside at level c0.
        auto rise = [&](double c0) {
            double best = -1e300, at0 = model.E;
            for (const TRiseStep &step : steps) {
                double v[2];
                for (int k = 0; k < 2; ++k) {
                    const std::array<double, 4> &b = k ? step.After : step.Before;
                    v[k] = c0 + (wallLevel - c0) * b[1] + model.C[2] * b[2] + model.C[3] * b[3];
                }
                if (v[1] - v[0] > best) {
                    best = v[1] - v[0];
                    at0 = step.X;
                }
            }
            return at0;
        };
        const double rest = wallLevel * bIn[1] + model.C[2] * bIn[2] + model.C[3] * bIn[3];
        const double lo = wallLevel, hi = mountLevel + 0.5 * (mountLevel - wallLevel);
        constexpr int table = 9;
        std::array<double, table> rises;
        for (int k = 0; k < table; ++k)
            rises[std::size_t(k)] = rise(lo + (hi - lo) * k / (table - 1));
        const double base = rise(model.C[0]);
        for (std::size_t i = 0; i < n; ++i) {
            double level = 0;
            for (const double ds : { -0.5, 0.0, 0.5 }) {
                const QPointF q = at[i].At + (sIn + ds) * at[i].Normal;
                level += plane.Sample(q.x(), q.y()) / 3;
            }
            const double c0 = std::clamp((level - rest) / std::max(1e-6, 1 - bIn[1]), lo, hi);
            const double t = (c0 - lo) / (hi - lo) * (table - 1);
            const int k = std::min(table - 2, int(t));
            pull[i] =
                rises[std::size_t(k)] + (t - k) * (rises[std::size_t(k + 1)] - rises[std::size_t(k)]) - base;
        }
        SmoothCircular(pull, 4);
    }
    out.Outline.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double offset = shift - pull[i] + 0.5 * blur2 * (at[i].Curvature - meanCurvature);
        out.Outline[i] = at[i].At + offset * at[i].Normal;
    }
    out.Done = true;
    out.Shift = shift;
    out.Sigma = model.Sigma;
    return out;
}

struct TCandidate {
    TDetectedSpore Spore;
    bool Decided = false; // a status other than accepted is final
    bool Cut = false;
    int Component = -1;
};

} // namespace

TSporeDetection DetectSpores(
    const QImage &Picture, double UnitsPerPixel, const TSporeOptions &Options, const TSporeProgress &Progress)
{
    TSporeDetection result;
    result.UnitsPerPixel = UnitsPerPixel;
    if (Picture.isNull() || Picture.width() < 16 || Picture.height() < 16 || !(UnitsPerPixel > 0)
        || !std::isfinite(UnitsPerPixel))
        return result;
    auto report = [&](int percent) {
        if (Progress && !Progress(percent)) {
            result.Cancelled = true;
            result.Spores.clear();
            return false;
        }
        return true;
    };
    const TGreyPlane plane = GreyPlane(Picture);
    if (!report(5))
        return result;
    const TBackground background(plane);
    const double noise = NoiseSigma(plane);
    const double threshold = std::max(5 * noise, 0.08 * background.Typical());
    std::vector<TRun> runs;
    const std::vector<TComponent> components = DarkObjects(plane, background, threshold, runs);
    if (!report(20))
        return result;

    // Objects below half the area of a round spore of the minimum size are specks, not listed.
    const double minPx = std::max(3.0, Options.MinSizeUm / UnitsPerPixel);
    const double minArea = 0.5 * Pi / 4 * minPx * minPx;
    std::vector<int> listed;
    for (std::size_t c = 0; c < components.size(); ++c)
        if (components[c].Area >= minArea)
            listed.push_back(int(c));
    // The runs of each row (they come row by row), for the objects around a candidate.
    std::vector<std::size_t> rowStart(std::size_t(plane.H) + 1, runs.size());
    for (std::size_t r = runs.size(); r-- > 0;)
        rowStart[std::size_t(runs[r].Y)] = r;
    for (int y = plane.H - 1; y >= 0; --y)
        rowStart[std::size_t(y)] = std::min(rowStart[std::size_t(y)], rowStart[std::size_t(y) + 1]);
    std::vector<int> labels;

    std::vector<TCandidate> candidates;
    for (std::size_t li = 0; li < listed.size(); ++li) {
        if (li % 4 == 0 && !report(20 + int(70 * li / std::max<std::size_t>(1, listed.size()))))
            return result;
        const int ci = listed[li];
        const TComponent &comp = components[std::size_t(ci)];
        TCandidate cand;
        cand.Component = ci;
        TDetectedSpore &s = cand.Spore;
        const bool atEdge = comp.X0 <= 1 || comp.Y0 <= 1 || comp.X1 >= plane.W - 2 || comp.Y1 >= plane.H - 2;
        const TFilledMask mask = FillComponent(comp, runs);

        // The first contour: the outermost object pixel on rays from the centroid.
        double rmax = 0;
        for (const QPointF corner : { QPointF(mask.X0, mask.Y0),
                 QPointF(mask.X0 + mask.W, mask.Y0),
                 QPointF(mask.X0, mask.Y0 + mask.H),
                 QPointF(mask.X0 + mask.W, mask.Y0 + mask.H) })
            rmax = std::max(rmax, std::hypot(corner.x() - mask.Cx, corner.y() - mask.Cy));
        const double rmean = std::sqrt(mask.Area / Pi);
        const int rays = std::clamp(int(2 * Pi * rmean / 0.7), 48, 1024);
        std::vector<double> radius(std::size_t(rays), 0.0);
        int reentries = 0;
        const double ux = mask.Cx - mask.X0, uy = mask.Cy - mask.Y0;
        for (int k = 0; k < rays; ++k) {
            const double phi = 2 * Pi * k / rays, dx = std::cos(phi), dy = std::sin(phi);
            double last = 0;
            bool inside = true;
            int exits = 0;
            // Beyond the mask's box nothing is inside: the ray ends where it leaves the box.
            double rend = rmax;
            if (dx > 0)
                rend = std::min(rend, (mask.X0 + mask.W - mask.Cx) / dx);
            else if (dx < 0)
                rend = std::min(rend, (mask.X0 - mask.Cx) / dx);
            if (dy > 0)
                rend = std::min(rend, (mask.Y0 + mask.H - mask.Cy) / dy);
            else if (dy < 0)
                rend = std::min(rend, (mask.Y0 - mask.Cy) / dy);
            for (double r = 0; r <= rend; r += 0.5) {
                // In the mask's own coordinates, which are not negative up to rounding (and its first
                // row and column are outside the object): truncation is the floor here.
                const int i = int(ux + r * dx), j = int(uy + r * dy);
                const bool in = unsigned(i) < unsigned(mask.W) && unsigned(j) < unsigned(mask.H)
                    && mask.In[std::size_t(j) * std::size_t(mask.W) + std::size_t(i)];
                if (in) {
                    last = r;
                    if (!inside)
                        ++exits;
                }
                inside = in;
            }
            if (exits > 0)
                ++reentries;
            radius[std::size_t(k)] = last + 0.25;
        }
        SmoothCircular(radius, 2);
        std::vector<QPointF> contour(static_cast<std::size_t>(rays));
        for (int k = 0; k < rays; ++k) {
            const double phi = 2 * Pi * k / rays;
            contour[std::size_t(k)] = QPointF(mask.Cx + radius[std::size_t(k)] * std::cos(phi),
                mask.Cy + radius[std::size_t(k)] * std::sin(phi));
        }
        // The first pass needs no more than a point every 1.4 pixels: its outline only starts the second.
        contour = Resample(contour, 1.4);

        // A rough width for the search window: the area over the longest extent.
        double extent = 0;
        for (const QPointF &p : contour)
            extent = std::max(extent, std::hypot(p.x() - mask.Cx, p.y() - mask.Cy));
        const double roughWidth = mask.Area / std::max(1.0, 2 * extent) * 4 / Pi;
        const double window = std::clamp(0.2 * roughWidth, 3.0, 40.0);
        TEdgePass first =
            FollowEdges(plane, contour, mask.Cx, mask.Cy, window, window, 0.5, TProfileSampling::Midpoints);
        const double sharp1 = Median(first.Sharpness);
        // The blur of this object's edge, from its sharpness (a Gaussian step's slope over its height is
        // 1 / (sigma sqrt(2 pi))); the second pass searches a few blurs around the first outline.
        const double sigma = sharp1 > 0 ? 1 / (sharp1 * std::sqrt(2 * Pi)) : window;
        const std::vector<QPointF> refined = Resample(first.Outline, 0.7);
        const double near = std::clamp(2.5 * sigma, 2.0, window);
        // The second pass smooths each profile by most of the edge's own blur: the edge's position is then
        // least disturbed by the noise, and the wall model takes the outward pull this adds off again.
        const double smooth2 = std::max(0.5, 0.8 * sigma);
        TEdgePass second = FollowEdges(plane,
            refined,
            mask.Cx,
            mask.Cy,
            near + smooth2,
            near + smooth2,
            smooth2,
            TProfileSampling::Midpoints);
        s.Outline = second.Outline;
        s.Sharpness = Median(second.Sharpness);
        MeasureOutline(s);
        s.Length = s.LengthPx * UnitsPerPixel;
        s.Width = s.WidthPx * UnitsPerPixel;

        const int n = int(s.Outline.size());
        const std::vector<char> deep = DeeperThan(s.Outline, std::max(1.2, 0.06 * s.WidthPx));
        int notches = 0;
        for (int i = 0; i < n; ++i)
            if (deep[std::size_t(i)] && !deep[std::size_t((i + n - 1) % n)])
                ++notches;
        // Another object within the reach of this one's blurred edge, outside its outline.
        int neighbours = 0;
        {
            const std::vector<QPointF> normal = Normals(s.Outline, s.X, s.Y);
            const double reach = 1.5 + 2.5 * std::max(sigma, 0.5);
            // The objects' pixels in the outline's box grown by the reach (where every probe falls):
            // any object large enough to shade a neighbour's edge, by its component.
            double ox0 = 1e300, oy0 = 1e300, ox1 = -1e300, oy1 = -1e300;
            for (const QPointF &p : s.Outline) {
                ox0 = std::min(ox0, p.x());
                oy0 = std::min(oy0, p.y());
                ox1 = std::max(ox1, p.x());
                oy1 = std::max(oy1, p.y());
            }
            const int bx0 = std::max(0, FloorInt(std::max(-1.0, ox0 - reach - 1)));
            const int by0 = std::max(0, FloorInt(std::max(-1.0, oy0 - reach - 1)));
            const int bx1 = std::min(plane.W - 1, FloorInt(std::min(double(plane.W), ox1 + reach + 1)));
            const int by1 = std::min(plane.H - 1, FloorInt(std::min(double(plane.H), oy1 + reach + 1)));
            const int bw = std::max(0, bx1 - bx0 + 1), bh = std::max(0, by1 - by0 + 1);
            labels.assign(std::size_t(bw) * std::size_t(bh), -1);
            for (int y = by0; y < by0 + bh; ++y)
                for (std::size_t r = rowStart[std::size_t(y)]; r < rowStart[std::size_t(y) + 1]; ++r) {
                    const TRun &run = runs[r];
                    const int x0 = std::max(run.X0, bx0), x1 = std::min(run.X1, bx1 + 1);
                    if (x0 < x1 && components[std::size_t(run.Label)].Area >= 4) {
                        int *row = labels.data() + std::size_t(y - by0) * std::size_t(bw);
                        std::fill(row + (x0 - bx0), row + (x1 - bx0), run.Label);
                    }
                }
            for (int i = 0; i < n; ++i) {
                for (double t = 1.0; t <= reach; t += 0.5) {
                    const QPointF q = s.Outline[std::size_t(i)] + t * normal[std::size_t(i)];
                    const int x = FloorInt(q.x()), y = FloorInt(q.y());
                    if (x < 0 || y < 0 || x >= plane.W || y >= plane.H)
                        break;
                    if (x < bx0 || y < by0 || x >= bx0 + bw || y >= by0 + bh)
                        continue;
                    const int l = labels[std::size_t(y - by0) * std::size_t(bw) + std::size_t(x - bx0)];
                    if (l >= 0 && l != ci) {
                        ++neighbours;
                        break;
                    }
                }
            }
        }

        // Cut by the edge: the object reaches the frame, or its edge's profile would leave the picture.
        bool cut = atEdge;
        for (const QPointF &p : s.Outline)
            cut = cut || !plane.Contains(p.x(), p.y(), near + 2);
        cand.Decided = true;
        cand.Cut = cut;
        if (cut)
            s.Status = TSporeStatus::EdgeCut;
        else if (neighbours >= 2 || (notches == 2 && reentries > 0))
            s.Status = TSporeStatus::Touching;
        else if (notches > 0 || reentries > rays / 50)
            s.Status = notches == 2 ? TSporeStatus::Touching : TSporeStatus::Irregular;
        else if (second.Missing > n / 10 || first.Missing > int(first.Outline.size()) / 4)
            s.Status = TSporeStatus::OpenOutline;
        else
            cand.Decided = false;
        if (!cand.Decided) {
            const TRefinedOutline refinedOutline = RefineOutline(plane, s.Outline, sigma, smooth2);
            if (refinedOutline.Done) {
                s.Outline = refinedOutline.Outline;
                MeasureOutline(s);
                s.Length = s.LengthPx * UnitsPerPixel;
                s.Width = s.WidthPx * UnitsPerPixel;
            }
        }
        candidates.push_back(std::move(cand));
    }

    // Out of focus: edges less sharp than the given fraction of those of the spores in focus (the upper
    // quartile of the sharpness of the objects inside the picture stands for them). A blurred object's
    // outline is no guide to its shape, so this reason goes before the shape's.
    std::vector<double> sharpness;
    for (const TCandidate &c : candidates)
        if (!c.Cut)
            sharpness.push_back(c.Spore.Sharpness);
    const double reference = Percentile(sharpness, 0.75);
    for (TCandidate &c : candidates)
        if (!c.Cut && c.Spore.Sharpness < Options.Sharpness * reference) {
            c.Spore.Status = TSporeStatus::OutOfFocus;
            c.Decided = true;
        }
    // Size and shape: shorter than the minimum, or far from the median length, width and Q of the rest.
    std::vector<double> lengths, widths, qs;
    for (const TCandidate &c : candidates)
        if (!c.Decided) {
            lengths.push_back(c.Spore.LengthPx);
            widths.push_back(c.Spore.WidthPx);
            qs.push_back(c.Spore.Q);
        }
    const double medL = Median(lengths), medW = Median(widths), medQ = Median(qs);
    for (TCandidate &c : candidates) {
        if (c.Decided)
            continue;
        const TDetectedSpore &s = c.Spore;
        const bool small = s.LengthPx < minPx;
        const bool far = s.LengthPx < 0.5 * medL || s.LengthPx > 2 * medL || s.WidthPx < 0.5 * medW
            || s.WidthPx > 2 * medW || s.Q > 1.8 * medQ || s.Q < medQ / 1.8;
        if (small || far)
            c.Spore.Status = TSporeStatus::OutOfRange;
    }
    for (TCandidate &c : candidates)
        result.Spores.push_back(std::move(c.Spore));
    std::sort(
        result.Spores.begin(), result.Spores.end(), [](const TDetectedSpore &a, const TDetectedSpore &b) {
            return a.Y < b.Y || (a.Y == b.Y && a.X < b.X);
        });
    report(100);
    return result;
}

// The wall model above, for a profile other than the finder's own (the line tool's snapped ends).
TWallEdge FitWallEdge(
    const std::vector<double> &S, const std::vector<double> &F, double Sigma0, double MaxWall)
{
    TWallEdge edge;
    if (S.size() != F.size() || S.size() < 12 || !(Sigma0 > 0) || !(MaxWall > 0))
        return edge;
    const TWallModel model = FitWallModel(S, F, Sigma0, MaxWall);
    edge.Found = model.C[2] > 0;
    edge.E = model.E;
    edge.Sigma = model.Sigma;
    edge.InsideLevel = model.C[0];
    edge.WallLevel = model.C[0] + model.C[1];
    edge.MountLevel = edge.WallLevel + model.C[2];
    return edge;
}

} // namespace sporalyx
