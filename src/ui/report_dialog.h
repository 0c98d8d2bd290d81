// "Report ...": the spore report of the Statistics page's two tables in a window of its own, with the
// choice of outer values, Copy (plain text and HTML), "Save Plot ..." (SVG or PNG), "Print Report" and
// "Save Report as PDF". The text, the plot and the pages come from the core (stats/spore_report,
// report_plot, report_document); this dialog only shows them and hands them on.
#pragma once

#include "stats/spore_report.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>

#include <functional>

class QPrinter;

namespace sporalyx
{

class TDialogs;
struct TAppState;

class TReportDialog : public QDialog
{
    Q_OBJECT
public:
    // MakeReport builds the report for the chosen outer values from the tables as they are now; the save
    // and print dialogs and the failures go through the dialogs of the window state.
    TReportDialog(
        std::function<TSporeReport(TOuterValues)> MakeReport, TAppState &State, QWidget *parent = nullptr);

    // The printer of the printing component (set by the page); without it nothing prints.
    std::function<QPrinter &()> Printer;
    // Where save dialogs start (a folder ending in "/" or a file name).
    QString SaveFolder;

    const TSporeReport &Report() const { return FReport; }
    // Builds the report again (the outer values changed or a table did).
    void Refresh();
    void CopyReportClick();
    void SavePlotClick();
    void PrintReportClick();
    void SaveReportPdfClick();

    QComboBox *cmbOuter = nullptr;
    QTextBrowser *txtReport = nullptr;
    QPushButton *btnCopyReport = nullptr;
    QPushButton *btnSavePlot = nullptr;
    QPushButton *btnPrintReport = nullptr;
    QPushButton *btnSaveReportPdf = nullptr;
    QPushButton *btnCloseReport = nullptr;

private:
    QString SuggestedName(const QString &suffix) const;

    std::function<TSporeReport(TOuterValues)> FMakeReport;
    TDialogs &Dialogs() const;

    TAppState &FState;
    TSporeReport FReport;
};

} // namespace sporalyx
