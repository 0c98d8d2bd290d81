// The capture control's message texts with their error code filled in; shared by the parts of
// dx_video_capture.
#pragma once

#include <QString>

#include <cstdint>

namespace sporalyx::capture_detail
{

// "%x" takes the code in uppercase hexadecimal; "%d" in decimal.
inline QString FormatCaptureText(const QString &text, std::uint32_t code)
{
    QString out = text;
    out.replace(QLatin1String("%x"), QString::number(code, 16).toUpper());
    out.replace(QLatin1String("%d"), QString::number(code));
    return out;
}

} // namespace sporalyx::capture_detail
