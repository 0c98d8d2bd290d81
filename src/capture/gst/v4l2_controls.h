// The controls of a V4L2 device node (exposure, gain, focus and every other the driver offers),
// read and set through ioctls on the node.
#pragma once

#include "capture/capture_backend.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace sporalyx
{

// A driver may report any range for a menu; real menus have a handful of items.
constexpr std::int64_t MaxV4l2MenuItems = 1024;
// Gives the text of menu item `index`, or false when the driver has none there.
using TV4l2MenuQuery = std::function<bool(std::uint32_t index, QString &text)>;
// The texts of the items `minimum` to `maximum` (at most MaxV4l2MenuItems of them from `minimum`),
// one per index so that positions match values; an item the driver does not give is "".
QStringList EnumerateV4l2MenuItems(std::int32_t minimum, std::int32_t maximum, const TV4l2MenuQuery &query);

std::vector<TDeviceControl> QueryV4l2Controls(const QString &devicePath);
bool GetV4l2Control(const QString &devicePath, std::uint32_t id, TDeviceControl &control);
// Exposure is switched to manual first, so that the value takes effect.
bool SetV4l2Control(const QString &devicePath, std::uint32_t id, std::int32_t value);

} // namespace sporalyx
