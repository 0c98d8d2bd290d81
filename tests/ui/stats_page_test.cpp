// The Statistics page on its own, with two stores filled the way the tables fill them: figures after a
// refresh, plots of the simulated slide's spores and of two collections, a click on the plot, the
// "Open && Plot" hand-over to the window, and the copied plot matching what the page shows. In the window:
// "Open && Plot" with a chosen, a cancelled and an unreadable file, the figures following both tables, and
// the pop-up menus between this page and the Measure and Compare pages.
// With SPORALYX_SCREENSHOT_DIR set, the two plots are also saved there as stats-page.png and
// stats-two-collections.png (the pictures in docs/screenshots).
#include "capture/sim/simulated_slide.h"
#include "settings/float_text.h"
#include "settings/number_format.h"
#include "ui/app_state.h"
#include "ui/compare_page.h"
#include "ui/measure_page.h"
#include "ui/stats_page.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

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
    // The window's dialog: the tables refresh (and so the page) whether or not a file was chosen.
    bool cancel = false;
    f.Page.OpenCompareFile = [&] {
        if (!cancel)
            FillFromSlide(f.Compare, 7u, 1.0);
        f.Page.RefreshStats();
        return !cancel;
    };
    f.Page.btnOpenCompare->click();
    EXPECT_EQ(f.Page.View().cgStats().Series(1)->PointCount(), f.Compare.RecordCount());
    EXPECT_EQ(f.Page.View().cgStats().Title().Text, "Comparison");

    // A cancelled dialog plots nothing, then or at a later refresh.
    cancel = true;
    f.Page.PlotMeasurementsClick();
    f.Page.piOpenPlotComparison->trigger();
    f.Page.RefreshStats();
    EXPECT_EQ(f.Page.View().cgStats().Series(1)->PointCount(), 0);
    EXPECT_EQ(f.Page.View().cgStats().Title().Text, "Measurements");
}

namespace
{

// A window whose Measure table holds three spores; the specimen saved from it is in Specimen.
struct TStatsWindowFixture {
    TWindowFixture Files;
    TfrmSporalyx5 &W = Files.Start();
    QString Specimen;
    QString Chosen; // what the open dialog answers; empty = cancelled
    int Asked = 0;

    TStatsWindowFixture()
    {
        Files.Dialogs.OnAskOpenFileName =
            [this](const QString &, const QString &, const QString &, const QString &) {
                ++Asked;
                return Chosen;
            };
        FillMeasure({ { "10.0", "5.0" }, { "11.0", "5.5" }, { "12.0", "6.0" } });
        Specimen = W.State.CamFileDir + "amanita 2.cam";
        W.SaveCamFile(Specimen);
    }
    void FillTable(TMeasureTable &table, const std::vector<std::pair<QString, QString>> &rows)
    {
        table.ClearRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            table.SetCell(TMeasureTable::colL, int(i) + 1, rows[i].first);
            table.SetCell(TMeasureTable::colW, int(i) + 1, rows[i].second);
        }
        table.Refresh();
    }
    void FillMeasure(const std::vector<std::pair<QString, QString>> &rows)
    {
        FillTable(W.tabMeasure->Table(), rows);
    }
    const TVazudGraph &Graph() { return W.tabStats->View().cgStats(); }
};

} // namespace

TEST(StatsWindow, OpenAndPlotPlotsOnlyASpecimenThatWasChosenAndRead)
{
    TStatsWindowFixture f;
    ASSERT_TRUE(QFileInfo::exists(f.Specimen)) << f.Files.Warnings.join('\n').toStdString();
    StatsPage *page = f.W.tabStats;
    f.FillMeasure({});
    const QString untouched = f.Graph().Title().Text;

    // Cancelled dialogs: the figures are refreshed, nothing is plotted.
    f.Chosen.clear();
    page->btnOpenMeasure->click();
    page->piOpenPlotMeasurements->trigger();
    page->btnOpenCompare->click();
    page->piOpenPlotComparison->trigger();
    EXPECT_EQ(f.Asked, 4);
    EXPECT_EQ(f.Graph().Title().Text, untouched);
    EXPECT_TRUE(f.Graph().LastMarkers().empty());

    // A file that cannot be read: told, and nothing plotted.
    const QString broken = f.W.State.CamFileDir + "broken.cam";
    WriteText(broken, QByteArray("\x00\x01garbage", 9));
    f.Chosen = broken;
    page->btnOpenMeasure->click();
    page->btnOpenCompare->click();
    EXPECT_EQ(f.Files.Warnings.size(), 2);
    EXPECT_EQ(f.Graph().Title().Text, untouched);

    // A saved specimen: loaded into the table and plotted under its file name.
    f.Chosen = f.Specimen;
    page->btnOpenMeasure->click();
    EXPECT_EQ(f.W.tabMeasure->Table().Cell(TMeasureTable::colL, 3), "12.0");
    EXPECT_EQ(f.Graph().Title().Text, "Measurements [amanita 2.cam]");
    EXPECT_EQ(f.W.tabStats->View().cgStats().Series(0)->PointCount(), 3);
    EXPECT_EQ(f.Graph().LastMarkers().size(), 3u);
    page->piOpenPlotComparison->trigger();
    EXPECT_EQ(f.Graph().Title().Text, "Comparison [amanita 2.cam]");
    EXPECT_EQ(f.W.tabStats->View().cgStats().Series(1)->PointCount(), 3);
    EXPECT_EQ(f.W.tabStats->View().cgStats().Series(0)->PointCount(), 0);
}

