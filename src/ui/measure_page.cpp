/*
 * Ties the picture view, the measuring tools, the measurement table and the spore detector into
 * one page. Mouse and key events from the view go to FTools, whose measured size goes into FTable
 * on a set-value command. FTable answers through callbacks that refresh the grid, freeze the
 * drawing or switch undo items. Detection runs on a worker thread that reports through FMailbox,
 * and DetectionEnded fills FSpores. Those candidates belong to one picture, known by its cache
 * key, so commands go through SporesShown, which drops them once the view holds another.
 */
#include "ui/measure_page.h"

#include "measure/lens_file.h"
#include "measure/measure_export.h"
#include "measure/view_picture_file.h"
#include "ui/app_state.h"
#include "ui/dialogs.h"
#include "ui/multi_print.h"
#include "ui/wait_cursor.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace sporalyx
{

namespace
{

// Candidates over the picture: accepted ones in green, left-out ones in orange; a ticked one's outline
// solid and its size in its colour, an unticked one's dashed and its size in grey.
const QColor AcceptedSporeColor(0x20, 0xD0, 0x40);
const QColor LeftOutSporeColor(0xFF, 0x90, 0x20);
// A press and release closer than this (view pixels) is a click on a candidate, not a drawn line.
constexpr int ClickSlop = 3;

} // namespace

// Builds the widgets first, then the menus, then the callbacks. The order matters: the callbacks
// and UpdateUndoItems use actions, the grid and the title field, so these must exist before a tool
// or the table can call back.
MeasurePage::MeasurePage(TAppState &state, QWidget *parent)
    : TPage(state, "Measure", 144, parent)
{
    Group()->setObjectName("grpMeasure");
    Box()->setObjectName("boxMeasure");

    imgMeasure = new TPaintView(Box()->Content());
    imgMeasure->setObjectName("imgMeasure");
    TVazudPaint &paint = imgMeasure->Paint();
    paint.SetStretch(true);
    paint.SetCenter(false);
    paint.SetBorder(false);
    paint.SetBackColor(Qt::gray);
    paint.SetBrushColor(Qt::white);
    paint.SetFillColor(QColor(0xE0, 0xE0, 0xE0));
    // The tools draw on the view's own paint, so the view has to be created before them.
    FTools = std::make_unique<TMeasureTools>(paint);

    auto *layout = new QVBoxLayout(Group());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto *fileRow = new QHBoxLayout;
    btnLoadCamFile = new QPushButton("Open File", Group());
    btnLoadCamFile->setObjectName("btnLoadCamFile");
    btnSaveCamFile = new QPushButton("Save File", Group());
    btnSaveCamFile->setObjectName("btnSaveCamFile");
    cmbLenses = new QComboBox(Group());
    cmbLenses->setObjectName("cmbLenses");
    cmbLenses->setEditable(true);
    // Typed text stays in the edit line and is not added as an item, so the list holds just what
    // SetLensList put there.
    cmbLenses->setInsertPolicy(QComboBox::NoInsert);
    cmbLenses->setEditText(ChooseLensBoxText);
    cmbLenses->setToolTip("Lens (calibration)");
    // Sizes the box by a fixed number of characters instead of its longest item, so that a long
    // lens name cannot widen the whole column.
    cmbLenses->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbLenses->setMinimumContentsLength(8);
    fileRow->addWidget(btnLoadCamFile);
    fileRow->addWidget(btnSaveCamFile);
    layout->addLayout(fileRow);
    layout->addWidget(cmbLenses);
    connect(btnLoadCamFile, &QPushButton::clicked, this, &MeasurePage::OpenFileRequested);
    connect(btnSaveCamFile, &QPushButton::clicked, this, &MeasurePage::SaveFileRequested);
    // Reacts to the user's choice, also when the same lens is picked again. State.Changing blocks
    // it while code is filling the controls, and a negative index means that no item was chosen.
    connect(cmbLenses, &QComboBox::activated, this, [this](int index) {
        if (!State.Changing && index >= 0)
            emit LensSelected(cmbLenses->itemText(index));
    });
    FPanel = AddSpecimenPanel(*layout,
        *Group(),
        FTable,
        true,
        { "edMeasureTitle",
            "Title",
            "sgMeasurements",
            "edMeasureNotes",
            "pnlMeasureColor",
            "edMeasureClickedColor" });
    edMeasureTitle = FPanel.Title;
    sgMeasurements = FPanel.Grid;
    edMeasureNotes = FPanel.Notes;
    pnlMeasureColor = FPanel.ColorSwatch;
    edMeasureClickedColor = FPanel.ClickedColor;
    connect(sgMeasurements, &TMeasureGrid::CellEdited, this, &MeasurePage::CellsEdited);
    btnAddSpores = new QPushButton("Add to Table", Group());
    btnAddSpores->setObjectName("btnAddSpores");
    // The button starts disabled; SporesChanged enables it together with the two menu items as
    // soon as there are candidates.
    btnAddSpores->setToolTip("One row for each ticked spore found by Detect Spores [Ctrl-D]");
    btnAddSpores->setEnabled(false);
    layout->addWidget(btnAddSpores);
    auto *detectRow = new QHBoxLayout;
    pbDetectSpores = new QProgressBar(Group());
    pbDetectSpores->setObjectName("pbDetectSpores");
    pbDetectSpores->setRange(0, 100);
    pbDetectSpores->setTextVisible(false);
    // With an ignored width the bar takes whatever the Cancel button leaves and does not push the
    // column wider when it appears.
    pbDetectSpores->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    btnCancelDetect = new QPushButton("Cancel", Group());
    btnCancelDetect->setObjectName("btnCancelDetect");
    detectRow->addWidget(pbDetectSpores, 1);
    detectRow->addWidget(btnCancelDetect);
    layout->addLayout(detectRow);
    pbDetectSpores->hide();
    btnCancelDetect->hide();
    connect(btnAddSpores, &QPushButton::clicked, this, &MeasurePage::piAddSporesClick);
    // Only raises the flag. The worker reads it at its next progress report, and the controls are
    // put back later by DetectionEnded.
    connect(btnCancelDetect, &QPushButton::clicked, this, [this] {
        FDetectCancel = true;
    });
    connect(edMeasureNotes, &QLineEdit::textChanged, this, [this](const QString &text) {
        FTools->SetNotes(text);
    });

    popMeasure = new QMenu(this);
    popMeasure->setObjectName("popMeasure");
    // Adds an item to the picture menu and connects it. The handler may take the checked state, as
    // the edge snap item does, or no argument. With the page as context, the connection ends when
    // the page goes.
    auto add = [this](const QString &text, auto handler) {
        QAction *a = popMeasure->addAction(text);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    piStatistics = add("Statistics", [this] {
        emit PageRequested(piStatsPage);
    });
    piProcess = add("Process [ENTER]", [this] {
        emit PageRequested(piProcessPage);
    });
    piPreview = add("Preview", [this] {
        emit PageRequested(piPreviewPage);
    });
    popMeasure->addSeparator();
    piOpenFile = add("Open File", [this] {
        emit OpenFileRequested();
    });
    piSaveFile = add("Save File", [this] {
        emit SaveFileRequested();
    });
    popMeasure->addSeparator();
    piNewMeasurement = add("New Measurement [N]", [this] {
        NewMeasurementCommand();
    });
    piUpdateLength = add("Update Length [L]", [this] {
        SetValue(TMeasureTable::colL, vsMenu);
    });
    piUpdateWidth = add("Update Width [W]", [this] {
        SetValue(TMeasureTable::colW, vsMenu);
    });
    piUpdateDepth = add("Update Depth [D]", [this] {
        SetValue(TMeasureTable::colD, vsMenu);
    });
    popMeasure->addSeparator();
    // Choosing a menu item leaves the mouse pointer on the menu, so the items that act on the
    // drawing put it back on the tool's centre afterwards.
    piFreeze = add("Freeze Annotation [F]", [this] {
        piFreezeClick();
        CenterCursor();
    });
    piUndoLastAnnotation = add("Undo Last Annotation [Ctrl-Z]", [this] {
        piUndoLastAnnotationClick();
        CenterCursor();
    });
    piUndoAnnotation = add("Undo All Picture Changes [Ctrl-A]", [this] {
        piUndoAnnotationClick();
        CenterCursor();
    });
    piScaleBar = add("Scale Bar [B]", [this] {
        piScaleBarClick();
        CenterCursor();
    });
    popScaleBarCorner = popMeasure->addMenu("Scale Bar Corner");
    popScaleBarCorner->setObjectName("popScaleBarCorner");
    auto *corners = new QActionGroup(popScaleBarCorner);
    // Each item carries its corner as data, which SetScaleBarCorner compares to set the ticks. The
    // lambda copies the corner under its own name because a structured binding cannot be captured
    // directly before C++20.
    for (const auto &[corner, text] : { std::pair { sbTopLeft, "Top Left" },
             std::pair { sbTopRight, "Top Right" },
             std::pair { sbBottomLeft, "Bottom Left" },
             std::pair { sbBottomRight, "Bottom Right" } }) {
        QAction *a = popScaleBarCorner->addAction(text);
        a->setCheckable(true);
        a->setChecked(corner == FScaleBarCorner);
        a->setData(int(corner));
        corners->addAction(a);
        connect(a, &QAction::triggered, this, [this, corner = corner] {
            SetScaleBarCorner(corner);
        });
    }
    popScaleBarColor = popMeasure->addMenu("Scale Bar Color");
    popScaleBarColor->setObjectName("popScaleBarColor");
    auto *colors = new QActionGroup(popScaleBarColor);
    // Built like the corner menu: the colour is kept as the item's data, and SetScaleBarColor
    // ticks the item whose data equals the current colour.
    for (const auto &[color, text] : { std::pair { QColor(Qt::white), "White" },
             std::pair { QColor(Qt::black), "Black" },
             std::pair { QColor(Qt::yellow), "Yellow" },
             std::pair { QColor(Qt::red), "Red" } }) {
        QAction *a = popScaleBarColor->addAction(text);
        a->setCheckable(true);
        a->setChecked(color == FScaleBarColor);
        a->setData(color);
        colors->addAction(a);
        connect(a, &QAction::triggered, this, [this, color = color] {
            SetScaleBarColor(color);
        });
    }
    popMeasure->addSeparator();
    piDetectSpores = add("Detect Spores [Ctrl-D]", [this] {
        piDetectSporesClick();
    });
    piAddSpores = add("Add to Table", [this] {
        piAddSporesClick();
    });
    piClearSpores = add("Clear Detected Spores", [this] {
        piClearSporesClick();
    });
    piEdgeSnap = add("Snap Line to Edges [E]", [this](bool on) {
        SetEdgeSnap(on);
    });
    piEdgeSnap->setCheckable(true);
    piAddSpores->setEnabled(false);
    piClearSpores->setEnabled(false);
    popMeasure->addSeparator();
    piSetCircleScale = add("Set Measuring Circle/Line Scale [S]", [this] {
        piSetCircleScaleClick();
    });
    piToggleAnnotationType = add("Toggle Annotation Circle/Line [A]", [this] {
        piToggleAnnotationTypeClick();
    });
    piLineColor = add("Toggle Measuring Circle/Line Color [C]", [this] {
        piLineColorClick();
    });
    piToggle = add("Toggle Annotation Measurement/Notes [M]", [this] {
        piToggleClick();
    });
    popMeasure->addSeparator();
    piGrabJPEG = add("Save Image File [J]", [this] {
        piGrabJPEGClick(false);
    });
    piMeasureCopyImage = add("Copy Image", [this] {
        piMeasureCopyImageClick();
    });
    popMeasure->addSeparator();
    piCancel = add("Cancel [Esc]", [this] {
        popMeasure->close();
    });

    popMeasurements = new QMenu(this);
    popMeasurements->setObjectName("popMeasurements");
    auto addGrid = [this](const QString &text, auto handler) {
        QAction *a = popMeasurements->addAction(text);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    piNewMeasurement2 = addGrid("New Measurement [N]", [this] {
        NewMeasurementCommand();
    });
    piDeleteMeasurement = addGrid("Delete Measurement [Del]", [this] {
        FTable.DeleteMeasurement();
    });
    piDeleteAllMeasurements = addGrid("Delete All Measurements [Ctrl-Del]", [this] {
        FTable.DeleteAllMeasurements();
    });
    piUndoMeasurement = addGrid("Undo Measurement Change [U]", [this] {
        FTable.UndoMeasurementChange();
    });
    piUndoMeasurement->setEnabled(false);
    piMeasureClickedColor = addGrid("Copy Clicked Color", [this] {
        QApplication::clipboard()->setText(edMeasureClickedColor->text());
    });
    popMeasurements->addSeparator();
    piSaveCSV = addGrid("Save CSV File", [this] {
        piSaveCSVClick();
    });
    piCopyMeasurements = addGrid("Copy Measurements", [this] {
        piCopyMeasurementsClick();
    });
    sgMeasurements->setContextMenuPolicy(Qt::CustomContextMenu);
    // The grid is a scroll area, so the position arrives in viewport coordinates. Mapping it
    // through the grid itself would shift the menu by the size of the headers.
    connect(sgMeasurements, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        popMeasurements->popup(sgMeasurements->viewport()->mapToGlobal(pos));
    });

    UpdateUndoItems();
    // Set after both undo items exist. The direct call just before gives them their first state,
    // since the callback reports later changes only.
    FTools->OnUndoState = [this] {
        UpdateUndoItems();
    };

    imgMeasure->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(imgMeasure, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        popMeasure->popup(imgMeasure->mapToGlobal(pos));
    });
    connect(imgMeasure, &TPaintView::MousePressed, this, &MeasurePage::imgMeasureMouseDown);
    connect(imgMeasure, &TPaintView::MouseMoved, this, &MeasurePage::imgMeasureMouseMove);
    connect(imgMeasure, &TPaintView::MouseReleased, this, &MeasurePage::imgMeasureMouseUp);
    connect(imgMeasure, &TPaintView::WheelTurned, this, &MeasurePage::imgMeasureMouseWheel);
    connect(imgMeasure, &TPaintView::KeyPressed, this, &MeasurePage::imgMeasureKeyDown);
    connect(imgMeasure, &TPaintView::DoubleClicked, this, [this] {
        emit PageRequested(piProcessPage);
    });
    // The view calls this while painting, so candidates lie over the picture without becoming part
    // of it. They enter the picture through piFreezeClick.
    imgMeasure->SetOverlay([this](QPainter &painter, const QRect &area) {
        PaintSpores(painter, area);
    });
    // The reason an object was left out, as the tool tip over its outline.
    imgMeasure->installEventFilter(this);

    // The title is emptied before TableChanged goes out, so a listener that reads the title then
    // finds it empty.
    FTable.OnChange = [this] {
        edMeasureTitle->clear();
        emit TableChanged();
    };
    FTable.OnRefresh = [this] {
        sgMeasurements->Refresh();
    };
    // Lets the table ask for a freeze when a value is stored. It takes the same path as the menu
    // item, so ticked candidates are frozen along with the tool's drawing.
    FTable.OnFreezeAnnotation = [this] {
        piFreezeClick();
    };
    FTable.OnUndoEnabled = [this](bool on) {
        piUndoMeasurement->setEnabled(on);
    };

    // An empty table with row 1 marked for the first measurement, and nothing to undo yet.
    FTable.SetMeasurement(FTable.NextFreeRow());
    // Needs OnRefresh to be set already, because that callback is what makes the grid show the
    // table and select the row.
    FTable.Refresh();
}

// The worker uses FDetectCancel and FMailbox of this page, so it must have ended before any member
// is destroyed. Destroying a thread that is still joinable would also terminate the program.
// Raising the flag first keeps the join short, as the worker stops at its next progress report
// instead of finishing the picture.
MeasurePage::~MeasurePage()
{
    FDetectCancel = true;
    if (FDetector.joinable())
        FDetector.join();
    // The overlay lambda holds this page and reads FSpores, so it is removed before those members
    // go.
    imgMeasure->SetOverlay(nullptr);
    // The table's callbacks reach widgets of this page; none may run while the page goes.
    FTable.OnChange = nullptr;
    FTable.OnRefresh = nullptr;
    FTable.OnFreezeAnnotation = nullptr;
    FTable.OnUndoEnabled = nullptr;
    FTools->OnUndoState = nullptr;
}

// Shows a loaded specimen. Setting the notes also passes them to FTools through the textChanged
// connection. The old candidates are cleared before the new picture is set, and the view is placed
// last, when its picture size is known.
void MeasurePage::ShowSpecimen(const TSpecimenLoad &specimen)
{
    edMeasureTitle->setText(specimen.Title);
    edMeasureNotes->setText(specimen.Notes);
    edMeasureNotes->setCursorPosition(0);
    FillMeasureTable(specimen, FTable);
    piClearSporesClick();
    imgMeasure->SetPictureSize(specimen.ImageWidth, specimen.ImageHeight);
    imgMeasure->Paint().SetCenter(true);
    // Read before NewPicture, which resets the magnification, and written back after it.
    const double magnification = FTools->Magnification();
    FTools->NewPicture(specimen.Picture);
    // A new picture starts unzoomed; the specimen's magnification (from its lens or its file) stays.
    FTools->SetMagnification(magnification);
    imgMeasure->Paint().CommitDrawing();
    Box()->PlaceView(imgMeasure);
}

// Collects what a save needs from the widgets and tools. Width and height are those of the view on
// screen, not the pixel size of the picture, which can differ since the paint stretches it.
TSpecimenValues MeasurePage::SpecimenValues() const
{
    TSpecimenValues v;
    v.ImageWidth = imgMeasure->width();
    v.ImageHeight = imgMeasure->height();
    v.CircleScaleFactor = FTools->CircleScaleFactor();
    v.Magnification = FTools->Magnification();
    v.LensText = cmbLenses->currentText();
    v.Notes = edMeasureNotes->text();
    return v;
}

// Returns the picture with its frozen annotations but without the tool being drawn, which is
// erased first. Without a picture the result is a null image.
QImage MeasurePage::SpecimenPicture()
{
    TVazudPaint &paint = imgMeasure->Paint();
    paint.EraseDrawing();
    return paint.Picture().isNull() ? QImage() : paint.SavedPicture();
}

void MeasurePage::SetLensList(const QStringList &names, int selected)
{
    // Clearing and filling the box would otherwise look like changes to whoever checks
    // State.Changing. The previous value is restored at the end instead of false, so a caller that
    // had already set the flag keeps it set.
    const bool changing = std::exchange(State.Changing, true);
    cmbLenses->clear();
    cmbLenses->addItems(names);
    // An index outside the list, such as -1, selects nothing and shows the prompt text in the edit
    // line.
    if (selected >= 0 && selected < names.size())
        cmbLenses->setCurrentIndex(selected);
    else {
        cmbLenses->setCurrentIndex(-1);
        cmbLenses->setEditText(ChooseLensText);
    }
    State.Changing = changing;
}

void MeasurePage::piSaveCSVClick()
{
    const QString name =
        Dialogs().AskSaveFileName(SaveCsvCaption, State.CamFileDir, SaveCsvFilter, CsvDefaultSuffix);
    if (name.isEmpty())
        return;
    // The wait cursor lives only inside the lambda, so it is gone before a message box opens. An
    // empty file name above means that the user cancelled.
    const TCsvSave result = [&] {
        TWaitCursor wait;
        return SaveCsvFile(name, FTable);
    }();
    if (!result.Message.isEmpty())
        Dialogs().Inform(result.Message);
}

void MeasurePage::piCopyMeasurementsClick()
{
    QApplication::clipboard()->setText(CopyMeasurementsText(FTable, true));
}

// Candidates go first because their outlines are in the pixels of the old picture.
void MeasurePage::NewPicture(const QImage &picture)
{
    piClearSporesClick();
    FTools->NewPicture(picture);
    Box()->PlaceView(imgMeasure);
}

void MeasurePage::SetScaleFactor(double factor)
{
    FTools->SetCircleScaleFactor(factor);
}

void MeasurePage::SetAutoOptions(bool swap, bool newAfterWidth, bool freeze)
{
    FTable.SetAutoSwap(swap);
    FTable.SetNewAfterWidth(newAfterWidth);
    FTable.SetAutoFreeze(freeze);
}

// Remembers where a left press began, so that imgMeasureMouseUp can tell a click from a drag.
// Pressing another button clears FPressed, and its release then cannot tick a candidate. The tools
// get the position in drawing coordinates and return a valid colour only when there is one to
// show.
void MeasurePage::imgMeasureMouseDown(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    FPressed = button == Qt::LeftButton;
    FPressPos = pos;
    const QColor clicked = FTools->MousePress(FTools->ToDrawing(pos), button, mods);
    if (clicked.isValid())
        FPanel.ShowClickedColor(clicked);
}

void MeasurePage::imgMeasureMouseMove(QPoint pos, Qt::KeyboardModifiers mods)
{
    FTools->MouseMove(FTools->ToDrawing(pos), mods);
}

// Distance is the sum of both axes: a move of (2, 1) gives 3 and still counts as a click, while
// (2, 2) gives 4 and is a drag. The candidate is looked up at the press position, so a slight slip
// does not pick a neighbour. The tools receive the release in either case, as they have to end
// what the press began.
void MeasurePage::imgMeasureMouseUp(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    // A click (no drag, no Ctrl zoom) on a candidate ticks or unticks it.
    const bool click = FPressed && button == Qt::LeftButton && !(mods & Qt::ControlModifier)
        && (pos - FPressPos).manhattanLength() <= ClickSlop;
    FPressed = false;
    if (click && SporesShown() && FSpores.ToggleAt(ViewToPicture(FPressPos)) >= 0)
        SporesChanged();
    // Comes after the tick test, because releasing may finish a zoom and replace the picture to
    // which the outlines belong.
    if (FTools->MouseRelease(button, mods) == zrNoPicture)
        Dialogs().Inform(TMeasureTools::NoPictureMessage);
    // A zoom replaced the picture: the candidates of the old one go.
    SporesShown();
    CenterCursor();
}

void MeasurePage::imgMeasureMouseWheel(bool up, Qt::KeyboardModifiers mods)
{
    FTools->Wheel(up, mods);
}

// Translates a key into a command, runs it, then redraws the tool. Unlike several menu items, the
// branches do not move the mouse pointer. Value keys pass vsKey as the source where the menu
// passes vsMenu, so the table can treat the two differently.
void MeasurePage::imgMeasureKeyDown(int key, Qt::KeyboardModifiers mods)
{
    bool cancelled = false;
    // Stores the tool's current size in a column. The table calls the given function when it needs
    // the user's consent to add the value, and a refusal comes back as trCancelled.
    auto setValue = [&](int column) {
        const TTableResult result = FTable.SetMeasuredValue(column, FTools->MeasuredSize(), vsKey, [this] {
            return Dialogs().AskAddValue();
        });
        cancelled = result == trCancelled;
        ShowResult(result);
    };
    switch (KeyCommand(key, mods)) {
    case mcGrow10:
        FTools->ChangeDiameter(10);
        break;
    case mcShrink10:
        FTools->ChangeDiameter(-10);
        break;
    case mcGrow1:
        FTools->ChangeDiameter(1);
        break;
    case mcShrink1:
        FTools->ChangeDiameter(-1);
        break;
    case mcDeleteValues:
        FTable.DeleteMeasurementValues();
        break;
    case mcDeleteAll:
        FTable.DeleteAllMeasurements();
        break;
    case mcToggleType:
        FTools->SetAnnotationLine(!FTools->AnnotationLine());
        break;
    case mcUndoAll:
        piUndoAnnotationClick();
        break;
    case mcNextColor:
        FTools->NextColorScheme();
        break;
    case mcSetDepth:
        setValue(TMeasureTable::colD);
        break;
    case mcFreeze:
        piFreezeClick();
        break;
    case mcSetLength:
        setValue(TMeasureTable::colL);
        break;
    case mcToggleShow:
        FTools->SetShowMeasurement(!FTools->ShowMeasurement());
        break;
    case mcNewMeasurement:
        NewMeasurementCommand();
        break;
    case mcSetScale:
        piSetCircleScaleClick();
        break;
    case mcUndoMeasurement:
        FTable.UndoMeasurementChange();
        break;
    case mcSetWidth:
        setValue(TMeasureTable::colW);
        break;
    case mcUndoAnnotation:
        piUndoLastAnnotationClick();
        break;
    case mcSaveImage:
        piGrabJPEGClick(true);
        break;
    case mcScaleBar:
        piScaleBarClick();
        break;
    case mcDetectSpores:
        piDetectSporesClick();
        break;
    case mcToggleEdgeSnap:
        SetEdgeSnap(!FTools->EdgeSnap());
        break;
    case mcNone:
        break;
    }
    // After a refusal the drawing is left as it was.
    if (cancelled)
        return;
    // Reached for mcNone too, so a key without a command still redraws the tool with the modifiers
    // now held. Clamping comes first, so that a step of 10 cannot be drawn outside the permitted
    // range.
    FTools->ClampDiameter();
    FTools->DrawAnnotation(mods);
}

void MeasurePage::SetValue(int column, TValueSource source)
{
    ShowResult(FTable.SetMeasuredValue(column, FTools->MeasuredSize(), source, [this] {
        return Dialogs().AskAddValue();
    }));
}

void MeasurePage::NewMeasurementCommand()
{
    ShowResult(FTable.NewMeasurement());
}

// Reports a full table; other results need no message here, a refusal included, since the user has
// just made that choice.
void MeasurePage::ShowResult(TTableResult result)
{
    if (result == trTableFull)
        Dialogs().Inform(TMeasureTable::TableFullMessage);
}

// Candidates are drawn before FTools->Freeze, so one freeze takes both them and the tool's
// drawing. Unticked ones stay out. The labels use the pen of the current annotation colour.
void MeasurePage::piFreezeClick()
{
    // The ticked candidates' outlines and sizes go into the picture with the tool's drawing.
    if (SporesShown() && FSpores.TickedCount() > 0)
        FSpores.DrawTicked(imgMeasure->Paint(), AnnotationScheme(FTools->AnnotationColor()).Pen);
    FTools->Freeze();
}

void MeasurePage::piScaleBarClick()
{
    const TScaleBarResult result = FTools->DrawScaleBar(FScaleBarCorner, FScaleBarColor);
    if (result != sbrDrawn)
        Dialogs().Inform(TMeasureTools::ScaleBarMessage(result));
}

// Sets the corner for the next scale bar; a bar already in the picture stays where it is. Changing
// ticks from code does not send triggered, so the menu handler is not entered again.
void MeasurePage::SetScaleBarCorner(TScaleBarCorner Value)
{
    FScaleBarCorner = Value;
    for (QAction *a : popScaleBarCorner->actions())
        a->setChecked(a->data().toInt() == int(Value));
}

void MeasurePage::SetScaleBarColor(const QColor &Value)
{
    FScaleBarColor = Value;
    for (QAction *a : popScaleBarColor->actions())
        a->setChecked(a->data().value<QColor>() == Value);
}

void MeasurePage::piUndoLastAnnotationClick()
{
    FTools->UndoLastAnnotation();
}

// Restoring the picture can leave the candidates without the picture they were found in.
// SporesShown is called for its side effect of dropping them then.
void MeasurePage::piUndoAnnotationClick()
{
    FTools->UndoAllPictureChanges();
    SporesShown();
}

// No answer means the dialog was cancelled. A scale that is not accepted ends with its message,
// without a redraw or ScaleSet, so listeners hear only of a scale that took effect.
void MeasurePage::piSetCircleScaleClick()
{
    const auto answer =
        Dialogs().AskText(FTools->ScaleCaption(), FTools->ScalePrompt(), FTools->ScalePreset());
    if (!answer)
        return;
    const TScaleResult result = FTools->SetScale(*answer);
    if (result != srDone) {
        Dialogs().Inform(TMeasureTools::ScaleMessage(result));
        return;
    }
    FTools->DrawAnnotation();
    emit ScaleSet();
}

void MeasurePage::piToggleAnnotationTypeClick()
{
    FTools->SetAnnotationLine(!FTools->AnnotationLine());
}

void MeasurePage::piLineColorClick()
{
    FTools->NextColorScheme();
    CenterCursor();
}

void MeasurePage::piToggleClick()
{
    FTools->SetShowMeasurement(!FTools->ShowMeasurement());
    CenterCursor();
}

// The tool is erased before the dialog opens and is not redrawn here, even after a cancel. When
// called from the key, the end of imgMeasureKeyDown draws it again.
void MeasurePage::piGrabJPEGClick(bool fromKey)
{
    TVazudPaint &paint = imgMeasure->Paint();
    // The unfrozen tool is not part of the saved picture.
    paint.EraseDrawing();
    const QString fileName = Dialogs().AskSaveFileName(
        SavePictureCaption, State.ImageFileDir, SavePictureFilter, SavePictureDefaultSuffix);
    if (fileName.isEmpty())
        return;
    QString error;
    const TSavePictureResult result = [&] {
        TWaitCursor wait;
        return SaveViewPicture(paint.SavedPicture(), fileName, &error);
    }();
    if (result == spFailed)
        Dialogs().Inform(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, error));
    // A save by key makes the chosen folder the start of the next save dialog; a save from the
    // menu leaves the folder unchanged.
    if (fromKey)
        State.ImageFileDir = QFileInfo(fileName).absolutePath() + "/";
}

