/*
 * Walks the RIFF headers of an AVI file by hand to learn its first video stream's codec, size and
 * length, then has a fixed GStreamer pipeline decode the frames to BGR images. Open reads the
 * headers first, because the compression code found there picks the decoding chain, and reports
 * success only once frame 0 has arrived. After that GetFrame answers from the held frame, by one
 * PullNext, or by Restart and decoding forward. FCurrent, FImage and FTime describe the same held
 * frame; FCurrent at -1 makes the next GetFrame start over.
 */
#include "capture/gst/gst_avi_reader.h"

#include "capture/gst/gst_order.h"
#include "capture/gst/gst_util.h"
#include "capture/sample_grabber_cb.h"

#include <QFile>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <vector>

namespace sporalyx
{

namespace
{

// The wait for a frame is cut into slices so that PullNext can look for end of stream and bus
// errors in between.
constexpr GstClockTime PullSliceNs = 100 * GST_MSECOND;
constexpr int PullTimeoutSlices = 100; // ten seconds for one frame at most

// Returns 0 when fewer than four bytes are left, so a truncated header yields zero fields instead
// of a read past the array. The offset must not be negative.
std::uint32_t Le32(const QByteArray &b, qsizetype at)
{
    if (at + 4 > b.size())
        return 0;
    // Lowest byte first: 10 27 00 00 gives 0x2710, 10000. The cast through uint8_t matters where
    // char is signed, since a byte of 0x80 would otherwise set all higher bits.
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8
        | std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// Headers nest a few levels deep (hdrl, strl); anything deeper is a broken or hostile file.
constexpr int MaxListDepth = 16;
// Larger pictures than this exist in no capture; the bound keeps later size arithmetic small.
constexpr std::int64_t MaxFrameSide = 1 << 16;

// One open LIST chunk while walking the headers: where it ends, where its parent goes on after
// it, and whether it is the stream list of a video stream.
struct TListLevel {
    qsizetype End = 0;
    qsizetype Next = 0;
    // Set by a "vids" strh chunk, so that the strf after it in the same list is read as a picture
    // format; an audio stream's strf is passed over.
    bool InVideoStrl = false;
};

// Walks the header chunks of `data` from `begin`, entering hdrl and strl lists without recursion,
// until the first video stream's format or the frame data. False with `error` set on a broken file.
bool FindVideoStream(const QByteArray &data, qsizetype begin, TAviStreamInfo &info, QString &error)
{
    // The bottom level stands for the whole buffer rather than a LIST. Popping it empties the
    // vector and ends the walk with "no video stream".
    std::vector<TListLevel> levels { TListLevel { data.size(), data.size(), false } };
    qsizetype p = begin;
    while (!levels.empty()) {
        // This reference points into the vector, so nothing may use it after the push_back below.
        TListLevel &level = levels.back();
        // Too little is left for another chunk header, so the walk returns to the parent list and
        // goes on behind this one.
        if (p + 8 > level.End) {
            p = level.Next;
            levels.pop_back();
            continue;
        }
        const QByteArray id = data.mid(p, 4);
        const std::int64_t size = Le32(data, p + 4);
        const qsizetype body = p + 8;
        // The stored size leaves out the eight header bytes and the pad byte that follows odd
        // data: size 5 puts the next chunk at body + 6.
        const qsizetype next = body + qsizetype(size + (size & 1));
        if (id == "LIST") {
            const QByteArray type = data.mid(body, 4);
            // The frame data has begun without a video format before it, so this exit too ends in
            // the error at the bottom.
            if (type == "movi")
                break;
            if (type == "hdrl" || type == "strl") {
                // The bottom level counts too: sixteen nested lists are entered, the seventeenth
                // is refused.
                if (int(levels.size()) > MaxListDepth) {
                    error = QStringLiteral("The headers of the AVI file are nested too deeply.");
                    return false;
                }
                // A LIST's size includes its four-byte type. With p = 12 and size 100, body is 20,
                // the list ends at 120 and its first child starts at 24. The end is clipped to the
                // parent's, so a wrong size cannot lead the walk out of it.
                levels.push_back(TListLevel { std::min(level.End, body + qsizetype(size)), next, false });
                p = body + 4;
                continue;
            }
        } else if (id == "strh" && size >= 36 && data.mid(body, 4) == "vids") {
            // The last field read lies at offset 32, hence the minimum size of 36 above.
            info.Handler = Le32(data, body + 4);
            info.Scale = Le32(data, body + 20);
            info.Rate = Le32(data, body + 24);
            info.Start = Le32(data, body + 28);
            info.Length = Le32(data, body + 32);
            level.InVideoStrl = true;
        } else if (id == "strf" && level.InVideoStrl && size >= 12) {
            // A negative height marks top-down rows; INT32_MIN has no 32-bit magnitude.
            const std::int64_t width = std::int32_t(Le32(data, body + 4));
            const std::int64_t height = std::int32_t(Le32(data, body + 8));
            const std::int64_t rows = height < 0 ? -height : height;
            if (width <= 0 || width > MaxFrameSide || rows == 0 || rows > MaxFrameSide) {
                error = QStringLiteral("The AVI file's video stream has an impossible frame size.");
                return false;
            }
            info.Width = std::uint32_t(width);
            info.Height = std::uint32_t(rows);
            // A format chunk of 12 to 19 bytes has width and height but no compression field; it
            // counts as uncompressed.
            info.Compression = size >= 20 ? Le32(data, body + 16) : 0;
            return true;
        }
        // Guards the progress of the loop where qsizetype has 32 bits and a huge size can wrap;
        // with 64 bits, next is at least p + 8.
        if (next <= p)
            break;
        p = next;
    }
    error = QStringLiteral("The file has no video stream.");
    return false;
}

// Gives the code in file order, 0x47504A4D as "MJPG", with "?" for every byte outside printable
// ASCII so that the error text stays readable.
QString FourccText(std::uint32_t fourcc)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        const char c = char(fourcc >> (8 * i));
        text += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : QLatin1Char('?');
    }
    return text;
}

// `text` must hold at least four characters. It goes through Le32 like the header fields, so both
// sides have the same byte order.
bool IsFourcc(std::uint32_t fourcc, const char *text)
{
    return fourcc == Le32(QByteArray::fromRawData(text, 4), 0);
}

} // namespace

