#include "measure/edge_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sporalyx
{

TGreyPlane GreyPlane(const QImage &Picture)
{
    TGreyPlane p;
    if (Picture.isNull())
        return p;
    const QImage rgb = Picture.format() == QImage::Format_RGB32 || Picture.format() == QImage::Format_ARGB32
        ? Picture
        : Picture.convertToFormat(QImage::Format_RGB32);
    p.W = rgb.width();
    p.H = rgb.height();
    p.V.resize(std::size_t(p.W) * std::size_t(p.H));
    for (int y = 0; y < p.H; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        float *out = p.V.data() + std::size_t(y) * std::size_t(p.W);
        for (int x = 0; x < p.W; ++x) {
            const QRgb c = line[x];
            out[x] = float(30 * qRed(c) + 59 * qGreen(c) + 11 * qBlue(c)) * 0.01f;
        }
    }
    return p;
}

double TGreyPlane::SampleNearBorder(double x, double y) const
{
    const double gx = x - 0.5, gy = y - 0.5;
    const double fx = std::floor(gx), fy = std::floor(gy);
    const int ix = int(fx), iy = int(fy);
    double wx[4], wy[4];
    CubicWeights(gx - fx, wx);
    CubicWeights(gy - fy, wy);
    double sum = 0;
    for (int j = 0; j < 4; ++j) {
        const int yy = std::clamp(iy - 1 + j, 0, H - 1);
        double r = 0;
        for (int i = 0; i < 4; ++i)
            r += wx[i] * At(std::clamp(ix - 1 + i, 0, W - 1), yy);
        sum += wy[j] * r;
    }
    return sum;
}

namespace
{

typedef float TFour __attribute__((vector_size(16)));
constexpr int WeightPhases = 1024;

// Keys' weights of the four pixels around a point at fractions 0, 1/1024, ..., 1 of a pixel.
const TFour *CubicWeightTable()
{
    static const std::vector<TFour> table = [] {
        std::vector<TFour> t(WeightPhases + 1);
        for (int i = 0; i <= WeightPhases; ++i) {
            const double f = double(i) / WeightPhases, f2 = f * f, f3 = f2 * f;
            t[std::size_t(i)] = TFour { float(-0.5 * f3 + f2 - 0.5 * f),
                float(1.5 * f3 - 2.5 * f2 + 1),
                float(-1.5 * f3 + 2 * f2 + 0.5 * f),
                float(0.5 * f3 - 0.5 * f2) };
        }
        return t;
    }();
    return table.data();
}

} // namespace

void TGreyPlane::SampleLine(QPointF Origin, QPointF Dir, double S0, double Step, int N, double *Out) const
{
    if (N <= 0)
        return;
    const double ox = Origin.x() - 0.5, oy = Origin.y() - 0.5, dx = Dir.x(), dy = Dir.y();
    const double sEnd = S0 + (N - 1) * Step;
    // Inside by a little more than a table step, which may carry a point to the next pixel.
    auto interior = [&](double s) {
        const double gx = ox + s * dx, gy = oy + s * dy;
        return gx >= 1 && gy >= 1 && gx < W - 2.01 && gy < H - 2.01;
    };
    // The interior is a rectangle: a line whose two ends lie in it lies in it all along.
    if (!interior(S0) || !interior(sEnd)) {
        for (int k = 0; k < N; ++k) {
            const double s = S0 + k * Step;
            Out[k] = Sample(Origin.x() + s * dx, Origin.y() + s * dy);
        }
        return;
    }
    // Four floats of one row as one value: the four rows under a point are weighted and summed as
    // such vectors, and the sum across the columns' weights is the last step. The weights come from a
    // table every 1/1024 pixel (the point moves by at most 1/2048 pixel, a few hundredths of a grey
    // level on the steepest edge). The points are stepped in fixed point, 2^32 to a pixel: the pixel
    // and the table's row are then a shift and a mask of the position rounded to the table's step.
    const std::size_t stride = std::size_t(W);
    const TFour *const table = CubicWeightTable();
    constexpr double one = 4294967296.0; // 2^32
    constexpr std::int64_t half = std::int64_t(1) << 21; // half a table step
    std::int64_t px = std::llround((ox + S0 * dx) * one) + half,
                 py = std::llround((oy + S0 * dy) * one) + half;
    const std::int64_t stepX = std::llround(Step * dx * one), stepY = std::llround(Step * dy * one);
    for (int k = 0; k < N; ++k, px += stepX, py += stepY) {
        const int ix = int(px >> 32), iy = int(py >> 32);
        const TFour wx = table[(px >> 22) & (WeightPhases - 1)];
        const TFour wy = table[(py >> 22) & (WeightPhases - 1)];
        const float wy0 = wy[0], wy1 = wy[1], wy2 = wy[2], wy3 = wy[3];
        const float *row = V.data() + std::size_t(iy - 1) * stride + std::size_t(ix - 1);
        TFour r0, r1, r2, r3;
        std::memcpy(&r0, row, sizeof r0);
        std::memcpy(&r1, row + stride, sizeof r1);
        std::memcpy(&r2, row + 2 * stride, sizeof r2);
        std::memcpy(&r3, row + 3 * stride, sizeof r3);
        const TFour column = (r0 * wy0 + r1 * wy1 + (r2 * wy2 + r3 * wy3)) * wx;
        Out[k] = double((column[0] + column[1]) + (column[2] + column[3]));
    }
}

TEdgePeak SteepestRise(const TGreyPlane &Plane,
    QPointF Origin,
    QPointF Dir,
    double S0,
    double S1,
    double SmoothPx,
    TProfileSampling Sampling)
{
    TEdgePeak peak;
    constexpr double step = 0.25;
    const int n = int(std::floor((S1 - S0) / step)) + 1;
    if (n < 8 || Plane.W < 4 || Plane.H < 4)
        return peak;
    const QPointF a = Origin + S0 * Dir, b = Origin + S1 * Dir;
    if (!Plane.Contains(a.x(), a.y(), 0.5) || !Plane.Contains(b.x(), b.y(), 0.5))
        return peak;
    // The profile, and its derivative of a Gaussian (sigma SmoothPx, at least a quarter pixel).
    thread_local std::vector<double> profile, slopes, kernel;
    thread_local double kernelSigma = -1, kernelNorm = 0;
    profile.resize(std::size_t(n));
    double *const f = profile.data();
    if (Sampling == TProfileSampling::Full) {
        Plane.SampleLine(Origin, Dir, S0, step, n, f);
    } else {
        // Every other sample from the picture, one more beyond each end, and those between by Keys'
        // cubic interpolation along the line.
        constexpr int q = 2;
        const int m = (n - 1 + q - 1) / q + 1; // coarse samples covering the profile
        thread_local std::vector<double> coarse;
        coarse.resize(std::size_t(m + 2));
        Plane.SampleLine(Origin, Dir, S0 - q * step, q * step, m + 2, coarse.data());
        const double *c = coarse.data() + 1; // c[j] lies at S0 + j q step
        double w[q][4];
        for (int t = 0; t < q; ++t) {
            const double u = double(t) / q, u2 = u * u, u3 = u2 * u;
            w[t][0] = -0.5 * u3 + u2 - 0.5 * u;
            w[t][1] = 1.5 * u3 - 2.5 * u2 + 1;
            w[t][2] = -1.5 * u3 + 2 * u2 + 0.5 * u;
            w[t][3] = 0.5 * u3 - 0.5 * u2;
        }
        for (int k = 0; k < n; ++k) {
            const int j = k / q, t = k - j * q;
            f[k] =
                t == 0 ? c[j] : w[t][0] * c[j - 1] + w[t][1] * c[j] + w[t][2] * c[j + 1] + w[t][3] * c[j + 2];
        }
    }
    const double sigma = std::max(SmoothPx, 0.25) / step; // in samples
    const int r = int(std::ceil(3 * sigma));
    // The derivative of a Gaussian, odd: kept as its weights for i = 1..r, w[i] (f[k + i] - f[k - i]).
    // It is made again only when the smoothing changes (a pass along an outline keeps it).
    if (sigma != kernelSigma) {
        kernel.assign(std::size_t(r + 1), 0.0);
        kernelNorm = 0;
        for (int i = 1; i <= r; ++i) {
            const double g = std::exp(-0.5 * i * i / (sigma * sigma));
            kernel[std::size_t(i)] = i * g;
            kernelNorm += 2 * i * i * g;
        }
        kernelSigma = sigma;
    }
    const double *const w = kernel.data();
    // Normalised so that a ramp of slope 1 per pixel gives 1.
    const double scale = 1 / (kernelNorm * step);
    // Only the derivatives worked out below are read.
    slopes.resize(std::size_t(n));
    double *const d = slopes.data();
    // Only for k in [r, n - r): the kernel then stays inside the profile.
    auto derivative = [&](int k) {
        double sum = 0;
        for (int i = 1; i <= r; ++i)
            sum += w[i] * (f[k + i] - f[k - i]);
        return sum * scale;
    };
    // The derivative every other sample first (the smoothing spans two samples at least, so the peak
    // cannot hide between them), then at every sample around the largest.
    int best = -1;
    for (int k = r; k < n - r; k += 2) {
        d[k] = derivative(k);
        if (best < 0 || d[k] > d[best])
            best = k;
    }
    if (best < 0)
        return peak;
    for (int k = std::max(r, best - 3); k <= std::min(n - r - 1, best + 3); ++k) {
        if ((k - r) % 2 != 0)
            d[k] = derivative(k);
        if (d[k] > d[best])
            best = k;
    }
    if (best <= r || best >= n - r - 1 || d[best] <= 0)
        return peak;
    const double dm = d[best - 1], d0 = d[best], dp = d[best + 1];
    const double den = dm - 2 * d0 + dp;
    const double offset = den < 0 ? std::clamp(0.5 * (dm - dp) / den, -0.5, 0.5) : 0.0;
    peak.Found = true;
    peak.S = S0 + (best + offset) * step;
    peak.Slope = d0 - 0.25 * (dm - dp) * offset;
    peak.Low = *std::min_element(f, f + best + 1);
    peak.High = *std::max_element(f + best, f + n);
    return peak;
}

void KeepWallPart(std::vector<double> &S, std::vector<double> &F, double Inward, double Sigma)
{
    if (S.empty())
        return;
    std::size_t darkest = 0;
    for (std::size_t k = 0; k < S.size(); ++k)
        if (S[k] <= 0.5 && F[k] < F[darkest])
            darkest = k;
    const double reachIn = std::min(Inward, 2 * std::max(0.5, -S[darkest]) + 1.5 * Sigma);
    std::size_t first = 0;
    while (first < S.size() && S[first] < -reachIn)
        ++first;
    S.erase(S.begin(), S.begin() + std::ptrdiff_t(first));
    F.erase(F.begin(), F.begin() + std::ptrdiff_t(first));
}

} // namespace sporalyx
