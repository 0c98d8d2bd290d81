#include "capture/gst/gst_avi_reader.h"

#include "capture/gst/gst_util.h"
#include "capture/sample_grabber_cb.h"

#include <QFile>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstdlib>

namespace sporalyx
{

namespace
{

constexpr GstClockTime PullSliceNs = 100 * GST_MSECOND;
constexpr int PullTimeoutSlices = 100; // ten seconds for one frame at most

std::uint32_t Le32(const QByteArray &b, qsizetype at)
{
    if (at + 4 > b.size())
        return 0;
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8
        | std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// Walks the chunks of `data` between `begin` and `end`, descending into LIST chunks.
bool FindVideoStream(
    const QByteArray &data, qsizetype begin, qsizetype end, TAviStreamInfo &info, bool &found)
{
    qsizetype p = begin;
    bool inVideoStrl = false;
    while (p + 8 <= end && !found) {
        const QByteArray id = data.mid(p, 4);
        const std::uint32_t size = Le32(data, p + 4);
        const qsizetype body = p + 8;
        const qsizetype next = body + qsizetype(size) + (size & 1);
        if (id == "LIST") {
            const QByteArray type = data.mid(body, 4);
            if (type == "hdrl" || type == "strl")
                FindVideoStream(data, body + 4, std::min(end, body + qsizetype(size)), info, found);
            if (type == "movi")
                break;
        } else if (id == "strh" && size >= 36 && data.mid(body, 4) == "vids") {
            info.Scale = Le32(data, body + 20);
            info.Rate = Le32(data, body + 24);
            info.Start = Le32(data, body + 28);
            info.Length = Le32(data, body + 32);
            inVideoStrl = true;
        } else if (id == "strf" && inVideoStrl && size >= 12) {
            info.Width = Le32(data, body + 4);
            info.Height = std::uint32_t(std::abs(std::int32_t(Le32(data, body + 8))));
            found = true;
        }
        if (next <= p)
            break;
        p = next;
    }
    return found;
}

} // namespace

bool ReadAviStreamInfo(const QString &fileName, TAviStreamInfo &info)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The headers sit in front of the frames; 1 MiB holds them for any file we write or read.
    const QByteArray head = file.read(1 << 20);
    if (head.size() < 12 || head.left(4) != "RIFF" || head.mid(8, 4) != "AVI ")
        return false;
    info = TAviStreamInfo {};
    bool found = false;
    FindVideoStream(head, 12, head.size(), info, found);
    return found;
}

TAviReader::~TAviReader()
{
    Close();
}

void TAviReader::Close()
{
    if (FPipeline) {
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
    if (!EnsureGstInit() || !ReadAviStreamInfo(fileName, FInfo))
        return false;
    GError *error = nullptr;
    FPipeline = gst_parse_launch("filesrc name=src ! avidemux name=demux demux.video_0 ! queue ! decodebin ! "
                                 "videoconvert ! video/x-raw,format=BGR ! appsink name=sink sync=false "
                                 "max-buffers=2 drop=false enable-last-sample=false",
        &error);
    if (error) {
        g_error_free(error);
        if (FPipeline)
            gst_object_unref(FPipeline);
        FPipeline = nullptr;
        FInfo = TAviStreamInfo {};
        return false;
    }
    gst_object_ref_sink(FPipeline);
    {
        TGstPtr<GstElement> src(gst_bin_get_by_name(GST_BIN(FPipeline), "src"));
        g_object_set(src.get(), "location", QFile::encodeName(fileName).constData(), nullptr);
    }
    FSink = gst_bin_get_by_name(GST_BIN(FPipeline), "sink");
    if (gst_element_set_state(FPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE || !PullNext()) {
        Close();
        return false;
    }
    FCurrent = 0;
    FFirstTime = FTime;
    return true;
}

bool TAviReader::PullNext()
{
    if (!FSink)
        return false;
    TGstPtr<GstBus> bus(gst_element_get_bus(FPipeline));
    for (int slice = 0; slice < PullTimeoutSlices; ++slice) {
        if (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(FSink), PullSliceNs)) {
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
    return int((FTime - FFirstTime) / 1000000);
}

} // namespace sporalyx