void MeasurePage::piMeasureCopyImageClick()
{
    imgMeasure->Paint().EraseDrawing();
    QApplication::clipboard()->setImage(GetWidgetImage(imgMeasure));
}

void MeasurePage::CenterCursor()
{
    // A hidden page must not pull the pointer away from where the user is working.
    if (!imgMeasure->isVisible())
        return;
    QCursor::setPos(imgMeasure->mapToGlobal(FTools->ToMouse(FTools->LineCenter())));
}

// Starts a detection, or cancels the one that is running, so the same item and key serve both.
// Both the picture and its scale are checked before anything changes, so a refused start leaves
// the existing candidates alone.
void MeasurePage::piDetectSporesClick()
{
    if (Detecting()) {
        FDetectCancel = true;
        return;
    }
    const QImage picture = imgMeasure->Picture();
    if (picture.isNull()) {
        Dialogs().Inform(TSporeSelection::NoPictureMessage);
        return;
    }
    const double unitsPerPixel = DetectionScale(
        FTools->CircleScaleFactor(), FTools->Magnification(), imgMeasure->Paint().Width(), picture.width());
    if (unitsPerPixel <= 0) {
        Dialogs().Inform(TSporeSelection::NoScaleMessage);
        return;
    }
    FSpores.Clear();
    SporesChanged();
    // Must be lowered before the thread starts; a flag left over from an earlier cancel would end
    // the new run at its first progress report.
    FDetectCancel = false;
    piDetectSpores->setText("Cancel Detect Spores [Ctrl-D]");
    pbDetectSpores->setValue(0);
    pbDetectSpores->show();
    btnCancelDetect->show();
    setCursor(Qt::BusyCursor);
    Box()->TextBar()->setText("Detecting spores ...");
    // The worker gets its own copies of the options and the picture, so the user can change either
    // while it runs. The key travels with the job and comes back with the result, to show whether
    // the view still holds that picture.
    const TSporeOptions options = FSporeOptions;
    const qint64 key = picture.cacheKey();
    // Assigning to a thread that is still joinable terminates the program, so the previous run
    // must have been joined, which DetectionEnded does. The worker touches no widget itself; it
    // posts each update to FMailbox.
    FDetector = std::thread([this, picture, unitsPerPixel, options, key] {
        TSporeDetection result;
        QString error;
        // Starts at -1 so that 0 percent is posted as well. Repeats are skipped: reports of 3, 3,
        // 3 and 4 lead to two posts, which keeps the mailbox from filling with updates that show
        // nothing new.
        int shown = -1;
        try {
            result = DetectSpores(picture, unitsPerPixel, options, [this, &shown](int percent) {
                if (percent != shown) {
                    shown = percent;
                    FMailbox.Post([this, percent] {
                        pbDetectSpores->setValue(percent);
                    });
                }
                // Returning false asks the detector to stop; it then marks the result as
                // cancelled.
                return !FDetectCancel.load();
            });
        } catch (const std::exception &e) {
            // An exception that left the thread function would terminate the program, so it is
            // turned into a message. The result is emptied to keep half-finished candidates out.
            result = {};
            error = QString("The spores could not be detected: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            result = {};
            error = QStringLiteral("The spores could not be detected.");
        }
        // Dropped unharmed when the page is gone by then.
        FMailbox.Post([this, result = std::move(result), error, key] {
            DetectionEnded(result, error, key);
        });
    });
}

// Finishes a run, whatever its outcome. The join is brief, since posting this call was the
// worker's last step. The controls are reset first, then the outcomes are tried in order: error,
// cancel, changed picture, success. Only success fills FSpores, which was emptied at the start, so
// the other three report a count of 0.
void MeasurePage::DetectionEnded(const TSporeDetection &result, const QString &error, qint64 pictureKey)
{
    if (FDetector.joinable())
        FDetector.join();
    piDetectSpores->setText("Detect Spores [Ctrl-D]");
    pbDetectSpores->hide();
    btnCancelDetect->hide();
    unsetCursor();
    Box()->TextBar()->clear();
    if (!error.isEmpty()) {
        Dialogs().Inform(error);
    } else if (result.Cancelled) {
        Box()->TextBar()->setText("Spore detection was cancelled.");
    } else if (imgMeasure->Picture().isNull() || imgMeasure->Picture().cacheKey() != pictureKey) {
        Dialogs().Inform(TSporeSelection::PictureChangedMessage);
    } else {
        FSpores.SetDetection(result, imgMeasure->Picture().size(), pictureKey);
        if (FSpores.IsEmpty())
            Box()->TextBar()->setText(TSporeSelection::NoneFoundMessage());
    }
    // With candidates present this replaces the text bar with the summary; without any it leaves
    // the message set above in place.
    SporesChanged();
    emit SporeDetectionFinished(FSpores.Count());
}

// Adds one row for each ticked candidate. With 12 ticked and room for 5, AddRows stores 5 and
// returns trTableFull, and the message names 5 of the 12. The candidates are then cleared in both
// cases, so those that did not fit have to be detected again.
void MeasurePage::piAddSporesClick()
{
    if (!SporesShown()) {
        Dialogs().Inform(QStringLiteral("Detect the spores first (Detect Spores [Ctrl-D])."));
        return;
    }
    const std::vector<TTableRow> rows = FSpores.RowsToAdd();
    if (rows.empty()) {
        Dialogs().Inform(TSporeSelection::NothingTickedMessage);
        return;
    }
    int added = 0;
    const TTableResult result = FTable.AddRows(rows, &added);
    FSpores.Clear();
    SporesChanged();
    if (result == trTableFull)
        Dialogs().Inform(TMeasureTable::TableFullMessage
            + QString(" %1 of the %2 ticked spores were added.").arg(added).arg(rows.size()));
    // Written after SporesChanged and any message box, so this count is what stays in the text
    // bar.
    Box()->TextBar()->setText(QString("%1 spores added to the table.").arg(added));
}

// Returns early when there is nothing to clear, so that an unrelated text in the bar is not wiped.
void MeasurePage::piClearSporesClick()
{
    if (FSpores.IsEmpty())
        return;
    FSpores.Clear();
    Box()->TextBar()->clear();
    SporesChanged();
}

// Drops outdated candidates before handing out the reference, which is why it is not const. The
// contents change with later commands, so callers should not rely on them for long.
const TSporeSelection &MeasurePage::Spores()
{
    SporesShown();
    return FSpores;
}

void MeasurePage::SetEdgeSnap(bool on)
{
    FTools->SetEdgeSnap(on);
    // A click on the menu item has already changed its tick; this covers calls from the key and
    // from elsewhere. The signal below goes out on each call, even if the state was the same.
    if (piEdgeSnap->isChecked() != on)
        piEdgeSnap->setChecked(on);
    emit EdgeSnapChanged(on);
}

// Tells whether there are candidates for the picture now in the view, and clears them if there are
// not. The cache key changes whenever the image is replaced or its pixels are modified, so equal
// keys mean that the outlines still fit.
bool MeasurePage::SporesShown()
{
    if (FSpores.IsEmpty())
        return false;
    const QImage &picture = imgMeasure->Picture();
    if (picture.isNull() || picture.cacheKey() != FSpores.PictureKey()) {
        piClearSporesClick();
        return false;
    }
    return true;
}

// Left-out candidates are the total less the accepted ones: 20 found with 14 accepted gives 6.
// Ticked is counted separately, since the user can tick a left-out one or untick an accepted one.
QString MeasurePage::SporeSummary() const
{
    const int accepted = FSpores.AcceptedCount();
    return QString("%1 spores accepted, %2 left out, %3 ticked: click an outline to tick or untick it, "
                   "then Add to Table.")
               .arg(accepted)
               .arg(FSpores.Count() - accepted)
               .arg(FSpores.TickedCount())
        + (FTools->ScaleMark().isEmpty() ? QString() : QStringLiteral(" Sizes ") + FTools->ScaleMark());
}

// To be called after every change to FSpores; it brings the button, the menu items, the summary
// and the overlay into line. With no candidates the text bar is left to the caller.
void MeasurePage::SporesChanged()
{
    const bool any = !FSpores.IsEmpty();
    btnAddSpores->setEnabled(any);
    piAddSpores->setEnabled(any);
    piClearSpores->setEnabled(any);
    if (any)
        Box()->TextBar()->setText(SporeSummary());
    imgMeasure->update();
}

// Scales from view to picture pixels, taking the middle of the view pixel. With a picture 1600
// wide in a view 400 wide the factor is 4, so x = 10 becomes 10.5 * 4 = 42. The lower bound of 1
// prevents a division by zero while the view has no size.
QPointF MeasurePage::ViewToPicture(QPoint pos) const
{
    const QSize picture = imgMeasure->Picture().size();
    const double sx = double(picture.width()) / std::max(1, imgMeasure->width());
    const double sy = double(picture.height()) / std::max(1, imgMeasure->height());
    return QPointF((pos.x() + 0.5) * sx, (pos.y() + 0.5) * sy);
}

// Draws the outlines and size labels in view pixels, so lines and text keep their thickness at any
// picture size. It compares the cache key itself instead of calling SporesShown, which would
// change widgets and request another repaint in the middle of painting.
void MeasurePage::PaintSpores(QPainter &painter, const QRect &area)
{
    if (FSpores.IsEmpty())
        return;
    const QSize picture = FSpores.PictureSize();
    if (picture.isEmpty())
        return;
    // The candidates of another picture are dropped at the next command; they are not drawn meanwhile.
    if (imgMeasure->Picture().cacheKey() != FSpores.PictureKey())
        return;
    // The inverse of ViewToPicture: with a picture 1600 wide in a view 400 wide the factor is
    // 0.25, and picture x = 42 lands on 10.5.
    const double sx = double(imgMeasure->width()) / picture.width();
    const double sy = double(imgMeasure->height()) / picture.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    // A font set in pixels reports a point size of -1, and the minimum of 7 covers that case as
    // well as small fonts.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (int i = 0; i < FSpores.Count(); ++i) {
        const TDetectedSpore &s = FSpores.Spore(i);
        // Fewer than three points enclose no area and cannot be drawn as an outline.
        if (s.Outline.size() < 3)
            continue;
        QPolygonF outline;
        outline.reserve(qsizetype(s.Outline.size()));
        for (const QPointF &p : s.Outline)
            outline << QPointF(p.x() * sx, p.y() * sy);
        const QRectF bounds = outline.boundingRect();
        const QString label = FSpores.LabelText(i);
        // Centred above the outline with a gap of 3 and 2 pixels of padding at each side. For a
        // centre at x = 100, a top at 50 and a text 30 wide and 12 high, the box starts at (83,
        // 35) and is 34 wide.
        const QRectF labelBox(bounds.center().x() - metrics.horizontalAdvance(label) / 2.0 - 2,
            bounds.top() - metrics.height() - 3,
            metrics.horizontalAdvance(label) + 4,
            metrics.height());
        // Skips candidates outside the area being repainted. The label is included because it can
        // reach into the area when the outline does not, and the margin of 2 allows for the pen's
        // width and smoothing.
        if (!area.intersects(bounds.united(labelBox).toAlignedRect().adjusted(-2, -2, 2, 2)))
            continue;
        const bool ticked = FSpores.IsTicked(i);
        const QColor color = s.Status == TSporeStatus::Accepted ? AcceptedSporeColor : LeftOutSporeColor;
        painter.setPen(QPen(color, 2, ticked ? Qt::SolidLine : Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(outline);
        // The size on a dark box, so that it reads on any mount; an unticked one's in grey.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 160));
        painter.drawRect(labelBox);
        painter.setPen(ticked ? color : QColor(0xC8, 0xC8, 0xC8));
        painter.drawText(labelBox, Qt::AlignCenter, label);
    }
    painter.restore();
}

// Handles tool tips for the picture view. The event is consumed even when no candidate is hit, so
// the view's default handling does not follow; other events go on to the base class.
bool MeasurePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgMeasure && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // SporesShown comes first so that outlines of a replaced picture are not searched; -1
        // stands for no hit and hides a tip still showing from a neighbouring outline.
        const int index = SporesShown() ? FSpores.HitTest(ViewToPicture(help->pos())) : -1;
        if (index >= 0)
            QToolTip::showText(help->globalPos(), FSpores.ToolTip(index), imgMeasure);
        else
            QToolTip::hideText();
        return true;
    }
    return TPage::eventFilter(watched, event);
}

void MeasurePage::UpdateUndoItems()
{
    piUndoAnnotation->setEnabled(FTools && FTools->CanUndoAll());
    piUndoLastAnnotation->setEnabled(FTools && FTools->CanUndoLast());
}

} // namespace sporalyx
