/*
 * Checks TCSVDatabase::GetStatistics on text cells against hand-worked tables and against
 * Reference, which computes the figures straight from their definitions. Further cases cover
 * zeros, missing columns, long columns and decimal commas. StoreOf turns a list of cells into a
 * store, and ExpectSame compares two TStats, the computed figures within a relative tolerance.
 * Tests with fractional cells hold a TNumericLocale while the cells are read, because the locale
 * decides which decimal separator counts.
 */
#include "numeric_locale.h"
#include "settings/float_text.h"
#include "stats/csv_database.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Column L takes the cells in the given order; column W holds only "x", which gives the tests a
// column without a single number.
std::unique_ptr<TCSVDatabase> StoreOf(const QStringList &cells)
{
    auto db = std::make_unique<TCSVDatabase>();
    db->SetHeaderRow(QStringLiteral("L,W"));
    for (const QString &c : cells)
        db->AddRecord(TCSVRowData({ c, QStringLiteral("x") }));
    return db;
}

// The textbook definitions, written out plainly.
TStats Reference(std::vector<long double> x)
{
    TStats r;
    std::sort(x.begin(), x.end());
    const std::size_t n = x.size();
    if (n == 0)
        return r;
    r.Samples = int(n);
    r.MinVal = x[0];
    r.MaxVal = x[n - 1];
    long double sum = 0;
    for (auto v : x)
        sum += v;
    r.Average = sum / n;
    long double ss = 0;
    for (auto v : x)
        ss += (v - r.Average) * (v - r.Average);
    // Divides by n - 1, the sample form; one value gives 0, where the division would be 0 / 0.
    r.StdDev = n > 1 ? std::sqrt(ss / (n - 1)) : 0;
    r.Median = n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
    // p is a position counted from 1 in the sorted values, and its fraction interpolates towards
    // the next one. For 1, 2, 3, 4 the lower quartile has p = 4 / 4 + 0.5 = 1.5, so i = 0 and the
    // result is 1 + 0.5 x 1 = 1.5.
    auto q = [&](long double p) {
        // With n = 1 the lower p is 0.75, which floors to 0, and the index 0 - 1 would wrap round
        // in std::size_t.
        if (n == 1)
            return x[0];
        const long double k = std::floor(p);
        const std::size_t i = std::size_t(k) - 1;
        // n = 2 gives the upper p = 2 and i = 1, where x[i + 1] would lie past the end.
        return i + 1 >= n ? x[n - 1] : x[i] + (p - k) * (x[i + 1] - x[i]);
    };
    r.LwrQrt = q(n / 4.0L + 0.5L);
    r.UprQrt = q(3.0L * n / 4.0L + 0.5L);
    // Longest run of equal values, unique, not about zero; else the median.
    std::size_t best = 1, ties = 0;
    long double mode = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        // Neighbours are compared, not the ends of the run, so a chain of tiny steps stays one
        // run.
        while (j + 1 < n && x[j + 1] - x[j] < 1e-10L)
            ++j;
        const std::size_t len = j - i + 1;
        if (len > best) {
            best = len;
            ties = 1;
            mode = x[j];
        } else if (len == best && len > 1) {
            // For 2, 2, 3, 3, 5 the second pair makes ties 2, so the mode falls back to the median
            // 3.
            ++ties;
        }
        i = j + 1;
    }
    r.Mode = (n == 1) ? x[0] : (best < 2 || ties != 1 || std::fabs(mode) <= 1e-16L) ? r.Median : mode;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 100); ++i)
        r.Values[i] = x[i];
    return r;
}

void ExpectClose(long double a, long double b, const char *what)
{
    // The floor of 1e-300 keeps two zeros from dividing 0 by 0.
    const long double scale = std::max<long double>({ std::fabs(a), std::fabs(b), 1e-300L });
    EXPECT_LE(std::fabs(a - b) / scale, 1e-12L) << what << ": " << double(a) << " vs " << double(b);
}

void ExpectSame(const TStats &a, const TStats &b)
{
    // ASSERT_EQ leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.Samples, b.Samples);
    ExpectClose(a.MinVal, b.MinVal, "min");
    ExpectClose(a.MaxVal, b.MaxVal, "max");
    ExpectClose(a.Average, b.Average, "mean");
    ExpectClose(a.Median, b.Median, "median");
    ExpectClose(a.Mode, b.Mode, "mode");
    ExpectClose(a.LwrQrt, b.LwrQrt, "lower quartile");
    ExpectClose(a.UprQrt, b.UprQrt, "upper quartile");
    if (a.StdDev != 0 || b.StdDev != 0)
        ExpectClose(a.StdDev, b.StdDev, "sd");
    for (int i = 0; i < TStats::MaxValues; ++i)
        EXPECT_EQ(a.Values[std::size_t(i)], b.Values[std::size_t(i)]) << i;
}

} // namespace

