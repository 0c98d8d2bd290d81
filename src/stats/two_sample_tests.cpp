#include "stats/two_sample_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sporalyx
{

namespace
{

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The continued fraction of I_x(a, b) (the series of Numerical Recipes' betacf), by the modified Lentz
// method; converges quickly for x < (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x)
{
    constexpr double tiny = 1e-300;
    constexpr double eps = 1e-16;
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1;
    double d = 1 - qab * x / qap;
    if (std::fabs(d) < tiny)
        d = tiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 100000; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < eps)
            break;
    }
    return h;
}

double Mean(const std::vector<double> &v)
{
    return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// Sample variance (n - 1) from the deviations about the mean.
double Variance(const std::vector<double> &v, double mean)
{
    double s = 0;
    for (const double x : v)
        s += (x - mean) * (x - mean);
    return s / double(v.size() - 1);
}

} // namespace

double RegularizedIncompleteBeta(double a, double b, double x, double y)
{
    if (!(a > 0) || !(b > 0) || std::isnan(x) || std::isnan(y))
        return NaN;
    if (x <= 0)
        return 0;
    if (y <= 0)
        return 1;
    // x^a y^b / B(a, b), in logarithms so that large a and b do not overflow.
    const double front =
        std::exp(a * std::log(x) + b * std::log(y) - (std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b)));
    if (x < (a + 1) / (a + b + 2))
        return front * BetaFraction(a, b, x) / a;
    return 1 - front * BetaFraction(b, a, y) / b;
}

double StudentTwoSidedP(double t, double df)
{
    if (std::isnan(t) || !(df > 0))
        return NaN;
    if (std::isinf(t))
        return 0;
    const double t2 = t * t;
    return RegularizedIncompleteBeta(df / 2, 0.5, df / (df + t2), t2 / (df + t2));
}

TWelchTest WelchTTest(const std::vector<double> &x, const std::vector<double> &y)
{
    TWelchTest r { NaN, NaN, NaN };
    if (x.size() < 2 || y.size() < 2)
        return r;
    const double nx = double(x.size()), ny = double(y.size());
    const double mx = Mean(x), my = Mean(y);
    const double vx = Variance(x, mx) / nx, vy = Variance(y, my) / ny;
    const double se2 = vx + vy;
    r.Df = se2 * se2 / (vx * vx / (nx - 1) + vy * vy / (ny - 1));
    if (se2 == 0) {
        // No spread on either side: the difference of the means is all there is.
        r.T = mx == my ? NaN : (mx > my ? 1 : -1) * std::numeric_limits<double>::infinity();
        r.P = mx == my ? NaN : 0;
        return r;
    }
    r.T = (mx - my) / std::sqrt(se2);
    r.P = StudentTwoSidedP(r.T, r.Df);
    return r;
}

std::vector<double> MannWhitneyCounts(int m, int n)
{
    if (m < 0 || n < 0)
        return {};
    // c[j][k]: arrangements of j x-values among the y-values seen so far with U = k. Adding the next
    // y-value (the largest so far) either leaves every x below it, or puts the largest x above it,
    // which adds the current count of y-values to that x's contribution.
    std::vector<std::vector<double>> c(std::size_t(m) + 1);
    for (int j = 0; j <= m; ++j) {
        c[std::size_t(j)].assign(std::size_t(j) * std::size_t(n) + 1, 0.0);
        c[std::size_t(j)][0] = 1;
    }
    for (int nn = 1; nn <= n; ++nn)
        for (int j = 1; j <= m; ++j) {
            std::vector<double> &cur = c[std::size_t(j)];
            const std::vector<double> &less = c[std::size_t(j - 1)];
            // c(j, nn, k) = c(j, nn - 1, k) + c(j - 1, nn, k - nn): cur holds nn - 1, less already nn.
            const int top = j * nn;
            for (int k = top; k >= nn; --k) {
                const int from = k - nn;
                if (from <= (j - 1) * nn)
                    cur[std::size_t(k)] += less[std::size_t(from)];
            }
        }
    return c[std::size_t(m)];
}

TMannWhitneyTest MannWhitneyU(const std::vector<double> &x, const std::vector<double> &y)
{
    TMannWhitneyTest r { NaN, NaN, false };
    const std::size_t nx = x.size(), ny = y.size();
    if (nx == 0 || ny == 0)
        return r;
    // Pooled values with their side, sorted; mid-ranks over runs of equal values.
    std::vector<std::pair<double, bool>> all;
    all.reserve(nx + ny);
    for (const double v : x)
        all.emplace_back(v, true);
    for (const double v : y)
        all.emplace_back(v, false);
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return a.first < b.first;
    });
    const std::size_t n = all.size();
    double rankSumX = 0, tieTerm = 0;
    bool ties = false;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && all[j].first == all[i].first)
            ++j;
        const double t = double(j - i);
        if (j - i > 1) {
            ties = true;
            tieTerm += t * t * t - t;
        }
        const double midRank = (double(i + 1) + double(j)) / 2;
        for (std::size_t k = i; k < j; ++k)
            if (all[k].second)
                rankSumX += midRank;
        i = j;
    }
    const double dx = double(nx), dy = double(ny);
    r.U = rankSumX - dx * (dx + 1) / 2;
    const double uMax = std::max(r.U, dx * dy - r.U);
    double p;
    if (std::min(nx, ny) <= 8 && !ties) {
        r.Exact = true;
        const std::vector<double> counts = MannWhitneyCounts(int(nx), int(ny));
        // P(U >= uMax) = P(U <= nx ny - uMax) by symmetry; uMax is whole without ties.
        const auto last = std::size_t(std::llround(dx * dy - uMax));
        double tail = 0, total = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            total += counts[k];
            if (k <= last)
                tail += counts[k];
        }
        p = 2 * tail / total;
    } else {
        const double sd =
            std::sqrt(dx * dy / 12 * ((double(n) + 1) - tieTerm / (double(n) * (double(n) - 1))));
        const double z = (uMax - dx * dy / 2 - 0.5) / sd;
        // All values equal: no spread, and the continuity correction puts z at -infinity.
        p = sd > 0 ? std::erfc(z / std::sqrt(2.0)) : 2;
    }
    r.P = std::clamp(p, 0.0, 1.0);
    return r;
}

double HedgesG(const std::vector<double> &x, const std::vector<double> &y)
{
    if (x.size() < 2 || y.size() < 2)
        return NaN;
    const double nx = double(x.size()), ny = double(y.size());
    const double mx = Mean(x), my = Mean(y);
    const double df = nx + ny - 2;
    const double pooled = std::sqrt(((nx - 1) * Variance(x, mx) + (ny - 1) * Variance(y, my)) / df);
    if (!(pooled > 0))
        return NaN;
    const double j = std::exp(std::lgamma(df / 2) - std::lgamma((df - 1) / 2)) / std::sqrt(df / 2);
    return j * (mx - my) / pooled;
}

TTwoSampleTests CompareSamples(const std::vector<double> &x, const std::vector<double> &y)
{
    return { WelchTTest(x, y), MannWhitneyU(x, y), HedgesG(x, y) };
}

} // namespace sporalyx
