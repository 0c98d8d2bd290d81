// The Statistics page without its window: summaries of the measurement and comparison stores (count,
// extremes, mean, quartiles, median, mode, standard deviation of L, W, D and Q), the one-line summary,
// the match of the comparison against the measurements, the length-width plot of either or both in a
// two-layer picture, and the read-out of a clicked plot point.
#pragma once

#include "imaging/vazud.h"
#include "stats/csv_database.h"
#include "stats/spore_report.h"
#include "stats/stats.h"
#include "stats/vazud_graph.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <array>

namespace sporalyx
{

enum TStatsSide { ssMeasure, ssCompare };
enum TStatsColumn { scL, scW, scD, scQ };
// Display rows, in the order the page shows them.
enum TStatsRow { srMin, srAvg, srMax, srLwrQrt, srMedian, srUprQrt, srSamples, srMode, srStdDev };

constexpr int StatsColumnCount = 4;
constexpr int StatsRowCount = 9;

// One column's part of the summary: "(min)" when the minimum lies more than Threshold below the lower
// quartile, the lower quartile (with "-" and the upper quartile when they differ by more than Threshold),
// and "(max)" when the maximum lies more than Threshold above the upper quartile.
QString ColumnSummary(const TStats &s, const QString &format, long double threshold);
// "L x W, Q=Q" from the three column summaries (L and W "#0.0" with 0.1, Q "#0.00" with 0.01).
QString StatsSummary(const TStats &l, const TStats &w, const TStats &q);
// Share of the comparison's values inside the measurements' quartile range widened by 5 % at each end,
// as 200 x min(k / n, 0.5): half or more inside gives 100. 0 without comparison values.
long double CorrelationPercent(const TStats &measure, const TStats &compare);

class TStatsView
{
public:
    static constexpr int PlotWidth = 640;
    static constexpr int PlotHeight = 480;

    TStatsView();

    // The two stores the tables fill; either may be nullptr (read as empty).
    void SetStores(TCSVDatabase *measure, TCSVDatabase *compare);
    // Names of the two collections in the plot's legend, shown as "Measurements: name" and "Comparison:
    // name" (the side alone without a name).
    void SetCollectionNames(const QString &measure, const QString &compare);
    // The open specimen files, whose names go into plot titles when they exist.
    void SetFileNames(const QString &camFile, const QString &compFile);

    // ---- Statistics ---------------------------------------------------------------------------------
    void UpdateMeasureStats();
    void UpdateCompareStats();
    // Both sides, then the match percentages.
    void UpdateCorrelation();
    const TStats &Stats(TStatsSide side, TStatsColumn column) const
    {
        return FStats[side][std::size_t(column)];
    }
    // The text of a display field, as its number format shows the value.
    QString FieldText(TStatsSide side, TStatsRow row, TStatsColumn column) const;
    // The control name of a display field (reMinLength3 ... reSdQ2).
    static QString FieldName(TStatsSide side, TStatsRow row, TStatsColumn column);
    static QString CorrelationFieldName(TStatsColumn column);
    long double Correlation(TStatsColumn column) const { return FCorrelation[std::size_t(column)]; }
    QString CorrelationText(TStatsColumn column) const;
    // Overall match of L, W and Q, such as "64%".
    QString CompareCorrelation() const { return FCompareCorrelation; }

    // ---- Report -------------------------------------------------------------------------------------
    // The spore report of the two stores as they stand; the comparison takes part when a comparison file
    // is open or its store holds measurements. File names are those set with SetFileNames.
    TSporeReport Report(TOuterValues outer);

    // ---- Text bar -----------------------------------------------------------------------------------
    QString edX() const { return FX; }
    QString edY() const { return FY; }
    QString edQ() const { return FQ; }
    QString lblStatsMedian() const { return FCaption; }
    QString edStatsSummary() const { return FSummary; }

    // ---- Plot ---------------------------------------------------------------------------------------
    void PlotMeasurements();
    void PlotComparison();
    void PlotBoth();
    // A press on the composed plot picture at P (picture pixels): inside the plot area the point's
    // length, width and their ratio go to the text bar, outside it is emptied; the caption is "Clicked".
    void Click(QPoint P);
    // Resizes the plot control and the graph to W x H (at least MinPlotWidth x MinPlotHeight) and draws
    // the last plot again at that size, with its title, legend and axis labels.
    void SetPlotSize(int W, int H);
    static constexpr int MinPlotWidth = 160;
    static constexpr int MinPlotHeight = 120;
    TVazud &ctStats() { return FCtStats; }
    TVazudGraph &cgStats() { return FGraph; }
    // The composed plot, as shown and copied.
    QImage PlotImage();

private:
    void SetTextBar(TStatsSide side);
    void FillSeries(int index, TStatsSide side);
    void SetPlotExtents(bool measure, bool compare);
    QString SideTitle(TStatsSide side) const;
    void FinishPlot(const QString &title, bool measure, bool compare);
    TCSVDatabase *Store(TStatsSide side) const { return side == ssMeasure ? FMeasure : FCompare; }

    TCSVDatabase *FMeasure = nullptr;
    TCSVDatabase *FCompare = nullptr;
    std::array<std::array<TStats, StatsColumnCount>, 2> FStats {};
    std::array<long double, StatsColumnCount> FCorrelation {};
    QString FCompareCorrelation = QStringLiteral("0%");
    QString FX, FY, FQ, FCaption = QStringLiteral("Median"), FSummary;
    QString FMeasureName = QStringLiteral("Measurements");
    QString FCompareName = QStringLiteral("Comparison");
    QString FCamFile, FCompFile;
    // What the last plot showed, to draw it again at another size.
    QString FLastTitle = QStringLiteral("Width and Length");
    bool FLastMeasure = false;
    bool FLastCompare = false;
    TVazud FCtStats;
    TVazudGraph FGraph;
};

} // namespace sporalyx