TEST(FieldStatistics, HandWorkedCases)
{
    TNumericLocale locale("C");
    struct Case {
        QStringList cells;
        int n;
        double mean, median, lwr, upr, mode, sd;
    };
    // The numbers run n, mean, median, lower and upper quartile, mode, sd. In the last row only 4
    // and 6 count: the other cells are not numbers, not finite or, like 1e99999, too large for
    // long double.
    const Case cases[] = {
        { { "1", "2", "3", "4" }, 4, 2.5, 2.5, 1.5, 3.5, 2.5, 1.2909944487358056 },
        { { "5", "4", "3", "2", "1" }, 5, 3, 3, 1.75, 4.25, 3, 1.5811388300841898 },
        { { "2", "2", "3", "3", "5" }, 5, 3, 3, 2, 3.5, 3, 1.224744871391589 },
        { { "2", "2", "2", "3", "3" }, 5, 2.4, 2, 2, 3, 2, 0.5477225575051661 },
        { { "7" }, 1, 7, 7, 7, 7, 7, 0 },
        { { "1", "2", "3" }, 3, 2, 2, 1.25, 2.75, 2, 1 },
        { { "1", "2" }, 2, 1.5, 1.5, 1, 2, 1.5, 0.7071067811865476 },
        { { "--", "", "abc", "4", "NAN", "INF", "1e99999", "6" }, 2, 5, 5, 4, 6, 5, 1.4142135623730951 },
    };
    for (const Case &c : cases) {
        const TStats s = StoreOf(c.cells)->GetStatistics(QStringLiteral("L"), true);
        EXPECT_EQ(s.Samples, c.n);
        EXPECT_NEAR(double(s.Average), c.mean, 1e-12);
        EXPECT_NEAR(double(s.Median), c.median, 1e-12);
        EXPECT_NEAR(double(s.LwrQrt), c.lwr, 1e-12);
        EXPECT_NEAR(double(s.UprQrt), c.upr, 1e-12);
        EXPECT_NEAR(double(s.Mode), c.mode, 1e-12);
        EXPECT_NEAR(double(s.StdDev), c.sd, 1e-12);
    }
}

TEST(FieldStatistics, ZerosUnknownFieldsAndStoreUntouched)
{
    TNumericLocale locale("C");
    auto db = StoreOf({ "0.0", "3", "1", "1E-11" });
    // With true, cells of about zero are left out: 0.0 and 1E-11 go, 3 and 1 stay.
    EXPECT_EQ(db->GetStatistics(QStringLiteral("L"), true).Samples, 2);
    const TStats all = db->GetStatistics(QStringLiteral("L"), false);
    EXPECT_EQ(all.Samples, 4);
    EXPECT_EQ(all.MinVal, 0);
    EXPECT_EQ(all.Values[0], 0);
    EXPECT_EQ(all.Values[1], 1e-11L);
    EXPECT_EQ(all.Values[4], 0);
    EXPECT_EQ(db->GetRow(0).Get(0), QStringLiteral("0.0")); // no sorting of the store itself
    const TStats none = db->GetStatistics(QStringLiteral("Q"), true);
    EXPECT_EQ(none.Samples, 0);
    EXPECT_EQ(none.MaxVal, 0);
    EXPECT_EQ(db->GetStatistics(7, true).Samples, 0);
    EXPECT_EQ(db->GetStatistics(QStringLiteral("W"), false).Samples, 0);
    // Two zeros form the longest run, but a mode of about zero falls back to the median.
    const TStats zeros = StoreOf({ "0", "0", "2", "5" })->GetStatistics(QStringLiteral("L"), false);
    EXPECT_EQ(zeros.Mode, zeros.Median);
}

TEST(FieldStatistics, AgreesWithReferenceOnRandomColumns)
{
    TNumericLocale locale("C");
    std::mt19937 rng(42);
    for (int round = 0; round < 60; ++round) {
        const int n = 1 + int(rng() % 200);
        std::uniform_real_distribution<double> dist(-50, 150);
        std::vector<long double> values;
        QStringList cells;
        for (int i = 0; i < n; ++i) {
            // Rounded values make repeats, so that runs and modes occur.
            const double v = round % 2 ? std::round(dist(rng)) / 4 : dist(rng);
            // Both sides start from the same 18-digit text, so the reference gets the value as
            // parsed, not v itself.
            const QString text = FloatToText(v, 18, QLatin1Char('.'));
            cells << text;
            long double parsed = 0;
            ASSERT_TRUE(TextToFloat(text, parsed, QLatin1Char('.')));
            values.push_back(parsed);
        }
        // Reference never gets these two cells, so counting them would break the sample check.
        if (round % 5 == 0) {
            cells << QStringLiteral("--") << QString();
        }
        ExpectSame(StoreOf(cells)->GetStatistics(0, false), Reference(values));
    }
}

TEST(FieldStatistics, MoreThanHundredValuesKeepTheLowestHundred)
{
    QStringList cells;
    // The input descends, so the lowest hundred come first only if the values are sorted.
    for (int i = 250; i >= 1; --i)
        cells << QString::number(i);
    const TStats s = StoreOf(cells)->GetStatistics(QStringLiteral("L"), true);
    EXPECT_EQ(s.Samples, 250);
    EXPECT_EQ(s.MaxVal, 250);
    EXPECT_EQ(s.Median, 125.5);
    EXPECT_EQ(s.Values[0], 1);
    EXPECT_EQ(s.Values[99], 100);
}

TEST(FieldStatistics, DecimalCommaCells)
{
    TNumericLocale locale("de_DE.UTF-8");
    if (!locale.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale is not installed";
    // With a comma as separator "3.5" is no number, leaving (1.5 + 2.5) / 2 = 2.
    const TStats s = StoreOf({ "1,5", "2,5", "3.5" })->GetStatistics(QStringLiteral("L"), true);
    EXPECT_EQ(s.Samples, 2);
    EXPECT_EQ(s.Average, 2);
}
