// TVazudGraph: tick spacing and scale labels, pixel positions and their inverse, the label texts and
// labels that never overlap across a table of ranges, the fitted line and markers in the plot picture, the
// curve of every regression type, repeated points, straight lines, zero lines and rotated ellipses.
#include "stats/vazud_graph.h"

#include <QStringList>

#include <numbers>
#include <random>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

constexpr std::uint32_t TransWord = 0x02000000u;

// Background and plot pictures of 640 x 480 with the graph laid out as the Statistics page has it.
struct TGraphFixture {
    TVazudBitmap Back, Plot;
    TVazudGraph Graph;

    TGraphFixture()
    {
        Back.SetSize(640, 480);
        Back.Fill(0x00FFFFFF);
        QFont font(QStringLiteral("Courier New"), 8);
        font.setStyleHint(QFont::Monospace);
        Back.SetFont(font);
        Plot.SetSize(640, 480);
        Plot.SetTransparentColor(0x02000000);
        Plot.FillTransparent();
        Graph.SetBackground(&Back);
        Graph.SetPlotLayer(&Plot);
        Graph.SetLeft(0);
        Graph.SetBottom(0);
        Graph.SetWidth(640);
        Graph.SetHeight(480);
        Graph.SetMargin(QMargins(60, 20, 5, 60));
        Graph.SetXScaleFormat({ 0, 0, 0, QStringLiteral("##0.0#") });
        Graph.SetYScaleFormat({ 0, 0, 0, QStringLiteral("##0.0#") });
    }
    void Extents(long double x0, long double x1, long double y0, long double y1)
    {
        Graph.UseMinXValue = Graph.UseMaxXValue = Graph.UseMinYValue = Graph.UseMaxYValue = true;
        Graph.MinXValue = x0;
        Graph.MaxXValue = x1;
        Graph.MinYValue = y0;
        Graph.MaxYValue = y1;
    }
    void Points(int series, const QStringList &lines) { Graph.Series(series)->SetValues(lines); }
    std::uint32_t PlotPixel(QPoint p) const { return Plot.GetLine(p.y())[p.x()].Color(); }
    std::uint32_t BackPixel(QPoint p) const { return Back.GetLine(p.y())[p.x()].Color() & 0xFFFFFFu; }
    // The scale label texts of one axis, sorted.
    QStringList Labels(bool xAxis) const
    {
        QStringList texts;
        for (const auto &label : Graph.LastLabels())
            if (label.XAxis == xAxis)
                texts << label.Text;
        texts.sort();
        return texts;
    }
    // Whether the plot picture holds colour within `slack` pixels above or below p, in p's column.
    bool DrawnNear(QPoint p, TColor colour, int slack) const
    {
        for (int dy = -slack; dy <= slack; ++dy)
            if ((PlotPixel(p + QPoint(0, dy)) & 0xFFFFFFu) == ColorToPixel(colour))
                return true;
        return false;
    }
};

QStringList Sorted(QStringList texts)
{
    texts.sort();
    return texts;
}

} // namespace

TEST(GraphTicks, SpacingFollowsTheSpansLeadingDigit)
{
    struct Case {
        long double lo, hi, spacing;
    };
    for (const Case &c : { Case { 0, 3.7L, 0.5L },
             Case { 0, 60, 10 },
             Case { 0, 12, 2 },
             Case { 0, 1.05L, 0.1L },
             Case { 0, 0.015L, 0.002L },
             Case { 0, 1000, 100 }, // an exact power of ten
             Case { -60, 0, 10 },
             Case { -7, -3, 0.5L },
             Case { 0, 3e300L, 0.5e300L },
             Case { 1e-6L, 4e-6L, 0.5e-6L } }) {
        EXPECT_NEAR(double(TickSpacing(c.lo, c.hi)), double(c.spacing), double(c.spacing) * 1e-9)
            << double(c.lo) << ".." << double(c.hi);
    }
    // No grid: nothing to span, a span lost against its values, or values that are not numbers.
    for (const auto &[lo, hi] : std::initializer_list<std::pair<long double, long double>> {
             { 0, 0 }, { 5, 5 }, { 1e-12L, 2e-12L }, { 1e9L, 1e9L + 1e-3L }, { 0, INFINITY }, { NAN, 3 } })
        EXPECT_EQ(TickSpacing(lo, hi), 0) << double(lo) << ".." << double(hi);
}

