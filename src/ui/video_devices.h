// What the Preview page needs of the capture control: the device and mode lists, connecting a mode
// with its preview, and the settings dialogs. The window gives the page the capture control's adapter;
// tests give it their own.
#pragma once

#include "capture/capture_types.h"

#include <QString>
#include <QStringList>

namespace sporalyx
{

class TVideoDevices
{
public:
    virtual ~TVideoDevices() = default;
    // Rebuilds the graph objects and enumerates the capture devices again.
    virtual void Init() = 0;
    virtual void SetWantPreview(bool want) = 0;
    // The list names of the video capture devices.
    virtual QStringList VideoDeviceNames() = 0;
    // Selects a device by list name (empty: none); false when it cannot be chosen.
    virtual bool ChooseDevices(const QString &name, bool forceGraphRebuild) = 0;
    // The texts of the chosen device's modes, in mode order.
    virtual QStringList ModeTexts() = 0;
    virtual void CaptureFrameStop() = 0;
    virtual bool SetVCapMode(int index) = 0;
    virtual bool StartPreview() = 0;
    virtual void StopPreview() = 0;
    virtual bool Previewing() = 0;
    // Why the last preview start failed; empty when it did not.
    virtual QString LastErrorText() = 0;
    // The index of the chosen device's current mode; -1 without one.
    virtual int CurrentModeIndex() = 0;
    virtual void StopCapture() = 0;
    // The dialog kinds that the connected device offers.
    virtual TCaptureDialogs Dialogs() = 0;
    virtual void SetReconnect(bool reconnect) = 0;
    virtual void ShowDialog(TCaptureDialog kind) = 0;
};

} // namespace sporalyx
