/*
 * Builds the stacking page and runs its work from folder name to finished picture. The subfolder
 * text selects a folder, FList reads its frames and holds the check marks, and FillListWidget
 * mirrors them row by row in the list widget. ProcessStack copies the checked frames and options
 * to a worker thread, which reaches the widgets only through FMailbox and ends in StackingEnded. A
 * joinable FWorker is what marks a stacking as running, so it must be joined before another can
 * start. FCancel carries the stop request to the worker, and FFilling keeps a refill of the list
 * from writing back into FList.
 */
#include "ui/stack_page.h"

#include "imaging/picture_files.h"
#include "imaging/stack_folder.h"
#include "measure/view_picture_file.h"
#include "ui/app_state.h"
#include "ui/dialogs.h"

#include <QVBoxLayout>

namespace sporalyx
{

// Connections are made after the widgets have their starting values, so none of the slots run
// during construction. The frame list therefore stays empty until RefreshStackList or PageShown is
// called.
StackPage::StackPage(TAppState &state, QWidget *parent)
    : TPage(state, "Focus Stack", 144, parent)
{
    Group()->setObjectName("grpFocusStack");
    Box()->setObjectName("boxFocusStack");
    imgFocusStack = new TPictureView(Box()->Content());
    imgFocusStack->setObjectName("imgFocusStack");

    auto *layout = new QVBoxLayout(Group());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    edStackSubfolder2 = new QLineEdit(NoStackSubfolder);
    edStackSubfolder2->setObjectName("edStackSubfolder2");
    // A text field asks for room for 17 characters; this one takes the group's width instead.
    edStackSubfolder2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // With the Ignored policy the size hint no longer counts, so this minimum is what keeps the
    // placeholder text readable in a narrow group.
    edStackSubfolder2->setMinimumWidth(
        edStackSubfolder2->fontMetrics().horizontalAdvance(NoStackSubfolder) + 16);
    layout->addWidget(edStackSubfolder2);

    cbStackFileList = new QListWidget;
    cbStackFileList->setObjectName("cbStackFileList");
    cbStackFileList->setContextMenuPolicy(Qt::CustomContextMenu);
    cbStackFileList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    cbStackFileList->setMinimumHeight(160);
    layout->addWidget(cbStackFileList, 1);

    rgSampleMatrix = new QGroupBox("Sample Matrix");
    rgSampleMatrix->setObjectName("rgSampleMatrix");
    auto *matrix = new QVBoxLayout(rgSampleMatrix);
    matrix->setContentsMargins(4, 2, 4, 2);
    // The three buttons end up with the same parent, which makes Qt treat them as mutually
    // exclusive. Checking one here guarantees that a choice exists when ProcessStack reads them.
    rbNearestNeighbors = new QRadioButton("Nearest Neighbors");
    rbNearestNeighbors->setChecked(true);
    rb3x3 = new QRadioButton("3x3");
    rbWide = new QRadioButton("Wide");
    rbWide->setObjectName("rbWide");
    matrix->addWidget(rbNearestNeighbors);
    matrix->addWidget(rb3x3);
    matrix->addWidget(rbWide);
    layout->addWidget(rgSampleMatrix);

    chkAlignFrames = new QCheckBox("Align Frames");
    chkAlignFrames->setObjectName("chkAlignFrames");
    layout->addWidget(chkAlignFrames);

    chkDespeckleFrames = new QCheckBox("Despeckle Frames");
    chkDespeckleFrames->setObjectName("chkDespeckleFrames");
    chkGaussianBlur = new QCheckBox("Gaussian Smooth");
    chkGaussianBlur->setObjectName("chkGaussianBlur");
    chkResharpen = new QCheckBox("Gaussian Sharpen");
    chkResharpen->setObjectName("chkResharpen");
    for (QCheckBox *check : { chkDespeckleFrames, chkGaussianBlur, chkResharpen })
        layout->addWidget(check);

    btnProcessStack = new QPushButton("Perform Focus Stacking");
    btnProcessStack->setObjectName("btnProcessStack");
    btnTransferToMeasure = new QPushButton("Transfer to Measure ");
    btnTransferToMeasure->setObjectName("btnTransferToMeasure");
    btnSaveDepthMap = new QPushButton("Save Depth Map");
    btnSaveDepthMap->setObjectName("btnSaveDepthMap");
    // Stays disabled until a stacking ends as Done with a depth map that is not null.
    btnSaveDepthMap->setEnabled(false);
    layout->addWidget(btnProcessStack);
    layout->addWidget(btnTransferToMeasure);
    layout->addWidget(btnSaveDepthMap);

    lblProgress = new QLabel("Progress");
    lblProgress->setObjectName("lblProgress");
    pbProgress = new QProgressBar;
    pbProgress->setObjectName("pbProgress");
    // A provisional range: the worker's progress reports replace the maximum with their own total.
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    layout->addWidget(lblProgress);
    layout->addWidget(pbProgress);

    popStack = new QMenu(this);
    popStack->setObjectName("popStack");
    piCheckAll = popStack->addAction("Check All");
    piUncheckAll = popStack->addAction("Uncheck All");
    piUncheckStack = popStack->addAction("Uncheck stack_xxxx");
    piUncheckImage = popStack->addAction("Uncheck image_xxxx");
    piDeleteUnchecked = popStack->addAction("Delete Unchecked");
    popStack->addSeparator();
    // Has no handler, because choosing an item already closes the menu.
    piCancel = popStack->addAction("Cancel");

    // Runs on each edit of the text, by typing or by setText, so partly typed folder names are
    // looked up too.
    connect(edStackSubfolder2, &QLineEdit::textChanged, this, &StackPage::RefreshStackList);
    // itemChanged also fires when code sets a check state, hence the FFilling test. The row serves
    // directly as index into FList, which holds only while both keep the same order.
    connect(cbStackFileList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (!FFilling)
            FList.SetChecked(cbStackFileList->row(item), item->checkState() == Qt::Checked);
    });
    connect(cbStackFileList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        ShowStackImage(cbStackFileList->row(item));
    });
    // A scroll area reports this position in viewport coordinates, so it is mapped through the
    // viewport and not through the list widget.
    connect(cbStackFileList, &QListWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        popStack->popup(cbStackFileList->viewport()->mapToGlobal(pos));
    });
    connect(piCheckAll, &QAction::triggered, this, &StackPage::CheckAll);
    connect(piUncheckAll, &QAction::triggered, this, &StackPage::UncheckAll);
    connect(piUncheckStack, &QAction::triggered, this, [this] {
        UncheckContaining("stack");
    });
    connect(piUncheckImage, &QAction::triggered, this, [this] {
        UncheckContaining("image");
    });
    connect(piDeleteUnchecked, &QAction::triggered, this, &StackPage::DeleteUnchecked);
    connect(btnProcessStack, &QPushButton::clicked, this, &StackPage::ProcessStack);
    connect(btnTransferToMeasure, &QPushButton::clicked, this, [this] {
        emit TransferToMeasure(imgFocusStack->Picture());
    });
    connect(imgFocusStack, &TPictureView::DoubleClicked, this, [this] {
        emit TransferToMeasure(imgFocusStack->Picture());
    });
    connect(btnSaveDepthMap, &QPushButton::clicked, this, [this] {
        // Folder and file name are joined without a separator, so StackFileDir has to end with
        // one. An empty answer means that no file was chosen.
        const QString file = Dialogs().AskSaveFileName("Save Depth Map",
            State.StackFileDir + "depthmap.png",
            "PNG Image Files (*.png);;" + SavePictureFilter,
            QString());
        if (!file.isEmpty())
            SaveDepthMap(file);
    });
}

