#include "imaging/frame_align.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace sporalyx
{

double TFrameMove::Scale() const
{
    return (std::hypot(M[0][0], M[1][0]) + std::hypot(M[0][1], M[1][1])) / 2;
}

double TFrameMove::AngleDeg() const
{
    return std::atan2(M[1][0] - M[0][1], M[0][0] + M[1][1]) * 180 / std::numbers::pi;
}

namespace
{

// 3 x 3 homogeneous matrices of plane maps (last row 0 0 1).
using TMatrix = std::array<std::array<double, 3>, 3>;

TMatrix Identity()
{
    return { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
}

TMatrix Multiply(const TMatrix &A, const TMatrix &B)
{
    TMatrix c {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i][j] += A[i][k] * B[k][j];
    return c;
}

TMatrix Inverse(const TMatrix &A)
{
    const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
    TMatrix r = Identity();
    r[0][0] = A[1][1] / det;
    r[0][1] = -A[0][1] / det;
    r[1][0] = -A[1][0] / det;
    r[1][1] = A[0][0] / det;
    r[0][2] = -(r[0][0] * A[0][2] + r[0][1] * A[1][2]);
    r[1][2] = -(r[1][0] * A[0][2] + r[1][1] * A[1][2]);
    return r;
}

TMatrix Scaling(double Fx, double Fy)
{
    TMatrix m = Identity();
    m[0][0] = Fx;
    m[1][1] = Fy;
    return m;
}

// Luminance of 32-bit pixels in the proportions of the picture's grey form.
void Luminance(const std::uint32_t *Words, std::size_t Count, float *Out)
{
    for (std::size_t i = 0; i < Count; ++i) {
        const std::uint32_t p = Words[i];
        Out[i] =
            0.114f * float(p & 0xFF) + 0.587f * float((p >> 8) & 0xFF) + 0.299f * float((p >> 16) & 0xFF);
    }
}

} // namespace

struct TAlignPyramid::TPlane {
    int W = 0, H = 0;
    std::vector<float> V;
    float At(int X, int Y) const { return V[static_cast<std::size_t>(Y) * std::size_t(W) + std::size_t(X)]; }
    // Bilinear value at (X, Y), which must lie in [0, W - 1) x [0, H - 1).
    float Sample(double X, double Y) const
    {
        const int x = int(X), y = int(Y);
        const float fx = float(X - x), fy = float(Y - y);
        const float *p = V.data() + static_cast<std::size_t>(y) * std::size_t(W) + std::size_t(x);
        const float top = p[0] + fx * (p[1] - p[0]);
        const float bottom = p[W] + fx * (p[W + 1] - p[W]);
        return top + fy * (bottom - top);
    }
};

namespace
{

using TPlane = TAlignPyramid::TPlane;

// The luminance of Words and of its successive reductions to about half the size by the resampler, down
// to an eighth of the size or a smallest side of about 32 pixels (or the picture itself when it is
// smaller): there a scale change is well below a pixel, and fine detail of a few pixels still shows.
std::vector<TPlane> Pyramid(const std::uint32_t *Words, int W, int H)
{
    std::vector<TPlane> planes;
    TPlane base;
    base.W = W;
    base.H = H;
    base.V.resize(std::size_t(W) * std::size_t(H));
    Luminance(Words, base.V.size(), base.V.data());
    planes.push_back(std::move(base));
    std::vector<std::uint32_t> previous, next;
    const std::uint32_t *source = Words;
    int w = W, h = H;
    while (planes.size() < 4 && std::min(w, h) / 2 >= 32) {
        const int nw = w / 2, nh = h / 2;
        next.assign(std::size_t(nw) * std::size_t(nh), 0);
        TBgrView src {
            reinterpret_cast<std::uint8_t *>(const_cast<std::uint32_t *>(source)), w, h, w * 4, 4
        };
        TBgrView dst { reinterpret_cast<std::uint8_t *>(next.data()), nw, nh, nw * 4, 4 };
        StretchFiltered(FilterFunction(sfTriangle), src, dst, DefaultFilterRadius(sfTriangle));
        TPlane plane;
        plane.W = nw;
        plane.H = nh;
        plane.V.resize(next.size());
        Luminance(next.data(), next.size(), plane.V.data());
        planes.push_back(std::move(plane));
        previous.swap(next);
        source = previous.data();
        w = nw;
        h = nh;
    }
    return planes;
}

// Level pixel -> first-level pixel, as the resampler places the reductions' pixel centres (the first
// and last centres of a row or column on those of the larger picture).
TMatrix LevelToBase(const TPlane &Level, const TPlane &Base)
{
    return Scaling(
        double(Base.W - 1) / std::max(1, Level.W - 1), double(Base.H - 1) / std::max(1, Level.H - 1));
}

// A similarity about the centre (Cx, Cy) with the parameters (a, b, tx, ty): scale-and-rotation
// (1 + a, -b; b, 1 + a), then the shift.
TMatrix Similarity(const double *P, double Cx, double Cy)
{
    TMatrix m = Identity();
    m[0][0] = 1 + P[0];
    m[0][1] = -P[1];
    m[1][0] = P[1];
    m[1][1] = 1 + P[0];
    m[0][2] = P[2] + Cx - m[0][0] * Cx - m[0][1] * Cy;
    m[1][2] = P[3] + Cy - m[1][0] * Cx - m[1][1] * Cy;
    return m;
}

// Solves the 4 x 4 system A x = B (A symmetric, positive definite) by Cholesky; false when A is
// singular or nearly so.
bool Solve4(std::array<double, 16> A, std::array<double, 4> B, double *X)
{
    std::array<double, 16> l {};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = A[std::size_t(i * 4 + j)];
            for (int k = 0; k < j; ++k)
                s -= l[std::size_t(i * 4 + k)] * l[std::size_t(j * 4 + k)];
            if (i == j) {
                if (!(s > 1e-9 * std::max(1.0, A[std::size_t(i * 5)])))
                    return false;
                l[std::size_t(i * 4 + i)] = std::sqrt(s);
            } else {
                l[std::size_t(i * 4 + j)] = s / l[std::size_t(j * 4 + j)];
            }
        }
    }
    std::array<double, 4> y {};
    for (int i = 0; i < 4; ++i) {
        double s = B[std::size_t(i)];
        for (int k = 0; k < i; ++k)
            s -= l[std::size_t(i * 4 + k)] * y[std::size_t(k)];
        y[std::size_t(i)] = s / l[std::size_t(i * 4 + i)];
    }
    for (int i = 3; i >= 0; --i) {
        double s = y[std::size_t(i)];
        for (int k = i + 1; k < 4; ++k)
            s -= l[std::size_t(k * 4 + i)] * X[k];
        X[i] = s / l[std::size_t(i * 4 + i)];
    }
    return true;
}

// Frames a few depths apart still correlate by 0.35 or more; a frame turned by 20 degrees by 0.22.
constexpr double MinCorrelation = 0.3;
constexpr double MaxShiftFraction = 0.1;
constexpr double MaxScaleChange = 0.08;
constexpr double MaxAngleDeg = 3.0;

} // namespace

