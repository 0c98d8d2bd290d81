// TStatsView: the summary line, the match percentages, the display fields, plotting one or both stores
// (extents, legend colours), the click read-out, and stores holding bad or very many values.
// The overall match is checked for exact and rounded products of the column percentages.
#include "numeric_locale.h"
#include "settings/float_text.h"
#include "stats/stats_view.h"

#include <array>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Sets only the sample count, the extremes and the quartiles; median, mean, mode and Values keep
// their defaults, so the result suits code that works from those figures alone.
TStats Quartiles(long double min, long double lq, long double uq, long double max)
{
    TStats s;
    s.Samples = 4;
    s.MinVal = min;
    s.LwrQrt = lq;
    s.UprQrt = uq;
    s.MaxVal = max;
    return s;
}

// A store as the measurement table fills it: the table's header and one "L,W,D,Q" record per row.
void FillStore(TCSVDatabase &db, const std::vector<std::pair<QString, QString>> &lengthWidth)
{
    // Clearing first lets a test refill a store the view already points to, as the 10000-row case
    // does.
    db.Clear();
    // The column order fixes the indices used below: L is 0, W 1, D 2 and Q 3. Only L and W are
    // filled here, so a test that needs Q writes it itself.
    db.SetHeaderRow(QStringLiteral("L,W,D,Q,E,F,G,H"));
    for (const auto &[l, w] : lengthWidth)
        db.AddRecord(TCSVRowData(
            QStringList { l, w, QString(), QString(), QString(), QString(), QString(), QString() }));
}

QString N(double v)
{
    return FloatToText(v);
}

int CountPixels(const QImage &image, QRgb colour)
{
    int n = 0;
    // The masks drop the alpha byte, so only red, green and blue are compared; each match adds 1.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

} // namespace

TEST(StatsSummary, BracketsTheExtremesOutsideTheQuartiles)
{
    const QString s = StatsSummary(Quartiles(8.1L, 9.2L, 10.5L, 12.0L),
        Quartiles(4.0L, 4.5L, 5.1L, 5.9L),
        Quartiles(1.70L, 1.85L, 2.10L, 2.40L));
    // Q is printed with two decimals, L and W with one. Each extreme is bracketed on its own side,
    // as 8.1 lies 1.1 below 9.2 and 12.0 lies 1.5 above 10.5.
    EXPECT_EQ(s, QStringLiteral("(8.1)9.2-10.5(12.0) x (4.0)4.5-5.1(5.9), Q=(1.70)1.85-2.10(2.40)"));
    // Extremes at the quartiles: the range only; equal quartiles: one number; a difference within the
    // threshold counts as none.
    EXPECT_EQ(ColumnSummary(Quartiles(9.2L, 9.2L, 10.5L, 10.5L), "#0.0", 0.1L), QStringLiteral("9.2-10.5"));
    EXPECT_EQ(ColumnSummary(Quartiles(7, 9.2L, 9.2L, 11), "#0.0", 0.1L), QStringLiteral("(7.0)9.2(11.0)"));
    // The steps from 9.15 to 9.2, 9.25 and 9.3 are 0.05 each, under the 0.1 threshold, so neither
    // brackets nor a range appear.
    EXPECT_EQ(ColumnSummary(Quartiles(9.15L, 9.2L, 9.25L, 9.3L), "#0.0", 0.1L), QStringLiteral("9.2"));
}

TEST(StatsCorrelation, CountsComparisonValuesInTheWidenedQuartileRange)
{
    // The quartile range is widened by 5% at each end: 4.5 x 0.95 = 4.275 and 5.1 x 1.05 = 5.355.
    // The extremes 4 and 6 play no part.
    TStats m = Quartiles(4, 4.5L, 5.1L, 6);
    TStats c;
    c.Samples = 4;
    c.Values = { 4.0L, 4.6L, 4.8L, 6.0L };
    // Half the values inside already gives the full figure, 200 x min(2 / 4, 0.5) = 100; one of
    // four gives 200 x 0.25 = 50.
    EXPECT_EQ(CorrelationPercent(m, c), 100); // 4.6 and 4.8 inside 4.275..5.355: half
    c.Values = { 4.0L, 4.6L, 6.0L, 7.0L };
    EXPECT_EQ(CorrelationPercent(m, c), 50); // a quarter inside
    // No comparison samples counts as no match rather than a division by 0.
    EXPECT_EQ(CorrelationPercent(m, TStats {}), 0);
}

