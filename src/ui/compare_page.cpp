/*
 * Builds the Compare page and fills it from an opened specimen. ShowSpecimen puts the measurements
 * into FTable, on which the grid is built, and the picture into the paint object of imgCompare,
 * from which a left click later reads its colour. Requests that concern other pages or files leave
 * as signals, while copying to the clipboard is done here.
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

namespace
{

// Positions sent with PageRequested; the receiver has to number its pages the same way.
constexpr int MeasurePageIndex = 3;
constexpr int StatisticsPageIndex = 5;

} // namespace

ComparePage::ComparePage(TAppState &state, QWidget *parent)
    : TPage(state, "Compare", 144, parent)
{
    Group()->setObjectName("grpCompare");
    Box()->setObjectName("boxCompare");

    // A child of the scroll box's content, because ShowSpecimen has the box place it there.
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
    edCompareTitle = new QLineEdit(Group());
    edCompareTitle->setObjectName("edCompareTitle");
    edCompareTitle->setReadOnly(true);
    edCompareTitle->setPlaceholderText("Comparison");
    layout->addWidget(edCompareTitle);
    // The grid is built on FTable, so after a change to the table a Refresh is enough to show it.
    sgMeasurements2 = new TMeasureGrid(FTable, false, Group());
    sgMeasurements2->setObjectName("sgMeasurements2");
    // L, W, D and Q in view, E to H a sideways scroll away: the picture keeps the room.
    sgMeasurements2->setFixedWidth(sgMeasurements2->WidthFor(TMeasureTable::colQ + 1) + 2);
    layout->addWidget(sgMeasurements2, 1);
    layout->addWidget(new QLabel("Notes", Group()));
    edCompareNotes = new QLineEdit(Group());
    edCompareNotes->setObjectName("edCompareNotes");
    edCompareNotes->setReadOnly(true);
    layout->addWidget(edCompareNotes);
    auto *colorRow = new QHBoxLayout;
    pnlCompareColor = new QFrame(Group());
    pnlCompareColor->setObjectName("pnlCompareColor");
    pnlCompareColor->setFrameShape(QFrame::Box);
    pnlCompareColor->setFixedSize(24, 20);
    pnlCompareColor->setAutoFillBackground(true);
    edCompareClickedColor = new QLineEdit(Group());
    edCompareClickedColor->setObjectName("edCompareClickedColor");
    edCompareClickedColor->setReadOnly(true);
    colorRow->addWidget(pnlCompareColor);
    colorRow->addWidget(edCompareClickedColor, 1);
    layout->addLayout(colorRow);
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
    // The width is measured from "100%" in the field's own font, with 16 pixels to spare for frame
    // and margins.
    edCompareCorrelation->setFixedWidth(edCompareCorrelation->fontMetrics().horizontalAdvance("100%") + 16);
    bottomRow->addWidget(edCompareCorrelation);
    layout->addLayout(bottomRow);
    connect(btnLoadCompFile, &QPushButton::clicked, this, &ComparePage::OpenRequested);

    popCompare = new QMenu(this);
    popCompare->setObjectName("popCompare");
    // Takes lambdas of differing types, hence the auto parameter. With the page as context object,
    // the connections end when the page is destroyed.
    auto add = [this](const QString &text, auto handler) {
        QAction *a = popCompare->addAction(text);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    piCompareStatistics = add("Statistics", [this] {
        emit PageRequested(StatisticsPageIndex);
    });
    piCompareMeasure = add("Measure", [this] {
        emit PageRequested(MeasurePageIndex);
    });
    popCompare->addSeparator();
    piCompareOpen = add("Open File", [this] {
        emit OpenRequested();
    });
    piCopyComparison = add("Copy Measurements", [this] {
        piCopyComparisonClick();
    });
    // Copies the text left by the last click on the picture, which is empty before the first one.
    piCompareClickedColor = add("Copy Clicked Color", [this] {
        QApplication::clipboard()->setText(edCompareClickedColor->text());
    });
    piCompareCopyImage = add("Copy Image", [this] {
        piCompareCopyImageClick();
    });
    // Picture and grid share one menu. The position arrives in the coordinates of the widget that
    // was clicked, so each connection captures its own widget for the mapping to the screen.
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
    // Lets the table ask for a redraw without knowing the grid.
    FTable.OnRefresh = [this] {
        sgMeasurements2->Refresh();
    };
}

void ComparePage::ShowSpecimen(const TSpecimenLoad &specimen)
{
    edCompareTitle->setText(specimen.Title);
    edCompareNotes->setText(specimen.Notes);
    // setText leaves the cursor at the end, so a long note would show its tail; position 0 brings
    // its beginning into view.
    edCompareNotes->setCursorPosition(0);
    FillCompareTable(specimen, FTable);
    sgMeasurements2->Refresh();
    imgCompare->SetPictureSize(specimen.ImageWidth, specimen.ImageHeight);
    TVazudPaint &paint = imgCompare->Paint();
    paint.SetCenter(true);
    paint.SetPicture(specimen.Picture);
    paint.CommitDrawing();
    // Placed last, when the view already has the size of the new specimen.
    Box()->PlaceView(imgCompare);
}

void ComparePage::piCopyComparisonClick()
{
    QApplication::clipboard()->setText(CopyMeasurementsText(FTable, false));
}

void ComparePage::piCompareCopyImageClick()
{
    // The clipboard gets a grab of the widget, so the erasing has to come before the grab to have
    // an effect on the copy.
    imgCompare->Paint().EraseDrawing();
    QApplication::clipboard()->setImage(GetWidgetImage(imgCompare));
}

void ComparePage::imgCompareMouseDown(QPoint pos, Qt::MouseButton button)
{
    // The right button opens the menu and must not change the colour that the menu can copy.
    if (button != Qt::LeftButton)
        return;
    // The colour is taken from the painted image, not from the specimen's picture, so it is the
    // one the user sees. The click position serves directly as pixel position: in an image 640
    // wide, x may be 0 to 639, and a click at 640 is dropped because there is no pixel to read.
    const QImage shown = imgCompare->Paint().Paint();
    if (!shown.valid(pos))
        return;
    const QColor clicked = shown.pixelColor(pos);
    // Only the Window role changes in a copy of the palette, the others stay. The panel shows it
    // because its background is filled automatically.
    QPalette palette = pnlCompareColor->palette();
    palette.setColor(QPalette::Window, clicked);
    pnlCompareColor->setPalette(palette);
    edCompareClickedColor->setText(ClickedColorText(clicked));
}

} // namespace sporalyx