TAlignPyramid::TAlignPyramid(const std::uint32_t *Words, int Width, int Height)
    : FWidth(Width)
    , FHeight(Height)
{
    FLevels = Pyramid(Words, Width, Height);
}

TAlignPyramid::~TAlignPyramid() = default;

namespace
{

// The sample points of a level of the fixed picture: every Step-th pixel each way inside its one-pixel
// frame, Step chosen for at most about 250,000 points, which is plenty for a tenth of a pixel.
int SampleStep(const TPlane &Level)
{
    return std::max(1, int(std::ceil(std::sqrt(double(Level.W) * double(Level.H) / 250000.0))));
}

// The correlation of the fixed picture's sample points with the moving picture's luminance at the
// places Move gives them (those inside the moving picture).
double Correlation(const TPlane &Fixed, const TPlane &Moving, const TMatrix &Move, int Step)
{
    double st = 0, sf = 0, stt = 0, sff = 0, stf = 0;
    long long count = 0;
    for (int y = 1; y + 1 < Fixed.H; y += Step)
        for (int x = 1; x + 1 < Fixed.W; x += Step) {
            const double u = Move[0][0] * x + Move[0][1] * y + Move[0][2];
            const double v = Move[1][0] * x + Move[1][1] * y + Move[1][2];
            if (!(u >= 0 && v >= 0 && u < Moving.W - 1 && v < Moving.H - 1))
                continue;
            const double t = Fixed.At(x, y), f = Moving.Sample(u, v);
            st += t;
            sf += f;
            stt += t * t;
            sff += f * f;
            stf += t * f;
            ++count;
        }
    if (count < 64)
        return 0;
    const double n = double(count);
    const double vt = stt - st * st / n, vf = sff - sf * sf / n;
    return vt > 0 && vf > 0 ? (stf - st * sf / n) / std::sqrt(vt * vf) : 0;
}

// An isolated object of a sparse picture: a disc on the first level about the object's centre that holds
// the whole object, blurred or not, and nothing else.
struct TObjectDisc {
    double X, Y, Radius;
};

// How far Plane's difference m from the ground in the disc about c = (X, Y) is from being point-symmetric
// about c: the sum of |m(p) - m(2c - p)| over the sum of |m(p)|, over every Step-th pixel each way.
// A lone object (a spore, an ellipse) is close to 0; two objects, or an object and another's blur, are
// not.
double Asymmetry(const TPlane &Plane, double X, double Y, double Radius, int Step)
{
    const int reach = int(std::ceil(Radius));
    if (X - reach < 0 || Y - reach < 0 || X + reach > Plane.W - 1 || Y + reach > Plane.H - 1)
        return std::numeric_limits<double>::infinity();
    const int x0 = int(std::lround(X)), y0 = int(std::lround(Y));
    // The ground under the disc: a plane fitted to its rim, as the light falls off across a picture.
    std::array<double, 9> a {};
    std::array<double, 3> b {};
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = x0 + dx, y = y0 + dy;
            if (x < 0 || y < 0 || x > Plane.W - 1 || y > Plane.H - 1)
                continue;
            const double r = std::hypot(x - X, y - Y);
            if (r > Radius || r < Radius - 1.5)
                continue;
            const double row[3] = { 1, x - X, y - Y };
            for (int i = 0; i < 3; ++i) {
                b[std::size_t(i)] += row[i] * Plane.At(x, y);
                for (int j = 0; j < 3; ++j)
                    a[std::size_t(i * 3 + j)] += row[i] * row[j];
            }
        }
    // Cramer's rule on the 3 x 3 system.
    auto det3 = [](const std::array<double, 9> &M) {
        return M[0] * (M[4] * M[8] - M[5] * M[7]) - M[1] * (M[3] * M[8] - M[5] * M[6])
            + M[2] * (M[3] * M[7] - M[4] * M[6]);
    };
    const double d = det3(a);
    if (!(std::abs(d) > 1e-12))
        return std::numeric_limits<double>::infinity();
    double plane[3];
    for (int k = 0; k < 3; ++k) {
        std::array<double, 9> m = a;
        for (int i = 0; i < 3; ++i)
            m[std::size_t(i * 3 + k)] = b[std::size_t(i)];
        plane[k] = det3(m) / d;
    }
    double difference = 0, total = 0;
    for (int dy = -reach; dy <= reach; dy += Step)
        for (int dx = -reach; dx <= reach; dx += Step) {
            const int x = x0 + dx, y = y0 + dy;
            if (double(x - X) * (x - X) + double(y - Y) * (y - Y) > Radius * Radius)
                continue;
            const double mx = 2 * X - x, my = 2 * Y - y;
            if (x < 0 || y < 0 || x > Plane.W - 1 || y > Plane.H - 1 || mx < 0 || my < 0 || mx >= Plane.W - 1
                || my >= Plane.H - 1)
                return std::numeric_limits<double>::infinity();
            const double ground = plane[0] + plane[1] * (x - X) + plane[2] * (y - Y);
            const double mirroredGround = plane[0] - plane[1] * (x - X) - plane[2] * (y - Y);
            const double m = ground - Plane.At(x, y), mirrored = mirroredGround - Plane.Sample(mx, my);
            difference += std::abs(m - mirrored);
            total += std::abs(m);
        }
    return total > 0 ? difference / total : std::numeric_limits<double>::infinity();
}