TEST(StatsView, OverallMatchMultipliesTheLengthWidthAndRatioPercentages)
{
    // Every measurement is 10 x 5 with Q 2: quartile ranges 9.5..10.5, 4.75..5.25 and 1.9..2.1.
    // A column's percentage is 200 x min(k / n, 0.5) for k of its n comparison values in range; the
    // overall figure is L% x W% x Q% / 10000 rounded, D left out (it has no values here).
    struct Case {
        const char *name;
        std::vector<std::array<const char *, 3>> compare; // L, W, Q
        const char *l, *w, *q, *overall;
    };
    const Case cases[] = {
        // k = 3, 1, 2 of 5: 100 x 40 x 80 / 10000 = 32.
        { "exact",
            { { "10", "5", "2" },
                { "10", "9", "2" },
                { "10", "9", "3" },
                { "20", "9", "3" },
                { "20", "9", "3" } },
            "100",
            "40",
            "80",
            "32%" },
        // k = 1, 2, 3 of 6: 33.33 x 66.67 x 100 / 10000 = 22.2, down to 22.
        { "rounded down",
            { { "10", "5", "2" },
                { "30", "5", "2" },
                { "30", "9", "2" },
                { "30", "9", "3" },
                { "30", "9", "3" },
                { "30", "9", "3" } },
            "33",
            "67",
            "100",
            "22%" },
        // k = 1, 2, 2 of 3: 66.67 x 100 x 100 / 10000 = 66.7, up to 67.
        { "rounded up",
            { { "10", "5", "2" }, { "30", "5", "2" }, { "30", "9", "3" } },
            "67",
            "100",
            "100",
            "67%" },
    };
    for (const Case &c : cases) {
        TCSVDatabase measure, compare;
        // Four equal rows make both quartiles equal the value itself, so the ranges come from the
        // widening alone: 10 x 0.95 = 9.5 and 10 x 1.05 = 10.5.
        FillStore(measure, { { "10", "5" }, { "10", "5" }, { "10", "5" }, { "10", "5" } });
        // The match reads Q from its column and does not work it out from L and W, so Q has to be
        // written here.
        for (int r = 0; r < measure.RecordCount(); ++r)
            measure.GetRow(r).Put(3, QStringLiteral("2"));
        FillStore(compare, {});
        for (const auto &[l, w, q] : c.compare)
            compare.AddRecord(
                TCSVRowData(QStringList { l, w, QString(), q, QString(), QString(), QString(), QString() }));
        TStatsView v;
        v.SetStores(&measure, &compare);
        v.UpdateCorrelation();
        EXPECT_EQ(v.CorrelationText(scL), QString::fromLatin1(c.l)) << c.name;
        EXPECT_EQ(v.CorrelationText(scW), QString::fromLatin1(c.w)) << c.name;
        EXPECT_EQ(v.CorrelationText(scQ), QString::fromLatin1(c.q)) << c.name;
        // D reads 0 for want of values, yet the overall figure is not 0, which shows that D is no
        // factor in it.
        EXPECT_EQ(v.CorrelationText(scD), QStringLiteral("0")) << c.name;
        EXPECT_EQ(v.CompareCorrelation(), QString::fromLatin1(c.overall)) << c.name;
    }
}

TEST(StatsView, EmptyStoresShowZerosNoMatchAndPlotFromZeroToOne)
{
    TCSVDatabase measure, compare;
    TStatsView v;
    v.SetStores(&measure, &compare);
    v.UpdateCorrelation();
    for (TStatsColumn c : { scL, scW, scD, scQ })
        EXPECT_EQ(v.CorrelationText(c), QStringLiteral("0"));
    EXPECT_EQ(v.CompareCorrelation(), QStringLiteral("0%"));
    EXPECT_EQ(v.FieldText(ssMeasure, srMin, scL), QStringLiteral("0.0"));
    EXPECT_EQ(v.FieldText(ssMeasure, srSamples, scL), QStringLiteral("0"));
    // With no points to span, the axes fall back to 0..1, which keeps the plot range from having
    // zero width.
    v.PlotMeasurements();
    EXPECT_EQ(v.cgStats().OriginValue().X, 0);
    EXPECT_EQ(v.cgStats().OriginValue().Y, 0);
    EXPECT_EQ(v.cgStats().MajorValue().X, 1);
    EXPECT_EQ(v.cgStats().MajorValue().Y, 1);
    // Without stores at all the page behaves as with empty ones.
    TStatsView none;
    none.PlotBoth();
    EXPECT_EQ(none.CompareCorrelation(), QStringLiteral("0%"));
}

