#include "measure/ruler_finder.h"

#include "settings/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace sporalyx
{

namespace
{

constexpr double Pi = 3.14159265358979323846;
constexpr int LeastTicks = 8;
// The least uncertainty of a scale found, relative to it.
constexpr double LeastRelativeUncertainty = 5e-5;
// The least tick period, in pixels: finer repeats come from the pixel grid seen at an angle.
constexpr int LeastPeriod = 8;
// Share of the strong gradients that must point along one axis (within HistogramSpread of it): parallel
// ticks give most of them, dots, spores and noise spread them over every direction.
constexpr double LeastAxisShare = 0.25;
constexpr double HistogramSpreadDeg = 6;

struct TGray {
    int W = 0;
    int H = 0;
    std::vector<float> V;
    float At(int x, int y) const { return V[std::size_t(y) * std::size_t(W) + std::size_t(x)]; }
};

TGray Luminance(const QImage &Picture)
{
    TGray g;
    const QImage rgb = Picture.convertToFormat(QImage::Format_RGB32);
    g.W = rgb.width();
    g.H = rgb.height();
    g.V.resize(std::size_t(g.W) * std::size_t(g.H));
    for (int y = 0; y < g.H; ++y) {
        const auto *line = reinterpret_cast<const std::uint32_t *>(rgb.constScanLine(y));
        float *out = &g.V[std::size_t(y) * std::size_t(g.W)];
        for (int x = 0; x < g.W; ++x) {
            const std::uint32_t p = line[x];
            out[x] = float(30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF)) / 100.0f;
        }
    }
    return g;
}

// The picture at half its width and height, each pixel the mean of four.
TGray Halved(const TGray &g)
{
    TGray h;
    h.W = g.W / 2;
    h.H = g.H / 2;
    h.V.resize(std::size_t(h.W) * std::size_t(h.H));
    for (int y = 0; y < h.H; ++y)
        for (int x = 0; x < h.W; ++x)
            h.V[std::size_t(y) * std::size_t(h.W) + std::size_t(x)] = 0.25f
                * (g.At(2 * x, 2 * y) + g.At(2 * x + 1, 2 * y) + g.At(2 * x, 2 * y + 1)
                    + g.At(2 * x + 1, 2 * y + 1));
    return h;
}

// The direction of the strongest gradients (the ruler's axis: tick edges change across the ticks) in
// degrees 0..180, and the share of those gradients that lies near it.
struct TOrientation {
    double AngleDeg = 0;
    double Share = 0;
    bool Any = false;
};

TOrientation GradientOrientation(const TGray &g)
{
    TOrientation o;
    if (g.W < 8 || g.H < 8)
        return o;
    // Every second pixel in both directions is plenty for a direction and keeps large pictures fast.
    const int step = g.W * g.H > 1000000 ? 2 : 1;
    std::vector<float> magnitudes;
    magnitudes.reserve(std::size_t(g.W / step) * std::size_t(g.H / step));
    for (int y = 1; y < g.H - 1; y += step)
        for (int x = 1; x < g.W - 1; x += step) {
            const float gx = g.At(x + 1, y) - g.At(x - 1, y);
            const float gy = g.At(x, y + 1) - g.At(x, y - 1);
            magnitudes.push_back(gx * gx + gy * gy);
        }
    if (magnitudes.empty())
        return o;
    // Strong gradients only: noise lies around the median, tick edges far above it.
    std::vector<float> sorted = magnitudes;
    const std::size_t mid = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(mid), sorted.end());
    const float threshold = std::max(9.0f * sorted[mid], 16.0f); // 3 x the median magnitude, squared
    constexpr int Bins = 360; // half a degree each
    std::vector<double> histogram(Bins, 0.0);
    double total = 0;
    std::size_t i = 0;
    for (int y = 1; y < g.H - 1; y += step)
        for (int x = 1; x < g.W - 1; x += step, ++i) {
            if (magnitudes[i] < threshold)
                continue;
            const float gx = g.At(x + 1, y) - g.At(x - 1, y);
            const float gy = g.At(x, y + 1) - g.At(x, y - 1);
            double a = std::atan2(double(gy), double(gx)) * 180.0 / Pi;
            if (a < 0)
                a += 180;
            if (a >= 180)
                a -= 180;
            const double w = magnitudes[i];
            histogram[std::size_t(std::min(Bins - 1, int(a * 2)))] += w;
            total += w;
        }
    if (total <= 0)
        return o;
    // Smoothed over 2 degrees around the circle of directions.
    std::vector<double> smooth(Bins, 0.0);
    for (int b = 0; b < Bins; ++b)
        for (int d = -2; d <= 2; ++d)
            smooth[std::size_t(b)] += histogram[std::size_t((b + d + Bins) % Bins)];
    const int peak = int(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    const double l = smooth[std::size_t((peak + Bins - 1) % Bins)], c = smooth[std::size_t(peak)],
                 r = smooth[std::size_t((peak + 1) % Bins)];
    const double denom = l - 2 * c + r;
    const double offset = denom < 0 ? 0.5 * (l - r) / denom : 0;
    o.AngleDeg = std::fmod((peak + offset) * 0.5 + 0.25 + 180.0, 180.0);
    double near = 0;
    const int spread = int(HistogramSpreadDeg * 2);
    for (int d = -spread; d <= spread; ++d)
        near += histogram[std::size_t((peak + d + Bins) % Bins)];
    o.Share = near / total;
    o.Any = true;
    return o;
}

// The mean luminance by position along the axis at Angle (t = x cos + y sin, from the smallest t of the
// picture), in bins of Bin pixels; each pixel is shared between its two nearest bins. Bins that few
// pixels reach (the picture's corners) are left out of the ends. RowStep takes every so many rows.
struct TProfile {
    std::vector<double> V;
    std::vector<double> Sum; // the luminance summed over each bin's pixels
    std::vector<double> Weight; // the pixels in each bin (shared pixels counted by their share)
    double Bin = 1;
    double Start = 0; // t of bin 0
};

TProfile Project(const TGray &g, double angleDeg, double bin, int rowStep)
{
    TProfile p;
    p.Bin = bin;
    const double a = angleDeg * Pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double corners[] = { 0.0, (g.W - 1) * c, (g.H - 1) * s, (g.W - 1) * c + (g.H - 1) * s };
    const double tmin = *std::min_element(std::begin(corners), std::end(corners));
    const double tmax = *std::max_element(std::begin(corners), std::end(corners));
    const std::size_t n = std::size_t((tmax - tmin) / bin) + 3;
    // Sum and weight of each bin side by side, once for the even and once for the odd pixels of a row:
    // neighbouring pixels mostly fall into the same or the next bin, and two sets of bins keep their
    // additions from waiting on each other.
    std::vector<double> acc(4 * n, 0.0);
    const double dc = c / bin, ds = s / bin, origin = -tmin / bin;
    for (int y = 0; y < g.H; y += rowStep) {
        const float *row = &g.V[std::size_t(y) * std::size_t(g.W)];
        const double rowStart = origin + y * ds;
        int parity = 0;
        for (int x = 0; x < g.W; ++x, parity ^= 1) {
            const double f = rowStart + x * dc;
            const auto i = std::size_t(f);
            const double frac = f - double(i);
            const double v = row[x];
            double *a = &acc[4 * i + 2 * std::size_t(parity)];
            a[0] += v * (1 - frac);
            a[1] += 1 - frac;
            a[4] += v * frac;
            a[5] += frac;
        }
    }
    std::vector<double> sum(n), weight(n);
    for (std::size_t i = 0; i < n; ++i) {
        sum[i] = acc[4 * i] + acc[4 * i + 2];
        weight[i] = acc[4 * i + 1] + acc[4 * i + 3];
    }
    const double most = *std::max_element(weight.begin(), weight.end());
    std::size_t first = 0, last = n;
    while (first < n && weight[first] < 0.2 * most)
        ++first;
    while (last > first && weight[last - 1] < 0.2 * most)
        --last;
    p.V.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        p.V.push_back(sum[i] / weight[i]);
    p.Sum.assign(sum.begin() + std::ptrdiff_t(first), sum.begin() + std::ptrdiff_t(last));
    p.Weight.assign(weight.begin() + std::ptrdiff_t(first), weight.begin() + std::ptrdiff_t(last));
    p.Start = tmin + double(first) * bin;
    return p;
}

// The profile averaged over Width bins around each bin, twice (a triangle of twice the width): seen at an
// angle the pixel grid puts a fine comb into the bins, which this takes out without moving a tick's
// centre.
std::vector<double> Smooth(const std::vector<double> &v, int width)
{
    std::vector<double> out = v;
    const int n = int(v.size());
    const int half = width / 2;
    if (half < 1 || n < 3)
        return out;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> prefix(std::size_t(n) + 1, 0.0);
        for (int i = 0; i < n; ++i)
            prefix[std::size_t(i) + 1] = prefix[std::size_t(i)] + out[std::size_t(i)];
        for (int i = 0; i < n; ++i) {
            const int a = std::max(0, i - half), b = std::min(n, i + half + 1);
            out[std::size_t(i)] = (prefix[std::size_t(b)] - prefix[std::size_t(a)]) / (b - a);
        }
    }
    return out;
}

