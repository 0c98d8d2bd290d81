/*
 * Shows a spore report in a window and passes it on to the clipboard, a plot file, a printer or a
 * PDF file. Refresh builds the report through FMakeReport and keeps it in FReport; the button
 * handlers work on that stored copy, so what they copy, save or print is the report as last
 * refreshed. File names, the print choice and failure messages go through the TDialogs of the
 * window state, and an empty path ends a save without a message.
 */
#include "ui/report_dialog.h"

#include "settings/safe_write.h"
#include "stats/report_document.h"
#include "stats/report_plot.h"
#include "ui/app_state.h"
#include "ui/dialogs.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPrinter>
#include <QTextDocument>
#include <QVBoxLayout>

namespace sporalyx
{

namespace
{

const QString PlotResource = QStringLiteral("report-plot.png");

} // namespace

TReportDialog::TReportDialog(
    std::function<TSporeReport(TOuterValues)> MakeReport, TAppState &State, QWidget *parent)
    : QDialog(parent)
    , FMakeReport(std::move(MakeReport))
    , FState(State)
{
    setObjectName("dlgReport");
    setWindowTitle("Report");
    resize(860, 720);
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel("Outer values:", this));
    cmbOuter = new QComboBox(this);
    cmbOuter->setObjectName("cmbOuter");
    // Refresh casts the index of the chosen entry to TOuterValues, so the entries must stay in the
    // order of that enum's values.
    cmbOuter->addItems({ "Minimum and maximum", "5 and 95 % percentiles", "10 and 90 % percentiles" });
    top->addWidget(cmbOuter);
    top->addStretch(1);
    layout->addLayout(top);

    txtReport = new QTextBrowser(this);
    txtReport->setObjectName("txtReport");
    // Keeps a clicked link from replacing the report with the link's target.
    txtReport->setOpenLinks(false);
    layout->addWidget(txtReport, 1);

    auto *buttons = new QHBoxLayout;
    auto button = [this, buttons](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default, so Enter would otherwise press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnCopyReport = button("Copy", "btnCopyReport");
    btnSavePlot = button("Save Plot ...", "btnSavePlot");
    btnPrintReport = button("Print Report", "btnPrintReport");
    btnSaveReportPdf = button("Save Report as PDF", "btnSaveReportPdf");
    buttons->addStretch(1);
    btnCloseReport = button("Close", "btnCloseReport");
    layout->addLayout(buttons);

    // Connected after addItems, which already changes the index from -1 to 0: Refresh writes to
    // txtReport, which does not exist at that point.
    connect(cmbOuter, &QComboBox::currentIndexChanged, this, &TReportDialog::Refresh);
    connect(btnCopyReport, &QPushButton::clicked, this, &TReportDialog::CopyReportClick);
    connect(btnSavePlot, &QPushButton::clicked, this, &TReportDialog::SavePlotClick);
    connect(btnPrintReport, &QPushButton::clicked, this, &TReportDialog::PrintReportClick);
    connect(btnSaveReportPdf, &QPushButton::clicked, this, &TReportDialog::SaveReportPdfClick);
    connect(btnCloseReport, &QPushButton::clicked, this, &QDialog::close);
    Refresh();
}

void TReportDialog::Refresh()
{
    // An index of -1 (nothing selected) counts as 0, the first choice; an empty FMakeReport gives
    // an empty report.
    FReport =
        FMakeReport ? FMakeReport(TOuterValues(std::max(0, cmbOuter->currentIndex()))) : TSporeReport {};
    // The plot at the width the text area offers, as the printed page shows it.
    txtReport->document()->addResource(
        QTextDocument::ImageResource, QUrl(PlotResource), ReportPlotImage(FReport));
    // The image is registered before the HTML that refers to it by the same name, so the document
    // finds the new plot when it lays the text out.
    txtReport->setHtml(ReportHtml(FReport, DecimalSeparator(), PlotResource));
}

TDialogs &TReportDialog::Dialogs() const
{
    return *FState.Dialogs;
}

// SaveFolder is put in front as it stands, with no separator added. With "/out/" and the measured
// file "/in/a.b.jpg", suffix "pdf" gives "/out/a.b report.pdf", as completeBaseName drops only the
// last extension.
QString TReportDialog::SuggestedName(const QString &suffix) const
{
    const QString base = FReport.Measure.File.isEmpty() ? QStringLiteral("report")
                                                        : QFileInfo(FReport.Measure.File).completeBaseName();
    return SaveFolder + base + QStringLiteral(" report.") + suffix;
}

void TReportDialog::CopyReportClick()
{
    auto *data = new QMimeData;
    data->setText(ReportText(FReport));
    data->setHtml(ReportHtml(FReport));
    // The clipboard takes ownership of data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TReportDialog::SavePlotClick()
{
    const QString path = Dialogs().AskSaveFileName(
        "Save Report Plot", SuggestedName("svg"), "SVG Pictures (*.svg);;PNG Pictures (*.png)", "svg");
    if (path.isEmpty())
        return;
    TWaitCursor cursor;
    const QString failed = SaveReportPlot(FReport, path);
    if (!failed.isEmpty())
        Dialogs().Warn(failed);
}

void TReportDialog::PrintReportClick()
{
    if (!Printer)
        return;
    // Taken by reference, so what AskPrint sets on the printer is what the lines below read and
    // print with.
    QPrinter &printer = Printer();
    if (!Dialogs().AskPrint(printer))
        return;
    TWaitCursor cursor;
    // A printer that writes a PDF file gets the bytes through the safe write like every other file, so a
    // failed print never leaves half a file under its name.
    const QString target = printer.outputFileName();
    if (printer.outputFormat() == QPrinter::PdfFormat && !target.isEmpty()) {
        const QByteArray pdf = ReportPdf(FReport);
        const QString reason =
            pdf.isEmpty() ? QStringLiteral("The report could not be drawn.") : WriteFileSafely(target, pdf);
        if (!reason.isEmpty())
            Dialogs().Warn(CannotWriteMessage(target, reason));
        // Leaves before PaintReportPages, which would have the printer write to the target itself.
        // A PDF printer without a file name does go on to it.
        return;
    }
    if (!PaintReportPages(printer, FReport))
        Dialogs().Warn("Cannot print.");
}

void TReportDialog::SaveReportPdfClick()
{
    const QString path =
        Dialogs().AskSaveFileName("Save Report as PDF", SuggestedName("pdf"), "PDF Files (*.pdf)", "pdf");
    if (path.isEmpty())
        return;
    TWaitCursor cursor;
    const QByteArray pdf = ReportPdf(FReport);
    // Empty bytes mean the drawing failed; nothing is written then, so a file already at path
    // stays as it was.
    const QString reason =
        pdf.isEmpty() ? QStringLiteral("The report could not be drawn.") : WriteFileSafely(path, pdf);
    if (!reason.isEmpty())
        Dialogs().Warn(CannotWriteMessage(path, reason));
}

} // namespace sporalyx
