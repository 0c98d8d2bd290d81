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
    for (int y = 0; y < Height; y += std::max(1, Height - 1)) {
        int first = 0, last = 0;
        SourceRows(y, first, last);
        FMaxRows = std::max(FMaxRows, last - first + 1);
    }
    FMaxRows = std::min(FMaxRows + 2, Height);
    FColumnPass.resize(std::size_t(Width) * 3);
}

void TFrameWarp::SourceRows(int Y, int &First, int &Last) const
{
    const int radius = int(DefaultFilterRadius(sfLanczos3));
    const double v0 = FBeta * Y + FGamma, v1 = FAlpha * (FWidth - 1) + v0;
    First = std::clamp(int(std::floor(std::min(v0, v1))) - radius + 1, 0, FHeight - 1);
    Last = std::clamp(int(std::floor(std::max(v0, v1))) + radius, 0, FHeight - 1);
}

void TFrameWarp::WarpRowFrom(
    int Y, const std::uint32_t *const *Rows, int First, int Last, std::uint32_t *Out) const
{
    constexpr int radius = 3; // Lanczos3
    constexpr int taps = 2 * radius;
    const int w = FWidth, h = FHeight;
    std::int32_t *column = FColumnPass.data();
    // Column pass: frame column u at row Alpha u + Beta Y + Gamma (the rows stepped along, not
    // multiplied out, and the clamping to the rows held only near the frame's top and bottom).
    constexpr int columnShift = WeightBits - ColumnExtraBits;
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
            const std::uint32_t *const *rows = Rows + (top - First);
            for (int t = 0; t < taps; ++t) {
                const std::uint32_t p = rows[t][u];
                s0 += wt[t] * std::int32_t(p & 0xFF);
                s1 += wt[t] * std::int32_t((p >> 8) & 0xFF);
                s2 += wt[t] * std::int32_t((p >> 16) & 0xFF);
            }
        } else {
            for (int t = 0; t < taps; ++t) {
                const std::uint32_t p = Rows[std::clamp(top + t, First, Last) - First][u];
                s0 += wt[t] * std::int32_t(p & 0xFF);
                s1 += wt[t] * std::int32_t((p >> 8) & 0xFF);
                s2 += wt[t] * std::int32_t((p >> 16) & 0xFF);
            }
        }
        column[3 * u] = (s0 + (1 << (columnShift - 1))) >> columnShift;
        column[3 * u + 1] = (s1 + (1 << (columnShift - 1))) >> columnShift;
        column[3 * u + 2] = (s2 + (1 << (columnShift - 1))) >> columnShift;
    }
    // Row pass: output x at frame column a x + b Y + c, frame row d x + e Y + f.
    const double a = FMove.M[0][0], b = FMove.M[0][1], c = FMove.M[0][2];
    const double d = FMove.M[1][0], e = FMove.M[1][1], f = FMove.M[1][2];
    constexpr int shift = WeightBits + ColumnExtraBits;
    const auto byte = [](std::int32_t s) {
        return std::uint32_t(std::clamp((s + (1 << (shift - 1))) >> shift, 0, 255));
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
        Out[x] = byte(s0) | (byte(s1) << 8) | (byte(s2) << 16) | (covered ? 0xFF000000u : 0u);
    }
}

} // namespace sporalyx
