// The controls of a V4L2 device node (exposure, gain, focus and every other the driver offers),
// read and set through ioctls on the node.
#pragma once

#include "capture/capture_backend.h"

#include <QString>

#include <vector>

namespace sporalyx
{

std::vector<TDeviceControl> QueryV4l2Controls(const QString &devicePath);
bool GetV4l2Control(const QString &devicePath, std::uint32_t id, TDeviceControl &control);
// Exposure is switched to manual first, so that the value takes effect.
bool SetV4l2Control(const QString &devicePath, std::uint32_t id, std::int32_t value);

} // namespace sporalyx