TEST(GraphTicks, LongLabelsTakeTheShortForm)
{
    EXPECT_EQ(ScaleLabelText(QStringLiteral("0.00"), 1234567.891L), QStringLiteral("1234568"));
    EXPECT_EQ(ScaleLabelText(QStringLiteral("##0.0#"), 12.5L), QStringLiteral("12.5"));
}

TEST(Graph, SeriesCountKeepsOne)
{
    TVazudGraph g;
    g.SetSeriesCount(0);
    EXPECT_EQ(g.SeriesCount(), 1);
    g.SetSeriesCount(2);
    EXPECT_NE(g.Series(1), nullptr);
    EXPECT_EQ(g.SeriesNumber(), 1);
    EXPECT_EQ(g.Series(2), nullptr);
}

TEST(Graph, PointToFloatInvertsFloatToPointWithinHalfAPixel)
{
    TGraphFixture f;
    f.Extents(3, 17, 2, 9);
    f.Graph.GetExtents();
    f.Graph.DrawGraph();
    const QRect r = f.Graph.BackgroundRect();
    EXPECT_EQ(r, QRect(QPoint(60, 20), QPoint(634, 419)));
    EXPECT_EQ(f.Graph.FloatToPoint({ 3, 2 }), r.bottomLeft());
    EXPECT_EQ(f.Graph.FloatToPoint({ 17, 9 }), r.topRight());
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(3, 17), y(2, 9);
    const TDoublePoint scale = f.Graph.Scaling();
    for (int i = 0; i < 200; ++i) {
        const TDoublePoint v { x(rng), y(rng) };
        const TDoublePoint back = f.Graph.PointToFloat(f.Graph.FloatToPoint(v));
        ASSERT_LE(std::fabs(double(back.X - v.X)), double(scale.X) / 2 + 1e-12);
        ASSERT_LE(std::fabs(double(back.Y - v.Y)), double(scale.Y) / 2 + 1e-12);
    }
}

TEST(Graph, AxisOfZerosHasNoScaleAndPutsPointsOnTheEdge)
{
    TGraphFixture f;
    f.Extents(0, 0, 2, 9);
    f.Graph.GetExtents();
    f.Graph.DrawGraph();
    EXPECT_EQ(f.Graph.Scaling().X, 0);
    EXPECT_EQ(f.Graph.FloatToPoint({ 0, 5 }).x(), f.Graph.BackgroundRect().left());
    for (const auto &label : f.Graph.LastLabels())
        EXPECT_LT(label.Cell.left(), f.Graph.BackgroundRect().left())
            << "x label " << label.Text.toStdString();
    // No x labels at all; the y axis keeps its scale (span 7: one per unit).
    EXPECT_EQ(f.Labels(true), QStringList());
    EXPECT_EQ(f.Labels(false), Sorted({ "2.0", "3.0", "4.0", "5.0", "6.0", "7.0", "8.0", "9.0" }));
}

