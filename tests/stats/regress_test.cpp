/*
 * Checks statistics, curve fits, lookups, undo and file handling for a series of x,y points,
 * together with the float comparison and string counter beside it. Most tests load points with
 * Fill, which leaves them sorted on x, and then read statistics, fitted values or extents. After a
 * change of fit type or control on points already loaded, a test calls GetMinMax or DoRegression
 * before it reads the new fit. Expected values come from small cases worked by hand or from
 * slower, plainer calculations written out in the test, run on random sets with fixed seeds.
 */
#include "numeric_locale.h"
#include "settings/float_text.h"
#include "stats/item_counter.h"
#include "stats/regress.h"
#include "stats/same_float.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Compares relative to the larger magnitude; the floor of 1e-300 avoids dividing by zero when both
// are 0. An expected 0 therefore demands practically an exact 0: against 1e-15 the ratio is 1 and
// the check fails. A NaN on either side fails too, as no comparison with it holds.
void ExpectClose(long double a, long double b, const char *what, long double rel = 1e-12L)
{
    const long double scale = std::max<long double>({ std::fabs(a), std::fabs(b), 1e-300L });
    EXPECT_LE(std::fabs(a - b) / scale, rel) << what << ": " << double(a) << " vs " << double(b);
}

// Replaces the points of r and sorts them, so r.Points()[i] need not be the pair x[i], y[i]. Tests
// that look at single points read x and y back from r. y must be at least as long as x.
void Fill(TRegress &r, const std::vector<long double> &x, const std::vector<long double> &y)
{
    r.Clear();
    for (std::size_t i = 0; i < x.size(); ++i)
        r.Add(x[i], y[i]);
    r.SortOnX();
}

struct TRandomSet {
    std::vector<long double> x, y;
};

// Scatters points around y = 3 + 0.5x with noise of up to 5 either way. The engine's numbers
// follow from the seed, but the distributions may turn them into different values under another
// standard library, so tests must not rely on particular points.
TRandomSet RandomSet(std::mt19937 &rng, int n, bool repeats)
{
    std::uniform_real_distribution<double> dx(0, 100), noise(-5, 5);
    TRandomSet s;
    for (int i = 0; i < n; ++i) {
        long double x = dx(rng);
        // Rounding a tenth of x leaves at most the eleven values 0 to 10, for example 47.3 becomes
        // 5. This gives the ties in x that fits and statistics have to cope with.
        if (repeats)
            x = std::round(x / 10);
        s.x.push_back(x);
        s.y.push_back(3 + 0.5L * x + noise(rng));
    }
    return s;
}

// Hyndman and Fan's definition 2 (inverse of the empirical distribution, averaging at its steps).
long double Hf2(std::vector<long double> v, long double p)
{
    // The vector is a copy, so sorting it leaves the caller's order alone. It must hold at least
    // one value, and p must be above 0.
    std::sort(v.begin(), v.end());
    // With four values and p = 0.25, np is 1, so the first and second values are averaged. With
    // five values np is 1.25, which rounds up to the second value. The margin of 1e-9 catches
    // products such as 5 * 0.2 that may miss a whole number by rounding.
    const long double np = v.size() * p;
    const long double whole = std::round(np);
    if (std::fabs(np - whole) < 1e-9L && whole >= 1 && whole < v.size())
        return (v[std::size_t(whole) - 1] + v[std::size_t(whole)]) / 2;
    return v[std::size_t(std::ceil(np - 1e-9L)) - 1];
}

} // namespace

TEST(SameFloat, RelativeAndNearZero)
{
    // The tolerance is relative for ordinary sizes, between 1e-11 and 1e-9 at 1, and absolute next
    // to zero, where 1e-10 still passes and 2e-10 does not. At 5e20 a difference of about 5e8
    // therefore counts as equal.
    EXPECT_TRUE(SameFloat(1, 1 + 1e-11L));
    EXPECT_FALSE(SameFloat(1, 1 + 1e-9L));
    EXPECT_TRUE(SameFloat(0, 1e-10L));
    EXPECT_FALSE(SameFloat(0, 2e-10L));
    EXPECT_TRUE(SameFloat(-5e20L, -5e20L * (1 + 1e-12L)));
    EXPECT_FALSE(SameFloat(-1, 1));
}

TEST(ItemCounter, CountsWithoutCaseAndFindsExtremes)
{
    TItemCounter c;
    EXPECT_EQ(c.Max(), 0);
    EXPECT_EQ(c.IndexOfMax(), -1);
    EXPECT_EQ(c.IndexOfMin(), -1);
    // The six strings fall into three entries with a count of 2 each, listed alphabetically, so
    // index 0 is "a". The three-way tie makes the choice of IndexOfMax visible.
    for (const char *s : { "b", "a", "B", "c", "A", "c" })
        c.Add(QString::fromLatin1(s));
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.StringCount(QStringLiteral("b")), 2);
    EXPECT_EQ(c.StringCount(QStringLiteral("x")), 0);
    QString s;
    int n = 0;
    c.GetStringCount(0, s, n);
    EXPECT_EQ(s, QStringLiteral("a"));
    EXPECT_EQ(n, 2);
    // An index past the end clears both outputs; the values left in s and n by the call before
    // must not survive.
    c.GetStringCount(3, s, n);
    EXPECT_EQ(s, QString());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(c.Max(), 2);
    EXPECT_EQ(c.IndexOfMax(), 2); // the last of the equal largest counts
    c.Add(QStringLiteral("d"));
    EXPECT_EQ(c.Min(), 1);
    EXPECT_EQ(c.IndexOfMin(), 3);
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
}

TEST(Regress, ReadsSortsAndRewritesItsText)
{
    TNumericLocale locale("C");
    TRegress r;
    r.SetValues({ QStringLiteral("1,2"), QStringLiteral("0,5") });
    ASSERT_EQ(r.PointCount(), 2);
    EXPECT_EQ(r.Points()[0].xv, 0);
    EXPECT_EQ(r.Points()[0].yv, 5);
    EXPECT_EQ(r.Points()[0].I, 1);
    EXPECT_EQ(r.Points()[1].xv, 1);
    EXPECT_EQ(r.Points()[1].I, 2);
    EXPECT_EQ(r.XLabel(), QStringLiteral("X"));
    EXPECT_EQ(r.YLabel(), QStringLiteral("f(X)"));
    EXPECT_EQ(r.Values(), (QStringList { "\"X\",\"f(X)\"", "\"0\",\"5\"", "\"1\",\"2\"" }));
    EXPECT_EQ(r.YValueCount(), 1);

    // The first line is not numeric and supplies the labels. Lines with a missing or unreadable
    // number are dropped, as is the empty one, which leaves 10.5 and 9; blanks around a number and
    // an exponent are accepted.
    r.SetValues({ QStringLiteral("Length,Width"),
        QStringLiteral("10.5,4.25"),
        QStringLiteral("abc,1"),
        QStringLiteral("3,"),
        QString(),
        QStringLiteral("  9 , 1e1 ") });
    EXPECT_EQ(r.XLabel(), QStringLiteral("Length"));
    EXPECT_EQ(r.YLabel(), QStringLiteral("Width"));
    ASSERT_EQ(r.PointCount(), 2);
    EXPECT_EQ(r.Points()[0].yv, 10);
    EXPECT_EQ(r.Points()[1].xv, 10.5L);

    // Reading the rewritten text gives the same points and labels back.
    TRegress copy;
    copy.SetValues(r.GetValues());
    EXPECT_EQ(copy.XLabel(), QStringLiteral("Length"));
    EXPECT_EQ(copy.Values(), r.Values());
}

