#include "stats/two_sample_tests.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Random collections both this test and the reference script below draw from the same 64-bit linear
// congruential generator, so no data has to be stored: a continuous side is a + b × (r / 2^32) (a, b
// exact in binary, so both languages get the same doubles), a side with ties is (a + r mod b) / 10, a
// value in tenths as a table holds them.
struct TDraw {
    std::uint64_t State;
    std::uint64_t Next()
    {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return State >> 32;
    }
};

std::vector<double> Side(std::uint64_t seed, int n, bool ties, double a, double b)
{
    TDraw d { seed };
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t r = d.Next();
        v.push_back(ties ? double(std::int64_t(a) + std::int64_t(r % std::uint64_t(b))) / 10.0
                         : a + b * (double(r) / 4294967296.0));
    }
    return v;
}

struct TReference {
    int Seed, Nx, Ny;
    bool Ties;
    double Ax, Bx, Ay, By;
    double T, Df, WelchP, U, MannWhitneyP, HedgesG;
};

// Made once with SciPy 1.10.1 (Debian 12's python3-scipy, not a dependency of the project) by this
// script; a case's x side uses the seed, its y side seed × 7919 + 1:
//
//   import numpy as np
//   from scipy import stats, special
//   def side(seed, n, ties, a, b):
//       s, out = seed, []
//       for _ in range(n):
//           s = (s * 6364136223846793005 + 1442695040888963407) % 2**64
//           r = s >> 32
//           out.append((a + r % b) / 10.0 if ties else a + b * (r / 2.0**32))
//       return out
//   def hedges(x, y):
//       nx, ny = len(x), len(y); df = nx + ny - 2
//       sp = np.sqrt(((nx-1)*np.var(x, ddof=1) + (ny-1)*np.var(y, ddof=1)) / df)
//       j = np.exp(special.gammaln(df/2) - special.gammaln((df-1)/2)) / np.sqrt(df/2)
//       return j * (np.mean(x) - np.mean(y)) / sp
//   for seed, nx, ny, ties, ax, bx, ay, by in cases:
//       x = side(seed, nx, ties, ax, bx); y = side(seed * 7919 + 1, ny, ties, ay, by)
//       t = stats.ttest_ind(x, y, equal_var=False)
//       vx, vy = np.var(x, ddof=1)/nx, np.var(y, ddof=1)/ny
//       df = (vx+vy)**2 / (vx**2/(nx-1) + vy**2/(ny-1))
//       u = stats.mannwhitneyu(x, y, alternative='two-sided')
//       print(seed, nx, ny, ties, ax, bx, ay, by, repr(t.statistic), repr(df), repr(t.pvalue),
//             repr(u.statistic), repr(u.pvalue), repr(hedges(x, y)))
//
// The continuous cases were checked there to have no tied values. SciPy's Mann-Whitney method is exact
// for the tie-free cases whose smaller side has at most 8 values (seeds 1 to 7) and the normal
// approximation with tie and continuity correction for the others.
// clang-format off
const TReference References[] = {
    { 1, 3, 4, false, 8.0, 4.0, 9.0, 4.0, -0.052868120133137096, 4.666906941854009, 0.960024572626362, 6.0, 1.0, -0.030841531783860423 },
    { 2, 5, 5, false, 8.0, 4.0, 9.0, 4.0, -0.9566019991996223, 7.873471219891581, 0.3672140629822306, 7.0, 0.30952380952380953, -0.54614294282624 },
    { 3, 8, 8, false, 8.0, 2.0, 9.0, 2.0, -4.429545779995173, 11.975762853027895, 0.0008257140838218099, 3.0, 0.0010878010878010878, -2.093597636116103 },
    { 4, 8, 30, false, 4.0, 1.0, 4.25, 1.0, -1.6578521353240048, 10.673288923089657, 0.1264126899540616, 72.0, 0.08924618307420666, -0.6634277327139428 },
    { 5, 3, 200, false, 1.5, 0.5, 1.75, 0.5, -1.7915020823810508, 2.0299422442178665, 0.21322906383325352, 124.0, 0.0838042630819953, -1.4594985610724485 },
    { 6, 6, 9, false, 10.0, 4.0, 10.0, 4.0, 0.9217962133208525, 7.955290249300797, 0.3837383708422566, 35.0, 0.38841158841158835, 0.4971406094785304 },
    { 7, 200, 7, false, 10.0, 4.0, 12.0, 2.0, -3.181551642401744, 7.767511728725422, 0.013474120237069615, 420.0, 0.07231739791671646, -0.6505573016781482 },
    { 8, 9, 9, false, 8.0, 2.0, 9.0, 2.0, -3.552311039743164, 14.755919544611277, 0.0029614580857936514, 10.0, 0.008071487425268009, -1.5946209257282573 },
    { 9, 50, 60, false, 9.0, 2.0, 9.5, 2.0, -5.0974174619803065, 103.95632909482477, 1.5510469779445714e-06, 770.0, 1.1912116358224575e-05, -0.9704411609601238 },
    { 10, 120, 150, false, 9.0, 1.0, 11.0, 1.0, -54.70127222547467, 261.0331516483244, 5.1781849932258794e-145, 0.0, 3.059951376744899e-45, -6.635408741843336 },
    { 11, 5, 7, true, 85, 12, 92, 12, -2.7782844307732124, 9.264485704682254, 0.020896899106359213, 6.0, 0.0730249759879371, -1.4761137805338491 },
    { 12, 4, 3, true, 40, 5, 41, 5, -0.9357604759733025, 4.904410796576696, 0.3931457798298757, 3.5, 0.4673216576882314, -0.556020736717913 },
    { 13, 30, 40, true, 85, 30, 92, 30, -2.355220888857833, 58.932137257618656, 0.02186041714327356, 427.5, 0.04099053813686635, -0.5708856657068301 },
    { 14, 100, 100, true, 40, 15, 41, 15, -2.1431571413880444, 197.42373556431497, 0.03332422664519897, 4167.5, 0.04157545886244169, -0.30193843433321454 },
    { 15, 200, 150, true, 170, 40, 180, 40, -8.858230584957656, 322.1486471635985, 5.583078145571313e-17, 7735.0, 8.651425645325218e-15, -0.953870468214641 },
    { 16, 8, 12, true, 90, 20, 95, 20, -1.640958084928457, 15.267261711624151, 0.12124135478565667, 27.0, 0.11278741581465176, -0.7157399935565144 },
    { 17, 60, 80, true, 40, 10, 60, 10, -37.61663139482428, 124.05674115873717, 1.0855728787249739e-69, 0.0, 4.087337930063978e-24, -6.430905382279621 },
};
// clang-format on

