/*
 * Turns a dialog's ordinal into its display name through a fixed table, whose order must follow
 * TCaptureDialog.
 */
#include "capture/capture_types.h"

#include <array>

namespace sporalyx
{

QString CaptureDialogNames(TCaptureDialog d)
{
    static const std::array<const char *, CaptureDialogCount> names = { "Video Format",
        "Video Source",
        "Video Display",
        "Video Capture Filter",
        "Video Crossbar",
        "TV Tuner",
        "Audio Capture Filter",
        "Audio Crossbar",
        "TV Audio",
        "Video Capture Pin",
        "Video Preview Pin",
        "Audio Capture Pin",
        "Video Compressor",
        "Audio Compressor" };
    const int i = int(d);
    // An ordinal outside the table gives an empty string: 13 yields "Audio Compressor", while 14
    // and -1 yield nothing.
    if (i < 0 || i >= CaptureDialogCount)
        return QString();
    return QString::fromLatin1(names[std::size_t(i)]);
}

} // namespace sporalyx