TEST(Regress, BreakRecordFields)
{
    TRegress r;
    // Blanks before a field are dropped but those after an unquoted one stay, hence "a ". The
    // empty field behind the last comma counts as a second y value.
    TDoubleString s = r.BreakRecord(QStringLiteral("  a , \"b,c\" ,"));
    EXPECT_EQ(s.SX, QStringLiteral("a "));
    EXPECT_EQ(s.SY, QStringLiteral("b,c"));
    EXPECT_EQ(r.YValueCount(), 2);
    // Inside quotes a doubled quote stands for one, and leading blanks are dropped there as well.
    s = r.BreakRecord(QStringLiteral("\"a\"\"b\",\"  2\""));
    EXPECT_EQ(s.SX, QStringLiteral("a\"b"));
    EXPECT_EQ(s.SY, QStringLiteral("2"));
    s = r.BreakRecord(QStringLiteral("7"));
    EXPECT_EQ(s.SX, QStringLiteral("7"));
    EXPECT_EQ(s.SY, QString());
    EXPECT_EQ(r.YValueCount(), 0);
    s = r.BreakRecord(QStringLiteral("   "));
    EXPECT_EQ(s.SX, QString());
    // Y fields are counted from 1 behind x, so field 2 of "1,2,3" is the 3.
    r.SetYField(2);
    s = r.BreakRecord(QStringLiteral("1,2,3"));
    EXPECT_EQ(s.SY, QStringLiteral("3"));
}

TEST(Regress, DecimalCommaText)
{
    TNumericLocale locale("de_DE.UTF-8");
    if (!locale.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale is not installed";
    TRegress r;
    // With a comma as decimal sign the numbers have to be quoted, otherwise "1,5" would be split
    // into two fields. The text written back uses the same comma and quotes.
    r.SetValues({ QStringLiteral("\"1,5\",\"2,25\""), QStringLiteral("\"0,5\",\"1\"") });
    ASSERT_EQ(r.PointCount(), 2);
    EXPECT_EQ(r.Points()[1].xv, 1.5L);
    EXPECT_EQ(r.Points()[1].yv, 2.25L);
    EXPECT_EQ(r.Values()[1], QStringLiteral("\"0,5\",\"1\""));
}

TEST(Regress, AxisStatisticsRulesAndMessages)
{
    TRegress r;
    // Worked by the rule in Hf2: 5 * 0.25 = 1.25 gives the second value, 2, and 5 * 0.2 = 1
    // averages the first two to 1.5. The squared deviations add up to 10, and 10 / 4 gives the
    // variance of 2.5.
    Fill(r, { 1, 2, 3, 4, 5 }, { 9, 8, 7, 6, 5 });
    const TDataStats &x = r.XStats();
    EXPECT_FALSE(x.error);
    EXPECT_EQ(x.Count, 5);
    EXPECT_EQ(x.Total, 15);
    EXPECT_EQ(x.median, 3);
    EXPECT_EQ(x.lowquartile, 2);
    EXPECT_EQ(x.highquartile, 4);
    EXPECT_EQ(x.lowquintile, 1.5);
    EXPECT_EQ(x.highquintile, 4.5);
    EXPECT_EQ(x.Mode, 1); // all distinct: the first
    ExpectClose(x.SD, std::sqrt(2.5L), "sd");
    EXPECT_EQ(x.Skew, 0);

    // With four values the median and both quartiles fall exactly on a step, at 2, 1 and 3, so
    // each is the mean of two neighbours.
    Fill(r, { 1, 2, 3, 4 }, { 0, 0, 0, 0 });
    EXPECT_EQ(r.XStats().median, 2.5);
    EXPECT_EQ(r.XStats().lowquartile, 1.5);
    EXPECT_EQ(r.XStats().highquartile, 3.5);

    // A single point is an error with a message. Equal values, tried next, are not: the deviation
    // is 0, skew stays at 0 because it would divide by that deviation, and the comment explains
    // it.
    Fill(r, { 7 }, { 1 });
    EXPECT_TRUE(r.XStats().error);
    EXPECT_EQ(
        r.XStats().comment, QStringLiteral("No Statistics are available unless more than one point exists"));

    Fill(r, { 5, 5, 5 }, { 1, 2, 3 });
    EXPECT_FALSE(r.XStats().error);
    EXPECT_EQ(r.XStats().SD, 0);
    EXPECT_EQ(r.XStats().Skew, 0);
    EXPECT_EQ(r.XStats().comment,
        QStringLiteral("No skew/kurtosis are available because there is no deviance in the data"));
    EXPECT_EQ(r.YStats().median, 2);

    // Runs: within the tolerance of the run's first value; the earliest longest run wins.
    Fill(r, { 1, 2, 2, 3, 3, 4 }, { 0, 0, 0, 0, 0, 0 });
    EXPECT_EQ(r.XStats().Mode, 2);
    // A tolerance of 1 joins 1, 2, 2 and also 3, 3, 4 into runs of three. The mode reported is 2,
    // so it is not simply the first value of the winning run.
    r.SetTolerance(1);
    EXPECT_EQ(r.XStats().Mode, 2); // 1, 2, 2 is the first run of three values
    // Added points make the statistics out of date.
    r.Add(9, 0);
    EXPECT_EQ(r.XStats().Count, 7);
}

TEST(Regress, AxisStatisticsAgreeWithReference)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        const int n = 2 + int(rng() % 199);
        const TRandomSet s = RandomSet(rng, n, round % 2 == 0);
        TRegress r;
        Fill(r, s.x, s.y);
        const TDataStats &y = r.YStats();
        long double sum = 0;
        for (auto v : s.y)
            sum += v;
        const long double mean = sum / n;
        long double m2 = 0, m3 = 0, m4 = 0;
        // The mean has to be known before the moments, hence a second pass over the values.
        for (auto v : s.y) {
            m2 += std::pow(v - mean, 2);
            m3 += std::pow(v - mean, 3);
            m4 += std::pow(v - mean, 4);
        }
        // The deviation divides by n - 1, while skew and kurtosis divide their sums by n; 3 is
        // taken off the kurtosis so that a normal distribution gives 0. The higher moments get a
        // wider tolerance because positive and negative cubes largely cancel out.
        const long double sd = std::sqrt(m2 / (n - 1));
        ExpectClose(y.mean, mean, "mean");
        ExpectClose(y.SD, sd, "sd");
        ExpectClose(y.Skew, m3 / (n * sd * sd * sd), "skew", 1e-9L);
        ExpectClose(y.Kurtosis, m4 / (n * sd * sd * sd * sd) - 3, "kurtosis", 1e-9L);
        ExpectClose(y.median, Hf2(s.y, 0.5L), "median");
        ExpectClose(y.lowquartile, Hf2(s.y, 0.25L), "lower quartile");
        ExpectClose(y.highquartile, Hf2(s.y, 0.75L), "upper quartile");
        ExpectClose(y.lowquintile, Hf2(s.y, 0.2L), "lower quintile");
        ExpectClose(y.highquintile, Hf2(s.y, 0.8L), "upper quintile");
    }
}