void ExpectRelative(double expected, double actual, const char *what, int seed)
{
    if (expected == 0) {
        EXPECT_NEAR(actual, 0, 1e-12) << what << " seed " << seed;
        return;
    }
    EXPECT_LE(std::fabs(actual - expected), 1e-10 * std::fabs(expected))
        << what << " seed " << seed << ": expected " << expected << ", got " << actual;
}

double Choose(int n, int k)
{
    double c = 1;
    for (int i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c;
}

} // namespace

TEST(TwoSampleTests, EqualScipyOnRandomCollections)
{
    for (const TReference &c : References) {
        const auto x = Side(std::uint64_t(c.Seed), c.Nx, c.Ties, c.Ax, c.Bx);
        const auto y = Side(std::uint64_t(c.Seed) * 7919 + 1, c.Ny, c.Ties, c.Ay, c.By);
        const TTwoSampleTests t = CompareSamples(x, y);
        ExpectRelative(c.T, t.Welch.T, "Welch t", c.Seed);
        ExpectRelative(c.Df, t.Welch.Df, "Welch df", c.Seed);
        ExpectRelative(c.WelchP, t.Welch.P, "Welch p", c.Seed);
        ExpectRelative(c.U, t.MannWhitney.U, "U", c.Seed);
        ExpectRelative(c.MannWhitneyP, t.MannWhitney.P, "Mann-Whitney p", c.Seed);
        ExpectRelative(c.HedgesG, t.HedgesG, "Hedges g", c.Seed);
        EXPECT_EQ(t.MannWhitney.Exact, !c.Ties && std::min(c.Nx, c.Ny) <= 8) << "seed " << c.Seed;
    }
}