TEST(StatsView, FieldsTextBarAndMatchFollowTheStores)
{
    TCSVDatabase measure, compare;
    FillStore(measure, { { "8", "4" }, { "9", "4.5" }, { "10", "5" }, { "12", "6" } });
    // These rows get no Q, which the overall match at the end of this test relies on.
    FillStore(compare, { { "9", "4.6" }, { "10", "4.8" }, { "20", "9" } });
    // Q as the table computes it.
    for (int r = 0; r < measure.RecordCount(); ++r)
        measure.GetRow(r).Put(
            3, N(measure.GetFieldValue(r, 0).toDouble() / measure.GetFieldValue(r, 1).toDouble()));
    TStatsView v;
    v.SetStores(&measure, &compare);
    v.UpdateMeasureStats();
    EXPECT_EQ(v.FieldText(ssMeasure, srSamples, scL), QStringLiteral("4"));
    EXPECT_EQ(v.FieldText(ssMeasure, srMax, scL), QStringLiteral("12.0"));
    // (4.5 + 5) / 2 = 4.75, shown with one decimal as 4.8.
    EXPECT_EQ(v.FieldText(ssMeasure, srMedian, scW), QStringLiteral("4.8"));
    EXPECT_EQ(v.FieldText(ssMeasure, srMedian, scQ), QStringLiteral("2.00"));
    // The text bar's X and Y carry the medians of L and W for the side refreshed last; here X is
    // (9 + 10) / 2 = 9.5.
    EXPECT_EQ(v.edX(), QStringLiteral("9.5"));
    EXPECT_EQ(v.edY(), QStringLiteral("4.8"));
    EXPECT_EQ(v.lblStatsMedian(), QStringLiteral("Median"));
    // The lower quartile is 8.5, half-way from 8 to 9, so the minimum 8 stands apart and is
    // bracketed.
    EXPECT_TRUE(v.edStatsSummary().startsWith(QStringLiteral("(8.0)")));

    v.UpdateCorrelation(); // the comparison refreshes last and fills the text bar
    EXPECT_EQ(v.edX(), QStringLiteral("10.0"));
    EXPECT_EQ(v.FieldText(ssCompare, srMax, scL), QStringLiteral("20.0"));
    // L: quartiles 8.75 and 11.5 widen to 8.31..12.08; 9 and 10 of 3 are inside: 100.
    EXPECT_EQ(v.CorrelationText(scL), QStringLiteral("100"));
    EXPECT_EQ(v.CorrelationText(scD), QStringLiteral("0"));
    // One zero factor makes the whole product 0, whatever L and W reach.
    EXPECT_EQ(v.CompareCorrelation(), QStringLiteral("0%")); // no comparison Q
}

TEST(StatsView, EmptyComparisonLeavesTheMeasurementSummary)
{
    TCSVDatabase measure, compare;
    FillStore(measure, { { "8", "4" }, { "9", "4.5" } });
    TStatsView v;
    v.SetStores(&measure, &compare);
    // An empty comparison must not overwrite the text bar, so it keeps the measurement median (8 +
    // 9) / 2 = 8.5.
    v.UpdateCorrelation();
    EXPECT_EQ(v.edX(), QStringLiteral("8.5"));
    // With two values the quartiles are the extremes 8 and 9 themselves, so the summary opens
    // without a bracket.
    EXPECT_TRUE(v.edStatsSummary().startsWith(QStringLiteral("8.")));
}

TEST(StatsView, ControlNamesOfTheDisplayFields)
{
    // The names follow no single pattern: the minimum of L has a capital in "reMinLength3" but not
    // in "reMinlength5", the median goes by "Avg" and the upper quartile by "Max". The exact
    // strings are checked, so evening them out breaks this test.
    EXPECT_EQ(TStatsView::FieldName(ssMeasure, srMin, scL), QStringLiteral("reMinLength3"));
    EXPECT_EQ(TStatsView::FieldName(ssMeasure, srUprQrt, scQ), QStringLiteral("reMaxQ4"));
    EXPECT_EQ(TStatsView::FieldName(ssCompare, srMin, scL), QStringLiteral("reMinlength5"));
    EXPECT_EQ(TStatsView::FieldName(ssCompare, srMedian, scD), QStringLiteral("reAvgDepth6"));
    EXPECT_EQ(TStatsView::FieldName(ssMeasure, srSamples, scW), QStringLiteral("reNW1"));
    EXPECT_EQ(TStatsView::FieldName(ssCompare, srMode, scQ), QStringLiteral("reModQ2"));
    EXPECT_EQ(TStatsView::FieldName(ssCompare, srStdDev, scL), QStringLiteral("reSdL2"));
    EXPECT_EQ(TStatsView::CorrelationFieldName(scD), QStringLiteral("reCorrD"));
}

