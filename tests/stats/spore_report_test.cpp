#include "numeric_locale.h"
#include "stats/csv_database.h"
#include "stats/spore_report.h"
#include "stats/stats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

const QString Dash = QString(QChar(0x2013));
const QString Times = QString(QChar(0x00D7));

// Writes "–" and "×" for the "-" and "x" of a line typed here, so that the expected lines read plainly.
QString Typed(const char *line)
{
    QString s = QString::fromUtf8(line);
    s.replace(QStringLiteral(" x "), QLatin1Char(' ') + Times + QLatin1Char(' '));
    s.replace(QLatin1Char('-'), Dash);
    return s;
}

QList<QStringList> Rows(std::initializer_list<QStringList> rows)
{
    return QList<QStringList>(rows);
}

// Ten spores with every figure worked out by hand (the values are already in ascending order in each
// column): q1 = x(3) (p = 3.0), q3 = x(8) (p = 8.0), the 5 % point x(1) (p = 1.0), the 95 % point x(10)
// (p = 10.0), the 10 % point halfway between x(1) and x(2) (p = 1.5), the 90 % point halfway between x(9)
// and x(10) (p = 9.5).
const QList<QStringList> TenSpores = Rows({
    { "8.0", "4.0", "--", "1.70" },
    { "8.6", "4.2", "--", "1.80" },
    { "9.0", "4.4", "3.0", "1.85" },
    { "9.2", "4.5", "--", "1.90" },
    { "9.5", "4.6", "--", "1.95" },
    { "9.8", "4.8", "--", "2.00" },
    { "10.0", "5.0", "--", "2.05" },
    { "10.5", "5.1", "--", "2.10" },
    { "11.0", "5.4", "--", "2.20" },
    { "12.0", "5.8", "--", "2.44" },
});

} // namespace

// The percentile rule is the quartile rule of the statistics fields, carried to any fraction.
TEST(SporeReport, PercentilesFollowTheQuartileRule)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(2, 20);
    for (int n = 1; n <= 40; ++n) {
        std::vector<long double> x(static_cast<std::size_t>(n));
        for (auto &v : x)
            v = u(gen);
        std::sort(x.begin(), x.end());
        const TStats s = StatsOfSorted(x);
        EXPECT_EQ(PercentileOfSorted(x, 0.25L), s.LwrQrt) << n;
        EXPECT_EQ(PercentileOfSorted(x, 0.75L), s.UprQrt) << n;
        EXPECT_EQ(PercentileOfSorted(x, 0), x.front()) << n;
        EXPECT_EQ(PercentileOfSorted(x, 1), x.back()) << n;
        for (const long double f : { 0.05L, 0.10L, 0.90L, 0.95L }) {
            const long double p = PercentileOfSorted(x, f);
            EXPECT_GE(p, x.front());
            EXPECT_LE(p, x.back());
        }
    }
    // 1, 2, ..., 10: the 10 % point at p = 1.5, the 95 % point at p = 10, the 33 % point at p = 3.8.
    std::vector<long double> ten;
    for (int i = 1; i <= 10; ++i)
        ten.push_back(i);
    EXPECT_DOUBLE_EQ(double(PercentileOfSorted(ten, 0.10L)), 1.5);
    EXPECT_DOUBLE_EQ(double(PercentileOfSorted(ten, 0.95L)), 10);
    EXPECT_DOUBLE_EQ(double(PercentileOfSorted(ten, 0.33L)), 3.8);
    EXPECT_DOUBLE_EQ(double(PercentileOfSorted({ 4, 6 }, 0.05L)), 4); // below the first position
    EXPECT_EQ(PercentileOfSorted({}, 0.5L), 0);
}

