/*
 * Checks a spore report in each form it leaves the program, as plot image, SVG, PNG, PDF and HTML
 * page, and checks how the statistics view builds one from its tables. Made-up measurements go
 * through MakeSporeReport, and the resulting report is handed to the drawing and writing
 * functions. Images are judged by counting coloured pixels instead of matching a stored picture,
 * so small changes in layout or fonts need not break the tests. Each test builds its own data, so
 * their order does not matter.
 */
#include "stats/report_document.h"
#include "stats/report_plot.h"
#include "stats/stats_view.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Length steps through seven values and width through five, so the points spread over an area
// instead of a line: with l0 = 8 and w0 = 4, i = 8 gives 8.3 x 4.6. Twenty rows reach 9.8 x 4.8,
// which keeps them clear of a collection starting at 11 x 5.
TSporeCollection Collection(const QString &file, double l0, double w0, int n)
{
    TSporeCollection c;
    c.File = file;
    for (int i = 0; i < n; ++i) {
        const long double l = l0 + 0.3L * (i % 7), w = w0 + 0.2L * (i % 5);
        c.Values[rcL].push_back(l);
        c.Values[rcW].push_back(w);
        c.Values[rcQ].push_back(l / w);
    }
    return c;
}

// Pixels clearly of one collection's colour: red well above the others, or blue.
int CountColour(const QImage &image, bool red)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The upper limits on the other channels reject white paper, grey lines and pale
            // blended edges, all of which can have a high red or blue value too.
            if (red ? c.red() > 150 && c.green() < 90 && c.blue() < 90
                    : c.blue() > 130 && c.red() < 80 && c.green() < 110)
                ++count;
        }
    return count;
}

} // namespace

TEST(ReportPlot, ConfidenceEllipseOfKnownCovariance)
{
    // Variances 2/3 along x and 8/3 along y, no covariance: the long axis is vertical.
    const TConfidenceEllipse e = ConfidenceEllipse95({ -1, 1, 0, 0 }, { 0, 0, -2, 2 });
    // The variances divide by n - 1: the squares along y sum to 8 over 3, those along x to 2 over
    // 3. A is the longer half axis, about 4.0, and B the shorter, about 2.0.
    EXPECT_NEAR(e.A, std::sqrt(5.991464547107979 * 8 / 3), 1e-12);
    EXPECT_NEAR(e.B, std::sqrt(5.991464547107979 * 2 / 3), 1e-12);
    // An axis at -90 degrees is the same line as one at 90, so either sign passes.
    EXPECT_NEAR(std::fabs(e.AngleDeg), 90, 1e-9);
    EXPECT_NEAR(e.Cx, 0, 1e-15);
    // Points on the line y = x + 3: a flat ellipse along 45 degrees about the means.
    const TConfidenceEllipse d = ConfidenceEllipse95({ 1, 2, 3, 4 }, { 4, 5, 6, 7 });
    EXPECT_NEAR(d.AngleDeg, 45, 1e-9);
    // The tolerance is wider here because B comes from a square root: a rounding error of 1e-16 in
    // the variance grows to 1e-8.
    EXPECT_NEAR(d.B, 0, 1e-7);
    EXPECT_NEAR(d.Cx, 2.5, 1e-15);
    EXPECT_NEAR(d.Cy, 5.5, 1e-15);
    // One point has no variance (n - 1 = 0); the result must be 0, and a NaN would fail this
    // comparison.
    EXPECT_EQ(ConfidenceEllipse95({ 1 }, { 2 }).A, 0);
}