TEST(Regress, LeastSquaresAgainstPlainSums)
{
    TRegress r;
    r.SetRegType(rg_Linear);
    // These points lie on y = 1 + 2x and their sums are small whole numbers, so exact comparison
    // is possible.
    Fill(r, { 0, 1, 2 }, { 1, 3, 5 });
    r.DoRegression();
    EXPECT_EQ(r.CompStats().RegSlope, 2);
    EXPECT_EQ(r.CompStats().regintercept, 1);
    EXPECT_EQ(r.GetRegressionValue(1.5), 4);

    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const int n = 2 + int(rng() % 199);
        const TRandomSet s = RandomSet(rng, n, false);
        long double sx = 0, sy = 0, sxy = 0, sx2 = 0;
        for (int i = 0; i < n; ++i) {
            sx += s.x[i];
            sy += s.y[i];
            sxy += s.x[i] * s.y[i];
            sx2 += s.x[i] * s.x[i];
        }
        // For the three points above: sx = 3, sy = 9, sxy = 13 and sx2 = 5, so the slope is (39 -
        // 27) / (15 - 9) = 2 and the intercept 3 - 1 * 2 = 1.
        const long double slope = (n * sxy - sy * sx) / (n * sx2 - sx * sx);
        const long double intercept = sy / n - (sx / n) * slope;
        // The same object serves all rounds and the previous one ended with the line forced
        // through the origin, so this must be switched back before the new points are fitted.
        r.SetThroughOrigin(false);
        Fill(r, s.x, s.y);
        ExpectClose(r.CompStats().RegSlope, slope, "slope", 1e-11L);
        ExpectClose(r.CompStats().regintercept, intercept, "intercept", 1e-11L);
        ExpectClose(r.Points()[0].rv, intercept + slope * r.Points()[0].xv, "fitted", 1e-11L);
        // Without an intercept the slope reduces to sxy / sx2, which would be 13 / 5 = 2.6 for the
        // three points above. GetMinMax brings the fit up to date with the changed setting.
        r.SetThroughOrigin(true);
        r.GetMinMax();
        ExpectClose(r.CompStats().RegSlope, sxy / sx2, "slope through origin");
        EXPECT_EQ(r.CompStats().regintercept, 0);
    }
}

TEST(Regress, MedianOfSlopesAgainstAllPairs)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        const int n = 2 + int(rng() % 120);
        const TRandomSet s = RandomSet(rng, n, round % 3 == 0);
        std::vector<long double> slopes;
        // Takes the slope of each pair of points once. Pairs with equal x are left out, since
        // their slope would divide by zero.
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (s.x[i] != s.x[j])
                    slopes.push_back((s.y[i] - s.y[j]) / (s.x[i] - s.x[j]));
        TRegress r;
        r.SetRegType(rg_passingBablok);
        Fill(r, s.x, s.y);
        // A tiny set with repeated x can consist of equal x throughout and then has no slope at
        // all; the fallback line for that case has its own test.
        if (slopes.empty())
            continue;
        std::sort(slopes.begin(), slopes.end());
        const std::size_t m = slopes.size();
        const long double median = m % 2 ? slopes[m / 2] : (slopes[m / 2 - 1] + slopes[m / 2]) / 2;
        long double mean = 0;
        for (auto v : slopes)
            mean += v;
        mean /= m;
        long double ss = 0;
        for (auto v : slopes)
            ss += (v - mean) * (v - mean);
        std::vector<long double> icepts;
        for (int i = 0; i < n; ++i)
            icepts.push_back(s.y[i] - median * s.x[i]);
        // Exact equality is asked for because the median is one of the pair slopes or the mean of
        // two, with no long sum in which rounding could build up.
        EXPECT_EQ(r.CompStats().RegSlope, median);
        // The deviation divides by m - 1, so a single slope has none to compare.
        if (m > 1)
            ExpectClose(r.CompStats().SlopeSD, std::sqrt(ss / (m - 1)), "slope sd");
        ExpectClose(r.CompStats().regintercept, Hf2(icepts, 0.5L), "intercept");
        EXPECT_EQ(r.CompStats().RegSlope2, 0);
    }
}

TEST(Regress, QuadraticAgainstNormalEquations)
{
    TRegress r;
    r.SetRegType(rg_quadratic);
    // The points lie exactly on the parabola; at x = 3, for instance, 1 + 6 + 27 = 34.
    Fill(r, { -1, 0, 1, 2, 3 }, { 2, 1, 6, 17, 34 }); // 1 + 2x + 3x^2
    ExpectClose(r.CompStats().regintercept, 1, "a");
    ExpectClose(r.CompStats().RegSlope, 2, "b");
    ExpectClose(r.CompStats().RegSlope2, 3, "c");

    std::mt19937 rng(9);
    for (int round = 0; round < 40; ++round) {
        // At least three points are drawn, as many as there are coefficients to determine.
        const int n = 3 + int(rng() % 198);
        TRandomSet s = RandomSet(rng, n, false);
        // Adds real curvature to the straight random set, 100 at x = 100. Otherwise the quadratic
        // coefficient would be mere noise near zero and hard to compare relatively.
        for (int i = 0; i < n; ++i)
            s.y[i] += 0.01L * s.x[i] * s.x[i];
        // Cramer's rule on the raw power sums.
        long double S[5] = {}, T[3] = {};
        // S[k] sums x to the power k and T[k] sums the same power times y. p starts at 1 and is
        // multiplied by x after use, so S[0] ends up as n.
        for (int i = 0; i < n; ++i) {
            long double p = 1;
            for (int k = 0; k < 5; ++k) {
                S[k] += p;
                if (k < 3)
                    T[k] += p * s.y[i];
                p *= s.x[i];
            }
        }
        // Determinant of a 3 by 3 matrix given row by row, expanded along its first row.
        auto det = [](long double a,
                       long double b,
                       long double c,
                       long double d,
                       long double e,
                       long double f,
                       long double g,
                       long double h,
                       long double i) {
            return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        };
        // The matrix has the rows S0 S1 S2, S1 S2 S3 and S2 S3 S4. For a, b and c in turn, T
        // replaces the first, second and third column. Fourth powers of x near 100 reach 1e8,
        // which costs digits and explains the tolerance of 1e-9.
        const long double D = det(S[0], S[1], S[2], S[1], S[2], S[3], S[2], S[3], S[4]);
        const long double a = det(T[0], S[1], S[2], T[1], S[2], S[3], T[2], S[3], S[4]) / D;
        const long double b = det(S[0], T[0], S[2], S[1], T[1], S[3], S[2], T[2], S[4]) / D;
        const long double c = det(S[0], S[1], T[0], S[1], S[2], T[1], S[2], S[3], T[2]) / D;
        Fill(r, s.x, s.y);
        ExpectClose(r.CompStats().regintercept, a, "a", 1e-9L);
        ExpectClose(r.CompStats().RegSlope, b, "b", 1e-9L);
        ExpectClose(r.CompStats().RegSlope2, c, "c", 1e-9L);
    }
}

