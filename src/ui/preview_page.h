// The Preview page: the camera and mode tree, the capture settings buttons and the live preview `dxCap`.
#pragma once

#include "imaging/live/live_host.h"
#include "ui/capture_view.h"
#include "ui/page.h"
#include "ui/video_devices.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>

namespace sporalyx
{

class PreviewPage : public TPage
{
    Q_OBJECT
public:
    explicit PreviewPage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpPreview() const { return Group(); }
    TScrollBox *boxPreview() const { return Box(); }

    // The capture control behind the page; null leaves the tree empty.
    void SetDevices(TVideoDevices *devices) { FDevices = devices; }
    TVideoDevices *Devices() const { return FDevices; }
    // The window's pause and resume of the processing thread, run around tree rebuilds and dialogs.
    std::function<void()> PauseCapture;
    std::function<void()> ResumeCapture;
    // Writes the three "Video" settings after a successful connection by selection or a format chosen
    // in a settings dialog.
    std::function<void(const QString &device, const QString &mode, int index)> WriteVideoSettings;

    // Rebuilds the tree: one top node per camera, one child per mode; afterwards no device is chosen.
    void RefreshVideoDevices();
    // Connects a camera in a mode and starts the preview; true on success. On failure ConnectError
    // says why (nothing is shown: the start reconnects without a word).
    bool ConnectVideoMode(const QString &deviceName, const QString &modeText, int modeIndex);
    QString ConnectError() const { return FConnectError; }
    // The tree node of the connected mode (shown bold); null when none is connected.
    QTreeWidgetItem *CurrentModeNode() const;
    // Tree selection: only mode nodes connect; a successful connection is remembered in the settings.
    void SelectionChanged();
    // The shared action of the four settings buttons.
    void SettingsButtonClick(QPushButton *button);
    void StopPreview();
    // This page's part of the processing thread's settings snapshot: whether live video is used.
    void TakeLiveSnapshot(TLiveSnapshot &snapshot) const
    {
        snapshot.UseLiveVideo = chkLiveVideo->isChecked();
    }

    TCaptureView *dxCap = nullptr;
    QTreeWidget *tvVideoSources = nullptr;
    QPushButton *btnRefreshVideoDevices = nullptr;
    QPushButton *btnSetUpCaptureDevice = nullptr;
    QCheckBox *chkReconnect = nullptr;
    QPushButton *btnSetUpCapturePin = nullptr;
    QPushButton *btnSetUpPreviewPin = nullptr;
    QPushButton *btnSetUpCompressor = nullptr;
    QCheckBox *chkLiveVideo = nullptr;
    QPushButton *btnPreviewProcess = nullptr;
    QLineEdit *edPreviewCamera = nullptr;
    QMenu *popPreview = nullptr;
    QAction *piPreviewProcess = nullptr;

signals:
    void ProcessVideo();

private:
    void ItemExpanding(QTreeWidgetItem *item);
    void DisableSettingsButtons();
    // Marks the mode node of `device` at `index` as the connected one (bold); -1 marks none.
    void MarkCurrentMode(const QString &device, int index);
    // The tree wide enough for its longest item.
    void FitTreeWidth();

    TVideoDevices *FDevices = nullptr;
    bool FChanging = false;
    bool FBusy = false;
    QString FConnectError;
    QString FConnectedDevice;
    int FConnectedIndex = -1;
};

} // namespace sporalyx
