/*
 * Lists cameras and their modes in a tree, connects the mode the user selects and keeps the tree,
 * the text field and the settings buttons in step with that connection. Selecting a mode node runs
 * SelectionChanged, which calls ConnectVideoMode and shows a warning when that fails.
 * FConnectedDevice and FConnectedIndex hold the connection, and CurrentModeNode finds its node
 * from them. FChanging mutes the tree's handlers while code changes the tree, and FBusy keeps a
 * second selection from connecting during the first. Tree rebuilds and settings dialogs run
 * between PauseCapture and ResumeCapture.
 */
#include "ui/preview_page.h"

#include "ui/dialogs.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include <malloc.h>

namespace sporalyx
{

// The signals are connected last, so setting the start values runs no handler. FDevices is still
// null here and comes later through SetDevices; the methods that use it check for null.
PreviewPage::PreviewPage(TAppState &state, QWidget *parent)
    : TPage(state, "Video Devices", 144, parent)
{
    Group()->setObjectName("grpPreview");
    Box()->setObjectName("boxPreview");
    dxCap = new TCaptureView(Box()->Content());
    dxCap->setObjectName("dxCap");
    dxCap->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *layout = new QVBoxLayout(Group());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    layout->addWidget(new QLabel("Cameras and Modes"));
    tvVideoSources = new QTreeWidget;
    tvVideoSources->setObjectName("tvVideoSources");
    tvVideoSources->setHeaderHidden(true);
    tvVideoSources->setColumnCount(1);
    tvVideoSources->setRootIsDecorated(true);
    // The tree's own width hint would widen the group beyond its buttons; FitTreeWidth sets its width
    // from the texts it holds.
    tvVideoSources->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    layout->addWidget(tvVideoSources, 1);

    // Adds the button to the layout at once, so the order of the calls below is the order on the
    // screen. The four settings buttons start disabled because no camera is connected yet.
    auto button = [&](const char *caption, const char *name, bool enabled) {
        auto *b = new QPushButton(caption);
        b->setObjectName(name);
        b->setEnabled(enabled);
        layout->addWidget(b);
        return b;
    };
    btnRefreshVideoDevices = button("Refresh Devices ...", "btnRefreshVideoDevices", true);
    btnSetUpCaptureDevice = button("Camera Settings ...", "btnSetUpCaptureDevice", false);
    chkReconnect = new QCheckBox("Reconnect after change");
    chkReconnect->setObjectName("chkReconnect");
    chkReconnect->setChecked(true);
    layout->addWidget(chkReconnect);
    btnSetUpCapturePin = button("Capture Settings ...", "btnSetUpCapturePin", false);
    btnSetUpPreviewPin = button("Preview Settings ...", "btnSetUpPreviewPin", false);
    btnSetUpCompressor = button("Codec Settings ...", "btnSetUpCompressor", false);
    chkLiveVideo = new QCheckBox("Use Live Video");
    chkLiveVideo->setObjectName("chkLiveVideo");
    chkLiveVideo->setChecked(true);
    layout->addWidget(chkLiveVideo);
    btnPreviewProcess = button("Process Video", "btnPreviewProcess", true);

    // The chosen camera and mode stand in the text bar above the preview.
    auto *bar = new QHBoxLayout(Box()->TextBar());
    bar->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(new QLabel("Camera and Mode:"));
    edPreviewCamera = new QLineEdit("[Choose camera and mode]");
    edPreviewCamera->setObjectName("edPreviewCamera");
    edPreviewCamera->setReadOnly(true);
    edPreviewCamera->setFixedHeight(21);
    bar->addWidget(edPreviewCamera, 1);

    popPreview = new QMenu(this);
    popPreview->setObjectName("popPreview");
    piPreviewProcess = popPreview->addAction("Process [ENTER]");
    // The signal gives the position in the view's own coordinates, while popup() wants it on the
    // screen.
    connect(dxCap, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        popPreview->popup(dxCap->mapToGlobal(pos));
    });
    // Menu item and button are tied straight to the ProcessVideo signal; the page does nothing
    // more for them.
    connect(piPreviewProcess, &QAction::triggered, this, &PreviewPage::ProcessVideo);
    connect(btnPreviewProcess, &QPushButton::clicked, this, &PreviewPage::ProcessVideo);
    connect(btnRefreshVideoDevices, &QPushButton::clicked, this, &PreviewPage::RefreshVideoDevices);
    connect(tvVideoSources, &QTreeWidget::itemExpanded, this, &PreviewPage::ItemExpanding);
    connect(tvVideoSources, &QTreeWidget::itemSelectionChanged, this, &PreviewPage::SelectionChanged);
    // The handler needs the clicked button itself, because its "tag" property says which dialog to
    // open.
    for (QPushButton *b :
        { btnSetUpCaptureDevice, btnSetUpCapturePin, btnSetUpPreviewPin, btnSetUpCompressor })
        connect(b, &QPushButton::clicked, this, [this, b] {
            SettingsButtonClick(b);
        });
}