TEST(Graph, ScaleLabelsAreTheGridValuesInsideThePlotAndBothExtents)
{
    // The grid runs from the multiple of the spacing at or below the minimum up to the maximum; a grid
    // value gets a label when its line lies inside the plot area away from both ends, and both ends get
    // theirs. A label of 9 or more characters takes the short form. (Every case keeps its inner grid
    // lines at least 19 pixels from the ends.)
    struct Case {
        const char *name;
        long double x0, x1, y0, y1;
        const char *format;
        QStringList x, y;
    };
    const Case cases[] = {
        // Span 10: spacing 1, 7 to 17; span 6: spacing 1, 3 to 9.
        { "spores",
            7,
            17,
            3,
            9,
            "##0.0#",
            { "7.0", "8.0", "9.0", "10.0", "11.0", "12.0", "13.0", "14.0", "15.0", "16.0", "17.0" },
            { "3.0", "4.0", "5.0", "6.0", "7.0", "8.0", "9.0" } },
        // Span 0.015: spacing 0.002 from 0 (the line at 0 is the left end); span 0.0021: spacing 0.0005
        // from 0.001.
        { "tiny",
            0,
            0.015L,
            0.001L,
            0.0031L,
            "0.0000",
            { "0.0000", "0.0020", "0.0040", "0.0060", "0.0080", "0.0100", "0.0120", "0.0140", "0.0150" },
            { "0.0010", "0.0015", "0.0020", "0.0025", "0.0030", "0.0031" } },
        // Span 3.7e9: spacing 0.5e9; grid labels are 11 characters and more, so short: "5E+8", ... The
        // y span 9.9e12 - 1e6: spacing 1e12, the grid line at 0 lies below the plot area; the minimum
        // "1000000.0" has 9 characters, so "1000000".
        { "huge",
            0,
            3.7e9L,
            1e6L,
            9.9e12L,
            "##0.0#",
            { "0.0", "5E+8", "1E+9", "1.5E+9", "2E+9", "2.5E+9", "3E+9", "3.5E+9", "3.7E+9" },
            { "1000000",
                "1E+12",
                "2E+12",
                "3E+12",
                "4E+12",
                "5E+12",
                "6E+12",
                "7E+12",
                "8E+12",
                "9E+12",
                "9.9E+12" } },
        // Span 57: spacing 10 from -60; span 1.05: spacing 0.1 from -1.1 (below the plot area), the line
        // at 0 is the top end.
        { "negative",
            -60,
            -3,
            -1.05L,
            0,
            "##0.0#",
            { "-60.0", "-50.0", "-40.0", "-30.0", "-20.0", "-10.0", "-3.0" },
            { "-1.05",
                "-1.0",
                "-0.9",
                "-0.8",
                "-0.7",
                "-0.6",
                "-0.5",
                "-0.4",
                "-0.3",
                "-0.2",
                "-0.1",
                "0.0" } },
        // Nothing to span: no scale at all.
        { "single value", 5, 5, 5, 5, "##0.0#", {}, {} },
    };
    for (const Case &c : cases) {
        TGraphFixture f;
        f.Graph.SetXScaleFormat({ 0, 0, 0, QString::fromLatin1(c.format) });
        f.Graph.SetYScaleFormat({ 0, 0, 0, QString::fromLatin1(c.format) });
        f.Extents(c.x0, c.x1, c.y0, c.y1);
        f.Graph.GetExtents();
        f.Graph.DrawGraph();
        EXPECT_EQ(f.Labels(true), Sorted(c.x)) << c.name << ": " << f.Labels(true).join(' ').toStdString();
        EXPECT_EQ(f.Labels(false), Sorted(c.y)) << c.name << ": " << f.Labels(false).join(' ').toStdString();
        // x labels stand below the plot area, y labels left of it.
        for (const auto &label : f.Graph.LastLabels()) {
            if (label.XAxis)
                EXPECT_GT(label.Cell.top(), f.Graph.BackgroundRect().bottom()) << c.name;
            else
                EXPECT_LT(label.Cell.right(), f.Graph.BackgroundRect().left()) << c.name;
        }
    }
}

TEST(Graph, ScaleLabelsNeverOverlapAndStayInThePicture)
{
    struct Case {
        const char *name;
        long double x0, x1, y0, y1;
    };
    for (const Case &c : { Case { "spores", 7, 17, 3, 9 },
             Case { "tiny", 0, 0.015L, 0.001L, 0.0031L },
             Case { "huge", 0, 3.7e9L, 1e6L, 9.9e12L },
             Case { "negative", -60, -3, -1.05L, 0 },
             Case { "odd ends", 2.93L, 3.61L, 10.01L, 12.07L },
             Case { "single value", 5, 5, 5, 5 },
             Case { "tick near the ends", 0.8L, 10.8L, 1.75L, 11.75L },
             Case { "just over a power", 0, 1.09L, 0, 11 } }) {
        TGraphFixture f;
        f.Extents(c.x0, c.x1, c.y0, c.y1);
        f.Graph.GetExtents();
        f.Graph.DrawGraph();
        const auto &labels = f.Graph.LastLabels();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(QRect(0, 0, 640, 480).contains(labels[i].Cell))
                << c.name << ": " << labels[i].Text.toStdString();
            for (std::size_t j = i + 1; j < labels.size(); ++j) {
                if (labels[i].Text == labels[j].Text && labels[i].Cell == labels[j].Cell)
                    continue; // the extent label drawn over an identical grid label
                EXPECT_FALSE(labels[i].Cell.intersects(labels[j].Cell))
                    << c.name << ": " << labels[i].Text.toStdString() << " and "
                    << labels[j].Text.toStdString();
            }
        }
    }
}