TEST(SporeReport, DescriptionLinesMatchHandComputedLines)
{
    TNumericLocale locale("C");
    struct TCase {
        const char *name;
        QList<QStringList> rows;
        TOuterValues outer;
        const char *line;
    };
    const TCase cases[] = {
        { "ten spores, min/max",
            TenSpores,
            ovMinMax,
            "(8.0-)9.0-10.5(-12.0) x (4.0-)4.4-5.1(-5.8) µm, Q = (1.70-)1.85-2.10(-2.44), "
            "Lm x Wm = 9.8 x 4.8 µm, Qm = 2.00, n = 10" },
        // The 5 and 95 % points of ten values are the extremes themselves.
        { "ten spores, 5/95",
            TenSpores,
            ovPercentile5,
            "(8.0-)9.0-10.5(-12.0) x (4.0-)4.4-5.1(-5.8) µm, Q = (1.70-)1.85-2.10(-2.44), "
            "Lm x Wm = 9.8 x 4.8 µm, Qm = 2.00, n = 10" },
        { "ten spores, 10/90",
            TenSpores,
            ovPercentile10,
            "(8.3-)9.0-10.5(-11.5) x (4.1-)4.4-5.1(-5.6) µm, Q = (1.75-)1.85-2.10(-2.32), "
            "Lm x Wm = 9.8 x 4.8 µm, Qm = 2.00, n = 10" },
        // n = 4: q1 at p = 1.5, q3 at p = 3.5; Q blank, so L / W = 2 in every row: one number.
        // The means 9.75 and 4.875 and the quartile 4.25 are exact halves and round up.
        { "four spores, equal Q quartiles",
            Rows({ { "8.0", "4.0", "--", "" },
                { "9.0", "4.5", "--", "" },
                { "10.0", "5.0", "--", "" },
                { "12.0", "6.0", "--", "" } }),
            ovMinMax,
            "(8.0-)8.5-11.0(-12.0) x (4.0-)4.3-5.5(-6.0) µm, Q = 2.00, Lm x Wm = 9.8 x 4.9 µm, Qm = 2.00, n "
            "= 4" },
        // n = 2: q1 at p = 1 and q3 at p = 2 are the extremes, so no outer values at any choice.
        { "two spores",
            Rows({ { "11.0", "5.0", "--", "2.20" }, { "9.0", "4.0", "--", "2.25" } }),
            ovPercentile10,
            "9.0-11.0 x 4.0-5.0 µm, Q = 2.20-2.25, Lm x Wm = 10.0 x 4.5 µm, Qm = 2.23, n = 2" },
        { "one spore",
            Rows({ { "10.2", "5.1", "--", "2.00" } }),
            ovPercentile5,
            "10.2 x 5.1 µm, Q = 2.00, Lm x Wm = 10.2 x 5.1 µm, Qm = 2.00, n = 1" },
        // Rows measured only in part, blank or zero, and text are left out; a blank D counts.
        { "partial rows left out",
            Rows({ { "10.2", "5.1", "", "2.00" },
                { "9.5", "--", "--", "" },
                { "--", "4.0", "--", "" },
                { "0.0", "4.0", "--", "" },
                { "abc", "4.0", "--", "" },
                {},
                { "10.3", "5.1", "4.0", "2.02" } }),
            ovMinMax,
            "10.2-10.3 x 5.1 µm, Q = 2.00-2.02, Lm x Wm = 10.3 x 5.1 µm, Qm = 2.01, n = 2" },
        { "nothing measured", Rows({ { "--", "--", "--", "" } }), ovMinMax, "n = 0" },
    };
    for (const TCase &c : cases) {
        const TSporeCollection col = CollectionFromRows(c.rows, "a.cam");
        EXPECT_EQ(DescriptionLine(col, c.outer, tfPlain, QLatin1Char('.')), Typed(c.line)) << c.name;
    }
}