// Lone objects count as such when their asymmetry is below this.
constexpr double MaxAsymmetry = 0.25;

// The isolated, point-symmetric objects on a plain ground of Level (a reduction of Base): groups of the
// pixels that stand out from the ground by more than the noise, grown by two pixels so that an object's
// wall and inside form one group, each in a disc that reaches a little past the group and holds no
// other group. None when more than a quarter of the picture stands out (a textured picture).
std::vector<TObjectDisc> IsolatedObjects(const TPlane &Level, const TPlane &Base)
{
    std::vector<TObjectDisc> discs;
    const int w = Level.W, h = Level.H;
    if (w < 16 || h < 16)
        return discs;
    // The ground: medians of blocks of 32 x 32 pixels (every other pixel each way), much larger than an
    // object, between their centres bilinear, for a light that falls off toward the corners.
    constexpr int block = 32;
    const int bw = (w + block - 1) / block, bh = (h + block - 1) / block;
    std::vector<float> medians(std::size_t(bw) * std::size_t(bh));
    std::vector<float> values;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            values.clear();
            for (int y = by * block; y < std::min(h, (by + 1) * block); y += 2)
                for (int x = bx * block; x < std::min(w, (bx + 1) * block); x += 2)
                    values.push_back(Level.At(x, y));
            auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
            std::nth_element(values.begin(), mid, values.end());
            medians[std::size_t(by) * std::size_t(bw) + std::size_t(bx)] = *mid;
        }
    const auto ground = [&](int X, int Y) {
        const double gx = std::clamp((X + 0.5) / block - 0.5, 0.0, double(bw - 1));
        const double gy = std::clamp((Y + 0.5) / block - 0.5, 0.0, double(bh - 1));
        const int x0 = int(gx), y0 = int(gy), x1 = std::min(x0 + 1, bw - 1), y1 = std::min(y0 + 1, bh - 1);
        const double fx = gx - x0, fy = gy - y0;
        const auto at = [&](int I, int J) {
            return double(medians[std::size_t(J) * std::size_t(bw) + std::size_t(I)]);
        };
        return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0))
            + fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
    };
    // The noise from the differences of neighbouring pixels, which the objects' edges hardly change.
    std::vector<float> steps;
    steps.reserve(Level.V.size() / 6 + 1);
    for (int y = 0; y < h; y += 6)
        for (int x = 0; x + 1 < w; ++x)
            steps.push_back(std::abs(Level.At(x + 1, y) - Level.At(x, y)));
    auto middle = steps.begin() + std::ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    const double threshold = std::max(4.0, 6.0 * *middle * 1.4826 / std::sqrt(2.0));
    // A textured picture is told from every fourth pixel each way, before the work on every pixel.
    std::size_t sampled = 0, standing = 0;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4) {
            ++sampled;
            standing += std::abs(Level.At(x, y) - ground(x, y)) > threshold;
        }
    if (standing == 0 || standing * 4 > sampled)
        return discs;
    std::vector<float> groundMap(Level.V.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            groundMap[std::size_t(y) * std::size_t(w) + std::size_t(x)] = float(ground(x, y));
    std::size_t marked = 0;
    std::vector<std::uint8_t> grown(Level.V.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::abs(Level.At(x, y) - groundMap[std::size_t(y) * std::size_t(w) + std::size_t(x)])
                > threshold) {
                ++marked;
                for (int gy = std::max(0, y - 2); gy <= std::min(h - 1, y + 2); ++gy)
                    for (int gx = std::max(0, x - 2); gx <= std::min(w - 1, x + 2); ++gx)
                        grown[std::size_t(gy) * std::size_t(w) + std::size_t(gx)] = 1;
            }
    if (marked == 0 || marked * 4 > Level.V.size())
        return discs;
    std::vector<int> labels(Level.V.size(), -1);
    struct TGroup {
        double X = 0, Y = 0, Radius = 0;
        bool Edge = false;
    };
    std::vector<TGroup> groups;
    std::vector<int> stack, members;
    for (int start = 0; start < w * h; ++start) {
        if (!grown[std::size_t(start)] || labels[std::size_t(start)] >= 0)
            continue;
        const int label = int(groups.size());
        TGroup group;
        labels[std::size_t(start)] = label;
        stack.assign(1, start);
        members.clear();
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            members.push_back(i);
            const int x = i % w, y = i / w;
            group.Edge = group.Edge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            group.X += x;
            group.Y += y;
            for (const int j :
                { x > 0 ? i - 1 : -1, x + 1 < w ? i + 1 : -1, y > 0 ? i - w : -1, y + 1 < h ? i + w : -1 })
                if (j >= 0 && grown[std::size_t(j)] && labels[std::size_t(j)] < 0) {
                    labels[std::size_t(j)] = label;
                    stack.push_back(j);
                }
        }
        group.X /= double(members.size());
        group.Y /= double(members.size());
        for (const int i : members)
            group.Radius = std::max(group.Radius, std::hypot(i % w - group.X, i / w - group.Y));
        groups.push_back(group);
    }
    const double fx = double(Base.W - 1) / std::max(1, w - 1), fy = double(Base.H - 1) / std::max(1, h - 1);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        TGroup group = groups[g];
        // Specks of a few pixels are noise or dust.
        if (group.Edge || group.Radius < 2)
            continue;
        const double radius = group.Radius + 1;
        const int reach = int(std::ceil(radius));
        // The centre: the centroid of the difference from the ground over the disc, repeated as the disc
        // follows it.
        double ox = group.X, oy = group.Y;
        for (int iteration = 0; iteration < 4; ++iteration) {
            const int cx = int(std::lround(ox)), cy = int(std::lround(oy));
            if (cx - reach < 1 || cy - reach < 1 || cx + reach > w - 2 || cy + reach > h - 2)
                break;
            double mass = 0, mx = 0, my = 0;
            for (int y = cy - reach; y <= cy + reach; ++y)
                for (int x = cx - reach; x <= cx + reach; ++x)
                    if (std::hypot(x - ox, y - oy) <= radius) {
                        const double m =
                            groundMap[std::size_t(y) * std::size_t(w) + std::size_t(x)] - Level.At(x, y);
                        mass += m;
                        mx += m * x;
                        my += m * y;
                    }
            if (!(std::abs(mass) > 0))
                break;
            ox = mx / mass;
            oy = my / mass;
        }
        group.X = ox;
        group.Y = oy;
        const int x0 = int(std::lround(group.X)), y0 = int(std::lround(group.Y));
        if (x0 - reach < 1 || y0 - reach < 1 || x0 + reach > w - 2 || y0 + reach > h - 2)
            continue;
        bool alone = true;
        for (int y = y0 - reach; y <= y0 + reach && alone; ++y)
            for (int x = x0 - reach; x <= x0 + reach; ++x) {
                const int label = labels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                if (label >= 0 && label != int(g) && std::hypot(x - group.X, y - group.Y) <= radius) {
                    alone = false;
                    break;
                }
            }
        if (!alone || !(Asymmetry(Level, group.X, group.Y, radius, 1) < MaxAsymmetry))
            continue;
        discs.push_back({ group.X * fx, group.Y * fy, radius * std::min(fx, fy) });
    }
    return discs;
}