TEST(StatsView, ClickReadsThePlotInsideAndEmptiesOutside)
{
    TCSVDatabase measure;
    FillStore(measure, { { "8", "4" }, { "12", "6" } });
    TStatsView v;
    // Plotting the measurements alone works with a null comparison store.
    v.SetStores(&measure, nullptr);
    v.PlotMeasurements(); // extents 7..13 by 3..7
    // The point goes from data to pixel, and the click brings it back; the rounding to whole
    // pixels must stay too small to show in the decimals checked.
    const QPoint p = v.cgStats().FloatToPoint({ 10.0L, 4.0L });
    v.Click(p);
    EXPECT_EQ(v.edX(), QStringLiteral("10.0"));
    EXPECT_EQ(v.edY(), QStringLiteral("4.0"));
    // Q is worked out from the clicked point, 10 / 4 = 2.5, not taken from a cell.
    EXPECT_EQ(v.edQ(), QStringLiteral("2.50"));
    EXPECT_EQ(v.lblStatsMedian(), QStringLiteral("Clicked"));
    // The plot area's edges belong to it; one pixel beyond does not.
    const QRect r = v.cgStats().BackgroundRect();
    // The bottom left corner is the plot origin, one unit below the smallest values: 8 - 1 = 7 and
    // 4 - 1 = 3.
    v.Click(r.bottomLeft());
    EXPECT_EQ(v.edX(), QStringLiteral("7.0"));
    EXPECT_EQ(v.edY(), QStringLiteral("3.0"));
    v.Click(r.bottomLeft() + QPoint(-1, 0));
    EXPECT_EQ(v.edX(), QString());
    EXPECT_EQ(v.edQ(), QString());
    // A click outside empties the readings but leaves the label at Clicked.
    EXPECT_EQ(v.lblStatsMedian(), QStringLiteral("Clicked"));
}

TEST(StatsView, PlotBothShowsTwoCollectionsInTheirColoursWithLegend)
{
    TCSVDatabase measure, compare;
    FillStore(measure, { { "8", "4" }, { "9", "4.5" }, { "10", "5" }, { "11", "5.2" }, { "12", "6" } });
    FillStore(compare, { { "14", "5" }, { "15", "5.5" }, { "16", "6.5" }, { "17", "6.8" } });
    TStatsView v;
    v.SetStores(&measure, &compare);
    v.SetCollectionNames(QStringLiteral("Slide A"), QStringLiteral("Slide B"));
    v.PlotBoth();
    // Both stores share one pair of axes: X runs from the measurement minimum 8 less 1 to the
    // comparison maximum 17 plus 1. The largest W, 6.8, gives an upper end of 8, a whole number.
    EXPECT_EQ(v.cgStats().OriginValue().X, 7);
    EXPECT_EQ(v.cgStats().MajorValue().X, 18);
    EXPECT_EQ(v.cgStats().OriginValue().Y, 3);
    EXPECT_EQ(v.cgStats().MajorValue().Y, 8);
    EXPECT_EQ(v.cgStats().Title().Text, QStringLiteral("Measurements + Comparison"));
    // One marker per row: 5 measurements and 4 comparison rows.
    EXPECT_EQ(v.cgStats().LastMarkers().size(), 9u);
    ASSERT_EQ(v.cgStats().LastLegend().size(), 2u);
    EXPECT_EQ(v.cgStats().LastLegend()[0].Text, QStringLiteral("Measurements: Slide A"));
    EXPECT_EQ(v.cgStats().LastLegend()[1].Text, QStringLiteral("Comparison: Slide B"));
    const QImage image = v.PlotImage();
    ASSERT_EQ(image.size(), QSize(640, 480));
    // The comparison is the current series (blue), the measurements lighter red; both have markers.
    EXPECT_GT(CountPixels(image, qRgb(0, 0, 255)), 20);
    // A floor of 20 pixels shows that the colour is drawn without tying the test to marker shapes.
    // CountPixels wants the exact colour, so blended edge pixels do not count.
    EXPECT_GT(CountPixels(image, qRgb(255, 128, 128)), 20);
    EXPECT_FALSE(v.edStatsSummary().isEmpty());
}