TEST(SporeReport, HtmlAndDecimalComma)
{
    TNumericLocale locale("de_DE.UTF-8");
    if (!locale.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    // The table's cells come in the locale's form.
    QList<QStringList> rows;
    for (QStringList row : TenSpores) {
        for (QString &cell : row)
            cell.replace(QLatin1Char('.'), QLatin1Char(','));
        rows << row;
    }
    const TSporeCollection col = CollectionFromRows(rows, "/data/b.cam");
    EXPECT_EQ(DescriptionLine(col, ovPercentile10, tfPlain),
        Typed("(8,3-)9,0-10,5(-11,5) x (4,1-)4,4-5,1(-5,6) µm, Q = (1,75-)1,85-2,10(-2,32), "
              "Lm x Wm = 9,8 x 4,8 µm, Qm = 2,00, n = 10"));
    EXPECT_EQ(DescriptionLine(col, ovMinMax, tfHtml),
        QString::fromUtf8(
            "(8,0&ndash;)9,0&ndash;10,5(&ndash;12,0) &times; (4,0&ndash;)4,4&ndash;5,1(&ndash;5,8) "
            "µm, <i>Q</i> = (1,70&ndash;)1,85&ndash;2,10(&ndash;2,44), <i>L</i><sub>m</sub> "
            "&times; <i>W</i><sub>m</sub> = 9,8 &times; 4,8 µm, <i>Q</i><sub>m</sub> = 2,00, "
            "<i>n</i> = 10"));
    EXPECT_EQ(
        MeanSdLine(col, tfPlain), QString::fromUtf8("L = 9,8 ± 1,2 µm, W = 4,8 ± 0,6 µm, Q = 2,00 ± 0,21"));
    // The machine form keeps a point whatever the locale.
    const TSporeReport r = MakeSporeReport(col, std::nullopt, ovPercentile10);
    const QJsonObject json = QJsonDocument::fromJson(ReportJson(r).toUtf8()).object();
    EXPECT_EQ(json["measurements"].toObject()["description"].toString(),
        Typed("(8.3-)9.0-10.5(-11.5) x (4.1-)4.4-5.1(-5.6) µm, Q = (1.75-)1.85-2.10(-2.32), "
              "Lm x Wm = 9.8 x 4.8 µm, Qm = 2.00, n = 10"));
    EXPECT_TRUE(ReportText(r).contains(Typed("(8,3-)9,0")));
}

TEST(SporeReport, CollectionFromStoreReadsTheTableColumns)
{
    TNumericLocale locale("C");
    TCSVDatabase store;
    store.SetHeaderRow(QStringLiteral("L,W,D,Q,E,F,G,H"));
    for (const QStringList &row : TenSpores)
        store.AddRecord(TCSVRowData(row + QStringList { "", "", "", "" }));
    const TSporeCollection fromStore = CollectionFromStore(store, "a.cam");
    const TSporeCollection fromRows = CollectionFromRows(TenSpores, "a.cam");
    EXPECT_EQ(fromStore.Values, fromRows.Values);
    EXPECT_EQ(fromStore.N(), 10);
    // The report's quartiles are those of the statistics fields of the same column.
    const TStats l = store.GetStatistics(QStringLiteral("L"), true);
    const TColumnFigures f = FiguresOf(fromStore.Values[rcL], ovPercentile5);
    EXPECT_EQ(f.Q1, l.LwrQrt);
    EXPECT_EQ(f.Q3, l.UprQrt);
    EXPECT_EQ(f.Median, l.Median);
    EXPECT_EQ(f.Sd, l.StdDev);
}

TEST(SporeReport, ComparisonSentenceJsonAndTooSmall)
{
    TNumericLocale locale("C");
    // Lengths apart, widths the same collection: length differs, width does not.
    QList<QStringList> a, b;
    for (int i = 0; i < 6; ++i) {
        const QString w = QString::number(4.0 + 0.1 * i, 'f', 1);
        a << QStringList { QString::number(9.0 + 0.2 * i, 'f', 1), w, "--", "" };
        b << QStringList { QString::number(12.0 + 0.2 * i, 'f', 1), w, "--", "" };
    }
    const TSporeReport r =
        MakeSporeReport(CollectionFromRows(a, "a.cam"), CollectionFromRows(b, "b.cam"), ovMinMax);
    ASSERT_TRUE(r.Testable);
    // All six a-lengths below all six b-lengths: U = 0 and the exact p = 2 / C(12, 6) = 2 / 924.
    EXPECT_EQ(r.Tests[rcL].MannWhitney.U, 0);
    EXPECT_NEAR(r.Tests[rcL].MannWhitney.P, 2.0 / 924, 1e-15);
    EXPECT_EQ(r.Tests[rcW].Welch.T, 0);
    const QString sentence = TestsSentence(r, QLatin1Char('.'));
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("Length differs (Welch p < 0.001, Mann") + Dash
        + QStringLiteral("Whitney p = 0.002); width does not differ (Welch p = 1.00, Mann") + Dash
        + QStringLiteral("Whitney p = 1.00); Q differs")))
        << sentence.toStdString();
    EXPECT_TRUE(ReportText(r).contains(sentence));
    EXPECT_TRUE(
        ReportHtml(r, QLatin1Char('.'), "plot.png").contains(QStringLiteral("<img src=\"plot.png\">")));

    const QJsonObject json = QJsonDocument::fromJson(ReportJson(r).toUtf8()).object();
    EXPECT_EQ(json["comparison"].toObject()["file"].toString(), QStringLiteral("b.cam"));
    EXPECT_EQ(json["comparison"].toObject()["n"].toInt(), 6);
    const QJsonObject l = json["tests"].toObject()["L"].toObject();
    // Full precision: the numbers read back are the doubles computed.
    EXPECT_EQ(l["welch_p"].toDouble(), r.Tests[rcL].Welch.P);
    EXPECT_EQ(l["hedges_g"].toDouble(), r.Tests[rcL].HedgesG);
    EXPECT_EQ(l["mannwhitney_u"].toDouble(), 0);
    const QJsonObject q = json["measurements"].toObject()["Q"].toObject();
    for (const char *key : { "min", "p_low", "q1", "median", "q3", "p_high", "max", "mean", "sd" })
        EXPECT_TRUE(q[key].isDouble()) << key;
    EXPECT_EQ(q["q3"].toDouble(), double(r.MeasureFigures[rcQ].Q3));

    // Four on one side: no tests, the sentence says why and the JSON leaves them out.
    a.removeLast();
    a.removeLast();
    const TSporeReport small =
        MakeSporeReport(CollectionFromRows(a, "a.cam"), CollectionFromRows(b, "b.cam"), ovMinMax);
    EXPECT_FALSE(small.Testable);
    EXPECT_EQ(TestsSentence(small),
        QStringLiteral("The collections are too small to test (fewer than 5 measurements on a side)."));
    const QJsonObject smallJson = QJsonDocument::fromJson(ReportJson(small).toUtf8()).object();
    EXPECT_TRUE(smallJson.contains("comparison"));
    EXPECT_FALSE(smallJson.contains("tests"));
    // One collection alone: neither comparison nor tests.
    const QJsonObject alone = QJsonDocument::fromJson(
        ReportJson(MakeSporeReport(CollectionFromRows(a, "a.cam"), std::nullopt, ovMinMax)).toUtf8())
                                  .object();
    EXPECT_FALSE(alone.contains("comparison"));
    EXPECT_FALSE(alone.contains("tests"));
    EXPECT_EQ(alone["measurements"].toObject()["unit"].toString(), QString::fromUtf8("µm"));
}