// Registration on the isolated objects of a sparse picture. A defocus blur (and the spread of an edge
// between two focus depths) is point-symmetric about a lone object's centre, so its change between two
// frames is uncorrelated with the object's shift over a disc about that centre, but not with a change of
// scale, which the least squares over the whole picture therefore find where there is none. Here each
// object gives only its own shift, and the scale and rotation come from how the objects' shifts differ
// across the picture. Replaces Move (first-level pixels of Fixed -> of Moving) when at least two objects
// far enough apart are found in both frames and the result stays near Move.
void RefineOnObjects(const std::vector<TPlane> &Fixed, const std::vector<TPlane> &Moving, TMatrix &Move)
{
    const std::size_t level = std::min<std::size_t>(2, std::min(Fixed.size(), Moving.size()) - 1);
    const TPlane &t = Fixed[0], &f = Moving[0];
    std::vector<TObjectDisc> discs = IsolatedObjects(Fixed[level], t);
    if (discs.size() < 2)
        return;
    std::erase_if(discs, [&](const TObjectDisc &disc) {
        const double u = Move[0][0] * disc.X + Move[0][1] * disc.Y + Move[0][2];
        const double v = Move[1][0] * disc.X + Move[1][1] * disc.Y + Move[1][2];
        const double scale = std::sqrt(std::abs(Move[0][0] * Move[1][1] - Move[0][1] * Move[1][0]));
        const int step = std::max(1, int(disc.Radius / 16));
        // A margin for the steps of the registration.
        return !(Asymmetry(f, u, v, disc.Radius * scale + 3, step) < MaxAsymmetry);
    });
    double spread = 0;
    for (const TObjectDisc &a : discs)
        for (const TObjectDisc &b : discs)
            spread = std::max(spread, std::hypot(a.X - b.X, a.Y - b.Y));
    if (discs.size() < 2 || spread < 0.25 * std::min(t.W, t.H))
        return;
    double area = 0;
    for (const TObjectDisc &disc : discs)
        area += disc.Radius * disc.Radius * std::numbers::pi;
    const int step = std::max(1, int(std::ceil(std::sqrt(area / 150000.0))));
    const double cx = (t.W - 1) / 2.0, cy = (t.H - 1) / 2.0, diagonal = std::hypot(cx, cy);
    TMatrix move = Move;
    for (int iteration = 0; iteration < 10; ++iteration) {
        std::array<double, 16> hessian {};
        std::array<double, 4> gradient {};
        for (const TObjectDisc &disc : discs) {
            // Over the disc: the structure of the gradient (g g^T), its product with the residual
            // and with the similarity's derivative (g s^T).
            double gg[3] = { 0, 0, 0 }, ge[2] = { 0, 0 }, gs[2][4] = {};
            const int reach = int(std::ceil(disc.Radius));
            const int x0 = int(std::lround(disc.X)), y0 = int(std::lround(disc.Y));
            bool inside = true;
            for (int y = y0 - reach; y <= y0 + reach && inside; y += step)
                for (int x = x0 - reach; x <= x0 + reach; x += step) {
                    if (double(x - disc.X) * (x - disc.X) + double(y - disc.Y) * (y - disc.Y)
                        > disc.Radius * disc.Radius)
                        continue;
                    const double u = move[0][0] * x + move[0][1] * y + move[0][2];
                    const double v = move[1][0] * x + move[1][1] * y + move[1][2];
                    if (x < 1 || y < 1 || x > t.W - 2 || y > t.H - 2
                        || !(u >= 0 && v >= 0 && u < f.W - 1 && v < f.H - 1)) {
                        inside = false;
                        break;
                    }
                    const double gx = (t.At(x + 1, y) - t.At(x - 1, y)) / 2;
                    const double gy = (t.At(x, y + 1) - t.At(x, y - 1)) / 2;
                    const double xc = x - cx, yc = y - cy;
                    const double s[4] = { gx * xc + gy * yc, gy * xc - gx * yc, gx, gy };
                    const double e = double(f.Sample(u, v) - t.At(x, y));
                    gg[0] += gx * gx;
                    gg[1] += gx * gy;
                    gg[2] += gy * gy;
                    ge[0] += gx * e;
                    ge[1] += gy * e;
                    for (int a = 0; a < 4; ++a) {
                        gs[0][a] += gx * s[a];
                        gs[1][a] += gy * s[a];
                    }
                }
            const double trace = gg[0] + gg[2];
            if (!inside || !(trace > 0))
                continue;
            // The disc's shift is (g g^T)^-1 g e; the similarity's step is fitted to the discs' shifts,
            // each weighted by its g g^T.
            const double h00 = gg[0] + 1e-3 * trace, h11 = gg[2] + 1e-3 * trace, h01 = gg[1];
            const double det = h00 * h11 - h01 * h01;
            const double inv[2][2] = { { h11 / det, -h01 / det }, { -h01 / det, h00 / det } };
            for (int a = 0; a < 4; ++a) {
                const double k0 = gs[0][a] * inv[0][0] + gs[1][a] * inv[1][0];
                const double k1 = gs[0][a] * inv[0][1] + gs[1][a] * inv[1][1];
                gradient[std::size_t(a)] += k0 * ge[0] + k1 * ge[1];
                for (int b = 0; b < 4; ++b)
                    hessian[std::size_t(a * 4 + b)] += k0 * gs[0][b] + k1 * gs[1][b];
            }
        }
        double delta[4];
        if (!Solve4(hessian, gradient, delta))
            return;
        move = Multiply(move, Inverse(Similarity(delta, cx, cy)));
        const double shift = std::hypot(delta[2], delta[3]) + std::hypot(delta[0], delta[1]) * diagonal;
        if (!std::isfinite(shift))
            return;
        if (shift < 0.001)
            break;
    }
    for (const double x : { 0.0, double(t.W - 1) })
        for (const double y : { 0.0, double(t.H - 1) }) {
            const double du =
                (move[0][0] - Move[0][0]) * x + (move[0][1] - Move[0][1]) * y + move[0][2] - Move[0][2];
            const double dv =
                (move[1][0] - Move[1][0]) * x + (move[1][1] - Move[1][1]) * y + move[1][2] - Move[1][2];
            if (!(std::hypot(du, dv) < 1.0 + 0.002 * diagonal))
                return;
        }
    Move = move;
}

} // namespace

