// The process-wide lists of video devices and compressors, named as the user sees them: a second
// device of the same name is listed as "Name (2)".
#pragma once

#include "capture/capture_backend.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace sporalyx
{

struct TCapDeviceInfo {
    QString DeviceName; // the friendly name as the system gives it
    QString DeviceNameInList; // unique within its list: "USB Camera (2)" for the second one
    TMonikerRef Moniker;
};

// Process-wide device lists (user-interface thread only).
std::vector<TCapDeviceInfo> &VideoDevices();
std::vector<TCapDeviceInfo> &VideoCompressors();
// Appends one found device under the naming rules; a blank name is skipped. Returns whether added.
bool AddCapDevice(std::vector<TCapDeviceInfo> &list, const QString &friendlyName, const TMonikerRef &moniker);
// Fills the list of video devices (`video`) or compressors from the backend.
void ScanCaptureDevices(bool video);
// Rescans when asked or when the list is empty; the list names in list order.
QStringList VideoDeviceNames(bool rescan);

// Whether the simulated microscope is listed (the "Video"/"Simulated" setting); off by default.
void SetSimulatedEnabled(bool enabled);
bool SimulatedEnabled();

} // namespace sporalyx