bool StackPage::SaveDepthMap(const QString &FileName)
{
    // Without a depth map this returns false silently; the user is warned only about failed
    // writes.
    if (FDepthMap.isNull())
        return false;
    QString error;
    const TSavePictureResult saved =
        SaveViewPicture(FDepthMap.convertToFormat(QImage::Format_RGB32), FileName, &error);
    if (saved == spSaved)
        return true;
    // The two-argument arg() fills both places in one pass, so a file name that itself contains
    // "%2" is not replaced by the error text.
    Warn(saved == spUnknownType
            ? QString("Cannot write file \"%1\": save the depth map as .png, .jpg, .bmp or .gif.")
                  .arg(FileName)
            : QString("Cannot write file \"%1\". %2").arg(FileName, error));
    return false;
}

StackPage::~StackPage()
{
    // The request is seen at the worker's next progress report, so the join can last until then.
    // Destroying a joinable std::thread would end the program, and the worker still uses FCancel
    // and FMailbox, so the join must happen before the members go.
    FCancel = true;
    if (FWorker.joinable())
        FWorker.join();
}

void StackPage::RefreshStackList()
{
    // For a text of blanks, setText triggers textChanged and the nested call does the whole
    // refresh. Returning afterwards keeps the list from being filled and announced twice.
    if (edStackSubfolder2->text().trimmed().isEmpty()) {
        edStackSubfolder2->setText(NoStackSubfolder); // runs this refresh once more
        return;
    }
    FList.Refresh(StackFolderOf(State.StackFileDir, edStackSubfolder2->text()));
    FillListWidget();
    emit StackListRefreshed();
    ShowStackImage(0);
}