bool TAlignPyramid::Register(const TAlignPyramid &Frame, TFrameMove &Move, QString &Problem) const
{
    const std::vector<TPlane> &planes = Frame.FLevels;
    const TPlane &base = planes[0];
    const std::size_t coarsest = std::min(planes.size(), FLevels.size()) - 1;

    // The coarsest level: the whole-pixel shift with the least squared difference over the middle of the
    // picture, within the largest shift allowed.
    TMatrix move = Identity(); // first-frame pixel -> frame pixel, on the level in hand
    {
        const TPlane &t = FLevels[coarsest];
        const TPlane &f = planes[coarsest];
        // Two frames within the largest shift from the first are within twice that of each other.
        const int rx = int(std::ceil(2 * MaxShiftFraction * t.W)) + 1,
                  ry = int(std::ceil(2 * MaxShiftFraction * t.H)) + 1;
        // Every third point each way of a large level is enough to tell the right shift from the others.
        const int step = t.W * t.H > 20000 ? 3 : 1;
        auto difference = [&](int dx, int dy) {
            float sum = 0;
            for (int y = ry; y < t.H - ry; y += step) {
                const float *a = t.V.data() + std::size_t(y) * std::size_t(t.W);
                const float *b = f.V.data() + std::size_t(y + dy) * std::size_t(f.W) + dx;
                float row = 0;
                for (int x = rx; x < t.W - rx; x += step) {
                    const float d = a[x] - b[x];
                    row += d * d;
                }
                sum += row;
            }
            return sum;
        };
        float best = std::numeric_limits<float>::max();
        int bestX = 0, bestY = 0;
        auto search = [&](int X0, int X1, int Y0, int Y1, int Step) {
            for (int dy = std::max(Y0, -ry); dy <= std::min(Y1, ry); dy += Step)
                for (int dx = std::max(X0, -rx); dx <= std::min(X1, rx); dx += Step) {
                    const float d = difference(dx, dy);
                    if (d < best) {
                        best = d;
                        bestX = dx;
                        bestY = dy;
                    }
                }
        };
        search(-rx, rx, -ry, ry, 1);
        move[0][2] = bestX;
        move[1][2] = bestY;
    }

    for (std::size_t l = coarsest + 1; l-- > 0;) {
        const TPlane &t = FLevels[l];
        const TPlane &f = planes[l];
        const int sampleStep = SampleStep(t);
        if (l != coarsest) {
            // The move found on the level above, in this level's pixels.
            const TMatrix up = LevelToBase(planes[l + 1], base), here = LevelToBase(f, base);
            move = Multiply(Inverse(here), Multiply(up, Multiply(move, Multiply(Inverse(up), here))));
        }
        const double cx = (f.W - 1) / 2.0, cy = (f.H - 1) / 2.0;
        // The levels below the coarsest start within a fraction of a pixel and need only a few steps.
        const int maxSteps = l == coarsest ? 40 : l == 0 ? 5 : 8;
        // A step that moves no point of the picture by more than this ends the level.
        const double done = l == 0 ? 0.002 : 0.01;
        const double radius = std::hypot(cx, cy);
        for (int stepCount = 0; stepCount < maxSteps; ++stepCount) {
            std::array<double, 16> hessian {};
            std::array<double, 4> gradient {};
            long long used = 0;
            for (int y = 1; y + 1 < t.H; y += sampleStep)
                for (int x = 1; x + 1 < t.W; x += sampleStep) {
                    const double u = move[0][0] * x + move[0][1] * y + move[0][2];
                    const double v = move[1][0] * x + move[1][1] * y + move[1][2];
                    if (!(u >= 0 && v >= 0 && u < f.W - 1 && v < f.H - 1))
                        continue;
                    // The steepest-descent images of the four parameters from the fixed picture's
                    // gradient (inverse compositional: they stay the same for every step).
                    const double gx = (t.At(x + 1, y) - t.At(x - 1, y)) / 2;
                    const double gy = (t.At(x, y + 1) - t.At(x, y - 1)) / 2;
                    const double xc = x - cx, yc = y - cy;
                    const double s[4] = { gx * xc + gy * yc, gy * xc - gx * yc, gx, gy };
                    const double e = double(f.Sample(u, v) - t.At(x, y));
                    for (int a = 0; a < 4; ++a) {
                        gradient[std::size_t(a)] += s[a] * e;
                        for (int b = 0; b <= a; ++b)
                            hessian[std::size_t(a * 4 + b)] += s[a] * s[b];
                    }
                    ++used;
                }
            for (int a = 0; a < 4; ++a)
                for (int b = a + 1; b < 4; ++b)
                    hessian[std::size_t(a * 4 + b)] = hessian[std::size_t(b * 4 + a)];
            double delta[4];
            if (used < 64 || !Solve4(hessian, gradient, delta)) {
                Problem = QStringLiteral("it has too little detail to follow");
                return false;
            }
            // Inverse compositional update: the frame's map follows the inverse of the step.
            move = Multiply(move, Inverse(Similarity(delta, cx, cy)));
            const double shift = std::hypot(delta[2], delta[3]) + std::hypot(delta[0], delta[1]) * radius;
            if (!std::isfinite(shift)) {
                Problem = QStringLiteral("it has too little detail to follow");
                return false;
            }
            if (shift < done)
                break;
        }
        if (l == std::min<std::size_t>(2, coarsest)) {
            // A frame of the same scene matches the first frame closely at this size, whatever its
            // focus; a frame of another scene, or one moved beyond the search, does not.
            const double match = Correlation(t, f, move, sampleStep);
            if (!(match >= MinCorrelation)) {
                Problem = QStringLiteral("it does not match the first frame");
                return false;
            }
        }
    }
    RefineOnObjects(FLevels, planes, move);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            Move.M[i][j] = move[std::size_t(i)][std::size_t(j)];

    return MoveAllowed(Move, FWidth, FHeight, Problem, 2);
}