// Use `info` only after a true result: a file refused during the header walk can leave it partly
// filled.
bool ReadAviStreamInfo(const QString &fileName, TAviStreamInfo &info, QString &error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // The headers sit in front of the frames; 1 MiB holds them for any file we write or read.
    const QByteArray head = file.read(1 << 20);
    // Bytes 4 to 7 hold the RIFF size, which is not checked; the first chunk starts at 12.
    if (head.size() < 12 || head.left(4) != "RIFF" || head.mid(8, 4) != "AVI ") {
        error = QStringLiteral("The file is no AVI file.");
        return false;
    }
    info = TAviStreamInfo {};
    return FindVideoStream(head, 12, info, error);
}

bool ReadAviStreamInfo(const QString &fileName, TAviStreamInfo &info)
{
    QString error;
    return ReadAviStreamInfo(fileName, info, error);
}

// Codes are compared byte for byte, so the case counts: "MJPG" and "mjpg" are Jpeg, "Mjpg" is
// Other.
TAviStreamKind AviStreamKind(std::uint32_t compression)
{
    for (const char *jpeg : { "MJPG", "mjpg", "JPEG", "jpeg" })
        if (IsFourcc(compression, jpeg))
            return TAviStreamKind::Jpeg;
    // 0 is uncompressed RGB; the others are the uncompressed layouts a multiplexer writes.
    if (compression == 0)
        return TAviStreamKind::Uncompressed;
    for (const char *raw : { "YUY2", "I420", "UYVY", "Y800" })
        if (IsFourcc(compression, raw))
            return TAviStreamKind::Uncompressed;
    return TAviStreamKind::Other;
}

TAviReader::~TAviReader()
{
    Close();
}

// May be called repeatedly or on a reader that was not opened. The pipeline goes to NULL before
// its reference is dropped, which ends its streaming threads. FError stays as it is.
void TAviReader::Close()
{
    if (FPipeline) {
        const TGstCall call;
        gst_element_set_state(FPipeline, GST_STATE_NULL);
        gst_object_unref(FPipeline);
    }
    if (FSink)
        gst_object_unref(FSink);
    FPipeline = nullptr;
    FSink = nullptr;
    FInfo = TAviStreamInfo {};
    FCurrent = -1;
    FImage = QImage();
    FTime = FFirstTime = -1;
}

