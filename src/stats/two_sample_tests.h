// Tests of whether two collections of measurements differ: Welch's t-test (unequal variances), the
// Mann-Whitney U test and Hedges' g as the effect size, with the distribution functions they need
// (regularized incomplete beta, Student's t, the exact null distribution of U). Plain doubles; a result
// that the data cannot give (too few values, no spread) is NaN.
#pragma once

#include <vector>

namespace sporalyx
{

// I_x(a, b) for a, b > 0 and 0 <= x <= 1; y = 1 - x is passed as well so that a caller who has it
// without cancellation (t^2 / (df + t^2)) keeps the small tail accurate. Continued fraction (modified
// Lentz), evaluated on the side of the mean where it converges fast.
double RegularizedIncompleteBeta(double a, double b, double x, double y);
// P(|T| >= |t|) for Student's t with df > 0 degrees of freedom (df need not be whole).
double StudentTwoSidedP(double t, double df);

struct TWelchTest {
    double T = 0;
    double Df = 0;
    double P = 0; // two-sided
};
// Means difference x - y over its standard error from the two sample variances; Welch-Satterthwaite
// degrees of freedom. Needs at least 2 values a side; with no spread on both sides T is +-infinity
// (p = 0) when the means differ and NaN when they do not.
TWelchTest WelchTTest(const std::vector<double> &x, const std::vector<double> &y);

struct TMannWhitneyTest {
    double U = 0; // U of x: the rank sum of x (mid-ranks for ties) minus nx (nx + 1) / 2
    double P = 0; // two-sided
    bool Exact = false; // from the exact distribution rather than the normal approximation
};
// Exact p when the smaller side has at most 8 values and no value occurs twice in the pooled data;
// otherwise the normal approximation of max(Ux, Uy) with the tie-corrected variance and a continuity
// correction of 0.5. p = min(1, 2 P(U >= max(Ux, Uy))). Needs at least 1 value a side.
TMannWhitneyTest MannWhitneyU(const std::vector<double> &x, const std::vector<double> &y);

// The number of arrangements of m x-values and n y-values (no ties) for which U of x is k, k = 0..m n.
// Sums of positive counts only, so the doubles stay accurate to a few units in the last place. The work
// grows as m^2 n^2 / 2: 0.3 million steps for 8 against the 100 rows a table holds.
std::vector<double> MannWhitneyCounts(int m, int n);

// (mean x - mean y) / pooled SD, times the exact small-sample correction
// J = Gamma(df / 2) / (sqrt(df / 2) Gamma((df - 1) / 2)) with df = nx + ny - 2. Needs 2 values a side
// and some spread.
double HedgesG(const std::vector<double> &x, const std::vector<double> &y);

struct TTwoSampleTests {
    TWelchTest Welch;
    TMannWhitneyTest MannWhitney;
    double HedgesG = 0;
};
TTwoSampleTests CompareSamples(const std::vector<double> &x, const std::vector<double> &y);

} // namespace sporalyx
