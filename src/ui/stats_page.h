// The Statistics page: the figures of the measurement and comparison tables side by side (display fields
// reMinLength3 ... reSdQ2 and the correlations reCorrL ... reCorrQ), the text bar with the medians or a
// clicked point and the summary line, the length-width plot `ctStats` and its pop-up menu
// `popStatistics`. The logic lives in TStatsView; this page shows its results and forwards commands.
#pragma once

#include "stats/stats_view.h"
#include "ui/page.h"
#include "ui/report_dialog.h"
#include "ui/vazud_view.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace sporalyx
{

class StatsPage : public TPage
{
    Q_OBJECT
public:
    explicit StatsPage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpStatsControls() const { return Group(); }
    TScrollBox *boxStats() const { return Box(); }
    TStatsView &View() { return FView; }

    // The stores the Measure and Compare tables fill (owned by the window); either may be nullptr.
    void SetStores(TCSVDatabase *measure, TCSVDatabase *compare);
    // Names of the two collections in the plot's legend.
    void SetCollectionNames(const QString &measure, const QString &compare);
    // Recomputes every figure from the stores (and an open report). The window calls it whenever either
    // table changes and when the page is shown.
    void RefreshStats();

    // "Open && Plot": the window's open dialog for a specimen into the Measure table / a comparison into
    // the Compare table; true when a file was chosen and loaded, and only then is it plotted.
    std::function<bool()> OpenMeasureFile;
    std::function<bool()> OpenCompareFile;
    // The printer of the window's printing component, which "Report ..." prints on.
    std::function<QPrinter &()> ReportPrinter;

    // Commands (buttons and menu items).
    void PlotMeasurementsClick();
    void PlotComparisonClick();
    void PlotBothClick();
    void CopyPlotImageClick();
    // "Report ...": the figures refreshed, then the report window shown (made once, brought back after;
    // while shown it follows the tables).
    void ReportClick();
    TReportDialog *ReportDialog() const { return FReportDialog; }
    // A press on the plot at a composite-picture pixel.
    void ctStatsMouseDown(QPoint imagePos);

    // A display field by its control name (reMinLength3, reCorrQ, ...), nullptr for an unknown name.
    QLineEdit *Field(const QString &name) const { return FFields.value(name, nullptr); }

    TVazudView *ctStats = nullptr;
    QLabel *lblStatsMedian = nullptr;
    QLineEdit *edX = nullptr;
    QLineEdit *edY = nullptr;
    QLineEdit *edQ = nullptr;
    QLineEdit *edStatsSummary = nullptr;
    QPushButton *btnPlot = nullptr;
    QPushButton *btnPlotBoth = nullptr;
    QPushButton *btnOpenMeasure = nullptr;
    QPushButton *btnOpenCompare = nullptr;
    QPushButton *btnReport = nullptr;
    QMenu *popStatistics = nullptr;
    QAction *piStatsMeasure = nullptr;
    QAction *piStatsCompare = nullptr;
    QAction *piPlotMeasurements = nullptr;
    QAction *piPlotComparison = nullptr;
    QAction *piPlotBoth = nullptr;
    QAction *piOpenPlotMeasurements = nullptr;
    QAction *piOpenPlotComparison = nullptr;
    QAction *piCopyPlotImage = nullptr;
    QAction *piReport = nullptr;
    QAction *piStatsCancel = nullptr;

signals:
    // "Measure" and "Compare" in the pop-up menu: the page of that index is wanted.
    void PageRequested(int index);
    // The overall match changed (text such as "64%", for the Compare page's edCompareCorrelation).
    void CorrelationChanged(const QString &text);

private:
    void ShowFigures();
    void ShowTextBar();
    void OpenAndPlotMeasurements();
    void OpenAndPlotComparison();

    TStatsView FView;
    QPointer<TReportDialog> FReportDialog;
    QMap<QString, QLineEdit *> FFields;
};

} // namespace sporalyx