bool TAviReader::Open(const QString &fileName)
{
    Close();
    FError.clear();
    if (!EnsureGstInit()) {
        FError = QStringLiteral("GStreamer cannot be initialised.");
        return false;
    }
    if (!ReadAviStreamInfo(fileName, FInfo, FError)) {
        // The walk may have filled in a length already; the reset makes FrameCount return 0.
        FInfo = TAviStreamInfo {};
        return false;
    }
    // Only the decoders for what a capture writes are used on a file from anywhere: a fixed
    // chain per kind, never a decoder chosen from all those installed.
    const char *decode = nullptr;
    switch (AviStreamKind(FInfo.Compression)) {
    case TAviStreamKind::Jpeg:
        decode = "image/jpeg ! jpegdec";
        break;
    case TAviStreamKind::Uncompressed:
        decode = "video/x-raw";
        break;
    case TAviStreamKind::Other:
        FError = QStringLiteral("The video stream is compressed as \"%1\"; only JPEG and uncompressed "
                                "frames can be read.")
                     .arg(FourccText(FInfo.Compression));
        FInfo = TAviStreamInfo {};
        return false;
    }
    // The sink blocks the decoder when two frames wait and drops none, so counting pulled frames
    // gives the frame number. Without sync, frames come as fast as they are pulled, not at playing
    // speed.
    const QByteArray description =
        QByteArray("filesrc name=src ! avidemux name=demux demux.video_0 ! queue ! ") + decode
        + " ! videoconvert ! video/x-raw,format=BGR ! appsink name=sink sync=false max-buffers=2 drop=false "
          "enable-last-sample=false";
    GError *error = nullptr;
    FPipeline = gst_parse_launch(description.constData(), &error);
    // gst_parse_launch can return a partly built pipeline along with an error, so the error
    // decides and the pipeline is released.
    if (error) {
        FError = QString::fromUtf8(error->message);
        g_error_free(error);
        if (FPipeline)
            gst_object_unref(FPipeline);
        FPipeline = nullptr;
        FInfo = TAviStreamInfo {};
        return false;
    }
    gst_object_ref_sink(FPipeline);
    {
        // The name is set as a property, not pasted into the description, where a blank or "!"
        // would be read as pipeline syntax.
        TGstPtr<GstElement> src(gst_bin_get_by_name(GST_BIN(FPipeline), "src"));
        g_object_set(src.get(), "location", QFile::encodeName(fileName).constData(), nullptr);
    }
    FSink = gst_bin_get_by_name(GST_BIN(FPipeline), "sink");
    GstStateChangeReturn started;
    {
        const TGstCall call;
        started = gst_element_set_state(FPipeline, GST_STATE_PLAYING);
    }
    // Reaching PLAYING may still be under way here, so the first frame is the real proof that the
    // file can be decoded.
    if (started == GST_STATE_CHANGE_FAILURE || !PullNext()) {
        Close();
        FError = QStringLiteral("The first frame of the AVI file cannot be decoded.");
        return false;
    }
    FCurrent = 0;
    FFirstTime = FTime;
    return true;
}

// On success replaces FImage and FTime but leaves FCurrent to the caller. End of stream, an error,
// ten seconds without a frame or a failed copy all give false.
bool TAviReader::PullNext()
{
    if (!FSink)
        return false;
    TGstPtr<GstBus> bus(gst_element_get_bus(FPipeline));
    for (int slice = 0; slice < PullTimeoutSlices; ++slice) {
        GstSample *sample;
        {
            // The sample comes from a streaming thread.
            const TGstCall call;
            sample = gst_app_sink_try_pull_sample(GST_APP_SINK(FSink), PullSliceNs);
        }
        if (sample) {
            bool ok = false;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            GstVideoInfo info;
            GstMapInfo map;
            if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
                && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                TFrameLayout layout;
                layout.Width = GST_VIDEO_INFO_WIDTH(&info);
                layout.Height = GST_VIDEO_INFO_HEIGHT(&info);
                layout.Stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
                layout.BytesPerPixel = 3;
                layout.Format = QImage::Format_BGR888;
                ok = CopyFrameToImage(map.data, map.size, layout, FImage);
                // A frame without a timestamp gets the previous time plus 1 ns. As FTime starts at
                // -1, such a first frame gets 0.
                FTime = GST_BUFFER_PTS_IS_VALID(buffer) ? std::int64_t(GST_BUFFER_PTS(buffer)) : FTime + 1;
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            return ok;
        }
        if (gst_app_sink_is_eos(GST_APP_SINK(FSink)))
            return false;
        // A broken or truncated file ends in an error instead of frames.
        if (GstMessage *msg =
                gst_bus_pop_filtered(bus.get(), GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
            gst_message_unref(msg);
            return false;
        }
    }
    return false;
}

// The flush throws away frames already waiting in the pipeline, which PullNext would otherwise
// return as frame 0. If the seek is refused, the held frame stays valid.
bool TAviReader::Restart()
{
    if (!gst_element_seek_simple(
            FPipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0))
        return false;
    FCurrent = -1;
    if (!PullNext())
        return false;
    FCurrent = 0;
    return true;
}

// With frame 5 held, asking for 6 takes one pull, 5 none, and 3 a restart plus three pulls. On
// failure `image` is left untouched.
int TAviReader::GetFrame(int frameNumber, QImage &image)
{
    if (!FPipeline || frameNumber < 0 || std::uint32_t(frameNumber) >= FInfo.Length)
        return -1;
    if (FCurrent >= 0 && frameNumber == FCurrent + 1) {
        if (!PullNext()) {
            FCurrent = -1;
            return -1;
        }
        FCurrent = frameNumber;
    } else if (FCurrent < 0 || frameNumber != FCurrent) {
        if (!Restart())
            return -1;
        while (FCurrent < frameNumber) {
            if (!PullNext()) {
                FCurrent = -1;
                return -1;
            }
            ++FCurrent;
        }
    }
    image = FImage;
    // Times count from frame 0 and are cut to whole milliseconds: 66,733,333 ns gives 66.
    return int((FTime - FFirstTime) / 1000000);
}

} // namespace sporalyx
