// TVazudGraph: tick spacing and scale labels, pixel positions and their inverse, labels that never
// overlap across a table of ranges, the fitted line and markers in the plot picture, repeated points.
#include "stats/vazud_graph.h"

#include <QStringList>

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
};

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
