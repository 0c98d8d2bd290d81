/*
 * Forwards preview, mode and frame-grab requests to one capture control and builds the modal
 * dialogs that change its settings. Preview frames reach the view by signal, while a grabbed frame
 * waits in the control's buffer until it is fetched. Choosing a device leaves the preview switched
 * off, so StartPreview has to follow before pictures appear again. The device dialog writes every
 * change at once; the format and quality dialogs write once, on acceptance. The adapter holds the
 * control by reference, so the control must outlive it.
 */
#include "ui/capture_adapter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>

#include <algorithm>

namespace sporalyx
{

// Both connections name the view as context, so they end with the view or the control, whichever
// goes first. The lambdas don't capture the adapter.
TCaptureAdapter::TCaptureAdapter(TDXVideoCapture &control, TCaptureView &view)
    : FControl(control)
{
    QObject::connect(&control, &TDXVideoCapture::FrameRendered, &view, [&control, &view] {
        view.SetFrame(control.PreviewImage());
    });
    QObject::connect(&control, &TDXVideoCapture::DesiredSizeChanged, &view, [&view](QSize size) {
        // AutoSize is read at each signal, so switching it takes effect at the next size change.
        // An empty size is ignored, and an unchanged one doesn't emit Resized again.
        if (view.AutoSize() && size.isValid() && !size.isEmpty() && size != view.size()) {
            view.setFixedSize(size);
            emit view.Resized();
        }
    });
}

QStringList TCaptureAdapter::VideoDeviceNames()
{
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument.
    return sporalyx::VideoDeviceNames(false);
}

bool TCaptureAdapter::ChooseDevices(const QString &name, bool forceGraphRebuild)
{
    // The control builds its graph without the preview branch while a device and mode are chosen;
    // StartPreview turns the branch on again. A graph assembled with the preview branch cannot take a
    // new mode afterwards.
    if (FControl.Previewing())
        FControl.StopPreview();
    FControl.WantPreview = false;
    return FControl.ChooseDevices(name, forceGraphRebuild);
}

bool TCaptureAdapter::StartPreview()
{
    FControl.WantPreview = true;
    return FControl.StartPreview();
}

// A text's position in the list is its mode index, the number SetVCapMode expects.
QStringList TCaptureAdapter::ModeTexts()
{
    QStringList texts;
    for (int i = 0; i < FControl.VCapModeCount(); ++i)
        texts << VCapModeToText(FControl.GetVCapModes(i));
    return texts;
}

bool TCaptureAdapter::CaptureFrameStart()
{
    // The flag is cleared before the start; otherwise a caller waiting on Grabbed could take the
    // previous frame for the new one. One buffer slot is enough because GrabbedFrame reads only
    // slot 0.
    FControl.SetGrabbed(false);
    FControl.SetFrameBufferSize(1);
    FControl.ClearFrameBuffer();
    return FControl.CaptureFrameStart();
}

namespace
{

// The window's title bar shows the title beside its own buttons; a dialog narrower than both cuts the
// title short.
void FitTitle(QDialog &dialog)
{
    // Measured in bold so that a title bar with a heavier font still fits. A title 150 pixels wide
    // needs 150 + 140 = 290.
    QFont font = dialog.font();
    font.setBold(true);
    const int needed = QFontMetrics(font).horizontalAdvance(dialog.windowTitle()) + TitleBarButtonsWidth;
    dialog.setMinimumWidth(std::max(dialog.minimumSizeHint().width(), needed));
    // An input dialog's layout fixes the dialog's least size itself; its label carries the width there.
    if (qobject_cast<QInputDialog *>(&dialog))
        if (auto *label = dialog.findChild<QLabel *>()) {
            const int margins = dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin)
                + dialog.style()->pixelMetric(QStyle::PM_LayoutRightMargin);
            // The layout adds its margins around the label, so they come off here: 290 needed with
            // margins of 9 and 9 gives a label of 272.
            label->setMinimumWidth(needed - margins);
        }
}

bool DeviceControlsDialog(QWidget *parent, TDXVideoCapture &control)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(CaptureDialogNames(TCaptureDialog::cdVCAPTURE));
    auto *form = new QFormLayout(&dialog);
    const std::vector<TDeviceControl> controls = control.DeviceControls();
    for (const TDeviceControl &c : controls) {
        QWidget *editor = nullptr;
        const std::uint32_t id = c.Id;
        switch (c.Kind) {
        case TDeviceControl::TKind::Boolean: {
            auto *check = new QCheckBox;
            check->setChecked(c.Value != 0);
            QObject::connect(check, &QCheckBox::toggled, &dialog, [&control, id](bool on) {
                control.SetDeviceControl(id, on ? 1 : 0);
            });
            editor = check;
            break;
        }
        case TDeviceControl::TKind::Menu: {
            auto *combo = new QComboBox;
            // Blank entries are skipped, so a row number can differ from the control's value,
            // which is therefore stored as item data. With minimum 0 and entry 1 blank, value 2
            // sits in row 1.
            for (int v = c.Minimum; v <= c.Maximum; ++v) {
                const int item = v - c.Minimum;
                if (item < c.MenuItems.size() && !c.MenuItems[item].isEmpty())
                    combo->addItem(c.MenuItems[item], v);
            }
            // A current value without an entry gives -1, which leaves nothing selected. Connecting
            // only afterwards keeps this initial choice from being written to the device.
            combo->setCurrentIndex(combo->findData(c.Value));
            QObject::connect(combo, &QComboBox::currentIndexChanged, &dialog, [&control, id, combo](int) {
                control.SetDeviceControl(id, combo->currentData().toInt());
            });
            editor = combo;
            break;
        }
        case TDeviceControl::TKind::Integer: {
            auto *slider = new QSlider(Qt::Horizontal);
            slider->setRange(c.Minimum, c.Maximum);
            slider->setSingleStep(std::max(c.Step, 1));
            slider->setValue(c.Value);
            slider->setMinimumWidth(200);
            QObject::connect(slider, &QSlider::valueChanged, &dialog, [&control, id](int v) {
                control.SetDeviceControl(id, v);
            });
            auto *reset = new QPushButton("Default");
            const int def = c.Default;
            // Resetting moves the slider, whose valueChanged then writes to the device; a slider
            // already at the default writes nothing.
            QObject::connect(reset, &QPushButton::clicked, slider, [slider, def] {
                slider->setValue(def);
            });
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(slider, 1);
            layout->addWidget(reset);
            editor = row;
            break;
        }
        // Leaves editor null, so this kind gets no row.
        case TDeviceControl::TKind::Button:
            break;
        }
        if (editor)
            form->addRow(c.Name, editor);
    }
    if (controls.empty())
        form->addRow(new QLabel("This camera has no adjustable controls."));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close reports a rejection, mapped here to accept so that the function returns true; Escape
    // still returns false.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::accept);
    form->addRow(buttons);
    FitTitle(dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

bool ShowCaptureDialog(QWidget *parent, TDXVideoCapture &control, TCaptureDialog kind)
{
    switch (kind) {
    case TCaptureDialog::cdVCAPTURE:
        return DeviceControlsDialog(parent, control);
    case TCaptureDialog::cdVCAPTURE_PIN:
    case TCaptureDialog::cdVPREVIEW_PIN: {
        QStringList modes;
        for (int i = 0; i < control.VCapModeCount(); ++i)
            modes << VCapModeToText(control.GetVCapModes(i));
        // Also protects the clamp below, whose upper bound would be -1 for an empty list.
        if (modes.isEmpty())
            return false;
        QInputDialog dialog(parent);
        dialog.setWindowTitle(CaptureDialogNames(kind));
        dialog.setLabelText("Format:");
        dialog.setComboBoxItems(modes);
        dialog.setComboBoxEditable(false);
        // An index outside the list still preselects a mode: with 5 modes, -1 gives the first and
        // 7 the last.
        dialog.setTextValue(modes[std::clamp(control.VCapModeIdx(), 0, int(modes.size()) - 1)]);
        FitTitle(dialog);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        control.SetVCapMode(int(modes.indexOf(dialog.textValue())));
        return true;
    }
    case TCaptureDialog::cdVCOMPRESSION: {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(CaptureDialogNames(kind));
        dialog.setInputMode(QInputDialog::IntInput);
        dialog.setLabelText("Quality (0..100):");
        // Set before the value, which is limited to the range in force at that moment.
        dialog.setIntRange(0, 100);
        dialog.setIntStep(1);
        dialog.setIntValue(control.CompressorQuality());
        FitTitle(dialog);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        control.SetCompressorQuality(dialog.intValue());
        return true;
    }
    default:
        return false;
    }
}

} // namespace sporalyx