TEST(Regress, DegenerateFitsGiveTheFallbackLine)
{
    TRegress r;
    for (TRegType t : { rg_Linear, rg_passingBablok, rg_quadratic }) {
        r.SetRegType(t);
        // With equal x no slope can be worked out, so the three fits give slope 0 and intercept 0
        // instead of dividing by zero.
        Fill(r, { 2, 2, 2 }, { 1, 5, 9 }); // no spread in x
        EXPECT_EQ(r.CompStats().RegSlope, 0) << t;
        EXPECT_EQ(r.CompStats().regintercept, 0) << t;
        Fill(r, { 2 }, { 1 });
        r.DoRegression();
        EXPECT_EQ(r.CompStats().RegSlope, 0) << t;
    }
    r.SetRegType(rg_quadratic);
    // Two points cannot fix a parabola. The fallback here is y = x, with slope 1, not the line
    // through both points, whose slope would be 4.
    Fill(r, { 1, 2 }, { 1, 5 }); // spread, but too few points
    EXPECT_EQ(r.CompStats().RegSlope, 1);
    EXPECT_EQ(r.CompStats().regintercept, 0);
}

TEST(Regress, RunningAverages)
{
    TRegress r;
    r.SetRegType(rg_RunningAverage);
    // Each value is half the new y plus half the previous average: 4, then (8 + 4) / 2 = 6, (0 +
    // 6) / 2 = 3 and (4 + 3) / 2 = 3.5.
    r.SetRegControl2(0.5);
    Fill(r, { 1, 2, 3, 4 }, { 4, 8, 0, 4 });
    std::vector<long double> expect = { 4, 6, 3, 3.5 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.Points()[std::size_t(i)].rv, expect[std::size_t(i)]);

    r.SetRegType(rg_runningAverageProper);
    // For this type the control is the reciprocal of the window length. The window is shorter at
    // the start: 4, then (4 + 8) / 2 = 6, then (4 + 8 + 0) / 3 = 4 and (8 + 0 + 4) / 3 = 4.
    r.SetRegControl2(1.0L / 3); // a window of 3
    r.GetMinMax();
    expect = { 4, 6, 4, 4 };
    for (int i = 0; i < 4; ++i)
        ExpectClose(r.Points()[std::size_t(i)].rv, expect[std::size_t(i)], "window");

    std::mt19937 rng(1);
    const TRandomSet s = RandomSet(rng, 200, false);
    // 1 / 0.07 is about 14.3, which is cut to 14.
    r.SetRegControl2(0.07L); // 14 values
    Fill(r, s.x, s.y);
    for (std::size_t i = 0; i < 200; ++i) {
        long double sum = 0;
        // A window of 14 ends at i, so it starts at i - 13; the first 13 points have fewer values
        // behind them and the mean divides by the number really present.
        const std::size_t from = i >= 13 ? i - 13 : 0;
        for (std::size_t k = from; k <= i; ++k)
            sum += r.Points()[k].yv;
        ExpectClose(r.Points()[i].rv, sum / (i - from + 1), "moving window");
    }

    // 0.6 and 1 lead to windows of less than two values, and zero or a negative number to no
    // window at all. The error arises when the fit is made, not when the control is set.
    for (long double bad : { 0.6L, 0.0L, -1.0L, 1.0L }) {
        r.SetRegControl2(bad);
        try {
            r.DoRegression();
            ADD_FAILURE() << "no error for " << double(bad);
        } catch (const ERegressError &e) {
            EXPECT_STREQ(e.what(), "Invalid Running Average limit");
        }
    }
    r.SetRegType(static_cast<TRegType>(99));
    try {
        r.DoRegression();
        ADD_FAILURE() << "no error";
    } catch (const ERegressError &e) {
        EXPECT_STREQ(e.what(), "Unknown regression type");
    }
}

TEST(Regress, SplineAgainstDenseSolve)
{
    std::mt19937 rng(4);
    for (int round = 0; round < 20; ++round) {
        const int n = 2 + int(rng() % 40);
        TRandomSet s = RandomSet(rng, n, false);
        TRegress r;
        r.SetRegType(rg_Spline);
        // RegControl1 is the number of grid steps and RegControl2 the slope at both ends. The huge
        // value in even rounds asks for a natural spline instead, whose second derivative is 0 at
        // the ends.
        r.SetRegControl1(50);
        const bool natural = round % 2 == 0;
        r.SetRegControl2(natural ? 1e31L : 0.3L);
        Fill(r, s.x, s.y);
        const auto &p = r.Points();
        // The spline's second derivatives from a dense Gaussian elimination of the same conditions.
        std::vector<std::vector<long double>> A(
            std::size_t(n), std::vector<long double>(std::size_t(n) + 1, 0));
        for (int i = 0; i < n; ++i) {
            auto &row = A[std::size_t(i)];
            // x and y are read from the sorted points of r, because the random set itself is
            // unsorted and the equations link neighbours.
            auto X = [&](int k) {
                return p[std::size_t(k)].xv;
            };
            auto Y = [&](int k) {
                return p[std::size_t(k)].yv;
            };
            // The first and last rows hold the end conditions. A natural end sets its second
            // derivative to 0; otherwise the row makes the slope at that end 0.3. The rows between
            // make the slopes of adjoining pieces agree at the shared point. Column n is the
            // right-hand side.
            if (i == 0) {
                if (natural) {
                    row[0] = 1;
                } else {
                    row[0] = (X(1) - X(0)) / 3;
                    row[1] = (X(1) - X(0)) / 6;
                    row[std::size_t(n)] = (Y(1) - Y(0)) / (X(1) - X(0)) - 0.3L;
                }
            } else if (i == n - 1) {
                if (natural) {
                    row[std::size_t(i)] = 1;
                } else {
                    row[std::size_t(i - 1)] = (X(i) - X(i - 1)) / 6;
                    row[std::size_t(i)] = (X(i) - X(i - 1)) / 3;
                    row[std::size_t(n)] = 0.3L - (Y(i) - Y(i - 1)) / (X(i) - X(i - 1));
                }
            } else {
                row[std::size_t(i - 1)] = (X(i) - X(i - 1)) / 6;
                row[std::size_t(i)] = (X(i + 1) - X(i - 1)) / 3;
                row[std::size_t(i + 1)] = (X(i + 1) - X(i)) / 6;
                row[std::size_t(n)] =
                    (Y(i + 1) - Y(i)) / (X(i + 1) - X(i)) - (Y(i) - Y(i - 1)) / (X(i) - X(i - 1));
            }
        }
        for (int c = 0; c < n; ++c) {
            // The largest entry left in the column becomes the pivot, which avoids division by
            // zero or by a very small number.
            int pivot = c;
            for (int k = c + 1; k < n; ++k)
                if (std::fabs(A[std::size_t(k)][std::size_t(c)])
                    > std::fabs(A[std::size_t(pivot)][std::size_t(c)]))
                    pivot = k;
            std::swap(A[std::size_t(c)], A[std::size_t(pivot)]);
            // The column is cleared above the pivot as well as below it. In the end only the
            // diagonal is left, and each unknown is its right-hand side divided by the diagonal
            // entry, with no back substitution.
            for (int k = 0; k < n; ++k) {
                if (k == c)
                    continue;
                const long double f = A[std::size_t(k)][std::size_t(c)] / A[std::size_t(c)][std::size_t(c)];
                // Starting at c is enough, since earlier steps have already cleared the pivot row
                // to the left of it.
                for (int j = c; j <= n; ++j)
                    A[std::size_t(k)][std::size_t(j)] -= f * A[std::size_t(c)][std::size_t(j)];
            }
        }
        // Errors are measured against the largest second derivative, and at least against 1,
        // because single derivatives may lie close to zero, where a relative check would be too
        // strict.
        long double scale = 1;
        for (int i = 0; i < n; ++i)
            scale = std::max(
                scale, std::fabs(A[std::size_t(i)][std::size_t(n)] / A[std::size_t(i)][std::size_t(i)]));
        for (int i = 0; i < n; ++i) {
            const long double y2 = A[std::size_t(i)][std::size_t(n)] / A[std::size_t(i)][std::size_t(i)];
            // For a spline, rv of a data point holds the second derivative and not a fitted y; the
            // curve itself is in RegressionPoints.
            EXPECT_LE(std::fabs(p[std::size_t(i)].rv - y2) / scale, 1e-12L) << i;
        }
        // The grid: RegControl1 steps from the first x to the last, through every point it meets.
        const auto &curve = r.RegressionPoints();
        // 50 steps have 51 ends. The assertion stops the test here, as front and back must not be
        // called on an empty curve.
        ASSERT_EQ(curve.size(), 51u);
        EXPECT_EQ(curve.front().xv, p.front().xv);
        ExpectClose(curve.back().xv, p.back().xv, "last grid x");
        ExpectClose(curve.front().rv, p.front().yv, "first value");
        ExpectClose(curve.back().rv, p.back().yv, "last value", 1e-10L);
    }
}