// ConnectVideoMode enables these again, one by one, after a successful connection. The "tag"
// property stays on a disabled button, which does no harm as it cannot be clicked.
void PreviewPage::DisableSettingsButtons()
{
    for (QPushButton *b :
        { btnSetUpCaptureDevice, btnSetUpCapturePin, btnSetUpPreviewPin, btnSetUpCompressor })
        b->setEnabled(false);
}

// Forgets the connection, lists each camera by choosing it and asking for its modes, and ends with
// no camera chosen. Both try blocks swallow a std::exception, so the flag is cleared and capture
// resumed after a failed listing too.
void PreviewPage::RefreshVideoDevices()
{
    TWaitCursor wait;
    if (PauseCapture)
        PauseCapture();
    edPreviewCamera->setText("[Choose camera and mode]");
    DisableSettingsButtons();
    // Clearing the tree can change the selection; the flag keeps SelectionChanged from acting on
    // that.
    FChanging = true;
    tvVideoSources->clear();
    if (FDevices) {
        try {
            FDevices->Init();
            // No preview while the modes are listed.
            FDevices->SetWantPreview(false);
            for (const QString &name : FDevices->VideoDeviceNames()) {
                auto *node = new QTreeWidgetItem(tvVideoSources, QStringList(name));
                node->setToolTip(0, name);
                // ModeTexts takes no camera name, so the camera has to be chosen before its modes
                // are asked for.
                FDevices->ChooseDevices(name, false);
                for (const QString &mode : FDevices->ModeTexts()) {
                    auto *child = new QTreeWidgetItem(node, QStringList(mode));
                    child->setToolTip(0, name + ", " + mode);
                }
            }
        } catch (const std::exception &) {
            // The tree keeps what was listed before the failure.
        }
        // This has its own try block, so that the choice is dropped and the preview wanted again
        // even when the listing above broke off.
        try {
            FDevices->ChooseDevices(QString(), true);
            FDevices->SetWantPreview(true);
        } catch (const std::exception &) {
        }
    }
    // The new nodes carry no bold mark, so the remembered connection has to go with the old ones.
    FConnectedDevice.clear();
    FConnectedIndex = -1;
    FitTreeWidth();
    FChanging = false;
    if (ResumeCapture)
        ResumeCapture();
}

// Sets the tree's minimum width, since its size policy ignores the width hint. For example, with
// an indentation of 20, a camera text of 150 and a mode text of 140, the widest item is max(150,
// 20 + 140) = 160; a frame width of 1 and a scroll bar of 14 then give 160 + 20 + 12 + 2 + 14 =
// 208.
void PreviewPage::FitTreeWidth()
{
    // Measured in bold, the font of the connected mode, so that marking a node never clips it.
    QFont bold = tvVideoSources->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int i = 0; i < tvVideoSources->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tvVideoSources->topLevelItem(i);
        widest = std::max(widest, metrics.horizontalAdvance(top->text(0)));
        for (int j = 0; j < top->childCount(); ++j)
            widest = std::max(
                widest, tvVideoSources->indentation() + metrics.horizontalAdvance(top->child(j)->text(0)));
    }
    // Branch indicator column, item margins, frame and a vertical scroll bar.
    const int chrome = tvVideoSources->indentation() + 12 + 2 * tvVideoSources->frameWidth()
        + tvVideoSources->verticalScrollBar()->sizeHint().width();
    tvVideoSources->setMinimumWidth(widest + chrome);
}