// How sharp the ticks come out at this angle: the energy of the profile's steps, once the comb that the
// pixel grid puts into the bins at an angle (stronger where the light slopes) is smoothed away.
double Sharpness(const TGray &g, double angleDeg, int rowStep)
{
    const TProfile p = Project(g, angleDeg, 1.0, rowStep);
    const std::vector<double> v = Smooth(p.V, 3);
    double e = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        e += (v[i] - v[i - 1]) * (v[i] - v[i - 1]);
    return v.empty() ? 0 : e / double(v.size());
}

// The profile less its mean over Window bins around each bin (the slow changes of the lighting).
std::vector<double> Detrend(const std::vector<double> &v, int window)
{
    const int n = int(v.size());
    std::vector<double> prefix(std::size_t(n) + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[std::size_t(i) + 1] = prefix[std::size_t(i)] + v[std::size_t(i)];
    std::vector<double> out(static_cast<std::size_t>(n));
    const int half = std::max(1, window / 2);
    for (int i = 0; i < n; ++i) {
        const int a = std::max(0, i - half), b = std::min(n, i + half + 1);
        out[std::size_t(i)] = v[std::size_t(i)] - (prefix[std::size_t(b)] - prefix[std::size_t(a)]) / (b - a);
    }
    return out;
}

// How much each bin departs from the mean over Window bins around it, counted over the bin's pixels
// (sum less pixels times that mean). Near the picture's corners the bins hold fewer pixels; a mean per
// bin would weigh a tick there by one over its bin's pixels and move its centre towards the corner.
std::vector<double> Departures(const std::vector<double> &sum, const std::vector<double> &weight, int window)
{
    const int n = int(sum.size());
    std::vector<double> ps(std::size_t(n) + 1, 0.0), pw(std::size_t(n) + 1, 0.0);
    for (int i = 0; i < n; ++i) {
        ps[std::size_t(i) + 1] = ps[std::size_t(i)] + sum[std::size_t(i)];
        pw[std::size_t(i) + 1] = pw[std::size_t(i)] + weight[std::size_t(i)];
    }
    std::vector<double> out(static_cast<std::size_t>(n));
    const int half = std::max(1, window / 2);
    for (int i = 0; i < n; ++i) {
        const int a = std::max(0, i - half), b = std::min(n, i + half + 1);
        const double w = pw[std::size_t(b)] - pw[std::size_t(a)];
        const double mean = w > 0 ? (ps[std::size_t(b)] - ps[std::size_t(a)]) / w : 0;
        out[std::size_t(i)] = sum[std::size_t(i)] - weight[std::size_t(i)] * mean;
    }
    return out;
}

// The tick period in bins from the profile's autocorrelation: the strongest repeat, brought down to the
// fundamental when a whole fraction of it repeats nearly as strongly (the longer 5th and 10th ticks make
// their own repeat). 0 when nothing repeats.
double Period(const std::vector<double> &x, double &strength)
{
    strength = 0;
    const int n = int(x.size());
    const int maxLag = n / 3;
    if (maxLag < 8)
        return 0;
    double energy = 0;
    for (double v : x)
        energy += v * v;
    if (energy <= 0)
        return 0;
    std::vector<double> a(std::size_t(maxLag) + 1, 0.0);
    for (int l = 0; l <= maxLag; ++l) {
        double s = 0;
        for (int i = 0; i + l < n; ++i)
            s += x[std::size_t(i)] * x[std::size_t(i + l)];
        a[std::size_t(l)] = s / energy * double(n) / double(n - l);
    }
    // Past the central lobe: to where it stops falling or crosses zero. Slow changes of the light that
    // the detrending leaves can hold the lobe above zero past the first repeat.
    int l0 = 1;
    while (l0 < maxLag && a[std::size_t(l0)] > 0 && a[std::size_t(l0) + 1] < a[std::size_t(l0)])
        ++l0;
    int best = -1;
    for (int l = std::max(l0, LeastPeriod); l <= maxLag; ++l)
        if (best < 0 || a[std::size_t(l)] > a[std::size_t(best)])
            best = l;
    if (best < 0 || a[std::size_t(best)] <= 0)
        return 0;
    auto peakNear = [&](double lag, int &at) {
        const int lo = std::max(LeastPeriod, int(std::floor(lag * 0.93))),
                  hi = std::min(maxLag, int(std::ceil(lag * 1.07)));
        // A repeat is a peak inside the window, past the central lobe; not the slope at its edge.
        double m = -1e300;
        at = -1;
        for (int l = std::max(lo, l0 + 1); l <= hi; ++l)
            if (a[std::size_t(l)] > m && l > 0 && l < maxLag && a[std::size_t(l)] >= a[std::size_t(l - 1)]
                && a[std::size_t(l)] >= a[std::size_t(l + 1)]) {
                m = a[std::size_t(l)];
                at = l;
            }
        return m;
    };
    int fundamental = best;
    for (int k = 12; k >= 2; --k) {
        if (double(best) / k < LeastPeriod)
            continue;
        int at = -1;
        if (peakNear(double(best) / k, at) >= 0.4 * a[std::size_t(best)] && at > 0) {
            fundamental = at;
            break;
        }
    }
    strength = a[std::size_t(fundamental)];
    // Sub-bin peak by a parabola through the three lags around it.
    double lag = fundamental;
    if (fundamental > 1 && fundamental < maxLag) {
        const double l = a[std::size_t(fundamental - 1)], c = a[std::size_t(fundamental)],
                     r = a[std::size_t(fundamental + 1)];
        const double d = l - 2 * c + r;
        if (d < 0)
            lag += std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
    }
    return lag;
}

struct TTick {
    double T = 0; // position along the axis, pixels
    double Height = 0;
    long K = 0; // division number
};

// Least squares t = a + p k over the ticks; the residuals' standard deviation and the period's standard
// error.
struct TLine {
    double A = 0, P = 0, Sigma = 0, PError = 0;
};

// The factor that covers as much of Student's t with Dof degrees of freedom as three standard deviations
// cover of a normal distribution (99.73 %), by the Cornish-Fisher expansion about z = 3.
double CoverageFactor(int Dof)
{
    const double z = 3, v = std::max(1, Dof);
    const double z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z;
    return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v)
        + (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
}

TLine FitLine(const std::vector<TTick> &ticks)
{
    TLine f;
    const double n = double(ticks.size());
    double mk = 0, mt = 0;
    for (const TTick &t : ticks) {
        mk += double(t.K);
        mt += t.T;
    }
    mk /= n;
    mt /= n;
    double skk = 0, skt = 0;
    for (const TTick &t : ticks) {
        skk += (double(t.K) - mk) * (double(t.K) - mk);
        skt += (double(t.K) - mk) * (t.T - mt);
    }
    if (skk <= 0)
        return f;
    f.P = skt / skk;
    f.A = mt - f.P * mk;
    double ss = 0;
    for (const TTick &t : ticks) {
        const double r = t.T - (f.A + f.P * double(t.K));
        ss += r * r;
    }
    f.Sigma = n > 2 ? std::sqrt(ss / (n - 2)) : 0;
    f.PError = f.Sigma / std::sqrt(skk);
    return f;
}

// The centre (in bins) and height of the tick in the middle of a window's profile: the part above half
// its height, against a straight-line field between the means of the window's two outer fifths (the
// lighting may slope across a division), each bin's departure taken relative to the field there: the
// light scales a tick's depth with the field, and a tick weighed by a sloping light would lean towards
// its brighter side. Sign is +1 for ticks brighter than the field, -1 for darker.
bool WindowCentre(const std::vector<double> &sum,
    const std::vector<double> &weight,
    double sign,
    double &centre,
    double &height)
{
    const std::vector<double> sw = Smooth(sum, 5), ww = Smooth(weight, 5);
    const int nb = int(sw.size()), edge = std::max(2, nb / 5);
    double s0 = 0, w0 = 0, i0 = 0, s1 = 0, w1 = 0, i1 = 0;
    for (int i = 0; i < edge; ++i) {
        s0 += sw[std::size_t(i)];
        w0 += ww[std::size_t(i)];
        i0 += ww[std::size_t(i)] * i;
        s1 += sw[std::size_t(nb - 1 - i)];
        w1 += ww[std::size_t(nb - 1 - i)];
        i1 += ww[std::size_t(nb - 1 - i)] * (nb - 1 - i);
    }
    if (w0 <= 0 || w1 <= 0)
        return false;
    const double m0 = s0 / w0, m1 = s1 / w1, c0 = i0 / w0, c1 = i1 / w1;
    std::vector<double> x(sw.size());
    for (std::size_t i = 0; i < sw.size(); ++i) {
        const double field = m0 + (m1 - m0) * (double(i) - c0) / (c1 - c0);
        if (!(field > 0))
            return false;
        x[i] = sign * (sw[i] - ww[i] * field) / field;
    }
    const int n = int(x.size()), mid = n / 2, reach = std::max(2, n / 4);
    int p = mid;
    for (int i = mid - reach; i <= mid + reach; ++i)
        if (i >= 0 && i < n && x[std::size_t(i)] > x[std::size_t(p)])
            p = i;
    const double base = 0.5 * x[std::size_t(p)];
    if (base <= 0)
        return false;
    int lo = p, hi = p;
    while (lo > 0 && x[std::size_t(lo - 1)] > base)
        --lo;
    while (hi < n - 1 && x[std::size_t(hi + 1)] > base)
        ++hi;
    double swt = 0, st = 0;
    for (int i = lo; i <= hi; ++i) {
        swt += x[std::size_t(i)] - base;
        st += (x[std::size_t(i)] - base) * i;
    }
    if (swt <= 0)
        return false;
    centre = st / swt;
    height = x[std::size_t(p)];
    return true;
}

// Each tick's centre again from its own profile, over the lines along the axis whose whole window of one
// division around the tick lies inside the picture. A tick that the picture's border cuts at a slant
// would otherwise lose more of one side than of the other and move; over whole lines it stays put.
// Ticks with too few whole lines go. Each tick is also followed band by band along its length: the
// slope of its centre against the position across the axis tells how far the projection's angle is
// off, and AngleCorrection (degrees, the median over the ticks) takes it back.
void RefineTicks(const TGray &g,
    double angleDeg,
    double period,
    double bin,
    double sign,
    std::vector<TTick> &ticks,
    double &AngleCorrection)
{
    AngleCorrection = 0;
    if (ticks.empty())
        return;
    const double a = angleDeg * Pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double half = period / 2;
    const int bins = int(std::ceil(period / bin)) + 2;
    // Bands across the axis, for the tick's slope.
    const double nCorners[] = { 0.0, -(g.W - 1) * s, (g.H - 1) * c, -(g.W - 1) * s + (g.H - 1) * c };
    const double nMin = *std::min_element(std::begin(nCorners), std::end(nCorners));
    const double nMax = *std::max_element(std::begin(nCorners), std::end(nCorners));
    const double bandHeight = std::max(8.0, period / 2);
    const int bands = int((nMax - nMin) / bandHeight) + 1;
    const std::size_t bandSize = std::size_t(bins);
    std::vector<double> sums(ticks.size() * bandSize, 0.0), weights(sums.size(), 0.0);
    std::vector<double> bandSums(ticks.size() * std::size_t(bands) * bandSize, 0.0);
    std::vector<double> bandWeights(bandSums.size(), 0.0);
    std::vector<double> starts;
    for (const TTick &t : ticks)
        starts.push_back(t.T);
    // The n across the axis at which both ends of a tick's window lie inside the picture: for each end
    // the picture's four edges bound n from below or above, so per tick it is one interval.
    const double xMax = g.W - 1, yMax = g.H - 1;
    std::vector<double> nLow(ticks.size(), -std::numeric_limits<double>::infinity());
    std::vector<double> nHigh(ticks.size(), std::numeric_limits<double>::infinity());
    auto bound = [](double &low, double &high, double offset, double slope, double limit) {
        // offset + n * slope within [0, limit]
        if (slope == 0) {
            if (offset < 0 || offset > limit)
                low = std::numeric_limits<double>::infinity();
            return;
        }
        double a = -offset / slope, b = (limit - offset) / slope;
        if (a > b)
            std::swap(a, b);
        low = std::max(low, a);
        high = std::min(high, b);
    };
    for (std::size_t k = 0; k < ticks.size(); ++k)
        for (const double end : { ticks[k].T - half, ticks[k].T + half }) {
            bound(nLow[k], nHigh[k], end * c, -s, xMax);
            bound(nLow[k], nHigh[k], end * s, c, yMax);
        }
    const double invBand = 1.0 / bandHeight, invBin = 1.0 / bin;
    const std::size_t last = starts.size() - 1;
    for (int y = 0; y < g.H; ++y) {
        const float *row = &g.V[std::size_t(y) * std::size_t(g.W)];
        // The nearest tick is followed along the row as t moves by c a pixel (ties go to the later
        // tick), in place of a search at every pixel.
        const double t0 = y * s;
        std::size_t k = std::size_t(std::lower_bound(starts.begin(), starts.end(), t0) - starts.begin());
        if (k == starts.size() || (k > 0 && t0 - starts[k - 1] < starts[k] - t0))
            --k;
        for (int x = 0; x < g.W; ++x) {
            const double t = x * c + t0, n = -x * s + y * c;
            if (c >= 0) {
                while (k < last && starts[k + 1] - t <= t - starts[k])
                    ++k;
            } else {
                while (k > 0 && t - starts[k - 1] < starts[k] - t)
                    --k;
            }
            const double from = starts[k] - half;
            const double f = (t - from) * invBin;
            if (f < 0 || f >= bins - 1 || n < nLow[k] || n > nHigh[k])
                continue;
            const auto i = std::size_t(f);
            const double frac = f - double(i);
            const double v = row[x];
            const double lower = v * (1 - frac), upper = v * frac;
            double *sum = &sums[k * bandSize + i];
            double *weight = &weights[k * bandSize + i];
            sum[0] += lower;
            weight[0] += 1 - frac;
            sum[1] += upper;
            weight[1] += frac;
            const std::size_t b = std::size_t(std::clamp(int((n - nMin) * invBand), 0, bands - 1));
            const std::size_t at = (k * std::size_t(bands) + b) * bandSize + i;
            bandSums[at] += lower;
            bandWeights[at] += 1 - frac;
            bandSums[at + 1] += upper;
            bandWeights[at + 1] += frac;
        }
    }
    std::vector<TTick> kept;
    std::vector<double> slopes;
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        const std::vector<double> w(weights.begin() + std::ptrdiff_t(k * bandSize),
            weights.begin() + std::ptrdiff_t((k + 1) * bandSize));
        const std::vector<double> sk(
            sums.begin() + std::ptrdiff_t(k * bandSize), sums.begin() + std::ptrdiff_t((k + 1) * bandSize));
        const double total = std::accumulate(w.begin(), w.end(), 0.0);
        if (total < 4 * bins)
            continue; // hardly a line of it lies whole inside the picture
        double centre = 0, height = 0;
        if (!WindowCentre(sk, w, sign, centre, height))
            continue;
        // The tick's centre band by band where the band holds a good part of its ink.
        std::vector<double> bn, bt;
        std::vector<double> inkSums(bandSize, 0.0), inkWeights(bandSize, 0.0);
        for (int b = 0; b < bands; ++b) {
            const std::size_t at = (k * std::size_t(bands) + std::size_t(b)) * bandSize;
            const std::vector<double> sb(
                bandSums.begin() + std::ptrdiff_t(at), bandSums.begin() + std::ptrdiff_t(at + bandSize));
            const std::vector<double> wb(bandWeights.begin() + std::ptrdiff_t(at),
                bandWeights.begin() + std::ptrdiff_t(at + bandSize));
            const double bandTotal = std::accumulate(wb.begin(), wb.end(), 0.0);
            double bc = 0, bh = 0;
            if (bandTotal < 0.5 * bandHeight * period || !WindowCentre(sb, wb, sign, bc, bh))
                continue;
            if (bh < 0.5 * height * bandTotal / total || std::abs(bc - centre) > bins / 4.0)
                continue;
            bn.push_back(nMin + (b + 0.5) * bandHeight);
            bt.push_back(bc * bin);
            for (std::size_t i = 0; i < bandSize; ++i) {
                inkSums[i] += sb[i];
                inkWeights[i] += wb[i];
            }
        }
        // The centre over the bands that hold the tick's ink, where there are some: the lines beyond the
        // tick's ends bring only noise. Otherwise over all its whole lines.
        double inkCentre = 0, inkHeight = 0;
        if (bn.size() >= 2 && WindowCentre(inkSums, inkWeights, sign, inkCentre, inkHeight))
            centre = inkCentre;
        TTick t = ticks[k];
        t.T = starts[k] - half + centre * bin;
        kept.push_back(t);
        if (bn.size() >= 3 && bn.back() - bn.front() >= 2 * bandHeight) {
            const double mn = std::accumulate(bn.begin(), bn.end(), 0.0) / double(bn.size());
            const double mt = std::accumulate(bt.begin(), bt.end(), 0.0) / double(bt.size());
            double snn = 0, snt = 0;
            for (std::size_t i = 0; i < bn.size(); ++i) {
                snn += (bn[i] - mn) * (bn[i] - mn);
                snt += (bn[i] - mn) * (bt[i] - mt);
            }
            if (snn > 0)
                slopes.push_back(snt / snn);
        }
    }
    ticks = kept;
    if (!slopes.empty()) {
        std::nth_element(slopes.begin(), slopes.begin() + std::ptrdiff_t(slopes.size() / 2), slopes.end());
        // A line across the true axis runs t = const - n tan(delta) on the axis used.
        AngleCorrection = -std::atan(slopes[slopes.size() / 2]) * 180.0 / Pi;
    }
}