TEST(Regress, SplineReproducesAStraightLineWithItsEndSlope)
{
    TRegress r;
    r.SetRegType(rg_Spline);
    r.SetRegControl1(7);
    r.SetRegControl2(0.5); // the line's own slope
    // The points lie on y = 1 + 0.5x and the end slope matches, so the second derivatives are 0
    // and the spline is the line itself. Uneven gaps check that the spacing is taken into account.
    Fill(r, { 0, 1, 3, 4, 10 }, { 1, 1.5, 2.5, 3, 6 });
    for (const TGPoint &p : r.RegressionPoints())
        ExpectClose(p.rv, 1 + 0.5L * p.xv, "on the line", 1e-15L);
    for (long double x : { 0.25L, 2.0L, 9.9L })
        ExpectClose(r.GetRegressionValue(x), 1 + 0.5L * x, "between grid points", 1e-15L);
    // All x equal: no curve, no value.
    Fill(r, { 2, 2, 2 }, { 1, 2, 3 });
    EXPECT_TRUE(r.RegressionPoints().empty());
    EXPECT_TRUE(std::isnan(r.GetRegressionValue(2)));
}

TEST(Regress, DistanceWeightedSmoothingByHand)
{
    TRegress r;
    r.SetRegType(rg_dwls);
    r.SetRegControl1(4);
    r.SetRegControl2(1);
    Fill(r, { 0, 1, 2 }, { 0, 1, 0 });
    // XDiffMax is the largest gap between neighbouring x values.
    EXPECT_EQ(r.XDiffMax(), 1);
    // At x = 1 the samples 0, 0.5, 1, 0.5, 0 weigh 0, 0.5, 1, 0.5, 0, which gives 1.5 / 2 = 0.75.
    // At x = 0.5 the window reaches from 0 to 1 and its edges weigh nothing, so the value is the
    // middle sample, 0.5.
    const std::vector<long double> expect = { 0, 0.5, 0.75, 0.5, 0 };
    ASSERT_EQ(r.RegressionPoints().size(), expect.size());
    for (std::size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(r.RegressionPoints()[i].xv, 0.5L * i);
        ExpectClose(r.RegressionPoints()[i].rv, expect[i], "smoothed");
    }
    // The exponent squares the weights: 0.5 becomes 0.25, and the value at x = 1 is (0.125 + 1 +
    // 0.125) / 1.5.
    r.SetRegControl2(2);
    r.GetMinMax();
    ExpectClose(r.RegressionPoints()[2].rv, 1.25L / 1.5L, "exponent 2");

    // Dense points: windows narrower than one sampling step still give numbers.
    std::vector<long double> x, y;
    for (int i = 0; i < 1000; ++i) {
        x.push_back(i * 0.01L);
        y.push_back(std::sin(i * 0.01L));
    }
    // The grid step is 9.99 / 640, about 0.0156, and thus wider than the distance of 0.01 between
    // the points.
    r.SetRegControl1(640);
    Fill(r, x, y);
    ASSERT_EQ(r.RegressionPoints().size(), 641u);
    for (const TGPoint &p : r.RegressionPoints())
        EXPECT_TRUE(std::isfinite(p.rv)) << double(p.xv);
    // With this control at 0 there is no curve, and the one computed before must be gone after the
    // update.
    r.SetRegControl3(0);
    r.GetMinMax();
    EXPECT_TRUE(r.RegressionPoints().empty());
}

// Where the window reaches an end of the data it is symmetric about x and both edge samples weigh 0,
// so the weighted mean of a straight line is the line itself; an edge sample with a weight left over
// from rounding (a base of about 1e-19 raised to 0.02 weighs about 0.43) pulls the value off the line.
TEST(Regress, SmoothingWindowEdgesWeighNothing)
{
    std::vector<long double> x, y;
    for (int i = 0; i <= 9; ++i) {
        x.push_back(i);
        y.push_back(3 * i - 1);
    }
    TRegress r;
    r.SetRegType(rg_dwls); // default controls: 640 steps, exponent 0.02
    Fill(r, x, y);
    const auto &curve = r.RegressionPoints();
    ASSERT_EQ(curve.size(), 641u);
    // Grid point 498 is at 498 * 9 / 640 = 7.003125. It is 1.996875 from the right end, just under
    // the half-width of 2, so its window reaches the end; the line gives 3 * 7.003125 - 1 there.
    ExpectClose(r.GetRegressionValue(7.003125L), 20.009375L, "grid point 498");
    int checked = 0;
    for (const TGPoint &p : curve) {
        if (p.xv > 2 && p.xv < 7)
            continue; // an inner window of half-width 2 is not a whole number of sampling steps
        ExpectClose(p.rv, 3 * p.xv - 1, "window at an end", 1e-12L);
        ++checked;
    }
    // Guards against a loop that skips too much: 143 grid points lie at or below 2 and as many at
    // or above 7, so 286 should have been compared.
    EXPECT_GT(checked, 250);
}