TEST(Graph, PlotDrawsFittedLineEllipseAndMarkersOnlyIntoThePlotPicture)
{
    TGraphFixture f;
    f.Graph.SetSeriesCount(1);
    TRegress &s = *f.Graph.Series(0);
    s.SetRegType(rg_Linear);
    s.SetLineColor(0x00C00000); // blue-ish line, so it stands apart from the red markers
    s.SetPointColor(0x000000FF);
    f.Graph.ShowEllipse = true;
    f.Graph.SetCurveType(rg_Linear);
    f.Points(0, { "2,1", "4,2.5", "6,2.8", "8,4.5", "10,5" });
    f.Extents(0, 12, 0, 6);
    const std::vector<std::uint32_t> backBefore(f.Back.Words(), f.Back.Words() + f.Back.PixelCount());
    f.Graph.PlotPoints();

    ASSERT_EQ(f.Graph.LastMarkers().size(), 5u);
    const QPoint first = f.Graph.FloatToPoint({ 2, 1 });
    EXPECT_EQ(f.Graph.LastMarkers()[0].Center, first);
    EXPECT_EQ(f.Graph.LastMarkers()[0].HalfSize, 2);
    EXPECT_EQ(f.PlotPixel(first) & 0xFFFFFFu, 0xFF0000u); // red marker at the point

    // The least-squares line y = 0.525 x + 0.05 runs in the line colour between the data's x range,
    // and nowhere left of it.
    const QPoint mid = f.Graph.FloatToPoint({ 5, 0.525L * 5 + 0.05L });
    bool onLine = false;
    for (int dy = -1; dy <= 1; ++dy)
        onLine = onLine || (f.PlotPixel(mid + QPoint(0, dy)) & 0xFFFFFFu) == ColorToPixel(0x00C00000);
    EXPECT_TRUE(onLine);
    const QPoint beforeData = f.Graph.FloatToPoint({ 1, 0.525L + 0.05L });
    EXPECT_EQ(f.PlotPixel(beforeData), TransWord);
    // Far from the data the plot picture is untouched, so the frame below shows through.
    EXPECT_EQ(f.PlotPixel(f.Graph.FloatToPoint({ 11, 0.5L })), TransWord);
    EXPECT_EQ(f.PlotPixel(QPoint(5, 5)), TransWord);
    // The ellipse reaches above the line by 1.1 times the largest deviation: somewhere in the column of
    // x = 6 above the marker something is drawn that is not the marker.
    int drawnAbove = 0;
    const QPoint six = f.Graph.FloatToPoint({ 6, 0.525L * 6 + 0.05L });
    for (int y = f.Graph.BackgroundRect().top(); y < six.y() - 15; ++y)
        drawnAbove += f.PlotPixel(QPoint(six.x(), y)) != TransWord;
    EXPECT_GT(drawnAbove, 0);
    // Plotting redraws the background only with frame, grid and labels: it differs from before.
    EXPECT_NE(std::vector<std::uint32_t>(f.Back.Words(), f.Back.Words() + f.Back.PixelCount()), backBefore);
}

TEST(Graph, RepeatedPointsGrowTheirMarkers)
{
    TGraphFixture f;
    f.Graph.SetSeriesCount(2);
    f.Points(0, { "5,3", "5,3" });
    f.Points(1, { "5,3", "7,4" });
    f.Graph.Series(1)->SetPointColor(0x00FF0000);
    f.Extents(0, 10, 0, 10);
    f.Graph.SetSeriesNumber(0);
    f.Graph.PlotPoints();
    const auto &m = f.Graph.LastMarkers();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].HalfSize, 2);
    EXPECT_EQ(m[1].HalfSize, 3);
    EXPECT_EQ(m[0].Center, m[1].Center);
    EXPECT_EQ(m[2].HalfSize, 4); // counted over all series
    EXPECT_EQ(m[3].HalfSize, 2);
    // The series that is not current is drawn lighter: blue OR grey.
    EXPECT_EQ(f.PlotPixel(m[3].Center) & 0xFFFFFFu, ColorToPixel(0x00FF0000 | 0x808080));
}

