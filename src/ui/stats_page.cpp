/*
 * Lays out the statistics figures, the plot and their commands, and copies results from FView into
 * the widgets. Commands pass the current file names to FView, let it compute or plot, and then
 * call ShowFigures, which rewrites the number fields and the text bar and announces the
 * correlation. FFields ties the two sides together: the constructor registers each field under the
 * name that ShowFigures later asks for. The report window is created on first use and calls back
 * into FView for its contents.
 */
#include "ui/stats_page.h"

#include "ui/app_state.h"
#include "ui/dialogs.h"
#include "ui/number_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sporalyx
{

namespace
{

// The loops use one index both for these captions and, by a cast, for TStatsRow and TStatsColumn.
// The order here must therefore match those enumerations, or figures would appear under the wrong
// caption.
const char *const RowCaptions[StatsRowCount] = { "Min", "Avg", "Max", "LQr", "Med", "UQr", "n", "Mod", "SD" };
const char *const ColumnCaptions[StatsColumnCount] = { "L", "W", "D", "Q" };

// A read-only number field as wide as five digits; the figures come formatted from the statistics.
QLineEdit *NumberField(const QString &name, QWidget *parent)
{
    auto *field = new TRealEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignRight);
    // Keeps the many display fields out of the Tab order and away from mouse focus.
    field->setFocusPolicy(Qt::NoFocus);
    // Fixed: a text field otherwise asks for room for 17 characters and widens the control group.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 10);
    return field;
}

} // namespace