bool MoveAllowed(const TFrameMove &Move, int Width, int Height, QString &Problem, double Factor)
{
    const double cx = (Width - 1) / 2.0, cy = (Height - 1) / 2.0;
    double mx = 0, my = 0;
    Move.Apply(cx, cy, mx, my);
    if (std::abs(mx - cx) > Factor * MaxShiftFraction * Width + 2
        || std::abs(my - cy) > Factor * MaxShiftFraction * Height + 2
        || std::abs(Move.Scale() - 1) > Factor * MaxScaleChange
        || std::abs(Move.AngleDeg()) > Factor * MaxAngleDeg) {
        Problem = QStringLiteral("it seems moved by %1 x %2 pixels, scaled by %3 and turned by %4 degrees, "
                                 "more than the frames of a stack move")
                      .arg(mx - cx, 0, 'f', 1)
                      .arg(my - cy, 0, 'f', 1)
                      .arg(Move.Scale(), 0, 'f', 3)
                      .arg(Move.AngleDeg(), 0, 'f', 2);
        return false;
    }
    return true;
}

void ChainMoves(std::vector<TFrameMove> &Moves)
{
    TMatrix total = Identity();
    for (TFrameMove &move : Moves) {
        TMatrix step = Identity();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                step[std::size_t(i)][std::size_t(j)] = move.M[i][j];
        total = Multiply(step, total);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                move.M[i][j] = total[std::size_t(i)][std::size_t(j)];
    }
}