TEST(Graph, NothingIsDrawnWithoutPicturesOrWhenHidden)
{
    TVazudGraph g;
    g.Series(0)->SetValues({ "1,1", "2,2" });
    g.PlotPoints(); // no pictures: nothing to draw on, nothing breaks
    EXPECT_TRUE(g.LastMarkers().empty());

    TGraphFixture f;
    f.Points(0, { "1,1", "2,2" });
    f.Plot.Fill(0x00123456);
    f.Graph.Hide();
    f.Graph.PlotPoints();
    EXPECT_TRUE(f.Graph.LastMarkers().empty());
    EXPECT_EQ(f.PlotPixel(QPoint(100, 100)), TransWord); // hiding clears the plot picture
}

TEST(Graph, FarOffAndNonFiniteValuesNeitherCrashNorDrawOutside)
{
    TGraphFixture f;
    f.Points(0, { "1,1", "1e300,-1e300", "2,NAN", "3,3" });
    f.Graph.Series(0)->SetRegType(rg_Linear);
    f.Graph.UseMinXValue = f.Graph.UseMaxXValue = f.Graph.UseMinYValue = f.Graph.UseMaxYValue = false;
    f.Graph.PlotPoints();
    const QPoint far = f.Graph.FloatToPoint({ 1e300L, -1e300L });
    EXPECT_TRUE(QRect(-100000000, -100000000, 200000001, 200000001).contains(far));
    f.Extents(0, INFINITY, NAN, 4);
    f.Graph.PlotPoints();
    EXPECT_EQ(f.Graph.Scaling().X, 0); // no scale along an axis without finite ends
    EXPECT_EQ(f.Graph.Scaling().Y, 0);
}

namespace
{

// Points on y = 1 + x / 2 + x^2 / 4 at x = 1 .. 7: 1.75, 3, 4.75, 7, 9.75, 13, 16.75.
const QStringList ParabolaPoints { "1,1.75", "2,3", "3,4.75", "4,7", "5,9.75", "6,13", "7,16.75" };
constexpr TColor CurveColour = 0x00C00000;

} // namespace

