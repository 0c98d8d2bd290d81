/*
 * Lists, reads and sets the controls of a V4L2 device through ioctls on its node. Each public call
 * that takes a path opens the node for itself and closes it on return, so no descriptor is kept
 * between calls. Listing and reading both pass the driver's description through FillControl, which
 * maps it to a TDeviceControl and adds the menu texts and the current value.
 */
#include "capture/gst/v4l2_controls.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sporalyx
{

namespace
{

// An open device node, closed on scope exit.
class TNode
{
public:
    explicit TNode(const QString &path)
        : FFd(path.isEmpty() ? -1
                             : ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~TNode()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TNode(const TNode &) = delete;
    TNode &operator=(const TNode &) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// Repeats a call that a signal interrupted, so that EINTR is not mistaken for a refusal by the
// driver.
int Xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

bool FillControl(int fd, const v4l2_queryctrl &q, TDeviceControl &control)
{
    if (q.flags & V4L2_CTRL_FLAG_DISABLED)
        return false;
    control = TDeviceControl {};
    control.Id = q.id;
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // not read past its end.
    control.Name = QString::fromUtf8(reinterpret_cast<const char *>(q.name),
        qsizetype(strnlen(reinterpret_cast<const char *>(q.name), sizeof q.name)));
    control.Minimum = q.minimum;
    control.Maximum = q.maximum;
    control.Step = q.step;
    control.Default = q.default_value;
    control.Flags = q.flags;
    switch (q.type) {
    case V4L2_CTRL_TYPE_BOOLEAN:
        control.Kind = TDeviceControl::TKind::Boolean;
        break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
        control.Kind = TDeviceControl::TKind::Menu;
        control.MenuItems =
            EnumerateV4l2MenuItems(q.minimum, q.maximum, [&](std::uint32_t index, QString &text) {
                v4l2_querymenu m {};
                m.id = q.id;
                m.index = index;
                if (Xioctl(fd, VIDIOC_QUERYMENU, &m) != 0)
                    return false;
                // An integer menu carries a number in place of a name, so its value is shown as
                // text.
                text = q.type == V4L2_CTRL_TYPE_MENU
                    ? QString::fromUtf8(reinterpret_cast<const char *>(m.name),
                        qsizetype(strnlen(reinterpret_cast<const char *>(m.name), sizeof m.name)))
                    : QString::number(m.value);
                return true;
            });
        break;
    case V4L2_CTRL_TYPE_BUTTON:
        control.Kind = TDeviceControl::TKind::Button;
        break;
    case V4L2_CTRL_TYPE_INTEGER:
        control.Kind = TDeviceControl::TKind::Integer;
        break;
    default:
        return false; // 64-bit, string and compound controls are not shown
    }
    // Buttons hold no value and write-only controls refuse to give theirs. If the read fails, the
    // control is still reported, with Value as the reset above left it.
    if (control.Kind != TDeviceControl::TKind::Button && !(q.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) {
        v4l2_control c {};
        c.id = q.id;
        if (Xioctl(fd, VIDIOC_G_CTRL, &c) == 0)
            control.Value = c.value;
    }
    return true;
}

} // namespace

// Entry k belongs to menu index minimum + k: a range of 1 to 3 gives three entries, the first for
// index 1. At most MaxV4l2MenuItems are asked for, however wide the driver's range is.
QStringList EnumerateV4l2MenuItems(std::int32_t minimum, std::int32_t maximum, const TV4l2MenuQuery &query)
{
    QStringList items;
    // 64-bit, so that neither the count nor the step past INT32_MAX overflows.
    const std::int64_t last = std::min<std::int64_t>(maximum, std::int64_t(minimum) + MaxV4l2MenuItems - 1);
    for (std::int64_t i = minimum; i <= last; ++i) {
        QString text;
        // An index the driver rejects keeps an empty entry, since leaving it out would shift the
        // later ones off their indices.
        if (!query || !query(std::uint32_t(i), text))
            text.clear();
        items << text;
    }
    return items;
}

std::vector<TDeviceControl> QueryV4l2Controls(const QString &devicePath)
{
    std::vector<TDeviceControl> controls;
    TNode node(devicePath);
    if (node.Fd() < 0)
        return controls;
    v4l2_queryctrl q {};
    // With this flag the driver returns the first control whose id is above the given one, and
    // writes the id it found into q.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Xioctl(node.Fd(), VIDIOC_QUERYCTRL, &q) == 0) {
        TDeviceControl control;
        if (q.type != V4L2_CTRL_TYPE_CTRL_CLASS && FillControl(node.Fd(), q, control))
            controls.push_back(control);
        // Must run for skipped controls too, or the next query would return the same control
        // again. The loop ends when the driver finds no higher id.
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

bool GetV4l2Control(const QString &devicePath, std::uint32_t id, TDeviceControl &control)
{
    TNode node(devicePath);
    if (node.Fd() < 0)
        return false;
    v4l2_queryctrl q {};
    q.id = id;
    return Xioctl(node.Fd(), VIDIOC_QUERYCTRL, &q) == 0 && FillControl(node.Fd(), q, control);
}

bool SetV4l2Control(const QString &devicePath, std::uint32_t id, std::int32_t value)
{
    TNode node(devicePath);
    if (node.Fd() < 0)
        return false;
    // Cameras with automatic exposure may refuse or override an exposure time until they are in
    // manual mode, so the mode is switched first. Its result is ignored; only the write of the
    // value itself decides the return.
    if (id == V4L2_CID_EXPOSURE_ABSOLUTE) {
        v4l2_control manual {};
        manual.id = V4L2_CID_EXPOSURE_AUTO;
        manual.value = V4L2_EXPOSURE_MANUAL;
        Xioctl(node.Fd(), VIDIOC_S_CTRL, &manual); // absent on cameras without automatic exposure
    }
    v4l2_control c {};
    c.id = id;
    c.value = value;
    return Xioctl(node.Fd(), VIDIOC_S_CTRL, &c) == 0;
}

} // namespace sporalyx

// The program's control ids are passed to the driver unchanged, so a mismatch with the kernel
// header has to stop the build.
static_assert(sporalyx::ControlIdExposure == V4L2_CID_EXPOSURE_ABSOLUTE);
static_assert(sporalyx::ControlIdGain == V4L2_CID_GAIN);
static_assert(sporalyx::ControlIdFocus == V4L2_CID_FOCUS_ABSOLUTE);