namespace
{

constexpr int Phases = 64;
constexpr int WeightBits = 10;
// The column pass keeps this many extra bits of its sums for the row pass.
constexpr int ColumnExtraBits = 4;

} // namespace

TFrameWarp::TFrameWarp(const TFrameMove &Move, int Width, int Height)
    : FMove(Move)
    , FWidth(Width)
    , FHeight(Height)
{
    const double a = Move.M[0][0], b = Move.M[0][1], c = Move.M[0][2];
    const double d = Move.M[1][0], e = Move.M[1][1], f = Move.M[1][2];
    // Output (x, y) is frame column u = a x + b y + c; with x = (u - b y - c) / a its frame row is
    // d x + e y + f.
    FAlpha = d / a;
    FBeta = e - d * b / a;
    FGamma = f - d * c / a;
    const TFilterFunction filter = FilterFunction(sfLanczos3);
    const int radius = int(DefaultFilterRadius(sfLanczos3));
    static_assert(Phases > 0);
    const int taps = 2 * radius;
    FWeights.resize(std::size_t(Phases * taps));
    for (int p = 0; p < Phases; ++p) {
        const double phase = double(p) / Phases;
        std::vector<double> w(static_cast<std::size_t>(taps));
        double sum = 0;
        for (int t = 0; t < taps; ++t)
            sum += w[std::size_t(t)] = filter(phase - double(t - radius + 1));
        int total = 0, centre = radius - 1 + (phase >= 0.5 ? 1 : 0);
        for (int t = 0; t < taps; ++t) {
            const int q = int(std::lround(w[std::size_t(t)] / sum * (1 << WeightBits)));
            FWeights[std::size_t(p * taps + t)] = std::int16_t(q);
            total += q;
        }
        // The rounding rest goes to the nearest tap, so that flat areas stay exactly flat.
        FWeights[std::size_t(p * taps + centre)] =
            std::int16_t(FWeights[std::size_t(p * taps + centre)] + (1 << WeightBits) - total);
    }
    // Every output row reads the frame rows from floor(v) - radius + 1 to floor(v') + radius, v and v'
    // Alpha (Width - 1) apart: at most ceil(|Alpha| (Width - 1)) + 2 radius of them. The first and last
    // rows alone do not tell: their spans may be cut short by the frame's top and bottom edge while
    // the rows in between reach further.
    const double slant = std::ceil(std::abs(FAlpha) * double(std::max(Width - 1, 0)));
    FMaxRows = int(std::clamp(slant + 2 * radius, 1.0, double(std::max(Height, 1))));
    FColumnPass.resize(std::size_t(Width) * 3);
}

void TFrameWarp::SourceRows(int Y, int &First, int &Last) const
{
    const int radius = int(DefaultFilterRadius(sfLanczos3));
    const double v0 = FBeta * Y + FGamma, v1 = FAlpha * (FWidth - 1) + v0;
    First = std::clamp(int(std::floor(std::min(v0, v1))) - radius + 1, 0, FHeight - 1);
    Last = std::clamp(int(std::floor(std::max(v0, v1))) + radius, 0, FHeight - 1);
}

namespace
{

// 8-bit B, G, R in the low three bytes of a 32-bit word; the reserved byte marks the pixels shown.
struct TWordLayout {
    using TSample = std::uint32_t;
    static constexpr int ExtraBits = ColumnExtraBits;
    static constexpr std::int32_t Max = 255;
    // Channel C (0..2) of pixel U.
    template <int C> static std::int32_t Channel(const std::uint32_t *Row, int U)
    {
        return std::int32_t((Row[U] >> (8 * C)) & 0xFF);
    }
    static void Put(
        std::uint32_t *Out, int X, std::int32_t C0, std::int32_t C1, std::int32_t C2, bool Covered)
    {
        Out[X] = std::uint32_t(C0) | (std::uint32_t(C1) << 8) | (std::uint32_t(C2) << 16)
            | (Covered ? 0xFF000000u : 0u);
    }
};

// 16-bit samples, three a pixel. The weights' positive lobes sum to at most 1.27 and their negative
// ones to 0.27, so the row pass's sums reach 1.69 x 65535 x 2^(WeightBits + ExtraBits): with 2 extra
// bits that is a fifth of the 32-bit limit (4 would come within 15 % of it), and a quarter of a 16-bit
// step is precision enough.
struct TSampleLayout {
    using TSample = std::uint16_t;
    static constexpr int ExtraBits = 2;
    static constexpr std::int32_t Max = 65535;
    template <int C> static std::int32_t Channel(const std::uint16_t *Row, int U)
    {
        return std::int32_t(Row[3 * std::ptrdiff_t(U) + C]);
    }
    static void Put(std::uint16_t *Out, int X, std::int32_t C0, std::int32_t C1, std::int32_t C2, bool)
    {
        std::uint16_t *o = Out + 3 * std::ptrdiff_t(X);
        o[0] = std::uint16_t(C0);
        o[1] = std::uint16_t(C1);
        o[2] = std::uint16_t(C2);
    }
};

} // namespace