TEST(StatsView, LegendTellsTheSidesApartEvenForOneSpecimenInBoth)
{
    TCSVDatabase measure, compare;
    FillStore(measure, { { "8", "4" }, { "9", "4.5" } });
    FillStore(compare, { { "8", "4" }, { "9", "4.5" } });
    TStatsView v;
    v.SetStores(&measure, &compare);
    struct Case {
        QString measureName, compareName;
        std::vector<QString> legend;
    };
    // The same name on both sides leaves only the prefix to tell them apart; an empty name drops
    // the colon as well.
    for (const Case &c :
        { Case { "amanita 1", "amanita 1", { "Measurements: amanita 1", "Comparison: amanita 1" } },
            Case { "", "", { "Measurements", "Comparison" } } }) {
        // The names go in before the plot, since LastLegend is read for the plot just made.
        v.SetCollectionNames(c.measureName, c.compareName);
        v.PlotBoth();
        std::vector<QString> shown;
        for (const TGraphLegendItem &item : v.cgStats().LastLegend())
            shown.push_back(item.Text);
        EXPECT_EQ(shown, c.legend);
    }
    // One side plotted: its entry alone.
    v.SetCollectionNames("amanita 1", "amanita 2");
    v.PlotComparison();
    ASSERT_EQ(v.cgStats().LastLegend().size(), 1u);
    EXPECT_EQ(v.cgStats().LastLegend()[0].Text, QStringLiteral("Comparison: amanita 2"));
}

TEST(StatsView, DecimalCommaCellsArePlottedWhole)
{
    // The locale has to be in force before the view reads the cells, so that the comma counts as
    // the decimal separator.
    TNumericLocale locale("de_DE.UTF-8");
    if (!locale.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    TCSVDatabase measure;
    FillStore(measure, { { "8,5", "4,2" }, { "9,5", "4,8" } });
    TStatsView v;
    v.SetStores(&measure, nullptr);
    v.PlotMeasurements();
    const auto &pts = v.cgStats().Series(0)->Points();
    ASSERT_EQ(pts.size(), 2u);
    // Reading that stopped at the comma would give 8 and 4, far outside the tolerance.
    EXPECT_NEAR(double(pts[0].xv), 8.5, 1e-12);
    EXPECT_NEAR(double(pts[0].yv), 4.2, 1e-12);
}

TEST(StatsView, BadValuesAndManyRowsNeitherCrashNorHang)
{
    TCSVDatabase measure, compare;
    FillStore(measure,
        { { "nan", "4" },
            { "inf", "-inf" },
            { "1e999", "5" },
            { "-3", "-2" },
            { "9", "abc" },
            { "10", "5" } });
    FillStore(compare, { { "7", "3" } }); // one value per column
    TStatsView v;
    v.SetStores(&measure, &compare);
    v.PlotBoth();
    // Unreadable cells are left out; the negative value and 1e999 (an extended float) count.
    EXPECT_EQ(v.FieldText(ssMeasure, srSamples, scL), QStringLiteral("4"));
    // 1e999 is beyond the range of a usual 64-bit double, so the value has to stay in long double
    // all the way to the text.
    EXPECT_EQ(v.FieldText(ssMeasure, srMax, scL), QStringLiteral("1E999"));
    EXPECT_EQ(v.FieldText(ssMeasure, srMin, scL), QStringLiteral("-3.0"));
    // A single value has no spread, so the deviation is shown as 0 instead of coming from 0 / 0.
    EXPECT_EQ(v.FieldText(ssCompare, srStdDev, scL), QStringLiteral("0.0"));
    EXPECT_EQ(v.FieldText(ssCompare, srMedian, scW), QStringLiteral("3.0"));
    EXPECT_EQ(v.cgStats().OriginValue().X, 0); // never below 0
    // The X axis now has to reach 1e999, and a click in its middle must still give a reading.
    v.Click(v.cgStats().BackgroundRect().center());
    EXPECT_FALSE(v.edX().isEmpty());

    std::vector<std::pair<QString, QString>> many;
    // 97 and 89 share no factor, so a pair of values repeats only after 97 x 89 = 8633 rows.
    for (int i = 0; i < 10000; ++i)
        many.emplace_back(N(5 + (i % 97) * 0.1), N(3 + (i % 89) * 0.05));
    // The view was given pointers to the stores, so a refill needs no new SetStores, only another
    // plot, which brings the statistics up to date.
    FillStore(measure, many);
    v.PlotBoth();
    EXPECT_EQ(v.FieldText(ssMeasure, srSamples, scL), QStringLiteral("10000"));
    // Each row becomes a point; the plot is not limited to the lowest hundred values that TStats
    // keeps.
    EXPECT_EQ(v.cgStats().Series(0)->PointCount(), 10000);
}