TRulerFit Refuse(const QString &Reason)
{
    TRulerFit fit;
    fit.Reason = Reason;
    return fit;
}

// The ticks of the projection at Angle, each refined over its whole lines, with the coarse period and
// the angle correction the ticks' slopes give; or the reason there are none.
struct TTickScan {
    std::vector<TTick> Ticks;
    double Period = 0;
    double Correction = 0;
    QString Reason;
};

TTickScan Refused(const QString &Reason)
{
    TTickScan none;
    none.Reason = Reason;
    return none;
}

TTickScan ScanTicks(const TGray &g, double angle)
{
    // The ticks from the profile in quarter pixels, the period from the same in whole pixels.
    const TProfile fine = Project(g, angle, 0.25, 1);
    std::vector<double> coarse;
    for (std::size_t i = 0; i + 4 <= fine.Sum.size(); i += 4) {
        const double w = fine.Weight[i] + fine.Weight[i + 1] + fine.Weight[i + 2] + fine.Weight[i + 3];
        coarse.push_back(w > 0 ? (fine.Sum[i] + fine.Sum[i + 1] + fine.Sum[i + 2] + fine.Sum[i + 3]) / w : 0);
    }
    double strength = 0;
    const double coarsePeriod =
        Period(Detrend(Smooth(coarse, 3), std::max(32, int(coarse.size() / 6))), strength);
    if (coarsePeriod <= 0 || strength < 0.2)
        return Refused(QStringLiteral("No ruler: nothing in the picture repeats at an even spacing."));
    const double periodBins = coarsePeriod / fine.Bin;
    std::vector<double> x =
        Departures(Smooth(fine.Sum, 5), Smooth(fine.Weight, 5), int(std::lround(periodBins)));
    // Ticks are the narrow extremes: dark ticks on a bright field skew the profile downwards.
    double m3 = 0;
    for (double v : x)
        m3 += v * v * v;
    const double sign = m3 < 0 ? -1.0 : 1.0;
    for (double &v : x)
        v *= sign;

    // Candidate ticks: the highest bin within half a period on either side.
    const int n = int(x.size());
    const int half = std::max(2, int(periodBins / 2));
    std::vector<int> peaks;
    for (int i = 1; i + 1 < n; ++i) {
        if (x[std::size_t(i)] <= 0)
            continue;
        bool top = true;
        for (int j = std::max(0, i - half); j <= std::min(n - 1, i + half) && top; ++j)
            top = x[std::size_t(j)] < x[std::size_t(i)] || (x[std::size_t(j)] == x[std::size_t(i)] && j >= i);
        if (top)
            peaks.push_back(i);
    }
    if (peaks.empty())
        return Refused(QStringLiteral("No ruler: no ticks were found."));
    std::vector<double> heights;
    for (int i : peaks)
        heights.push_back(x[std::size_t(i)]);
    std::vector<double> sortedHeights = heights;
    std::nth_element(sortedHeights.begin(),
        sortedHeights.begin() + std::ptrdiff_t(sortedHeights.size() / 2),
        sortedHeights.end());
    const double medianHeight = sortedHeights[sortedHeights.size() / 2];

    std::vector<TTick> ticks;
    for (std::size_t p = 0; p < peaks.size(); ++p) {
        const int i = peaks[p];
        const double h = x[std::size_t(i)];
        if (h < 0.25 * medianHeight)
            continue; // a bump of the background, not a faint tick
        // The centre of the part of the tick above half its height.
        const double base = 0.5 * h;
        const int reach = std::max(2, int(periodBins / 3));
        int a = i, b = i;
        while (a > std::max(0, i - reach) && x[std::size_t(a - 1)] > base)
            --a;
        while (b < std::min(n - 1, i + reach) && x[std::size_t(b + 1)] > base)
            ++b;
        double sw = 0, st = 0;
        for (int j = a; j <= b; ++j) {
            const double w = x[std::size_t(j)] - base;
            sw += w;
            st += w * j;
        }
        // A tick within half a division of the profile's ends may be cut by the picture's border, which
        // moves its centre.
        if (sw <= 0 || i < periodBins / 2 || i > n - 1 - periodBins / 2)
            continue;
        ticks.push_back({ fine.Start + st / sw * fine.Bin, h, 0 });
    }
    if (int(ticks.size()) < LeastTicks)
        return Refused(QStringLiteral("Only %1 ticks were found; a calibration needs at least %2.")
                           .arg(ticks.size())
                           .arg(LeastTicks));

    TTickScan found;
    RefineTicks(g, angle, coarsePeriod, fine.Bin, sign, ticks, found.Correction);
    if (int(ticks.size()) < LeastTicks)
        return Refused(QStringLiteral("Only %1 whole ticks were found; a calibration needs at least %2.")
                           .arg(ticks.size())
                           .arg(LeastTicks));
    found.Ticks = std::move(ticks);
    found.Period = coarsePeriod;
    return found;
}

} // namespace