void StackPage::PageShown()
{
    // A refresh now would check all frames again and replace the picture while the worker is still
    // busy with the earlier selection.
    if (Stacking())
        return;
    const QString folder = StackFolderOf(State.StackFileDir, edStackSubfolder2->text());
    if (!FList.IsCurrent(folder))
        RefreshStackList();
}

void StackPage::ShowStackImage(int Index)
{
    const QString file = FList.PicturePath(Index);
    if (file.isEmpty()) {
        ClearView();
        return;
    }
    QString error;
    const QImage picture = LoadPictureFile(file, error);
    if (picture.isNull())
        ClearView();
    else
        ShowPicture(picture);
    // Written after success as well: if the load left no error text, this clears an older message
    // from the bar.
    Box()->TextBar()->setText(error);
}

void StackPage::ProcessStack()
{
    // The thread stays joinable after its function has returned, until StackingEnded joins it.
    // This also covers the short time in which the result is still waiting in the mailbox, when
    // assigning a new thread to FWorker would end the program.
    if (Stacking()) {
        // A second click stops the stacking; the picture shown before stays.
        FCancel = true;
        // Further clicks have nothing to add; StackingEnded enables the button again.
        btnProcessStack->setEnabled(false);
        return;
    }
    const QString folder = StackFolderOf(State.StackFileDir, edStackSubfolder2->text());
    // Edits of the field refresh the list themselves, so this catches a changed StackFileDir or a
    // list not yet filled. The refresh checks all frames, so all of them are then stacked.
    if (folder != FList.Folder())
        RefreshStackList();
    const QStringList frames = FList.CheckedFrames();
    if (frames.isEmpty()) {
        ClearView();
        emit StackingFinished(TStackOutcome::NoFrames);
        return;
    }
    TFocusStackOptions options;
    // Wide is tested first, then 3x3, and nearest neighbors is the remainder. With 3x3 chosen, the
    // first test fails, the second succeeds and Measure becomes 12.
    options.Measure = rbWide->isChecked() ? WideMeasure : rb3x3->isChecked() ? 12 : 11;
    options.AlignFrames = chkAlignFrames->isChecked();
    // Requested for every stacking, since the user may decide to save the map only after seeing
    // the result.
    options.DepthMap = true;
    options.DespeckleFrames = chkDespeckleFrames->isChecked();
    options.GaussianSmooth = chkGaussianBlur->isChecked();
    options.GaussianSharpen = chkResharpen->isChecked();

    // Must be reset before the thread starts, or the request left by a cancelled run would stop
    // the new one at its first progress report.
    FCancel = false;
    btnProcessStack->setText("Cancel Focus Stacking");
    pbProgress->setValue(0);
    setCursor(Qt::BusyCursor);
    Box()->TextBar()->setText(QString("Stacking %1 frames ...").arg(frames.size()));
    // Frames and options are captured by value, so changes to the check marks or option boxes
    // during the run do not affect it.
    FWorker = std::thread([this, frames, options] {
        TFocusStackResult result;
        // An exception that leaves a thread's function ends the program, so whatever is thrown
        // becomes a Failed result and takes the normal way to StackingEnded.
        try {
            result = FocusStack(frames, options, [this](int Done, int Total) {
                FMailbox.Post([this, Done, Total] {
                    // The maximum goes first because QProgressBar ignores a value outside its
                    // range: with Done 120 of Total 250, the value would be lost while the maximum
                    // is still 100. A Total of 0 is raised to 1, as a range of 0 to 0 shows a busy
                    // indicator.
                    pbProgress->setMaximum(std::max(Total, 1));
                    pbProgress->setValue(Done);
                });
                return !FCancel.load();
            });
        } catch (...) {
            result = {};
            result.Outcome = TStackOutcome::Failed;
            result.Error = QString("The stacking of %1 frames failed.").arg(frames.size());
        }
        // Dropped unharmed when the page is gone by then.
        FMailbox.Post([this, result] {
            StackingEnded(result);
        });
    });
}