StatsPage::StatsPage(TAppState &state, QWidget *parent)
    : TPage(state, "Statistics", 153, parent)
{
    Group()->setObjectName("grpStatsControls");
    Box()->setObjectName("boxStats");

    auto *layout = new QVBoxLayout(Group());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(1);
    // The next free grid row, shared by the header lambda and the loops below. The Measurements
    // title takes row 0, its column letters row 1 and its nine figures rows 2 to 10, so the
    // Comparison title lands on row 11.
    int row = 0;
    auto header = [&](const QString &title) {
        auto *caption = new QLabel(QStringLiteral("<b>%1</b>").arg(title), Group());
        // Spans the caption column and the four figure columns, so that a long title does not
        // widen the first column.
        grid->addWidget(caption, row, 0, 1, 5);
        ++row;
        for (int c = 0; c < StatsColumnCount; ++c) {
            auto *label = new QLabel(QString::fromLatin1(ColumnCaptions[c]), Group());
            label->setAlignment(Qt::AlignCenter);
            grid->addWidget(label, row, c + 1);
        }
        ++row;
    };
    for (TStatsSide side : { ssMeasure, ssCompare }) {
        header(side == ssMeasure ? QStringLiteral("Measurements") : QStringLiteral("Comparison"));
        for (int r = 0; r < StatsRowCount; ++r) {
            grid->addWidget(new QLabel(QString::fromLatin1(RowCaptions[r]), Group()), row, 0);
            for (int c = 0; c < StatsColumnCount; ++c) {
                const QString name = TStatsView::FieldName(side, TStatsRow(r), TStatsColumn(c));
                QLineEdit *field = NumberField(name, Group());
                // ShowFigures uses the looked-up pointer without a null test, so each combination
                // of side, row and column that it visits must be registered here under the same
                // name.
                FFields.insert(name, field);
                grid->addWidget(field, row, c + 1);
            }
            ++row;
        }
    }
    header(QStringLiteral("Correlation %"));
    for (int c = 0; c < StatsColumnCount; ++c) {
        const QString name = TStatsView::CorrelationFieldName(TStatsColumn(c));
        QLineEdit *field = NumberField(name, Group());
        FFields.insert(name, field);
        grid->addWidget(field, row, c + 1);
    }
    layout->addLayout(grid);

    // Plot buttons; each "Open && Plot" stands beside the table it opens into.
    auto *buttons = new QGridLayout;
    buttons->setSpacing(3);
    // The group is the parent and so owns the button; the layout only positions it.
    auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, Group());
        b->setObjectName(name);
        return b;
    };
    btnPlot = button("Plot", "btnPlot");
    btnPlotBoth = button("Plot Both", "btnPlotBoth");
    btnOpenMeasure = button("Open && Plot", "btnOpenMeasure");
    btnOpenMeasure->setToolTip("Open a specimen into the Measure table and plot it");
    btnOpenCompare = button("Open && Plot", "btnOpenCompare");
    btnOpenCompare->setToolTip("Open a specimen into the Compare table and plot it");
    buttons->addWidget(btnPlot, 0, 0);
    buttons->addWidget(btnPlotBoth, 0, 1);
    buttons->addWidget(new QLabel("Measurements", Group()), 1, 0);
    buttons->addWidget(btnOpenMeasure, 1, 1);
    buttons->addWidget(new QLabel("Comparison", Group()), 2, 0);
    buttons->addWidget(btnOpenCompare, 2, 1);
    btnReport = button("Report ...", "btnReport");
    btnReport->setToolTip("Description lines, figures, tests and a plot to print, of both tables");
    buttons->addWidget(btnReport, 3, 0, 1, 2);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(btnPlot, &QPushButton::clicked, this, &StatsPage::PlotMeasurementsClick);
    connect(btnPlotBoth, &QPushButton::clicked, this, &StatsPage::PlotBothClick);
    connect(btnOpenMeasure, &QPushButton::clicked, this, &StatsPage::OpenAndPlotMeasurements);
    connect(btnOpenCompare, &QPushButton::clicked, this, &StatsPage::OpenAndPlotComparison);
    connect(btnReport, &QPushButton::clicked, this, &StatsPage::ReportClick);

    // The text bar: medians (or the clicked point) and the summary line.
    auto *bar = new QHBoxLayout(Box()->TextBar());
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(3);
    lblStatsMedian = new QLabel("Median", Box()->TextBar());
    lblStatsMedian->setObjectName("lblStatsMedian");
    bar->addWidget(lblStatsMedian);
    // Loops over the addresses of the three member pointers, so that each new field can be stored
    // in its member and its name chosen by comparing addresses.
    for (QLineEdit **field : { &edX, &edY, &edQ }) {
        *field = NumberField(field == &edX ? "edX" : field == &edY ? "edY" : "edQ", Box()->TextBar());
        (*field)->setFixedHeight(21);
        bar->addWidget(*field);
    }
    edStatsSummary = new QLineEdit(Box()->TextBar());
    edStatsSummary->setObjectName("edStatsSummary");
    edStatsSummary->setReadOnly(true);
    edStatsSummary->setFixedHeight(21);
    // The stretch factor gives the summary all the width that the fixed fields leave over.
    bar->addWidget(edStatsSummary, 1);

    ctStats = new TVazudView(FView.ctStats(), Box()->Content());
    ctStats->setObjectName("ctStats");
    // Lets FView have the plot shown again after it has painted, without knowing the widget. The
    // call below shows the first composite, before such a notice has come.
    FView.cgStats().OnPaint = [this] {
        ctStats->Refresh();
    };
    ctStats->Refresh();
    // The button is ignored, so whichever press the control passes on selects a point.
    connect(ctStats, &TVazudView::MouseDown, this, [this](QPoint pos, Qt::MouseButton) {
        ctStatsMouseDown(pos);
    });

    popStatistics = new QMenu(this);
    popStatistics->setObjectName("popStatistics");
    // Takes the handler as auto because each lambda has its own type. With the page as context
    // object, the connection ends when the page is destroyed.
    auto add = [this](const QString &text, auto handler) {
        QAction *a = popStatistics->addAction(text);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // The page cannot switch pages itself; it only asks by index and leaves the change to whoever
    // receives the signal.
    piStatsMeasure = add("Measure", [this] {
        emit PageRequested(piMeasurePage);
    });
    piStatsCompare = add("Compare", [this] {
        emit PageRequested(piComparePage);
    });
    popStatistics->addSeparator();
    piPlotMeasurements = add("Plot Measurements", [this] {
        PlotMeasurementsClick();
    });
    piPlotComparison = add("Plot Comparison", [this] {
        PlotComparisonClick();
    });
    piPlotBoth = add("Plot Both", [this] {
        PlotBothClick();
    });
    popStatistics->addSeparator();
    piOpenPlotMeasurements = add("Open && Plot Measurements", [this] {
        OpenAndPlotMeasurements();
    });
    piOpenPlotComparison = add("Open && Plot Comparison", [this] {
        OpenAndPlotComparison();
    });
    popStatistics->addSeparator();
    piCopyPlotImage = add("Copy Plot Image", [this] {
        CopyPlotImageClick();
    });
    piReport = add("Report ...", [this] {
        ReportClick();
    });
    popStatistics->addSeparator();
    // The menu would close on any choice; the explicit call does no harm and keeps the item built
    // like the others.
    piStatsCancel = add("Cancel", [this] {
        popStatistics->close();
    });
    ctStats->setContextMenuPolicy(Qt::CustomContextMenu);
    // Unlike a scroll area, this plain widget reports the position in its own coordinates, so it
    // is mapped directly.
    connect(ctStats, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        popStatistics->popup(ctStats->mapToGlobal(pos));
    });

    // Has to come last, since it writes to the fields and the text bar made above. Nobody outside
    // can be connected yet, so the CorrelationChanged emitted here reaches no receiver, and the
    // stores are still to be set; RefreshStats is needed again after that.
    RefreshStats();
}

void StatsPage::SetStores(TCSVDatabase *measure, TCSVDatabase *compare)
{
    // Only hands the stores over. The fields keep their old texts until RefreshStats or a plot
    // command runs.
    FView.SetStores(measure, compare);
}

