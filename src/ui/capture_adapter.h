// Connects the capture control to the window: the Preview page's device operations, the processing
// thread's frame source, the preview view that paints its frames, and its settings dialogs.
#pragma once

#include "capture/dx_video_capture.h"
#include "imaging/live/frame_source.h"
#include "ui/capture_view.h"
#include "ui/video_devices.h"

namespace sporalyx
{

class TCaptureAdapter : public TVideoDevices, public TFrameSource
{
public:
    // view: the widget that shows the preview (sized to the video while its AutoSize is on).
    TCaptureAdapter(TDXVideoCapture &control, TCaptureView &view);

    TDXVideoCapture &Control() { return FControl; }

    // TVideoDevices
    void Init() override { FControl.Init(); }
    void SetWantPreview(bool want) override { FControl.WantPreview = want; }
    QStringList VideoDeviceNames() override;
    bool ChooseDevices(const QString &name, bool forceGraphRebuild) override;
    QStringList ModeTexts() override;
    void CaptureFrameStop() override { FControl.CaptureFrameStop(); }
    bool SetVCapMode(int index) override { return FControl.SetVCapMode(index); }
    bool StartPreview() override;
    void StopPreview() override { FControl.StopPreview(); }
    bool Previewing() override { return FControl.Previewing(); }
    QString LastErrorText() override { return FControl.LastErrorText(); }
    int CurrentModeIndex() override { return FControl.VCapModeIdx(); }
    void StopCapture() override { FControl.StopCapture(); }
    TCaptureDialogs Dialogs() override { return FControl.Dialogs(); }
    void SetReconnect(bool reconnect) override { FControl.Reconnect = reconnect; }
    void ShowDialog(TCaptureDialog kind) override { FControl.ShowDialog(kind); }

    // TFrameSource
    bool CaptureFrameStart() override;
    bool Grabbed() const override { return FControl.Grabbed(); }
    int FrameIndex() const override { return FControl.FrameIndex(); }
    QImage GrabbedFrame() const override { return FControl.GetGrabbedFrame(0).Bitmap; }

private:
    TDXVideoCapture &FControl;
};

// Room the window's title bar takes beside the title (its buttons and margins), in pixels.
constexpr int TitleBarButtonsWidth = 140;

// Shows the capture control's settings dialogs: the device's controls ("Video Capture Filter"), the
// capture and preview formats (a mode chooser) and the compressor's quality. Each is wide enough for its
// title.
bool ShowCaptureDialog(QWidget *parent, TDXVideoCapture &control, TCaptureDialog kind);

} // namespace sporalyx