TEST(Graph, FittedCurveOfEveryRegressionTypeRunsThroughItsValues)
{
    // Between two points the curve runs straight from one fitted value to the next.
    struct Probe {
        long double x, y;
    };
    struct Case {
        const char *name;
        TRegType type;
        QStringList points;
        long double control2; // 0: as the curve type sets it
        int slack; // pixels: 1 where the curve is known exactly
        std::vector<Probe> probes;
    };
    // The parabola's values moved by 0.5 x (-1, 1, 1, 0, -1, -1, 1), which sums to 0 against 1, x and
    // x^2 alike: the least-squares parabola is still y = 1 + x / 2 + x^2 / 4.
    const QStringList offParabola { "1,1.25", "2,3.5", "3,5.25", "4,7", "5,9.25", "6,12.5", "7,17.25" };
    // On y = 1 + 2 x but for the last point.
    const QStringList lineWithOutlier { "1,3", "2,5", "3,7", "4,9", "5,11", "6,13", "7,30" };
    const Case cases[] = {
        // Straight lines between the points.
        { "none", rg_None, ParabolaPoints, 0, 1, { { 2.5L, 3.875L }, { 4, 7 }, { 5.5L, 11.375L } } },
        // Least squares: mean x 4, mean y 8, Sxy 70, Sxx 28: slope 2.5, intercept -2.
        { "linear", rg_Linear, ParabolaPoints, 0, 1, { { 2.5L, 4.25L }, { 4, 8 }, { 5.5L, 11.75L } } },
        // 15 of the 21 pair slopes are 2, the others larger: median slope 2; the values y - 2 x are six
        // 1s and 16: intercept 1. The outlier does not pull the line (least squares: slope 101 / 28).
        { "median of slopes",
            rg_passingBablok,
            lineWithOutlier,
            0,
            1,
            { { 2.5L, 6 }, { 4, 9 }, { 6.5L, 14 } } },
        // The fitted values are the parabola's at the points, not the moved values.
        { "quadratic", rg_quadratic, offParabola, 0, 1, { { 2, 3 }, { 2.5L, 3.875L }, { 6, 13 } } },
        // The spline passes through every point.
        { "spline", rg_Spline, ParabolaPoints, 0, 1, { { 2, 3 }, { 4, 7 }, { 6, 13 } } },
        // Smoothing with weights 1 (tension 0): at x the mean of the broken line over x -+ w, w = min(x -
        // 1, 7 - x, 2): at 4 over 2..6 (trapezoids: 29.5 / 4), at 2.5 over 1..4 (12.125 / 3).
        { "smoothing", rg_dwls, ParabolaPoints, 0, 3, { { 2.5L, 12.125L / 3 }, { 4, 7.375L } } },
        // Exponential, factor 0.5: 1.75, 2.375, 3.5625, 5.28125, 7.515625, 10.2578125, ...
        { "running average",
            rg_RunningAverage,
            ParabolaPoints,
            0.5L,
            1,
            { { 2.5L, (2.375L + 3.5625L) / 2 }, { 4, 5.28125L }, { 5.5L, (7.515625L + 10.2578125L) / 2 } } },
        // Window of two: 1.75, 2.375, 3.875, 5.875, 8.375, 11.375, 14.875.
        { "running window",
            rg_runningAverageProper,
            ParabolaPoints,
            0.5L,
            1,
            { { 2.5L, (2.375L + 3.875L) / 2 }, { 4, 5.875L }, { 5.5L, (8.375L + 11.375L) / 2 } } },
    };
    for (const Case &c : cases) {
        TGraphFixture f;
        f.Graph.ShowPoints = false;
        f.Graph.ShowEllipse = false;
        f.Graph.SetCurveTension(0);
        f.Points(0, c.points);
        f.Graph.SetSeriesNumber(0);
        f.Graph.SetCurveType(c.type);
        TRegress &s = *f.Graph.Series(0);
        s.SetLineColor(CurveColour);
        if (c.control2 != 0)
            s.SetRegControl2(c.control2);
        f.Extents(0, 8, 0, 18);
        ASSERT_NO_THROW(f.Graph.PlotPoints()) << c.name;
        for (const Probe &p : c.probes)
            EXPECT_TRUE(f.DrawnNear(f.Graph.FloatToPoint({ p.x, p.y }), CurveColour, c.slack))
                << c.name << " at x = " << double(p.x) << ", y = " << double(p.y);
        // Left of the first point there is no curve.
        EXPECT_FALSE(f.DrawnNear(f.Graph.FloatToPoint({ 0.5L, 1.5L }), CurveColour, 20)) << c.name;
    }

    // A running window below two values cannot be fitted: the plot goes on without that curve.
    TGraphFixture f;
    f.Graph.ShowPoints = false;
    f.Points(0, ParabolaPoints);
    f.Graph.SetCurveType(rg_runningAverageProper);
    f.Graph.Series(0)->SetLineColor(CurveColour);
    f.Graph.Series(0)->SetRegControl2(0.6L);
    f.Extents(0, 8, 0, 18);
    ASSERT_NO_THROW(f.Graph.PlotPoints());
    EXPECT_FALSE(f.DrawnNear(f.Graph.FloatToPoint({ 4, 9 }), CurveColour, 200));
    f.Graph.Series(0)->SetRegControl2(0.5L);
    f.Graph.PlotPoints();
    EXPECT_TRUE(f.DrawnNear(f.Graph.FloatToPoint({ 4, 5.875L }), CurveColour, 1));
}

TEST(Graph, DrawLineStaysInThePlotArea)
{
    TGraphFixture f;
    f.Extents(0, 8, 0, 18);
    f.Graph.GetExtents();
    f.Graph.DrawGraph();
    constexpr TColor Green = 0x0000C000;
    f.Graph.DrawLine({ 2, 2 }, { 6, 10 }, Green);
    EXPECT_TRUE(f.DrawnNear(f.Graph.FloatToPoint({ 4, 6 }), Green, 1));
    EXPECT_TRUE(f.DrawnNear(f.Graph.FloatToPoint({ 3, 4 }), Green, 1));
    EXPECT_FALSE(f.DrawnNear(f.Graph.FloatToPoint({ 7, 12 }), Green, 3)); // beyond its end
    // An end outside the plot area is moved to its edge: the line stops there.
    const QRect r = f.Graph.BackgroundRect();
    f.Graph.DrawLine({ -5, 9 }, { 4, 9 }, Green);
    const int y = f.Graph.FloatToPoint({ 0, 9 }).y();
    EXPECT_EQ(f.PlotPixel(QPoint(r.left(), y)) & 0xFFFFFFu, ColorToPixel(Green));
    EXPECT_EQ(f.PlotPixel(QPoint(r.left() - 1, y)), TransWord);
    f.Graph.DrawLine({ 4, -100 }, { 4, 100 }, Green);
    const int x = f.Graph.FloatToPoint({ 4, 0 }).x();
    EXPECT_EQ(f.PlotPixel(QPoint(x, r.top() - 1)), TransWord);
    EXPECT_EQ(f.PlotPixel(QPoint(x, r.bottom() + 1)), TransWord);
    EXPECT_EQ(f.PlotPixel(QPoint(x, r.top())) & 0xFFFFFFu, ColorToPixel(Green));
}