// The answers that need no fit come before it: a fit that cannot be made (a moving window of less
// than two values, an unknown type) does not stop them.
TEST(Regress, LookupsAnswerWithoutTheFitWhereTheyCan)
{
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    struct TCase {
        const char *name;
        TRegType type;
        std::vector<long double> x, y;
        long double X;
        long double expect; // NaN: not a number
    };
    const TRegType unknown = static_cast<TRegType>(99);
    // Each lookup lies outside the points, meets a lone point or has no points at all. None needs
    // a fitted curve: outside the result is NaN, and at the lone point it is that point's own y.
    const std::vector<TCase> cases = {
        { "window 0.6, above the points", rg_runningAverageProper, { 0, 1, 2 }, { 0, 1, 2 }, 5, nan },
        { "window 0.6, below the points", rg_runningAverageProper, { 0, 1, 2 }, { 0, 1, 2 }, -1, nan },
        { "unknown type, above the points", unknown, { 0, 1, 2 }, { 0, 1, 2 }, 2.5, nan },
        { "window 0.6, one point at its x", rg_runningAverageProper, { 3 }, { 4 }, 3, 4 },
        { "unknown type, one point at its x", unknown, { 3 }, { 4 }, 3, 4 },
        { "window 0.6, one point elsewhere", rg_runningAverageProper, { 3 }, { 4 }, 3.5, nan },
        { "no points", unknown, {}, {}, 0, nan },
    };
    for (const TCase &c : cases) {
        // Both lookups are tried on a fresh object, so the second cannot profit from anything the
        // first one has brought up to date.
        for (const bool next : { false, true }) {
            // Added without a sort, so that the extents are out of date as well as the fit.
            TRegress r;
            r.SetRegType(c.type);
            r.SetRegControl2(0.6L);
            for (std::size_t i = 0; i < c.x.size(); ++i)
                r.Add(c.x[i], c.y[i]);
            long double v = 0;
            ASSERT_NO_THROW(v = next ? r.GetRegressionNext(c.X) : r.GetRegressionValue(c.X))
                << c.name << (next ? " (next)" : "");
            // NaN is not equal even to itself, so an expected NaN needs its own check.
            if (std::isnan(c.expect))
                EXPECT_TRUE(std::isnan(v)) << c.name << (next ? " (next)" : "") << ": " << double(v);
            else
                EXPECT_EQ(v, c.expect) << c.name << (next ? " (next)" : "");
        }
    }
    // Inside the points the fit is needed, and its error still reaches the caller.
    TRegress r;
    Fill(r, { 0, 1, 2 }, { 0, 1, 2 });
    r.SetRegType(rg_runningAverageProper);
    r.SetRegControl2(0.6L);
    EXPECT_THROW(r.GetRegressionValue(1), ERegressError);
}

TEST(Regress, RegressionValuesAndTheirWalk)
{
    TRegress r;
    EXPECT_TRUE(std::isnan(r.GetRegressionValue(0)));
    Fill(r, { 3 }, { 7 });
    EXPECT_EQ(r.GetRegressionValue(3), 7);
    EXPECT_TRUE(std::isnan(r.GetRegressionValue(3.5)));

    // Without a fit the lookup interpolates between neighbours: 3 is halfway between (2, 20) and
    // (4, 0) and gives 10.
    Fill(r, { 0, 1, 2, 4 }, { 0, 10, 20, 0 });
    EXPECT_EQ(r.GetRegressionValue(1.5), 15); // rg_None: between the points
    EXPECT_EQ(r.GetRegressionValue(3), 10);
    EXPECT_EQ(r.GetRegressionValue(4), 0);
    EXPECT_TRUE(std::isnan(r.GetRegressionValue(-0.1)));
    EXPECT_TRUE(std::isnan(r.GetRegressionValue(4.1)));
    // An x that exceeds the last point merely by rounding still counts as the end, while 4.1 does
    // not.
    EXPECT_FALSE(std::isnan(r.GetRegressionValue(4 * (1 + 1e-12L))));

    std::mt19937 rng(8);
    const TRandomSet s = RandomSet(rng, 60, false);
    for (TRegType t : { rg_None,
             rg_Linear,
             rg_passingBablok,
             rg_quadratic,
             rg_Spline,
             rg_dwls,
             rg_RunningAverage,
             rg_runningAverageProper }) {
        r.SetRegType(t);
        Fill(r, s.x, s.y);
        const long double lo = r.XMinVal(), hi = r.XMaxVal();
        // FindRegr sets the starting place for GetRegressionNext, which is then asked for rising
        // x. The direct lookup runs in between on the same object and must neither disturb that
        // place nor give another value.
        EXPECT_GT(r.FindRegr(lo), 0) << t;
        for (int k = 0; k <= 200; ++k) {
            const long double x = lo + (hi - lo) * k / 200;
            const long double a = r.GetRegressionNext(x);
            const long double b = r.GetRegressionValue(x);
            if (std::isnan(b))
                EXPECT_TRUE(std::isnan(a)) << t << " " << k;
            else
                ExpectClose(a, b, "walk", 1e-15L);
        }
        // The last step of the walk may miss hi by rounding, so the upper end is asked for
        // directly.
        EXPECT_FALSE(std::isnan(r.GetRegressionValue(hi))) << t;
    }
}

TEST(Regress, ExtentsFollowPointsAndFit)
{
    TRegress r;
    Fill(r, { 1, 2, 3 }, { 5, 1, 5 });
    EXPECT_EQ(r.XMinVal(), 1);
    EXPECT_EQ(r.XMaxVal(), 3);
    EXPECT_EQ(r.YMinVal(), 1);
    EXPECT_EQ(r.YMaxVal(), 5);
    EXPECT_EQ(r.XFirstVal(), 1);
    EXPECT_EQ(r.XLastVal(), 3);
    r.SetRegType(rg_quadratic);
    Fill(r, { 0, 1, 2, 3 }, { 0, 1, 0, 1 });
    r.GetMinMax();
    // The fitted values lie inside the points' range; first and last follow the fit.
    EXPECT_EQ(r.YMinVal(), 0);
    EXPECT_EQ(r.YMaxVal(), 1);
    ExpectClose(r.YFirstVal(), r.Points().front().rv, "first fitted");
    ExpectClose(r.YLastVal(), r.Points().back().rv, "last fitted");
    r.SetRegType(rg_Linear);
    // y = 6 - 2 x: only the last fitted value (-2) lies below the points.
    Fill(r, { 0, 1, 2, 3, 4 }, { 10, 0, 0, 0, 0 });
    ExpectClose(r.YMinVal(), -2, "fitted minimum", 1e-15L);
    ExpectClose(r.YLastVal(), -2, "last fitted", 1e-15L);
    ExpectClose(r.YFirstVal(), 6, "first fitted", 1e-15L);
    r.SetRegType(rg_None);
    // Without points the extents go back to 0 instead of keeping the old ones.
    r.Clear();
    r.GetMinMax();
    EXPECT_EQ(r.XMaxVal(), 0);
    EXPECT_EQ(r.YMinVal(), 0);
}