// Closed forms of the distribution functions: I_x(1, 1) = x, I_x(a, 1) = x^a, I_x(1, b) = 1 - (1-x)^b,
// I_1/2(a, a) = 1/2; Student's t with 1 degree of freedom is Cauchy, with 2 it is 1 - |t| / sqrt(2 + t^2)
// (each written in a form free of cancellation in its tail).
TEST(TwoSampleTests, DistributionFunctionsMeetClosedForms)
{
    for (const double x : { 1e-9, 0.01, 0.3, 0.5, 0.77, 0.999 }) {
        EXPECT_NEAR(RegularizedIncompleteBeta(1, 1, x, 1 - x), x, 1e-15 * x);
        EXPECT_NEAR(RegularizedIncompleteBeta(3.5, 1, x, 1 - x), std::pow(x, 3.5), 1e-13 * std::pow(x, 3.5));
        const double tail = -std::expm1(2.5 * std::log1p(-x));
        EXPECT_NEAR(RegularizedIncompleteBeta(1, 2.5, x, 1 - x), tail, 1e-13 * tail);
    }
    for (const double a : { 0.5, 2.0, 40.0, 150.5 })
        EXPECT_NEAR(RegularizedIncompleteBeta(a, a, 0.5, 0.5), 0.5, 1e-12) << a;
    for (const double t : { 0.0, 0.3, 1.0, 4.0, 1e3 }) {
        const double cauchy = t == 0 ? 1 : 2 * std::atan(1 / t) / std::numbers::pi;
        EXPECT_NEAR(StudentTwoSidedP(t, 1), cauchy, 1e-13 * cauchy) << t;
        EXPECT_NEAR(StudentTwoSidedP(-t, 1), cauchy, 1e-13 * cauchy) << t;
        const double root = std::sqrt(2 + t * t), two = 2 / (root * (root + t));
        EXPECT_NEAR(StudentTwoSidedP(t, 2), two, 1e-12 * two) << t;
    }
    EXPECT_EQ(RegularizedIncompleteBeta(2, 3, 0, 1), 0);
    EXPECT_EQ(RegularizedIncompleteBeta(2, 3, 1, 0), 1);
    EXPECT_TRUE(std::isnan(RegularizedIncompleteBeta(0, 3, 0.5, 0.5)));
}

// The exact null distribution against counting every arrangement of m x-values among m + n places.
TEST(TwoSampleTests, ExactCountsMatchEnumeration)
{
    for (const auto &[m, n] : { std::pair { 1, 1 }, { 3, 4 }, { 4, 3 }, { 5, 6 }, { 8, 5 } }) {
        std::vector<double> brute(std::size_t(m * n) + 1, 0.0);
        for (unsigned mask = 0; mask < (1u << (m + n)); ++mask) {
            if (__builtin_popcount(mask) != m)
                continue;
            // Bit i set: place i (in ascending order) holds an x; U counts the y-values below each x.
            int u = 0, ysBelow = 0;
            for (int i = 0; i < m + n; ++i)
                if (mask & (1u << i))
                    u += ysBelow;
                else
                    ++ysBelow;
            brute[std::size_t(u)] += 1;
        }
        EXPECT_EQ(MannWhitneyCounts(m, n), brute) << m << " x " << n;
    }
    // The largest exact case the tests meet: counts still sum to the binomial coefficient.
    const std::vector<double> big = MannWhitneyCounts(8, 200);
    double total = 0;
    for (const double c : big)
        total += c;
    EXPECT_NEAR(total, Choose(208, 8), 1e-12 * Choose(208, 8));
    EXPECT_EQ(big.front(), 1);
    EXPECT_EQ(big.back(), 1);
}

TEST(TwoSampleTests, DegenerateCollections)
{
    // Too few values for a variance: no Welch test and no effect size; U still exists.
    const TTwoSampleTests one = CompareSamples({ 1.0 }, { 2.0, 3.0 });
    EXPECT_TRUE(std::isnan(one.Welch.P));
    EXPECT_TRUE(std::isnan(one.HedgesG));
    EXPECT_EQ(one.MannWhitney.U, 0);
    EXPECT_DOUBLE_EQ(one.MannWhitney.P, 2.0 / 3); // 2 × P(U >= 2), 1 of 3 arrangements
    // No spread on either side: different means are infinitely far apart, equal ones cannot be told.
    const TTwoSampleTests flat = CompareSamples({ 5, 5, 5 }, { 6, 6, 6 });
    EXPECT_TRUE(std::isinf(flat.Welch.T));
    EXPECT_EQ(flat.Welch.P, 0);
    EXPECT_TRUE(std::isnan(flat.HedgesG));
    const TTwoSampleTests same = CompareSamples({ 5, 5, 5 }, { 5, 5, 5, 5 });
    EXPECT_TRUE(std::isnan(same.Welch.P));
    EXPECT_EQ(same.MannWhitney.P, 1);
    EXPECT_FALSE(same.MannWhitney.Exact);
    // Empty sides give nothing at all.
    EXPECT_TRUE(std::isnan(CompareSamples({}, { 1.0, 2.0 }).MannWhitney.P));
}