void StackPage::StackingEnded(const TFocusStackResult &result)
{
    // Posting the result is the worker's last step, so this waits only briefly. From here
    // Stacking() is false and the button can start a new run.
    if (FWorker.joinable())
        FWorker.join();
    btnProcessStack->setText("Perform Focus Stacking");
    btnProcessStack->setEnabled(true);
    unsetCursor();
    Box()->TextBar()->clear();
    switch (result.Outcome) {
    case TStackOutcome::Done:
        pbProgress->setValue(pbProgress->maximum());
        ShowPicture(result.Picture);
        // Replaced only here, so a failed or cancelled run leaves the previous depth map available
        // for saving.
        FDepthMap = result.DepthMap;
        btnSaveDepthMap->setEnabled(!FDepthMap.isNull());
        break;
    case TStackOutcome::Failed:
        pbProgress->setValue(0);
        Warn(result.Error);
        break;
    case TStackOutcome::Cancelled:
        pbProgress->setValue(0);
        Box()->TextBar()->setText("Focus stacking was cancelled.");
        break;
    case TStackOutcome::NoFrames:
        ClearView();
        break;
    }
    // Emitted last, when the thread is joined and the controls are reset, so a receiver finds the
    // page ready for another stacking.
    emit StackingFinished(result.Outcome);
}

void StackPage::CheckAll()
{
    // The menu commands change FList first and then rebuild the widget from it; changing the items
    // directly would go through itemChanged one by one.
    FList.CheckAll();
    FillListWidget();
}

void StackPage::UncheckAll()
{
    FList.UncheckAll();
    FillListWidget();
}

void StackPage::UncheckContaining(const QString &text)
{
    FList.UncheckContaining(text);
    FillListWidget();
}

void StackPage::DeleteUnchecked()
{
    FList.DeleteUnchecked();
    FillListWidget();
    emit StackCountChanged(FList.Count());
    // The frame on view may be among those removed, so the view returns to the first one left, or
    // is cleared if there is none.
    ShowStackImage(0);
}

void StackPage::FillListWidget()
{
    // Creating an item inside the list and then setting its state emits itemChanged, which would
    // call FList.SetChecked while its items are being looped over.
    FFilling = true;
    const int current = cbStackFileList->currentRow();
    cbStackFileList->clear();
    for (const TStackList::TItem &entry : FList.Items()) {
        auto *item = new QListWidgetItem(entry.Name, cbStackFileList);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(entry.Checked ? Qt::Checked : Qt::Unchecked);
    }
    // The row number is restored, not the frame: after a deletion, row 4 may hold another frame.
    // If only three rows remain, row 4 is outside the list and is not restored.
    if (current >= 0 && current < cbStackFileList->count())
        cbStackFileList->setCurrentRow(current);
    FFilling = false;
}

void StackPage::ClearView()
{
    // A QImage with a zero side is null, so each side is at least 1: a width of 0 and a height of
    // 480 give a black picture of 1 x 480.
    QImage black(std::max(State.PicWidth, 1), std::max(State.PicHeight, 1), QImage::Format_RGB32);
    black.fill(Qt::black);
    ShowPicture(black);
}

void StackPage::ShowPicture(const QImage &picture)
{
    imgFocusStack->SetPicture(picture);
    // Placed again after each change, since the new picture may differ in size from the last one.
    Box()->PlaceView(imgFocusStack);
}

void StackPage::Warn(const QString &text)
{
    // The bar keeps the message readable after the dialog has been closed.
    Box()->TextBar()->setText(text);
    Dialogs().Warn(text);
}

} // namespace sporalyx