TEST(Regress, Intercepts)
{
    TRegress r;
    et_interceptResult result = ir_None;
    // Starting at -1 shows whether the call has set the count.
    int count = -1;
    std::vector<long double> xs;
    Fill(r, { 0, 1, 2 }, { 1, 3, 5 });
    r.Getintercepts(5, result, count, xs);
    EXPECT_EQ(result, ir_invalid); // rg_None
    // The line is y = 1 + 2x, which reaches 5 at x = 2. The flat line at 4 tried next has no slope
    // to divide by and does not meet 5, so the result is invalid with a count of 0.
    r.SetRegType(rg_Linear);
    r.Getintercepts(5, result, count, xs);
    EXPECT_EQ(result, ir_found);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(xs[0], 2);
    Fill(r, { 0, 1, 2 }, { 4, 4, 4 });
    r.Getintercepts(5, result, count, xs);
    EXPECT_EQ(result, ir_invalid);
    EXPECT_EQ(count, 0);

    r.SetRegType(rg_Spline);
    r.SetRegControl1(100);
    r.SetRegControl2(1e31L);
    // The zigzag passes the level 1 once between each two neighbours, which makes four crossings.
    // The curve at these x values is compared within 1e-2, so the positions need not be exact.
    Fill(r, { 0, 1, 2, 3, 4 }, { 0, 2, 0, 2, 0 });
    r.Getintercepts(1, result, count, xs);
    EXPECT_EQ(result, ir_found);
    ASSERT_EQ(count, 4);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    for (long double x : xs)
        ExpectClose(r.GetRegressionValue(x), 1, "curve at intercept", 1e-2L);
    TRegress::DisposeIntercepts(xs);
    EXPECT_TRUE(xs.empty());
}

TEST(Regress, FindGetPointAndGetValue)
{
    TRegress r;
    EXPECT_EQ(r.Find(1), 0);
    Fill(r, { 1, 2, 3 }, { 10, 20, 30 });
    // Positions are counted from 1, which leaves 0 for a series without points. NextPoint then
    // returns the point that Find stopped at, or null when Find ran past the end.
    EXPECT_EQ(r.Find(2), 2);
    EXPECT_EQ(r.NextPoint()->xv, 2);
    EXPECT_EQ(r.Find(2.5), 2); // the last point below
    EXPECT_EQ(r.Find(0), 1); // below all: the first
    EXPECT_EQ(r.Find(9), 4); // above all: the count (+1)
    EXPECT_EQ(r.NextPoint(), nullptr);
    EXPECT_EQ(r.Find(2 * (1 + 1e-12L)), 2);

    // The index is both input and output: it moves on to the next point after a read and turns 0
    // after the last one. Starting beyond the end fails and also gives 0.
    int index = 2;
    long double x = 0, y = 0, rv = 0;
    EXPECT_TRUE(r.GetPoint(index, x, y, rv));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(r.GetPoint(index, x, y, rv));
    EXPECT_EQ(index, 0);
    index = 4;
    EXPECT_FALSE(r.GetPoint(index, x, y, rv));
    EXPECT_EQ(index, 0);

    int serial = 0;
    // The search looks behind the position in the first argument: from 1 it reaches point 2, and
    // from 2 it reaches point 3, whose x of 3 matches 2 only once the tolerance is 1.
    EXPECT_TRUE(r.GetValue(1, serial, 2, y, rv));
    EXPECT_EQ(serial, 2);
    EXPECT_EQ(y, 20);
    EXPECT_TRUE(r.GetValue(2, serial, 2, y, rv) == false); // the next point is not within the tolerance
    r.SetTolerance(1);
    EXPECT_TRUE(r.GetValue(2, serial, 2, y, rv));
    EXPECT_EQ(serial, 3);
}

TEST(Regress, AxisTransforms)
{
    TRegress r;
    Fill(r, { 2, 4, 6 }, { 1, 0, 3 });
    // The steps build on each other: x goes from 2, 4, 6 to 0, 2, 4, then 1, 3, 5, then 2, 6, 10.
    r.XAbsToRel();
    EXPECT_EQ(r.XMinVal(), 0);
    EXPECT_EQ(r.XMaxVal(), 4);
    r.XRelToAbs(1);
    r.XScaleBy(2);
    EXPECT_EQ(r.XMaxVal(), 10);
    // The y values 1, 0, 3 become -1/3, -1, 1, and adding 1 gives 2/3, 0, 2.
    r.YNormalize(-1, 1);
    EXPECT_EQ(r.YMinVal(), -1);
    EXPECT_EQ(r.YMaxVal(), 1);
    r.YRelToAbs(1); // 2/3, 0, 2
    // Divides the constant by each y, so 2/3 becomes 3 and 2 becomes 1. The 0 gets a very large
    // finite value in place of a division by zero.
    r.YDivConstBy(2);
    EXPECT_EQ(r.Points()[0].yv, 3);
    EXPECT_EQ(r.YMaxVal(), 1.7e308L); // the value that was 0
    r.XNormalize(0, 1);
    EXPECT_EQ(r.XMinVal(), 0);
    EXPECT_EQ(r.XMaxVal(), 1);
    EXPECT_EQ(r.Points()[1].xv, 0.5);
}

TEST(Regress, UndoKeepsTheLastTenStates)
{
    TNumericLocale locale("C");
    TRegress r;
    for (int i = 1; i <= 11; ++i) {
        r.SetValues({ QString::number(i) + QStringLiteral(",1") });
        r.SetTitle(QString::number(i));
        // Stores the current state, title included, so the title has to be set before this call.
        r.ValuesChanged();
    }
    // Of the eleven states the first has been pushed out; states 2 to 11 occupy levels 0 to 9.
    EXPECT_EQ(r.UndoLevel(), 9);
    EXPECT_EQ(r.MaxUndoLevel(), 9);
    // Nine steps back lead from state 11 to state 2 at level 0.
    for (int i = 10; i >= 2; --i) {
        r.Undo();
        ASSERT_EQ(r.PointCount(), 1);
        EXPECT_EQ(r.Points()[0].xv, i) << i;
        EXPECT_EQ(r.Title(), QString::number(i));
    }
    r.Undo(); // past the first kept state (state 2): cleared
    EXPECT_EQ(r.PointCount(), 0);
    EXPECT_EQ(r.Title(), QString());
    r.Redo();
    EXPECT_EQ(r.Points()[0].xv, 2);
    r.Redo();
    EXPECT_EQ(r.Points()[0].xv, 3);
    r.ValuesChanged(); // a new state drops the redo levels above it
    EXPECT_EQ(r.MaxUndoLevel(), r.UndoLevel());
    // With the buffer empty the level is -1, and a further Undo leaves the current points as they
    // are.
    r.ClearUndoBuffer();
    EXPECT_EQ(r.UndoLevel(), -1);
    r.Undo();
    EXPECT_EQ(r.Points()[0].xv, 3);
}