TEST(Graph, ZeroLinesOnlyWhenAskedAndWhenZeroIsInRange)
{
    constexpr TColor Zero = 0x00008000;
    struct Case {
        const char *name;
        bool plotZero;
        long double x0, x1, y0, y1;
        bool vertical, horizontal;
    };
    for (const Case &c : { Case { "both", true, -4, 4, -3, 6, true, true },
             Case { "off", false, -4, 4, -3, 6, false, false },
             Case { "x only in range", true, -4, 4, 1, 6, true, false },
             Case { "none in range", true, 1, 4, 1, 6, false, false } }) {
        TGraphFixture f;
        f.Graph.SetZeroColor(Zero);
        f.Graph.SetPlotZero(c.plotZero);
        f.Extents(c.x0, c.x1, c.y0, c.y1);
        f.Graph.GetExtents();
        f.Graph.DrawGraph();
        const QRect r = f.Graph.BackgroundRect();
        int column = 0, row = 0;
        const QPoint zero = f.Graph.FloatToPoint({ 0, 0 });
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            column += zero.x() > r.left() && zero.x() < r.right()
                && f.BackPixel({ zero.x(), y }) == ColorToPixel(Zero);
        for (int x = r.left() + 1; x < r.right(); ++x)
            row += zero.y() > r.top() && zero.y() < r.bottom()
                && f.BackPixel({ x, zero.y() }) == ColorToPixel(Zero);
        EXPECT_EQ(column, c.vertical ? r.height() - 2 : 0) << c.name;
        EXPECT_EQ(row, c.horizontal ? r.width() - 2 : 0) << c.name;
    }
}

TEST(Graph, RotatedEllipseTurnsAboutItsCentreAndFillsWhenAsked)
{
    constexpr TColor Pen = 0x000000FF, Brush = 0x0000C000;
    struct Case {
        const char *name;
        long double angle;
        bool filled;
        TDoublePoint inside, outside;
    };
    // 4 wide and 2 high about (4, 9); a quarter turn makes it 2 wide and 4 high.
    const long double quarter = std::numbers::pi_v<long double> / 2;
    for (const Case &c : { Case { "flat", 0, true, { 5.5L, 9 }, { 4, 10.8L } },
             Case { "upright", quarter, true, { 4, 10.8L }, { 5.5L, 9 } },
             Case { "outline", 0, false, { 5.5L, 9 }, { 4, 10.8L } } }) {
        TGraphFixture f;
        f.Extents(0, 8, 0, 18);
        f.Graph.GetExtents();
        f.Graph.DrawGraph();
        f.Graph.RotatedEllipse({ 4, 9 }, 4, 2, c.angle, Pen, Brush, c.filled);
        const std::uint32_t inside = f.PlotPixel(f.Graph.FloatToPoint(c.inside));
        if (c.filled)
            EXPECT_EQ(inside & 0xFFFFFFu, ColorToPixel(Brush)) << c.name;
        else
            EXPECT_EQ(inside, TransWord) << c.name;
        EXPECT_EQ(f.PlotPixel(f.Graph.FloatToPoint(c.outside)), TransWord) << c.name;
        // The outline passes through the ends of the long axis.
        const TDoublePoint end = c.angle == 0 ? TDoublePoint { 6, 9 } : TDoublePoint { 4, 11 };
        const QPoint e = f.Graph.FloatToPoint(end);
        bool outline = false;
        for (int dx = -1; dx <= 1; ++dx)
            outline = outline || f.DrawnNear(e + QPoint(dx, 0), Pen, 1);
        EXPECT_TRUE(outline) << c.name;
    }
}
