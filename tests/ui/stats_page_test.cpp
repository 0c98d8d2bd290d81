// The Statistics page on its own, with two stores filled the way the tables fill them: figures after a
// refresh, plots of the simulated slide's spores and of two collections, a click on the plot, the
// "Open && Plot" hand-over to the window, and the copied plot matching what the page shows.
// With SPORALYX_SCREENSHOT_DIR set, the two plots are also saved there as stats-page.png and
// stats-two-collections.png (the pictures in docs/screenshots).
#include "capture/sim/simulated_slide.h"
#include "settings/float_text.h"
#include "settings/number_format.h"
#include "ui/app_state.h"
#include "ui/stats_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// One record per spore as the Measure table writes it: L and W to a tenth, Q = L / W.
void FillFromSlide(TCSVDatabase &db, std::uint32_t seed, double sizeFactor)
{
    db.Clear();
    db.SetHeaderRow(QStringLiteral("L,W,D,Q,E,F,G,H"));
    const TSlideTruth truth = TSimulatedSlide(seed).Truth(1280, 960);
    for (const TSporeTruth &s : truth.Spores) {
        const QString l = FormatFloat("##0.0", s.LengthUm * sizeFactor);
        const QString w = FormatFloat("##0.0", s.WidthUm * sizeFactor);
        double lv = 0, wv = 0;
        TextToFloat(l, lv);
        TextToFloat(w, wv);
        db.AddRecord(TCSVRowData(QStringList {
            l, w, QString(), FormatFloat("#0.00", lv / wv), QString(), QString(), QString(), QString() }));
    }
}

struct TStatsPageFixture {
    TAppState State;
    TCSVDatabase Measure, Compare;
    StatsPage Page { State };

    TStatsPageFixture()
    {
        Page.SetStores(&Measure, &Compare);
        Page.resize(1100, 700);
        Page.show();
        QApplication::processEvents();
        Page.Box()->PlaceView(Page.ctStats);
    }
    void Save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("SPORALYX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QApplication::processEvents();
        EXPECT_TRUE(Page.grab().save(dir + "/" + name)) << name.toStdString();
    }
};

} // namespace

TEST(StatsPage, RefreshShowsTheSlidesFiguresAndPlotMarksEverySpore)
{
    TStatsPageFixture f;
    FillFromSlide(f.Measure, 20240611u, 1.0);
    f.Page.RefreshStats();
    const QString n = QString::number(f.Measure.RecordCount());
    EXPECT_EQ(f.Page.Field("reNL1")->text(), n);
    EXPECT_EQ(f.Page.Field("reNL2")->text(), "0");
    EXPECT_EQ(f.Page.Field("reCorrL")->text(), "0");
    EXPECT_EQ(f.Page.lblStatsMedian->text(), "Median");
    EXPECT_FALSE(f.Page.edStatsSummary->text().isEmpty());
    // The extremes are the slide's shortest and longest spore.
    double shortest = 1e9, longest = 0;
    for (const TSporeTruth &s : TSimulatedSlide(20240611u).Truth(1280, 960).Spores) {
        shortest = std::min(shortest, s.LengthUm);
        longest = std::max(longest, s.LengthUm);
    }
    EXPECT_EQ(f.Page.Field("reMinLength3")->text(), FormatFloat("##0.0", shortest));
    EXPECT_EQ(f.Page.Field("reMaxLength3")->text(), FormatFloat("##0.0", longest));

    f.Page.PlotMeasurementsClick();
    EXPECT_EQ(f.Page.View().cgStats().Series(0)->PointCount(), f.Measure.RecordCount());
    EXPECT_EQ(f.Page.View().cgStats().Title().Text, "Measurements");
    f.Save("stats-page.png");
}

TEST(StatsPage, TwoCollectionsAreMatchedAndPlottedTogether)
{
    TStatsPageFixture f;
    FillFromSlide(f.Measure, 20240611u, 1.0);
    FillFromSlide(f.Compare, 7u, 0.7);
    f.Page.SetCollectionNames("Simulated slide", "Second slide, spores 0.7 x");
    QString correlation;
    QObject::connect(&f.Page, &StatsPage::CorrelationChanged, [&correlation](const QString &text) {
        correlation = text;
    });
    f.Page.PlotBothClick();
    EXPECT_EQ(f.Page.View().cgStats().Series(1)->PointCount(), f.Compare.RecordCount());
    EXPECT_EQ(f.Page.Field("reNL2")->text(), QString::number(f.Compare.RecordCount()));
    EXPECT_TRUE(correlation.endsWith('%'));
    EXPECT_EQ(correlation, f.Page.View().CompareCorrelation());
    EXPECT_EQ(f.Page.View().cgStats().Title().Text, "Measurements + Comparison");
    f.Save("stats-two-collections.png");

    // The copied plot is the composed picture the page shows.
    f.Page.piCopyPlotImage->trigger();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), f.Page.View().PlotImage());
}

TEST(StatsPage, ClickOnThePlotReadsThePointAndOutsideEmptiesTheFields)
{
    TStatsPageFixture f;
    FillFromSlide(f.Measure, 20240611u, 1.0);
    f.Page.PlotMeasurementsClick();
    const TVazudGraph &g = f.Page.View().cgStats();
    const QPoint at = g.FloatToPoint({ 10.0L, 4.0L }); // the control shows the picture 1:1 at (0, 0)
    QTest::mouseClick(f.Page.ctStats, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(f.Page.lblStatsMedian->text(), "Clicked");
    EXPECT_EQ(f.Page.edX->text(), "10.0");
    EXPECT_EQ(f.Page.edY->text(), "4.0");
    EXPECT_EQ(f.Page.edQ->text(), "2.50");
    QTest::mouseClick(f.Page.ctStats, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(f.Page.edX->text(), "");
    EXPECT_EQ(f.Page.edQ->text(), "");
}

TEST(StatsPage, OpenAndPlotPlotsWhatTheWindowOpenedAndNothingAfterACancel)
{
    TStatsPageFixture f;
    bool cancel = false;
    QObject::connect(&f.Page, &StatsPage::OpenAndPlotRequested, [&] {
        if (cancel)
            return;
        FillFromSlide(f.Compare, 7u, 1.0);
        f.Page.RefreshStats();
    });
    f.Page.btnOpenCompare->click();
    EXPECT_EQ(f.Page.View().cgStats().Series(1)->PointCount(), f.Compare.RecordCount());
    EXPECT_EQ(f.Page.View().cgStats().Title().Text, "Comparison");

    // A cancelled dialog: the request is dropped, and a later refresh only recomputes the figures.
    cancel = true;
    f.Page.PlotMeasurementsClick();
    f.Page.piOpenPlotComparison->trigger();
    f.Page.RefreshStats();
    EXPECT_EQ(f.Page.View().cgStats().Series(1)->PointCount(), 0);
    EXPECT_EQ(f.Page.View().cgStats().Title().Text, "Measurements");
}