TEST(Regress, FilesRoundTrip)
{
    TNumericLocale locale("C");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fn = dir.filePath(QStringLiteral("series.csv"));
    TRegress r;
    r.SetValues({ QStringLiteral("A \"x\",B"), QStringLiteral("0.1,2"), QStringLiteral("1e-20,3") });
    r.SaveToFile(fn);
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Points are saved in x order, so 1E-20 comes before 0.1. Fields are quoted, quotes within
    // them doubled, and lines end in CR LF.
    EXPECT_TRUE(f.readAll().startsWith("\"A \"\"x\"\"\",\"B\"\r\n\"1E-20\",\"3\"\r\n"));
    TRegress back;
    back.LoadFromFile(fn);
    EXPECT_EQ(back.Title(), fn);
    EXPECT_EQ(back.XLabel(), QStringLiteral("A \"x\""));
    ASSERT_EQ(back.PointCount(), 2);
    // The comparison is made as double, because the value read as long double can differ from the
    // double constant 0.1 in its last digits.
    EXPECT_EQ(double(back.Points()[1].xv), 0.1);
    // A file made on Windows in its 8-bit code page.
    const QString latin = dir.filePath(QStringLiteral("latin.csv"));
    QFile lf(latin);
    ASSERT_TRUE(lf.open(QIODevice::WriteOnly));
    // The byte B5 on its own is not valid UTF-8, so the text has to be read as Windows-1252, where
    // it is the micro sign.
    lf.write("L \xB5m,W\r\n1,2\r\n");
    lf.close();
    back.LoadFromFile(latin);
    EXPECT_EQ(back.XLabel(), QStringLiteral("L \u00B5m"));
    EXPECT_EQ(back.PointCount(), 1);
    // A missing file raises no error but empties the series and its title. Saving to a missing
    // folder, in contrast, throws.
    back.LoadFromFile(dir.filePath(QStringLiteral("missing.csv")));
    EXPECT_EQ(back.Title(), QString());
    EXPECT_EQ(back.PointCount(), 0);
    EXPECT_THROW(r.SaveToFile(dir.filePath(QStringLiteral("no/such/dir.csv"))), std::runtime_error);
}

TEST(Regress, SaveFailureNamesTheFile)
{
    TNumericLocale locale("C");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TRegress r;
    r.SetValues({ QStringLiteral("1,2") });
    const QString fn = dir.filePath(QStringLiteral("no/such/dir.csv"));
    try {
        r.SaveToFile(fn);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot write file \"%1\". ").arg(fn)))
            << e.what();
    }
    EXPECT_FALSE(QFile::exists(fn));
}

// The series file is read the way the settings read their files: marks, Windows-1252 without a mark,
// every kind of line break, and a NUL ends the text.
TEST(Regress, LoadFromFileDecodesLikeTheSettings)
{
    TNumericLocale locale("C");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString utf16 = QStringLiteral("L,W\r\n1,2\r\n");
    // The mark's length is given explicitly. The loop then writes each character with its low byte
    // first, as the mark FF FE announces.
    QByteArray utf16le("\xFF\xFE", 2);
    for (const QChar c : utf16) {
        utf16le += char(c.unicode() & 0xFF);
        utf16le += char(c.unicode() >> 8);
    }
    struct TCase {
        const char *name;
        QByteArray bytes;
        QString xLabel;
        int points;
    };
    // The array with the NUL needs its length of 13, or it would end at that byte. Its literal is
    // split because \0 followed directly by 3 would be read as one octal escape. In the CR case
    // the last line has no break and still counts as a point.
    const std::vector<TCase> cases = {
        { "UTF-8 with mark",
            QByteArray("\xEF\xBB\xBFL \xC2\xB5m,W\r\n1,2\r\n"),
            QStringLiteral("L \u00B5m"),
            1 },
        { "Windows-1252", QByteArray("\x80 \x96,W\n1,2\n"), QStringLiteral("\u20AC \u2013"), 1 },
        { "UTF-16 LE with mark", utf16le, QStringLiteral("L"), 1 },
        { "lone CR breaks", QByteArray("L,W\r1,2\r3,4"), QStringLiteral("L"), 2 },
        { "NUL ends the text",
            QByteArray("L,W\n1,2\n\0"
                       "3,4\n",
                13),
            QStringLiteral("L"),
            1 },
    };
    const QString fn = dir.filePath(QStringLiteral("series.csv"));
    for (const TCase &c : cases) {
        QFile f(fn);
        // The cases share one file name, so the old content is cut off first. Closing the file
        // before loading makes sure the bytes have left the write buffer.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        f.close();
        TRegress r;
        r.LoadFromFile(fn);
        EXPECT_EQ(r.XLabel(), c.xLabel) << c.name;
        EXPECT_EQ(r.YLabel(), QStringLiteral("W")) << c.name;
        EXPECT_EQ(r.PointCount(), c.points) << c.name;
        EXPECT_EQ(r.Title(), fn) << c.name;
    }
}

TEST(Regress, BadInputNeverBreaksIt)
{
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    for (TRegType t : { rg_None,
             rg_Linear,
             rg_passingBablok,
             rg_quadratic,
             rg_Spline,
             rg_dwls,
             rg_RunningAverage,
             rg_runningAverageProper }) {
        TRegress r;
        r.SetRegType(t);
        r.Add(1, nan);
        r.Add(2, inf);
        r.Add(nan, 3);
        r.Add(0, 1);
        r.Add(3, -inf);
        // Called before the sort on purpose: the extents must cope with unsorted points and NaN,
        // and skip the NaN when they look for the smallest and largest x.
        r.GetMinMax();
        r.SortOnX();
        // Every point stays, in x order with the point whose x is not a number last.
        ASSERT_EQ(r.PointCount(), 5) << t;
        // The finite x values are 0 to 3, so after the sort each equals its index.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.Points()[std::size_t(i)].xv, i) << t;
        EXPECT_TRUE(std::isnan(r.Points()[4].xv)) << t;
        EXPECT_EQ(r.XMinVal(), 0) << t;
        EXPECT_EQ(r.XMaxVal(), 3) << t;
        // The statistics leave out what is not a number and count the infinities.
        EXPECT_EQ(r.XStats().Count, 4) << t;
        // y holds NaN, both infinities, 3 and 1. Leaving out NaN makes four, the same count as for
        // x.
        EXPECT_EQ(r.YStats().Count, 4) << t;
        EXPECT_TRUE(std::isnan(r.GetRegressionValue(-1))) << t;
        EXPECT_TRUE(std::isnan(r.GetRegressionValue(4))) << t;
        (void)r.GetRegressionValue(1.5);
        r.FindRegr(0);
        (void)r.GetRegressionNext(1);
        et_interceptResult result = ir_None;
        int count = -1;
        std::vector<long double> xs;
        r.Getintercepts(0, result, count, xs);
        // The number of intercepts depends on the fit, so just the agreement between count, list
        // and result is checked.
        EXPECT_EQ(std::size_t(count), xs.size()) << t;
        EXPECT_EQ(result == ir_found, count > 0) << t;
    }
}

TEST(Regress, HundredThousandPoints)
{
    std::vector<long double> x, y;
    std::mt19937 rng(2);
    std::normal_distribution<double> noise(0, 1);
    for (int i = 0; i < 100000; ++i) {
        x.push_back(i * 0.001L);
        y.push_back(2 + 3 * x.back() + noise(rng));
    }
    TRegress r;
    r.SetRegType(rg_Linear);
    // Points are added one by one and not sorted here. At this size, a step that took quadratic
    // time would show as a very long run.
    for (std::size_t i = 0; i < x.size(); ++i)
        r.Add(x[i], y[i]);
    r.GetMinMax();
    EXPECT_NEAR(double(r.CompStats().RegSlope), 3, 0.01);
    EXPECT_EQ(r.XStats().Count, 100000);
    // The mean of x is 99.999 / 2 = 49.9995. Averaging 100000 noise values leaves an error of
    // about 0.003, well inside the margin of 0.05.
    EXPECT_NEAR(double(r.YStats().mean), 2 + 3 * 49.9995, 0.05);
}