TRulerFit FindRuler(const QImage &Picture, double Spacing)
{
    if (Picture.isNull() || Picture.width() < 16 || Picture.height() < 16)
        return Refuse(QStringLiteral("The picture is too small to hold a ruler."));
    if (!(Spacing > 0) || !std::isfinite(Spacing))
        return Refuse(QStringLiteral("The division spacing must be a positive number."));
    const TGray g = Luminance(Picture);

    // The picture halved until about 400 000 pixels remain, each level averaged so that no comb of
    // skipped pixels misleads what is found on it.
    std::vector<TGray> pyramid;
    while ((pyramid.empty() ? g : pyramid.back()).W * (pyramid.empty() ? g : pyramid.back()).H > 400000)
        pyramid.push_back(Halved(pyramid.empty() ? g : pyramid.back()));

    // The gradients' direction on the largest level of at most 1.5 million pixels: a large picture's
    // ticks are wide enough to keep their edges at half size.
    const TGray *directions = &g;
    for (std::size_t i = 0; directions->W * directions->H > 1500000 && i < pyramid.size(); ++i)
        directions = &pyramid[i];
    const TOrientation o = GradientOrientation(*directions);
    if (!o.Any)
        return Refuse(QStringLiteral("No ruler: the picture shows no edges."));
    if (o.Share < LeastAxisShare)
        return Refuse(QStringLiteral("No ruler: the picture has no set of parallel ticks."));

    // The angle at which the ticks project sharpest. The gradients' direction can be off by a few degrees
    // (long lines, sloping light): a scan over 8 degrees each side on the smallest level first, then the
    // golden section on the level before that.
    const TGray &scan = pyramid.empty() ? g : pyramid.back();
    const TGray &search = pyramid.size() < 2 ? g : pyramid[pyramid.size() - 2];
    // Every second row is enough for the golden section: whole rows leave no comb in the bins.
    double best = o.AngleDeg, bestSharpness = -1;
    for (double d = -8; d <= 8.001; d += 0.5) {
        const double s = Sharpness(scan, o.AngleDeg + d, 1);
        if (s > bestSharpness) {
            bestSharpness = s;
            best = o.AngleDeg + d;
        }
    }
    double lo = best - 0.6, hi = best + 0.6;
    const double golden = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
    double f1 = Sharpness(scan, x1, 1), f2 = Sharpness(scan, x2, 1);
    while (hi - lo > 0.05) {
        if (f1 < f2) {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + golden * (hi - lo);
            f2 = Sharpness(scan, x2, 1);
        } else {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - golden * (hi - lo);
            f1 = Sharpness(scan, x1, 1);
        }
    }
    double angle = std::fmod((lo + hi) / 2 + 360.0, 180.0);

    // A projection off the ticks' angle smears each tick along its length, a long one (every fifth and
    // tenth division) further than the others, which moves its centre; and the sharpness can peak off
    // the ticks' angle on a picture whose pixel grid puts a strong comb into the bins. The ticks' slopes
    // measure how far off the projection is: the angle is corrected by them, first on the level before
    // the scan's (cheap, and as good for the angle), then on the picture itself, while the correction
    // is over a hundredth (then three hundredths) of a degree and each round's is smaller than the last.
    // Never by more than the scan reached: a larger correction would come from a picture that misleads.
    constexpr double MostCorrection = 8.5;
    if (&search != &g) {
        double last = MostCorrection;
        for (int round = 0; round < 4; ++round) {
            const TTickScan preview = ScanTicks(search, angle);
            const double c = preview.Correction;
            if (!preview.Reason.isEmpty() || std::abs(c) >= last)
                break;
            angle += c;
            last = std::abs(c);
            if (last <= 0.01)
                break;
        }
    }
    TTickScan found = ScanTicks(g, angle);
    for (int round = 0; round < 4 && found.Reason.isEmpty() && std::abs(found.Correction) > 0.03
         && std::abs(found.Correction) < MostCorrection;
         ++round) {
        TTickScan again = ScanTicks(g, angle + found.Correction);
        if (!again.Reason.isEmpty() || std::abs(again.Correction) >= std::abs(found.Correction))
            break;
        angle += found.Correction;
        found = std::move(again);
    }
    if (!found.Reason.isEmpty())
        return Refuse(found.Reason);
    const double finalAngle = std::abs(found.Correction) < MostCorrection ? angle + found.Correction : angle;
    std::vector<TTick> &ticks = found.Ticks;
    const double coarsePeriod = found.Period;

    // Division numbers from the spacing of neighbours; two ticks in one division keep the stronger.
    ticks[0].K = 0;
    std::vector<TTick> numbered { ticks[0] };
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        TTick t = ticks[i];
        t.K = numbered.back().K + std::lround((t.T - numbered.back().T) / coarsePeriod);
        if (t.K == numbered.back().K) {
            if (t.Height > numbered.back().Height)
                numbered.back() = t;
            continue;
        }
        numbered.push_back(t);
    }

    // The fit, without the ticks that lie far off it (a speck, the end of the base line, a tick the
    // picture's edge cuts). Far by the residuals' median, which one such tick cannot inflate as it does
    // their standard deviation.
    // First against the median line of all pairs of ticks (Theil and Sen), which a far tick at one end
    // of the ruler cannot tilt as it tilts the least-squares line.
    if (numbered.size() >= 3) {
        std::vector<double> slopes;
        for (std::size_t i = 0; i < numbered.size(); ++i)
            for (std::size_t j = i + 1; j < numbered.size(); ++j)
                slopes.push_back((numbered[j].T - numbered[i].T) / double(numbered[j].K - numbered[i].K));
        std::nth_element(slopes.begin(), slopes.begin() + std::ptrdiff_t(slopes.size() / 2), slopes.end());
        const double p = slopes[slopes.size() / 2];
        std::vector<double> offsets;
        for (const TTick &t : numbered)
            offsets.push_back(t.T - p * double(t.K));
        std::nth_element(
            offsets.begin(), offsets.begin() + std::ptrdiff_t(offsets.size() / 2), offsets.end());
        const double a = offsets[offsets.size() / 2];
        std::vector<double> residuals;
        for (const TTick &t : numbered)
            residuals.push_back(std::abs(t.T - (a + p * double(t.K))));
        std::vector<double> sorted = residuals;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        const double limit = std::min(std::max(3.5 * 1.4826 * sorted[sorted.size() / 2], 0.005 * p), 0.2 * p);
        std::vector<TTick> near;
        for (std::size_t i = 0; i < numbered.size(); ++i)
            if (residuals[i] <= limit)
                near.push_back(numbered[i]);
        numbered = std::move(near);
    }
    TLine line = FitLine(numbered);
    for (int round = 0; round < 40 && int(numbered.size()) >= LeastTicks; ++round) {
        std::size_t worst = 0;
        double worstR = -1;
        std::vector<double> residuals;
        for (std::size_t i = 0; i < numbered.size(); ++i) {
            const double r = std::abs(numbered[i].T - (line.A + line.P * double(numbered[i].K)));
            residuals.push_back(r);
            if (r > worstR) {
                worstR = r;
                worst = i;
            }
        }
        std::nth_element(
            residuals.begin(), residuals.begin() + std::ptrdiff_t(residuals.size() / 2), residuals.end());
        const double spread = 1.4826 * residuals[residuals.size() / 2];
        if (worstR <= std::max(3.5 * spread, 0.005 * line.P) && worstR <= 0.2 * line.P)
            break;
        numbered.erase(numbered.begin() + std::ptrdiff_t(worst));
        line = FitLine(numbered);
    }
    if (int(numbered.size()) < LeastTicks)
        return Refuse(
            QStringLiteral("Only %1 evenly spaced ticks were found; a calibration needs at least %2.")
                .arg(numbered.size())
                .arg(LeastTicks));
    if (!(line.P > 0) || line.Sigma > 0.1 * line.P)
        return Refuse(QStringLiteral("No ruler: the ticks found are not evenly spaced."));

    TRulerFit fit;
    fit.Found = true;
    fit.PeriodPx = line.P;
    fit.UnitsPerPixel = Spacing / line.P;
    // Three standard errors, widened by Student's factor for the few ticks a picture holds (the residuals
    // give the scatter only roughly), and never under a floor for what the scatter cannot show: the
    // pixel grid's phase drifts slowly from tick to tick and the light's slope with it, which bends the
    // fitted spacing a little the same way over the whole ruler.
    const double relative =
        std::max(CoverageFactor(int(numbered.size()) - 2) * line.PError / line.P, LeastRelativeUncertainty);
    fit.Uncertainty = relative * fit.UnitsPerPixel;
    // Picture rows run downwards: the axis as the picture is seen turns the other way.
    fit.AngleDeg = std::fmod(360.0 - finalAngle, 180.0);
    if (fit.AngleDeg > 179.95)
        fit.AngleDeg = std::max(0.0, fit.AngleDeg - 180.0); // a level ruler reads 0, not 180
    fit.Ticks = int(numbered.size());
    // The ticks on the axis through the picture's centre.
    const double a = finalAngle * Pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double cx = (g.W - 1) / 2.0, cy = (g.H - 1) / 2.0;
    const double tc = cx * c + cy * s;
    for (const TTick &t : numbered)
        fit.TickCentres.emplace_back(cx + (t.T - tc) * c, cy + (t.T - tc) * s);
    return fit;
}

QString RulerFitText(const TRulerFit &Fit, const QString &Unit)
{
    if (!Fit.Found)
        return Fit.Reason;
    return QStringLiteral("%1 %2 per pixel \u00B1 %3 (%4 ticks, %5\u00B0)")
        .arg(FormatFloat(QStringLiteral("0.00000"), Fit.UnitsPerPixel),
            Unit,
            FormatFloat(QStringLiteral("0.00000"), Fit.Uncertainty))
        .arg(Fit.Ticks)
        .arg(FormatFloat(QStringLiteral("0.0"), Fit.AngleDeg));
}

} // namespace sporalyx