void TFrameWarp::WarpRowFrom(
    int Y, const std::uint32_t *const *Rows, int First, int Last, std::uint32_t *Out) const
{
    Passes<TWordLayout>(Y, Rows, First, Last, Out);
}

void TFrameWarp::WarpRowFrom(
    int Y, const std::uint16_t *const *Rows, int First, int Last, std::uint16_t *Out) const
{
    Passes<TSampleLayout>(Y, Rows, First, Last, Out);
}

template <typename TLayout>
void TFrameWarp::Passes(int Y,
    const typename TLayout::TSample *const *Rows,
    int First,
    int Last,
    typename TLayout::TSample *Out) const
{
    using TSample = typename TLayout::TSample;
    constexpr int radius = 3; // Lanczos3
    constexpr int taps = 2 * radius;
    const int w = FWidth, h = FHeight;
    std::int32_t *column = FColumnPass.data();
    // Column pass: frame column u at row Alpha u + Beta Y + Gamma (the rows stepped along, not
    // multiplied out, and the clamping to the rows held only near the frame's top and bottom).
    constexpr int columnShift = WeightBits - TLayout::ExtraBits;
    double v = FBeta * Y + FGamma;
    for (int u = 0; u < w; ++u, v += FAlpha) {
        const double fl = std::floor(v);
        int phase = int((v - fl) * Phases + 0.5);
        int top = int(fl) - radius + 1;
        if (phase == Phases) {
            phase = 0;
            ++top;
        }
        const std::int16_t *wt = FWeights.data() + std::size_t(phase * taps);
        std::int32_t s0 = 0, s1 = 0, s2 = 0;
        if (top >= First && top + taps - 1 <= Last) {
            const TSample *const *rows = Rows + (top - First);
            for (int t = 0; t < taps; ++t) {
                const TSample *row = rows[t];
                s0 += wt[t] * TLayout::template Channel<0>(row, u);
                s1 += wt[t] * TLayout::template Channel<1>(row, u);
                s2 += wt[t] * TLayout::template Channel<2>(row, u);
            }
        } else {
            for (int t = 0; t < taps; ++t) {
                const TSample *row = Rows[std::clamp(top + t, First, Last) - First];
                s0 += wt[t] * TLayout::template Channel<0>(row, u);
                s1 += wt[t] * TLayout::template Channel<1>(row, u);
                s2 += wt[t] * TLayout::template Channel<2>(row, u);
            }
        }
        column[3 * u] = (s0 + (1 << (columnShift - 1))) >> columnShift;
        column[3 * u + 1] = (s1 + (1 << (columnShift - 1))) >> columnShift;
        column[3 * u + 2] = (s2 + (1 << (columnShift - 1))) >> columnShift;
    }
    // Row pass: output x at frame column a x + b Y + c, frame row d x + e Y + f.
    const double a = FMove.M[0][0], b = FMove.M[0][1], c = FMove.M[0][2];
    const double d = FMove.M[1][0], e = FMove.M[1][1], f = FMove.M[1][2];
    constexpr int shift = WeightBits + TLayout::ExtraBits;
    const auto limited = [](std::int32_t s) {
        return std::clamp((s + (1 << (shift - 1))) >> shift, 0, TLayout::Max);
    };
    double u = b * Y + c, fv = e * Y + f;
    for (int x = 0; x < w; ++x, u += a, fv += d) {
        const bool covered = u >= 0 && fv >= 0 && u <= w - 1 && fv <= h - 1;
        const double fl = std::floor(u);
        int phase = int((u - fl) * Phases + 0.5);
        int left = int(fl) - radius + 1;
        if (phase == Phases) {
            phase = 0;
            ++left;
        }
        const std::int16_t *wt = FWeights.data() + std::size_t(phase * taps);
        std::int32_t s0 = 0, s1 = 0, s2 = 0;
        if (left >= 0 && left + taps - 1 <= w - 1) {
            const std::int32_t *k = column + 3 * left;
            for (int t = 0; t < taps; ++t) {
                s0 += wt[t] * k[3 * t];
                s1 += wt[t] * k[3 * t + 1];
                s2 += wt[t] * k[3 * t + 2];
            }
        } else {
            for (int t = 0; t < taps; ++t) {
                const int k = 3 * std::clamp(left + t, 0, w - 1);
                s0 += wt[t] * column[k];
                s1 += wt[t] * column[k + 1];
                s2 += wt[t] * column[k + 2];
            }
        }
        TLayout::Put(Out, x, limited(s0), limited(s1), limited(s2), covered);
    }
}

} // namespace sporalyx
