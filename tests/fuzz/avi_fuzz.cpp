// The header walk of the AVI reader over any bytes: it finds the first video stream's facts or says
// why not, and never reports a frame size it would refuse to decode. (The frames themselves are decoded
// by GStreamer's demultiplexer and JPEG decoder, not by this code.)
#include "capture/gst/gst_avi_reader.h"
#include "fuzz_support.h"

using namespace sporalyx;
using sporalyx::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString path = fuzz::ScratchFile(QStringLiteral("capture.avi"), Data, Size);
    TAviStreamInfo info;
    QString error;
    if (ReadAviStreamInfo(path, info, error)) {
        Require(error.isEmpty(), "a readable AVI header gives no error");
        Require(info.Width > 0 && info.Height > 0 && info.Width <= 65536 && info.Height <= 65536,
            "an accepted frame size is one the reader can hold");
        AviStreamKind(info.Compression);
    } else {
        Require(!error.isEmpty(), "a refused AVI file says why");
    }
    return 0;
}
