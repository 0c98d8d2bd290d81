/*
 * Builds the comparison page and shows one read-only specimen on it. ShowSpecimen puts a loaded
 * specimen into the text fields, FTable and the picture view. The grid is refreshed from FTable,
 * and the copy command turns that same table into text. Opening a file and changing pages are only
 * requested by signals, so whoever owns the page must connect them. A left click on the picture
 * reads the painted pixel and passes its colour to the specimen panel.
 */
#include "ui/compare_page.h"

#include "measure/measure_export.h"
#include "measure/measure_tools.h"
#include "measure/specimen_file.h"
#include "ui/multi_print.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sporalyx
{

ComparePage::ComparePage(TAppState &state, QWidget *parent)
    : TPage(state, "Compare", 144, parent)
{
    Group()->setObjectName("grpCompare");
    Box()->setObjectName("boxCompare");

    imgCompare = new TPaintView(Box()->Content());
    imgCompare->setObjectName("imgCompare");
    TVazudPaint &paint = imgCompare->Paint();
    paint.SetStretch(true);
    paint.SetCenter(true);
    paint.SetBorder(false);
    paint.SetBackColor(Qt::gray);
    paint.SetFillColor(QColor(0xE0, 0xE0, 0xE0));

    auto *layout = new QVBoxLayout(Group());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    FPanel = AddSpecimenPanel(*layout,
        *Group(),
        FTable,
        false,
        { "edCompareTitle",
            "Comparison",
            "sgMeasurements2",
            "edCompareNotes",
            "pnlCompareColor",
            "edCompareClickedColor" });
    // These fields point at the widgets the panel built. FPanel keeps the same pointers, so a
    // colour shown through the panel is what the page's copy command reads.
    edCompareTitle = FPanel.Title;
    sgMeasurements2 = FPanel.Grid;
    edCompareNotes = FPanel.Notes;
    pnlCompareColor = FPanel.ColorSwatch;
    edCompareClickedColor = FPanel.ClickedColor;
    auto *bottomRow = new QHBoxLayout;
    btnLoadCompFile = new QPushButton("Open File", Group());
    btnLoadCompFile->setObjectName("btnLoadCompFile");
    bottomRow->addWidget(btnLoadCompFile);
    bottomRow->addStretch(1);
    bottomRow->addWidget(new QLabel("Correlation", Group()));
    edCompareCorrelation = new QLineEdit("0%", Group());
    edCompareCorrelation->setObjectName("edCompareCorrelation");
    edCompareCorrelation->setReadOnly(true);
    edCompareCorrelation->setAlignment(Qt::AlignRight);
    // Wide enough for "100%" in the current font, plus 16 pixels of room for the frame and
    // margins.
    edCompareCorrelation->setFixedWidth(edCompareCorrelation->fontMetrics().horizontalAdvance("100%") + 16);
    bottomRow->addWidget(edCompareCorrelation);
    layout->addLayout(bottomRow);
    connect(btnLoadCompFile, &QPushButton::clicked, this, &ComparePage::OpenRequested);

    popCompare = new QMenu(this);
    popCompare->setObjectName("popCompare");
    // The menu owns each action. The page is the connection's context, so a handler cannot run
    // after the page is gone.
    auto add = [this](const QString &text, auto handler) {
        QAction *a = popCompare->addAction(text);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    piCompareStatistics = add("Statistics", [this] {
        emit PageRequested(piStatsPage);
    });
    piCompareMeasure = add("Measure", [this] {
        emit PageRequested(piMeasurePage);
    });
    popCompare->addSeparator();
    piCompareOpen = add("Open File", [this] {
        emit OpenRequested();
    });
    piCopyComparison = add("Copy Measurements", [this] {
        piCopyComparisonClick();
    });
    piCompareClickedColor = add("Copy Clicked Color", [this] {
        QApplication::clipboard()->setText(edCompareClickedColor->text());
    });
    piCompareCopyImage = add("Copy Image", [this] {
        piCompareCopyImageClick();
    });
    // Picture and table share one menu. The position arrives in the coordinates of the widget
    // clicked, so that same widget must map it to the screen.
    for (QWidget *w : std::initializer_list<QWidget *> { imgCompare, sgMeasurements2 }) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &pos) {
            popCompare->popup(w->mapToGlobal(pos));
        });
    }
    connect(imgCompare,
        &TPaintView::MousePressed,
        this,
        [this](QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers) {
            imgCompareMouseDown(pos, button);
        });
    FTable.OnRefresh = [this] {
        sgMeasurements2->Refresh();
    };
}

void ComparePage::ShowSpecimen(const TSpecimenLoad &specimen)
{
    edCompareTitle->setText(specimen.Title);
    edCompareNotes->setText(specimen.Notes);
    // setText leaves the cursor at the end, which would scroll long notes to their tail; position
    // 0 shows their beginning.
    edCompareNotes->setCursorPosition(0);
    FillCompareTable(specimen, FTable);
    sgMeasurements2->Refresh();
    imgCompare->SetPictureSize(specimen.ImageWidth, specimen.ImageHeight);
    TVazudPaint &paint = imgCompare->Paint();
    paint.SetCenter(true);
    paint.SetPicture(specimen.Picture);
    paint.CommitDrawing();
    // Placed last, once the view has the new specimen's size.
    Box()->PlaceView(imgCompare);
}

void ComparePage::piCopyComparisonClick()
{
    QApplication::clipboard()->setText(CopyMeasurementsText(FTable, false));
}

void ComparePage::piCompareCopyImageClick()
{
    // Comes before the grab, so the copied image shows the view after the erase.
    imgCompare->Paint().EraseDrawing();
    QApplication::clipboard()->setImage(GetWidgetImage(imgCompare));
}

void ComparePage::imgCompareMouseDown(QPoint pos, Qt::MouseButton button)
{
    // Other buttons leave the last colour alone, so a right click for the menu does not replace
    // the colour about to be copied.
    if (button != Qt::LeftButton)
        return;
    // The colour comes from the image as painted in the view, not from the specimen's own picture,
    // so it matches what the user sees at that point.
    const QImage shown = imgCompare->Paint().Paint();
    // In an image 640 pixels wide, x = 639 is the last valid column; a press at x = 640 or beyond,
    // or on a null image, is ignored.
    if (!shown.valid(pos))
        return;
    FPanel.ShowClickedColor(shown.pixelColor(pos));
}

} // namespace sporalyx
