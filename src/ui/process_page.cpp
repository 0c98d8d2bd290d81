/*
 * Holds the controls for processing a picture, shows the result and saves it as frames of a stack.
 * Settings gathers the controls into one struct, which TakeLiveSnapshot hands over with the
 * picture size; processed frames come back through ShowLiveFrame. A flat field is requested by
 * StartFlatField through State.MakeFlat, picked up by the next TakeLiveSnapshot and completed by
 * FlatFieldMade, while DropFlatField withdraws it. The stack methods take the frame count from the
 * folder on disk and announce changes by StackChanged.
 */
#include "ui/process_page.h"

#include "imaging/live/live_pipeline.h"
#include "imaging/picture_files.h"
#include "imaging/stack_folder.h"
#include "imaging/vazud_bitmap.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"
#include "ui/app_state.h"
#include "ui/dialogs.h"
#include "ui/multi_print.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace sporalyx
{

namespace
{

// The range has to be set before the value, because setValue() clamps to the current range and a
// new slider has 0 to 99: a start value of 128 would end as 99.
QSlider *MakeSlider(Qt::Orientation orientation, int min, int max, int value, const char *name)
{
    auto *slider = new QSlider(orientation);
    slider->setObjectName(name);
    slider->setRange(min, max);
    slider->setValue(value);
    if (orientation == Qt::Vertical) {
        // Position 0 is at the top, as the value conversions expect.
        slider->setInvertedAppearance(true);
        // Keys and wheel are turned round together with the appearance, so that Page Up lowers the
        // value and the handle still moves up.
        slider->setInvertedControls(true);
        slider->setMinimumHeight(110);
    }
    // Makes the slider emit customContextMenuRequested, on which the constructor opens the
    // "Restore Default" menu.
    slider->setContextMenuPolicy(Qt::CustomContextMenu);
    return slider;
}

QCheckBox *MakeCheck(const char *caption, const char *name)
{
    auto *check = new QCheckBox(caption);
    check->setObjectName(name);
    return check;
}

} // namespace

// Start values are set before the signals are connected, so building the page emits neither
// AverageChanged nor StackChanged.
ProcessPage::ProcessPage(TAppState &state, QWidget *parent)
    : TPage(state, "Process Image", 144, parent)
{
    Group()->setObjectName("grpProcess");
    Box()->setObjectName("boxProcess");
    imgProcess = new TPictureView(Box()->Content());
    imgProcess->setObjectName("imgProcess");
    imgProcess->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *layout = new QVBoxLayout(Group());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    auto *checks = new QGridLayout;
    chkFlipX = MakeCheck("Flip X", "chkFlipX");
    chkFlipY = MakeCheck("Flip Y", "chkFlipY");
    chkDespeckle = MakeCheck("Despeckle", "chkDespeckle");
    chkSharpen = MakeCheck("Sharpen", "chkSharpen");
    chkFindEdges = MakeCheck("Edge Find", "chkFindEdges");
    chkMono = MakeCheck("Mono", "chkMono");
    chkNegative = MakeCheck("Negative", "chkNegative");
    checks->addWidget(chkFlipX, 0, 0);
    checks->addWidget(chkFlipY, 0, 1);
    checks->addWidget(chkDespeckle, 1, 0, 1, 2);
    checks->addWidget(chkSharpen, 2, 0);
    checks->addWidget(chkMono, 2, 1);
    checks->addWidget(chkFindEdges, 3, 0, 1, 2);
    checks->addWidget(chkNegative, 4, 0, 1, 2);
    layout->addLayout(checks);

    tbRed = MakeSlider(Qt::Vertical, 0, 255, 128, "tbRed");
    tbGreen = MakeSlider(Qt::Vertical, 0, 255, 128, "tbGreen");
    tbBlue = MakeSlider(Qt::Vertical, 0, 255, 128, "tbBlue");
    tbBrightness = MakeSlider(Qt::Vertical, 0, 255, 123, "tbBrightness");
    tbContrast = MakeSlider(Qt::Vertical, -128, 127, 0, "tbContrast");
    auto *sliders = new QGridLayout;
    sliders->setHorizontalSpacing(0);
    const char *letters[] = { "R", "G", "B", "Br", "Ct" };
    QSlider *vertical[] = { tbRed, tbGreen, tbBlue, tbBrightness, tbContrast };
    for (int i = 0; i < 5; ++i) {
        auto *label = new QLabel(letters[i]);
        label->setAlignment(Qt::AlignHCenter);
        sliders->addWidget(label, 0, i);
        sliders->addWidget(vertical[i], 1, i, Qt::AlignHCenter);
    }
    layout->addLayout(sliders);
    layout->addWidget(new QLabel("Distortion"));
    tbDistortion = MakeSlider(Qt::Horizontal, 80, 120, 100, "tbDistortion");
    layout->addWidget(tbDistortion);

    auto *averaging = new QHBoxLayout;
    ieImageAveraging = new TIntegerEdit;
    ieImageAveraging->setObjectName("ieImageAveraging");
    ieImageAveraging->SetValue(1);
    ieImageAveraging->setFixedWidth(36);
    // The double click on this field is handled in eventFilter, before the field itself sees it.
    ieImageAveraging->installEventFilter(this);
    averaging->addWidget(new QLabel("Average"));
    averaging->addWidget(ieImageAveraging);
    averaging->addWidget(new QLabel("Frame(s)"));
    layout->addLayout(averaging);

    auto *flat = new QHBoxLayout;
    btnMakeFlat = new QPushButton("Flat Field Color ->");
    btnMakeFlat->setObjectName("btnMakeFlat");
    pnlFlatField = new QFrame;
    pnlFlatField->setObjectName("pnlFlatField");
    pnlFlatField->setFrameShape(QFrame::Box);
    pnlFlatField->setFixedSize(20, 20);
    // Without this the panel would not fill itself with its palette's Window color, and
    // SetFlatFieldColor would have no visible effect.
    pnlFlatField->setAutoFillBackground(true);
    SetFlatFieldColor(FFlatFieldColor);
    flat->addWidget(btnMakeFlat, 1);
    flat->addWidget(pnlFlatField);
    layout->addLayout(flat);
    chkApplyFlat = MakeCheck("Apply Flat Field", "chkApplyFlat");
    // There is no flat field to apply yet; FlatFieldMade enables the box.
    chkApplyFlat->setEnabled(false);
    layout->addWidget(chkApplyFlat);

    btnResetProcessing = new QPushButton("Reset All");
    btnResetProcessing->setObjectName("btnResetProcessing");
    layout->addWidget(btnResetProcessing);

    auto *size = new QHBoxLayout;
    ieWidth = new TIntegerEdit;
    ieWidth->setObjectName("ieWidth");
    ieWidth->SetMaxValue(1600);
    ieWidth->SetValue(640);
    ieHeight = new TIntegerEdit;
    ieHeight->setObjectName("ieHeight");
    ieHeight->SetMaxValue(1200);
    ieHeight->SetValue(480);
    // Text fields would ask for room for some 17 characters and widen the whole group; these hold
    // at most five digits.
    const int digits = ieWidth->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16;
    ieWidth->setMaximumWidth(digits);
    ieHeight->setMaximumWidth(digits);
    size->addWidget(new QLabel("W="));
    size->addWidget(ieWidth);
    size->addWidget(new QLabel("H="));
    size->addWidget(ieHeight);
    layout->addLayout(size);

    btnOpenImage = new QPushButton("Open Image ...");
    btnOpenImage->setObjectName("btnOpenImage");
    layout->addWidget(btnOpenImage);
    btnGrabImage = new QPushButton("Image -> Measure");
    btnGrabImage->setObjectName("btnGrabImage");
    layout->addWidget(btnGrabImage);

    edStackSubfolder = new QLineEdit(NoStackSubfolder);
    edStackSubfolder->setObjectName("edStackSubfolder");
    // The field takes the width of the column instead of asking for its own, but never less than
    // the NoStackSubfolder text needs.
    edStackSubfolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    edStackSubfolder->setMinimumWidth(
        edStackSubfolder->fontMetrics().horizontalAdvance(NoStackSubfolder) + 16);
    layout->addWidget(edStackSubfolder);
    auto *stack = new QHBoxLayout;
    btnAddToStack = new QPushButton("Add to Stack");
    btnAddToStack->setObjectName("btnAddToStack");
    ieStackImageCount = new TIntegerEdit;
    ieStackImageCount->setObjectName("ieStackImageCount");
    ieStackImageCount->setReadOnly(true);
    ieStackImageCount->SetValue(0);
    ieStackImageCount->setMaximumWidth(40);
    stack->addWidget(btnAddToStack);
    stack->addWidget(ieStackImageCount);
    layout->addLayout(stack);
    btnClearFocusStack = new QPushButton("Clear Stack");
    btnClearFocusStack->setObjectName("btnClearFocusStack");
    layout->addWidget(btnClearFocusStack);
    layout->addStretch(1);

    popProcess = new QMenu(this);
    popProcess->setObjectName("popProcess");
    piProcessToMeasure = popProcess->addAction("Image -> Measure [ENTER]");
    piCopyImage = popProcess->addAction("Copy Image");
    piPreview = popProcess->addAction("Preview");
    popSlider = new QMenu(this);
    popSlider->setObjectName("popSlider");
    piRestoreDefault = popSlider->addAction("Restore Default");

    connect(imgProcess, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        popProcess->popup(imgProcess->mapToGlobal(pos));
    });
    connect(imgProcess, &TPictureView::MouseDown, this, [this](QPoint pos, Qt::MouseButton) {
        PickSwatch(pos);
    });
    for (QSlider *slider : { tbRed, tbGreen, tbBlue, tbBrightness, tbContrast, tbDistortion }) {
        connect(slider, &QWidget::customContextMenuRequested, this, [this, slider](QPoint pos) {
            // One menu serves all six sliders, so the slider it was opened for is kept until the
            // menu action runs.
            FPopupSlider = slider;
            popSlider->popup(slider->mapToGlobal(pos));
        });
    }
    connect(piRestoreDefault, &QAction::triggered, this, [this] {
        if (FPopupSlider)
            RestoreDefault(FPopupSlider);
    });
    connect(piProcessToMeasure, &QAction::triggered, this, &ProcessPage::ImageToMeasure);
    connect(btnGrabImage, &QPushButton::clicked, this, &ProcessPage::ImageToMeasure);
    connect(piPreview, &QAction::triggered, this, &ProcessPage::ShowPreview);
    connect(piCopyImage, &QAction::triggered, this, &ProcessPage::CopyImage);
    connect(btnResetProcessing, &QPushButton::clicked, this, &ProcessPage::ResetProcessing);
    connect(btnMakeFlat, &QPushButton::clicked, this, &ProcessPage::MakeFlatRequested);
    connect(btnOpenImage, &QPushButton::clicked, this, &ProcessPage::OpenImageRequested);
    connect(ieImageAveraging, &QLineEdit::textChanged, this, &ProcessPage::AverageChanged);
    connect(ieWidth, &QLineEdit::textChanged, this, &ProcessPage::WidthChanged);
    connect(btnAddToStack, &QPushButton::clicked, this, [this] {
        // Shift held during the click becomes the `ref` argument, which takes part in choosing the
        // frame's name.
        AddToStack(QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    connect(btnClearFocusStack, &QPushButton::clicked, this, &ProcessPage::ClearStack);
    connect(edStackSubfolder, &QLineEdit::textChanged, this, &ProcessPage::StackSubfolderChanged);
    connect(ieHeight, &QLineEdit::textChanged, this, &ProcessPage::HeightChanged);
}

// Reads the controls anew at each call and returns a copy, so a struct already handed out does not
// follow later changes. Slider positions pass through conversion functions because a position is
// not the processing value itself. The flat field color is not in here; TakeLiveSnapshot adds it
// when a flat field is requested.
TProcessSettings ProcessPage::Settings() const
{
    TProcessSettings s;
    s.FlipX = chkFlipX->isChecked();
    s.FlipY = chkFlipY->isChecked();
    s.Despeckle = chkDespeckle->isChecked();
    s.Sharpen = chkSharpen->isChecked();
    s.FindEdges = chkFindEdges->isChecked();
    s.Mono = chkMono->isChecked();
    s.Negative = chkNegative->isChecked();
    s.ApplyFlat = chkApplyFlat->isChecked();
    s.Redness = SliderToByte(tbRed->value());
    s.Greenness = SliderToByte(tbGreen->value());
    s.Blueness = SliderToByte(tbBlue->value());
    s.Brightness = SliderToByte(tbBrightness->value());
    s.Contrast = ContrastFromSlider(tbContrast->value());
    s.RadialCorrect = RadialFromSlider(tbDistortion->value());
    s.ImageAveraging = ieImageAveraging->Value();
    return s;
}

// Distortion goes to 100, the middle of its range of 80 to 120. Unchecking "Apply Flat Field" only
// ends its use: the flat field stays held and the box stays enabled.
void ProcessPage::ResetProcessing()
{
    ieImageAveraging->SetValue(1);
    for (QSlider *slider : { tbRed, tbGreen, tbBlue, tbBrightness })
        slider->setValue(128);
    tbDistortion->setValue(100);
    tbContrast->setValue(0);
    for (QCheckBox *check : { chkDespeckle, chkSharpen, chkFindEdges, chkNegative, chkMono, chkApplyFlat })
        check->setChecked(false);
}

void ProcessPage::RestoreDefault(QSlider *slider)
{
    // Integer division truncates toward zero, so the contrast slider's (-128 + 127) / 2 is 0, not -1.
    slider->setValue((slider->minimum() + slider->maximum()) / 2);
}

// Shift is tested first, so Shift with Ctrl gives 1 like Shift alone; Ctrl alone gives 10 and a
// plain double click 3.
void ProcessPage::AveragingDoubleClick(Qt::KeyboardModifiers modifiers)
{
    const int value = (modifiers & Qt::ShiftModifier) ? 1 : ((modifiers & Qt::ControlModifier) ? 10 : 3);
    ieImageAveraging->SetValue(value);
    // The field sends no textChanged when it already shows this value, so the signal is emitted
    // here as well. Listeners may therefore hear of one double click twice.
    emit AverageChanged();
}

void ProcessPage::PickSwatch(QPoint pos)
{
    const QImage &picture = imgProcess->Picture();
    // The view draws its picture 1:1 from the top-left corner, so a view position is also a pixel
    // position. The test keeps pixelColor() within the picture, and a null picture contains no
    // position at all.
    if (!picture.rect().contains(pos))
        return;
    SetFlatFieldColor(picture.pixelColor(pos));
}

void ProcessPage::SetFlatFieldColor(const QColor &color)
{
    FFlatFieldColor = color;
    // Changes a copy of the panel's present palette, so its other colors stay as they are.
    QPalette palette = pnlFlatField->palette();
    palette.setColor(QPalette::Window, color);
    pnlFlatField->setPalette(palette);
}

void ProcessPage::CopyImage()
{
    QApplication::clipboard()->setImage(GetWidgetImage(imgProcess));
}

bool ProcessPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ieImageAveraging && event->type() == QEvent::MouseButtonDblClick) {
        AveragingDoubleClick(static_cast<QMouseEvent *>(event)->modifiers());
        // Returning true ends the event here, so the field does not also select its text on the
        // double click.
        return true;
    }
    return TPage::eventFilter(watched, event);
}

// Only places the request. The next TakeLiveSnapshot takes it, and FlatFieldMade ends the wait;
// from here until then the earlier flat field counts as gone and cannot be applied.
void ProcessPage::StartFlatField()
{
    // One measurement at a time: the button stays disabled until its frames are measured.
    if (FFlatFieldWait)
        return;
    // The member also marks a running measurement: it is filled here, tested above and emptied in
    // FlatFieldMade, so it outlives this method.
    FFlatFieldWait.emplace();
    FFlatFieldHeld = false;
    btnMakeFlat->setEnabled(false);
    chkApplyFlat->setChecked(false);
    chkApplyFlat->setEnabled(false);
    State.MakeFlat = true;
}

// Taking the snapshot uses up a flat field request, so one request reaches one snapshot. Call it
// only where the result is really used, or the request is lost.
void ProcessPage::TakeLiveSnapshot(TLiveSnapshot &snapshot)
{
    const QImage &shown = imgProcess->Picture();
    snapshot.Width = shown.width();
    snapshot.Height = shown.height();
    // Has to be copied before State.MakeFlat is cleared below.
    snapshot.MakeFlat = State.MakeFlat;
    if (State.MakeFlat) {
        State.MakeFlat = false;
        // Unchecked before Settings() is read at the end, so a snapshot that asks for a flat field
        // has ApplyFlat false.
        chkApplyFlat->setChecked(false);
        // The order is blue, green, red: a pure red of (255, 0, 0) is handed over as { 0, 0, 255
        // }.
        snapshot.FlatFieldColor = {
            float(FFlatFieldColor.blue()), float(FFlatFieldColor.green()), float(FFlatFieldColor.red())
        };
    }
    snapshot.Settings = Settings();
}

// Writes straight into the view's own picture, which is why update() has to be called afterwards.
void ProcessPage::ShowLiveFrame(const TVazudBitmap &picture, TVazudBitmap &average, int n)
{
    QImage &shown = imgProcess->Picture();
    // A frame whose size differs from the view's picture is dropped. State.AverageChanged then
    // stays set and takes effect with the next frame that fits.
    if (shown.width() != picture.Width() || shown.height() != picture.Height())
        return;
    // The flag is passed on before it is cleared, so a reported change counts for one shown frame.
    ShowAverage(average, picture, n, State.AverageChanged, shown);
    State.AverageChanged = false;
    imgProcess->update();
}

// Completes what StartFlatField began. Clearing the text bar also removes a notice left there by
// DropFlatField.
void ProcessPage::FlatFieldMade()
{
    FFlatFieldWait.reset();
    FFlatFieldHeld = true;
    btnMakeFlat->setEnabled(true);
    chkApplyFlat->setEnabled(true);
    Box()->TextBar()->clear();
}

// `madeFor` is the size the flat field was measured at, not the new one. Without a held flat field
// nothing happens, so repeated calls are harmless and the first notice stays.
void ProcessPage::DropFlatField(QSize madeFor)
{
    if (!FFlatFieldHeld)
        return;
    FFlatFieldHeld = false;
    chkApplyFlat->setChecked(false);
    chkApplyFlat->setEnabled(false);
    Box()->TextBar()->setText(
        QString("The flat field was made for %1 x %2 pictures; make it again for this size "
                "with \"Flat Field Color ->\".")
            .arg(madeFor.width())
            .arg(madeFor.height()));
}

// Does nothing while a flat field request is pending or when the base folder does not exist. An
// error is only collected on the way, so that the count and StackChanged are brought up to date
// before the warning is shown.
void ProcessPage::AddToStack(bool ref)
{
    if (State.MakeFlat || !QFileInfo(State.StackFileDir).isDir())
        return;
    // Kept in an optional so that the wait cursor can end before the warning appears, not only
    // when the method returns.
    std::optional<TWaitCursor> wait(std::in_place);
    const QString folder = StackFolderOf(State.StackFileDir, edStackSubfolder->text());
    QString error;
    // mkpath() also succeeds when the folder already exists, so this is right for later frames
    // too.
    if (!QDir().mkpath(folder)) {
        error = "Cannot create folder \"" + folder + "\".";
    } else {
        // Folder and name are joined without a separator, so the folder text has to end with one.
        const QString name = folder + NextStackFrameName(ListStackFrames(folder), ref);
        // Written under a temporary name and renamed, so that no half-written frame is ever listed.
        const QImage &picture = imgProcess->Picture();
        // An empty reason means that the frame was written.
        const QString reason = WriteFileSafely(name, [&picture](QIODevice &file) {
            return EncodeJpeg(picture, 100, file);
        });
        if (!reason.isEmpty())
            error = "Cannot save picture \"" + name + "\". " + reason;
    }
    // Counted on disk instead of adding one, so the number is also right when the save failed.
    ieStackImageCount->SetValue(int(ListStackFrames(folder).size()));
    wait.reset();
    emit StackChanged();
    if (!error.isEmpty())
        Dialogs().Warn(error);
}

// Answering no leaves the files and the count alone and emits nothing. An empty folder needs no
// question.
void ProcessPage::ClearStack()
{
    const QString folder = StackFolderOf(State.StackFileDir, edStackSubfolder->text());
    // Frames are the user's pictures: they go only when the user says so.
    const qsizetype frames = ListStackFrames(folder).size();
    if (frames > 0
        && !Dialogs().AskYesNo(QStringLiteral("Delete the %1 frames in %2?").arg(frames).arg(folder)))
        return;
    // AddToStack creates the folder when it is first needed, so it may not exist yet.
    if (QFileInfo(folder).isDir())
        DeleteFiles(folder, "*.jpg");
    // Counted again rather than set to 0, so frames that could not be deleted still show.
    ieStackImageCount->SetValue(int(ListStackFrames(folder).size()));
    emit StackChanged();
}

// Runs at each change of the text, so folders of half-typed names are looked up too. None is
// created here; AddToStack does that.
void ProcessPage::StackSubfolderChanged()
{
    if (IsBlank(edStackSubfolder->text())) {
        edStackSubfolder->setText(NoStackSubfolder); // runs this action once more
        // The nested call has already counted the frames and emitted StackChanged, so going on
        // would do both twice.
        return;
    }
    const QString folder = StackFolderOf(State.StackFileDir, edStackSubfolder->text());
    ieStackImageCount->SetValue(int(ListStackFrames(folder).size()));
    // The Stack page follows this field: it lists and stacks the same folder.
    emit StackChanged();
}

} // namespace sporalyx