// Searches by name and index at each call instead of keeping a node pointer, which would dangle
// after the tree is cleared. The first camera of that name decides: when it has too few modes, the
// result is null and no later one is tried.
QTreeWidgetItem *PreviewPage::CurrentModeNode() const
{
    if (FConnectedIndex < 0)
        return nullptr;
    for (int i = 0; i < tvVideoSources->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tvVideoSources->topLevelItem(i);
        if (top->text(0) == FConnectedDevice)
            return FConnectedIndex < top->childCount() ? top->child(FConnectedIndex) : nullptr;
    }
    return nullptr;
}

// Goes through all mode nodes, so the old bold mark goes in the same pass that sets the new one.
// With a negative index `current` is null, no node equals it and all become plain. A connection
// that is not in the tree is still remembered, but nothing is marked.
void PreviewPage::MarkCurrentMode(const QString &device, int index)
{
    FConnectedDevice = index >= 0 ? device : QString();
    FConnectedIndex = index;
    QTreeWidgetItem *current = CurrentModeNode();
    for (int i = 0; i < tvVideoSources->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tvVideoSources->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            QTreeWidgetItem *node = top->child(j);
            QFont font = node->font(0);
            font.setBold(node == current);
            node->setFont(0, font);
        }
    }
    // The connected mode is in sight: its camera is opened (without the selection a user's opening
    // makes) and scrolled to.
    if (current) {
        // The old value is put back rather than false, because ConnectVideoMode calls this with
        // the flag already set and still needs it afterwards.
        const bool changing = FChanging;
        FChanging = true;
        current->parent()->setExpanded(true);
        tvVideoSources->scrollToItem(current);
        FChanging = changing;
    }
}

// Runs when a node opens, whether by the user or by code. The flag filters out the opening that
// MarkCurrentMode makes, which must not move the user's selection.
void PreviewPage::ItemExpanding(QTreeWidgetItem *item)
{
    if (FChanging)
        return;
    // Only one camera is open at a time; opening a camera selects it, which connects nothing.
    FChanging = true;
    for (int i = 0; i < tvVideoSources->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tvVideoSources->topLevelItem(i);
        if (top != item)
            top->setExpanded(false);
    }
    tvVideoSources->clearSelection();
    tvVideoSources->setCurrentItem(item);
    FChanging = false;
}

void PreviewPage::SelectionChanged()
{
    // FBusy stays set until the warning call below has returned, so a selection change handled in
    // the meantime starts no second connection.
    if (FChanging || FBusy)
        return;
    QTreeWidgetItem *node = tvVideoSources->currentItem();
    // The current item need not be selected, for example after clearSelection(). An item without a
    // parent is a camera, not a mode.
    if (!node || !node->isSelected() || !node->parent())
        return;
    FBusy = true;
    TWaitCursor wait;
    // Paints the new selection now, as the connection runs within this same call, before Qt gets
    // to its pending repaints.
    tvVideoSources->repaint();
    QTreeWidgetItem *parent = node->parent();
    const QString device = parent->text(0);
    const QString mode = node->text(0);
    const int index = parent->indexOfChild(node);
    if (ConnectVideoMode(device, mode, index)) {
        if (WriteVideoSettings)
            WriteVideoSettings(device, mode, index);
    } else {
        edPreviewCamera->setText("[Choose camera and mode]");
        Dialogs().Warn(
            QString("Can not connect \"%1\" in the mode \"%2\": %3").arg(device, mode, FConnectError));
    }
    FBusy = false;
}

