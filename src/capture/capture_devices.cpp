/*
 * Keeps the found devices and compressors in two lists that live as long as the process. A scan
 * empties one list and refills it from the backend, with AddCapDevice numbering repeated names as
 * they arrive. The simulated flag stands apart: changing it starts no scan.
 */
#include "capture/capture_devices.h"

#include <atomic>

namespace sporalyx
{

namespace
{

std::atomic<bool> GSimulatedEnabled { false };

} // namespace

std::vector<TCapDeviceInfo> &VideoDevices()
{
    static std::vector<TCapDeviceInfo> list;
    return list;
}

std::vector<TCapDeviceInfo> &VideoCompressors()
{
    static std::vector<TCapDeviceInfo> list;
    return list;
}

void SetSimulatedEnabled(bool enabled)
{
    GSimulatedEnabled.store(enabled);
}

bool SimulatedEnabled()
{
    return GSimulatedEnabled.load();
}

bool AddCapDevice(std::vector<TCapDeviceInfo> &list, const QString &friendlyName, const TMonikerRef &moniker)
{
    if (friendlyName.trimmed().isEmpty())
        return false;
    // Counts earlier entries by their unnumbered name, so a third "Cam" finds two and is listed as
    // "Cam (3)".
    int count = 1;
    for (const TCapDeviceInfo &info : list)
        if (info.DeviceName == friendlyName)
            ++count;
    TCapDeviceInfo info;
    info.DeviceName = friendlyName;
    info.DeviceNameInList = count > 1 ? friendlyName + QStringLiteral(" (%1)").arg(count) : friendlyName;
    info.Moniker = moniker;
    list.push_back(std::move(info));
    return true;
}

void ScanCaptureDevices(bool video)
{
    std::vector<TCapDeviceInfo> &list = video ? VideoDevices() : VideoCompressors();
    list.clear();
    const std::vector<TMonikerRef> found =
        video ? CaptureBackend().EnumerateVideoDevices() : CaptureBackend().EnumerateVideoCompressors();
    for (const TMonikerRef &moniker : found)
        if (moniker)
            AddCapDevice(list, moniker->FriendlyName(), moniker);
}

QStringList VideoDeviceNames(bool rescan)
{
    // An empty result is not remembered: while no device is found, each call scans again.
    if (rescan || VideoDevices().empty())
        ScanCaptureDevices(true);
    QStringList names;
    for (const TCapDeviceInfo &info : VideoDevices())
        names << info.DeviceNameInList;
    return names;
}

} // namespace sporalyx
