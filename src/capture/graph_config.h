// Everything needed to bring the capture control back into a given state, as one line of
// comma-separated "Name=Value" items (and a counted form of that line in a stream).
#pragma once

#include "capture/capture_types.h"
#include "capture/vcap_mode.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class QIODevice;

namespace sporalyx
{

// Comma text: items joined by commas, an item with a blank, control character, quote or comma
// written in double quotes (quotes inside doubled).
QString JoinCommaText(const QStringList &items);
// The reverse: splits at commas and, outside quotes, at every character of code 1 to 32.
QStringList SplitCommaText(const QString &text);

class TGraphConfig
{
public:
    TGraphConfig() { Clear(); }

    bool AutoSize = false;
    QString VCapSource;
    QString VComp;
    TVCapMode VCapMode;
    QByteArray VCompState;
    bool WantCapture = false;
    bool WantPreview = false;
    bool WantBitmaps = false;
    TBitmapPixelFormat PixelFormat = TBitmapPixelFormat::pf24bit;
    TDVResolution DVResolution = TDVResolution::dvrFull;
    QString CaptureFileName;
    bool UseTempFile = false;
    QString TempCaptureFileName;
    bool DoPreallocFile = false;
    std::uint32_t PreallocFileSize = 0; // megabytes

    // Resets everything but AutoSize.
    void Clear();
    QString SaveGraph() const;
    // Clears, then reads every item of the text; bad or missing values take their defaults.
    void RestoreGraph(const QString &layout);
    // A 32-bit little-endian count of characters, then the text as UTF-16LE code units.
    bool SaveGraphToStream(QIODevice *stream) const;
    bool RestoreGraphFromStream(QIODevice *stream);
};

} // namespace sporalyx