// Stops the frame capture, chooses the camera, sets the mode and starts the preview, in that
// order, as each step builds on the one before. The first step that fails fills FConnectError and
// the else-if chain skips the rest, so an empty error text means success.
bool PreviewPage::ConnectVideoMode(const QString &deviceName, const QString &modeText, int modeIndex)
{
    FChanging = true;
    edPreviewCamera->setText(deviceName + ", " + modeText);
    DisableSettingsButtons();
    // The old connection is forgotten before the attempt, so after a failure no mode is bold and
    // CurrentModeNode returns null.
    MarkCurrentMode(QString(), -1);
    FConnectError.clear();
    bool result = false;
    if (!FDevices) {
        FConnectError = "No capture control.";
    } else {
        try {
            FDevices->CaptureFrameStop();
            if (!FDevices->ChooseDevices(deviceName, false))
                FConnectError = "The camera is not present.";
            else if (!FDevices->SetVCapMode(modeIndex))
                FConnectError = "The camera does not offer this mode.";
            else if (!FDevices->StartPreview())
                FConnectError = FDevices->LastErrorText().isEmpty() ? QString("The preview did not start.")
                                                                    : FDevices->LastErrorText();
            result = FConnectError.isEmpty();
            if (result) {
                MarkCurrentMode(deviceName, modeIndex);
                // A button is enabled only when its dialog is in the reported set. The kind is
                // stored as a number in "tag", from which SettingsButtonClick casts it back.
                const TCaptureDialogs dialogs = FDevices->Dialogs();
                const struct {
                    TCaptureDialog kind;
                    QPushButton *button;
                } buttons[] = { { TCaptureDialog::cdVCAPTURE, btnSetUpCaptureDevice },
                    { TCaptureDialog::cdVCAPTURE_PIN, btnSetUpCapturePin },
                    { TCaptureDialog::cdVPREVIEW_PIN, btnSetUpPreviewPin },
                    { TCaptureDialog::cdVCOMPRESSION, btnSetUpCompressor } };
                for (const auto &b : buttons) {
                    if (dialogs.Contains(b.kind)) {
                        b.button->setEnabled(true);
                        b.button->setProperty("tag", int(b.kind));
                    }
                }
            }
        } catch (const std::exception &e) {
            // The exception may come after result became true, for instance while the dialogs are
            // asked for.
            result = false;
            FConnectError = QString::fromLocal8Bit(e.what());
        }
    }
    // The field never names a camera that is not connected.
    if (!result)
        edPreviewCamera->setText("[Choose camera and mode]");
    // The old mode's frame buffers are gone: their pages go back to the system, which the C library
    // does not do by itself for memory freed inside its heap.
    malloc_trim(0);
    FChanging = false;
    return result;
}

// Opens the button's dialog and then compares the connected mode with the one before. An unchanged
// mode leaves the page as it is, a different one is marked and written to the settings, and a
// failure clears the connection from the page and warns.
void PreviewPage::SettingsButtonClick(QPushButton *button)
{
    if (PauseCapture)
        PauseCapture();
    if (FDevices) {
        const QString device = FConnectedDevice;
        const int before = FConnectedIndex;
        QString failure;
        try {
            FDevices->SetReconnect(chkReconnect->isChecked());
            FDevices->ShowDialog(static_cast<TCaptureDialog>(button->property("tag").toInt()));
            // A negative index means that nothing was connected before, so a preview that is not
            // running is then no failure.
            if (before >= 0 && !FDevices->Previewing())
                failure = FDevices->LastErrorText().isEmpty() ? QString("The preview did not start.")
                                                              : FDevices->LastErrorText();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        if (before >= 0 && failure.isEmpty()) {
            // A format chosen in the dialog is the connected mode from now on.
            const int index = FDevices->CurrentModeIndex();
            const QStringList modes = FDevices->ModeTexts();
            // If mode 2 was connected and the control now reports 5 of 8 modes, the field, the
            // bold node and the settings move to 5. An index of 2, -1 or 8 changes nothing.
            if (index >= 0 && index < modes.size() && index != before) {
                edPreviewCamera->setText(device + ", " + modes[index]);
                MarkCurrentMode(device, index);
                if (WriteVideoSettings)
                    WriteVideoSettings(device, modes[index], index);
            }
        } else if (!failure.isEmpty()) {
            edPreviewCamera->setText("[Choose camera and mode]");
            DisableSettingsButtons();
            MarkCurrentMode(QString(), -1);
            Dialogs().Warn("The preview stopped after the settings dialog: " + failure);
        }
    }
    if (ResumeCapture)
        ResumeCapture();
}

// The remembered connection, its bold node and the text field stay as they are. The view is
// cleared even when there is no capture control.
void PreviewPage::StopPreview()
{
    if (FDevices)
        FDevices->StopPreview();
    dxCap->ClearFrame();
}

} // namespace sporalyx