TEST(ReportPlot, DrawsBothCollectionsAndWritesSvgAndPng)
{
    const TSporeReport both =
        MakeSporeReport(Collection("/x/a.cam", 8, 4, 20), Collection("/x/b.cam", 11, 5, 20), ovMinMax);
    const QImage image = ReportPlotImage(both);
    ASSERT_EQ(image.size(), QSize(ReportPlotWidth, ReportPlotHeight));
    EXPECT_GT(CountColour(image, true), 200);
    EXPECT_GT(CountColour(image, false), 200);
    const QImage alone =
        ReportPlotImage(MakeSporeReport(Collection("/x/a.cam", 8, 4, 20), std::nullopt, ovMinMax));
    EXPECT_GT(CountColour(alone, true), 200);
    EXPECT_EQ(CountColour(alone, false), 0);
    // Nothing measured still draws the frame and the legend: its one marker is all the red there is.
    const QImage empty = ReportPlotImage(MakeSporeReport(TSporeCollection {}, std::nullopt, ovMinMax));
    EXPECT_LT(CountColour(empty, true), 150);
    EXPECT_EQ(CountColour(alone, false), 0);

    const QString svg = QString::fromUtf8(ReportPlotSvg(both));
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains(QString::fromUtf8("Length (µm)")));
    EXPECT_TRUE(svg.contains(QString::fromUtf8("Width (µm)")));
    EXPECT_TRUE(svg.contains("Measurements: a.cam (n = 20)"));
    EXPECT_TRUE(svg.contains("Comparison: b.cam (n = 20)"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty result means the file was written; otherwise the text is a message that names the
    // file, as the missing folder below shows.
    EXPECT_EQ(SaveReportPlot(both, dir.filePath("plot.svg")), QString());
    EXPECT_EQ(SaveReportPlot(both, dir.filePath("plot.png")), QString());
    QFile svgFile(dir.filePath("plot.svg"));
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svgFile.readAll().contains("<svg"));
    const QImage png(dir.filePath("plot.png"));
    // The saved PNG has twice the pixels of the screen image each way. A file that could not be
    // decoded would give an empty size and fail here too.
    EXPECT_EQ(png.size(), QSize(2 * ReportPlotWidth, 2 * ReportPlotHeight));
    const QString failed = SaveReportPlot(both, dir.filePath("no/such/folder/plot.png"));
    EXPECT_TRUE(failed.contains("plot.png")) << failed.toStdString();
}

TEST(SporeReport, PdfIsADocumentAndThePageHoldsTheLines)
{
    const TSporeReport both =
        MakeSporeReport(Collection("/x/a.cam", 8, 4, 20), Collection("/x/b.cam", 11, 5, 20), ovPercentile5);
    const QByteArray pdf = ReportPdf(both);
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    const QString html = ReportPageHtml(both, QLatin1Char('.'));
    EXPECT_TRUE(html.startsWith("<h2>Spore report</h2>"));
    EXPECT_TRUE(html.contains(DescriptionLine(both.Measure, ovPercentile5, tfHtml, QLatin1Char('.'))));
}

TEST(SporeReport, StatsViewReportsItsStores)
{
    TCSVDatabase measure, compare;
    for (TCSVDatabase *db : { &measure, &compare })
        db->SetHeaderRow(QStringLiteral("L,W,D,Q,E,F,G,H"));
    measure.AddRecord(TCSVRowData(QStringList { "10.0", "5.0", "--", "2.00", "", "", "", "" }));
    measure.AddRecord(TCSVRowData(QStringList { "12.0", "5.0", "--", "2.40", "", "", "", "" }));
    TStatsView view;
    // The view keeps using these two tables: the row added to compare further down shows up in the
    // next report without another SetStores.
    view.SetStores(&measure, &compare);
    view.SetFileNames("/s/a.cam", QString());
    // An empty comparison table without a file: no comparison.
    TSporeReport r = view.Report(ovMinMax);
    EXPECT_EQ(r.Measure.N(), 2);
    EXPECT_EQ(r.Measure.Name(), QStringLiteral("a.cam"));
    EXPECT_FALSE(r.Compare.has_value());
    compare.AddRecord(TCSVRowData(QStringList { "9.0", "4.0", "--", "2.25", "", "", "", "" }));
    view.SetFileNames("/s/a.cam", "/s/b.cam");
    r = view.Report(ovMinMax);
    ASSERT_TRUE(r.Compare.has_value());
    EXPECT_EQ(r.Compare->N(), 1);
    EXPECT_EQ(r.Compare->Name(), QStringLiteral("b.cam"));
    // Two rows against one are too few for the tests, so the comparison is present but not
    // testable.
    EXPECT_FALSE(r.Testable);
}