TEST(StatsWindow, FiguresFollowEveryChangeOfEitherTable)
{
    TStatsWindowFixture f;
    StatsPage *page = f.W.tabStats;
    // The window is not on the Statistics page: the figures follow the tables all the same.
    ASSERT_NE(f.W.PageControl->currentIndex(), int(piStatsPage));
    EXPECT_EQ(page->Field("reNL1")->text(), "3");
    TMeasureTable &table = f.W.tabMeasure->Table();
    table.SetMeasurement(2);
    table.DeleteMeasurement();
    EXPECT_EQ(page->Field("reNL1")->text(), "2");
    EXPECT_EQ(page->Field("reMaxLength3")->text(), "12.0");
    f.FillMeasure({ { "10.0", "5.0" }, { "11.0", "5.5" }, { "12.0", "6.0" }, { "13.0", "6.5" } });
    EXPECT_EQ(page->Field("reNL1")->text(), "4");
    EXPECT_EQ(page->Field("reMaxLength3")->text(), "13.0");

    // The comparison: the same spores match fully, others far off not at all.
    EXPECT_EQ(f.W.tabCompare->edCompareCorrelation->text(), "0%");
    f.FillTable(f.W.tabCompare->Table(), { { "10.0", "5.0" }, { "11.0", "5.5" }, { "12.0", "6.0" } });
    EXPECT_EQ(page->Field("reNL2")->text(), "3");
    EXPECT_EQ(page->Field("reCorrL")->text(), "100");
    EXPECT_EQ(f.W.tabCompare->edCompareCorrelation->text(), "100%");
    f.FillTable(f.W.tabCompare->Table(), { { "30.0", "5.0" }, { "31.0", "5.5" }, { "32.0", "6.0" } });
    EXPECT_EQ(page->Field("reCorrL")->text(), "0");
    EXPECT_EQ(page->Field("reCorrW")->text(), "100");
    EXPECT_EQ(f.W.tabCompare->edCompareCorrelation->text(), "0%");
}

TEST(StatsWindow, PopUpMenusSwitchBetweenStatisticsMeasureAndCompare)
{
    TStatsWindowFixture f;
    struct Case {
        QAction *item;
        int page;
    };
    for (const Case &c : { Case { f.W.tabStats->piStatsMeasure, piMeasurePage },
             Case { f.W.tabMeasure->piStatistics, piStatsPage },
             Case { f.W.tabStats->piStatsCompare, piComparePage },
             Case { f.W.tabCompare->piCompareStatistics, piStatsPage } }) {
        c.item->trigger();
        EXPECT_EQ(f.W.PageControl->currentIndex(), c.page) << c.item->text().toStdString();
    }
    // Showing the page refreshes it: a change made while it was hidden is there.
    f.W.SetActivePage(piMeasurePage, false);
    f.W.tabStats->Field("reNL1")->clear();
    f.W.tabMeasure->piStatistics->trigger();
    EXPECT_EQ(f.W.tabStats->Field("reNL1")->text(), "3");
}

TEST(StatsWindow, PlotFillsItsBoxAndIsDrawnAgainWhenTheWindowIsResized)
{
    TStatsWindowFixture f;
    StatsPage *page = f.W.tabStats;
    f.W.SetActivePage(piStatsPage, true);
    page->btnPlot->click();
    ASSERT_EQ(f.Graph().LastMarkers().size(), 3u);
    const QString title = f.Graph().Title().Text;
    for (const QSize window : { QSize(1200, 900), QSize(820, 600), QSize(1000, 700) }) {
        SCOPED_TRACE(std::to_string(window.width()) + "x" + std::to_string(window.height()));
        f.W.resize(window);
        QCoreApplication::processEvents();
        const QSize box = page->Box()->BoxSize();
        // 10 pixels around the plot, below the 23-pixel text bar.
        EXPECT_EQ(page->ctStats->size(), QSize(box.width() - 20, box.height() - 43));
        EXPECT_EQ(page->ctStats->pos(), QPoint(10, 33));
        EXPECT_EQ(f.Graph().Width(), box.width() - 20);
        EXPECT_EQ(f.Graph().Height(), box.height() - 43);
        EXPECT_EQ(page->View().PlotImage().size(), page->ctStats->size());
        // The same plot again at the new size: title, axis labels and every point inside the picture.
        EXPECT_EQ(f.Graph().Title().Text, title);
        EXPECT_EQ(f.Graph().XAxisLabel().Text, "Length");
        EXPECT_EQ(f.Graph().YAxisLabel().Text, "Width");
        ASSERT_EQ(f.Graph().LastMarkers().size(), 3u);
        for (const auto &m : f.Graph().LastMarkers())
            EXPECT_TRUE(QRect(QPoint(0, 0), page->ctStats->size()).contains(m.Center));
    }
}
