// Enumerations, dialog names and the exception shared by the capture control and its configuration.
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace sporalyx
{

enum class TDVResolution : int { dvrDontWorry = 0, dvrFull = 1, dvrHalf = 2, dvrQuater = 3, dvrDC = 4 };

// Pixel format that the grabber asks of the preview branch; the ordinals are stored in configurations.
enum class TBitmapPixelFormat : int {
    pfDevice = 0,
    pf1bit = 1,
    pf4bit = 2,
    pf8bit = 3,
    pf15bit = 4,
    pf16bit = 5,
    pf24bit = 6,
    pf32bit = 7,
    pfCustom = 8
};

enum class TCaptureDialog : int {
    cdVFORMAT = 0,
    cdVSOURCE,
    cdVDISPLAY,
    cdVCAPTURE,
    cdVCROSSBAR,
    cdTVTUNER,
    cdACAPTURE,
    cdACROSSBAR,
    cdTVAUDIO,
    cdVCAPTURE_PIN,
    cdVPREVIEW_PIN,
    cdACAPTURE_PIN,
    cdVCOMPRESSION,
    cdACOMPRESSION
};
constexpr int CaptureDialogCount = 14;

// A set of dialogs: bit n stands for the dialog of ordinal n.
class TCaptureDialogs
{
public:
    bool Contains(TCaptureDialog d) const { return (FBits >> int(d)) & 1u; }
    void Include(TCaptureDialog d) { FBits |= 1u << int(d); }
    void Exclude(TCaptureDialog d) { FBits &= ~(1u << int(d)); }
    void Clear() { FBits = 0; }
    bool Empty() const { return FBits == 0; }
    bool operator==(const TCaptureDialogs &) const = default;

private:
    std::uint32_t FBits = 0;
};

// Display names of the dialogs, indexed by ordinal.
QString CaptureDialogNames(TCaptureDialog d);

// The capture control's error, carrying the formatted message.
class EVideoCaptureError : public std::runtime_error
{
public:
    explicit EVideoCaptureError(const QString &message)
        : std::runtime_error(message.toStdString())
        , FMessage(message)
    {
    }
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

// Caption of every message the capture control shows.
inline QString CaptureMessageCaption()
{
    return QStringLiteral("DirectShow - Capture");
}

} // namespace sporalyx