void StatsPage::SetCollectionNames(const QString &measure, const QString &compare)
{
    FView.SetCollectionNames(measure, compare);
}

void StatsPage::OpenAndPlotMeasurements()
{
    // A cancelled dialog or a file that could not be read plots nothing.
    if (OpenMeasureFile && OpenMeasureFile())
        PlotMeasurementsClick();
}

void StatsPage::OpenAndPlotComparison()
{
    // An unset callback counts as a cancelled dialog. The callback loads the table before it
    // returns true, so the plot that follows already sees the new data.
    if (OpenCompareFile && OpenCompareFile())
        PlotComparisonClick();
}

void StatsPage::RefreshStats()
{
    // State may have changed since the last call, so the names are passed again before FView
    // computes or plots; the plot commands do the same.
    FView.SetFileNames(State.CamFile, State.CompFile);
    FView.UpdateCorrelation();
    ShowFigures();
    // An open report follows the tables.
    if (FReportDialog && FReportDialog->isVisible())
        FReportDialog->Refresh();
}

void StatsPage::ShowFigures()
{
    // Visits the same names that the constructor registered. The texts come ready from FView, so
    // nothing is calculated or rounded here.
    for (TStatsSide side : { ssMeasure, ssCompare })
        for (int r = 0; r < StatsRowCount; ++r)
            for (int c = 0; c < StatsColumnCount; ++c)
                FFields.value(TStatsView::FieldName(side, TStatsRow(r), TStatsColumn(c)))
                    ->setText(FView.FieldText(side, TStatsRow(r), TStatsColumn(c)));
    for (int c = 0; c < StatsColumnCount; ++c)
        FFields.value(TStatsView::CorrelationFieldName(TStatsColumn(c)))
            ->setText(FView.CorrelationText(TStatsColumn(c)));
    ShowTextBar();
    // Emitted on every call, even if the text is the same as before, so receivers must cope with
    // repeats.
    emit CorrelationChanged(FView.CompareCorrelation());
}

void StatsPage::ShowTextBar()
{
    lblStatsMedian->setText(FView.lblStatsMedian());
    edX->setText(FView.edX());
    edY->setText(FView.edY());
    edQ->setText(FView.edQ());
    edStatsSummary->setText(FView.edStatsSummary());
    // setText leaves the cursor at the end, which would scroll a long summary to its tail;
    // position 0 shows its beginning.
    edStatsSummary->setCursorPosition(0);
}

void StatsPage::PlotMeasurementsClick()
{
    FView.SetFileNames(State.CamFile, State.CompFile);
    FView.PlotMeasurements();
    // Rewrites the text bar too, so a clicked point shown there gives way to what FView reports
    // after plotting.
    ShowFigures();
}

void StatsPage::PlotComparisonClick()
{
    FView.SetFileNames(State.CamFile, State.CompFile);
    FView.PlotComparison();
    ShowFigures();
}

void StatsPage::PlotBothClick()
{
    FView.SetFileNames(State.CamFile, State.CompFile);
    FView.PlotBoth();
    ShowFigures();
}

void StatsPage::CopyPlotImageClick()
{
    // Takes the image from FView and not from the widget, so the copy does not depend on how much
    // of the plot is visible on screen.
    QApplication::clipboard()->setImage(FView.PlotImage());
}

void StatsPage::ReportClick()
{
    // Refreshes a report already shown; a new one reads the tables as it is made.
    RefreshStats();
    // FReportDialog is a QPointer and turns null if the dialog is destroyed, in which case a new
    // one is made here.
    if (!FReportDialog) {
        // The dialog keeps this function and gets its report through it, so the file names are
        // read from State at each call and not fixed at creation.
        FReportDialog = new TReportDialog(
            [this](TOuterValues outer) {
                FView.SetFileNames(State.CamFile, State.CompFile);
                return FView.Report(outer);
            },
            State,
            this);
        // Taken over only when the dialog is made; a ReportPrinter assigned later does not reach
        // an existing dialog.
        if (ReportPrinter)
            FReportDialog->Printer = ReportPrinter;
    } else if (!FReportDialog->isVisible()) {
        // RefreshStats above updates only a visible report, so a hidden one is refreshed here and
        // neither is done twice.
        FReportDialog->Refresh(); // closed while the tables changed
    }
    // Set on each opening, because the folder may have changed since the dialog was made.
    FReportDialog->SaveFolder = State.CamFileDir;
    FReportDialog->show();
    // show() alone does nothing for a window that is already visible, so these two calls bring it
    // to the front and give it the focus.
    FReportDialog->raise();
    FReportDialog->activateWindow();
}

void StatsPage::ctStatsMouseDown(QPoint imagePos)
{
    FView.Click(imagePos);
    // A click changes only what the bar shows, so the figures are not rewritten and no
    // CorrelationChanged is sent.
    ShowTextBar();
}

} // namespace sporalyx
