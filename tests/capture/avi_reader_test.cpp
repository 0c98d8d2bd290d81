/*
 * Tests how AVI headers are read and how the capture control refuses files it cannot play. Small
 * builder functions put RIFF files together byte by byte, so that sizes, dimensions and nesting
 * can be set to values no normal writer produces. One test instead has GStreamer write a real file
 * with another codec. The refusals are checked twice, in the header reader and through
 * TDXVideoCapture, which must return false or -1 and leave the caller's picture alone.
 */
#include "capture/dx_video_capture.h"
#include "capture/gst/gst_avi_reader.h"
#include "capture/gst/gst_util.h"

#include <QFile>
#include <QTemporaryDir>

#include <climits>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Lowest byte first, whatever the byte order of the machine: 0x12345678 becomes 78 56 34 12.
QByteArray Le32Bytes(std::uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// The size field counts the body alone, without the 8 header bytes and the padding. A body of 3
// bytes gets the size 3 and one zero byte, 12 bytes in all, since RIFF chunks start at even
// offsets.
QByteArray Chunk(const char *id, const QByteArray &body)
{
    QByteArray c = QByteArray(id, 4) + Le32Bytes(std::uint32_t(body.size())) + body;
    if (body.size() & 1)
        c += '\0';
    return c;
}

// The list type belongs to the body, so 10 bytes of content give a size field of 14.
QByteArray List(const char *type, const QByteArray &body)
{
    return Chunk("LIST", QByteArray(type, 4) + body);
}

// The stream list of a video stream: 7 frames of `width` x `height` in `compression`.
QByteArray VideoStrl(std::int32_t width, std::int32_t height, const char *compression)
{
    // The stream header adds up to 56 bytes and the format block to 40, the number it carries in
    // its own first field. Negative dimensions pass through the unsigned cast unchanged in their
    // bits: -8 is written as F8 FF FF FF. Explicit lengths keep the zero bytes inside the
    // literals.
    QByteArray strh = QByteArray("vids") + QByteArray(compression, 4);
    strh += QByteArray(12, 0); // flags, priority, language, initial frames
    strh += Le32Bytes(1) + Le32Bytes(10) + Le32Bytes(0) + Le32Bytes(7); // scale, rate, start, length
    strh += QByteArray(20, 0);
    QByteArray strf = Le32Bytes(40) + Le32Bytes(std::uint32_t(width)) + Le32Bytes(std::uint32_t(height));
    strf += QByteArray("\x01\x00\x18\x00", 4) + QByteArray(compression, 4) + QByteArray(20, 0);
    return List("strl", Chunk("strh", strh) + Chunk("strf", strf));
}

QByteArray Riff(const QByteArray &body)
{
    return Chunk("RIFF", QByteArray("AVI ") + body);
}

// `inner` wrapped in `depth` hdrl lists.
QByteArray Nested(int depth, const QByteArray &inner)
{
    // Built from the inside out with sizes only, so that 80000 levels cost no quadratic copying.
    QByteArray head;
    // Each level adds 12 bytes: "LIST", the size and "hdrl".
    head.reserve(qsizetype(depth) * 12);
    std::uint32_t size = std::uint32_t(inner.size());
    std::vector<QByteArray> headers;
    for (int i = 0; i < depth; ++i) {
        // The 4 bytes of the list type count in this level's own size; the 8 bytes of its header
        // count only for the level around it. An inner part of 100 bytes gives the sizes 104, 116
        // and 128 from the inside out.
        size += 4;
        headers.push_back(QByteArray("LIST") + Le32Bytes(size) + QByteArray("hdrl"));
        size += 8;
    }
    // The headers were made from the innermost outwards, but the file starts with the outermost,
    // so they are joined in reverse.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        head += *it;
    return head + inner;
}

// Returns an empty path when opening or writing fails. An existing file is cut to nothing first,
// so the cases can share one name.
QString WriteFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// A negative height marks a top-down picture and is read as its absolute value, so -8 gives 8.
// INT32_MIN has no positive counterpart in 32 bits and must be refused, not negated. Three nested
// lists are accepted and 17 are not; the 80000 levels show that depth cannot exhaust the stack.
TEST(AviReaderTest, HeaderCases)
{
    QTemporaryDir dir;
    // Width and Height count only in rows with Valid set; the zeros in the others are never
    // compared.
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        bool Valid;
        std::uint32_t Width, Height;
    };
    const TCase cases[] = {
        { "plain", Riff(List("hdrl", VideoStrl(16, 8, "MJPG"))), true, 16, 8 },
        { "top-down", Riff(List("hdrl", VideoStrl(16, -8, "MJPG"))), true, 16, 8 },
        { "nested a little", Riff(Nested(3, VideoStrl(32, 24, "MJPG"))), true, 32, 24 },
        { "height INT32_MIN", Riff(List("hdrl", VideoStrl(16, INT32_MIN, "MJPG"))), false, 0, 0 },
        { "height INT32_MAX", Riff(List("hdrl", VideoStrl(16, INT32_MAX, "MJPG"))), false, 0, 0 },
        { "width negative", Riff(List("hdrl", VideoStrl(-16, 8, "MJPG"))), false, 0, 0 },
        { "width zero", Riff(List("hdrl", VideoStrl(0, 8, "MJPG"))), false, 0, 0 },
        { "nested 17 deep", Riff(Nested(17, VideoStrl(16, 8, "MJPG"))), false, 0, 0 },
        { "nested 80000 deep", Riff(Nested(80000, VideoStrl(16, 8, "MJPG"))), false, 0, 0 },
        { "no video stream", Riff(List("hdrl", Chunk("avih", QByteArray(56, 0)))), false, 0, 0 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = WriteFile(dir, "case.avi", c.Bytes);
        ASSERT_FALSE(path.isEmpty());
        TAviStreamInfo info;
        QString error;
        // A wrong verdict ends the whole test here, since the checks below depend on which of the
        // two outcomes is right.
        ASSERT_EQ(ReadAviStreamInfo(path, info, error), c.Valid) << qPrintable(error);
        if (c.Valid) {
            EXPECT_EQ(info.Width, c.Width);
            EXPECT_EQ(info.Height, c.Height);
            EXPECT_EQ(info.Length, 7u);
            EXPECT_EQ(AviStreamKind(info.Compression), TAviStreamKind::Jpeg);
        } else {
            EXPECT_FALSE(error.isEmpty());
            // The control refuses the file the same way, without a crash.
            TDXVideoCapture cap;
            EXPECT_FALSE(cap.OpenAVIFile(path));
            EXPECT_FALSE(cap.AVIErrorText().isEmpty());
        }
    }
}

TEST(AviReaderTest, StreamKinds)
{
    const std::pair<const char *, TAviStreamKind> cases[] = {
        { "MJPG", TAviStreamKind::Jpeg },
        { "jpeg", TAviStreamKind::Jpeg },
        { "\0\0\0\0", TAviStreamKind::Uncompressed },
        { "YUY2", TAviStreamKind::Uncompressed },
        { "H264", TAviStreamKind::Other },
        { "VP80", TAviStreamKind::Other },
        { "MPNG", TAviStreamKind::Other },
    };
    for (const auto &[fourcc, kind] : cases) {
        SCOPED_TRACE(fourcc);
        // Puts the first letter into the lowest byte, as a little-endian read of the file would:
        // "MJPG" becomes 0x47504A4D. The cast to an unsigned byte keeps a sign from spreading into
        // the higher bits.
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i)
            code |= std::uint32_t(std::uint8_t(fourcc[i])) << (8 * i);
        EXPECT_EQ(AviStreamKind(code), kind);
    }
}

// A real, playable AVI of another codec is refused before any decoder sees it.
TEST(AviReaderTest, NonJpegVideoStreamIsRefused)
{
    // GStreamer must be initialised before any element can be looked up.
    ASSERT_TRUE(EnsureGstInit());
    for (const char *encoder : { "vp8enc", "pngenc" }) {
        SCOPED_TRACE(encoder);
        // An encoder whose plug-in is not installed is passed over; the test is skipped only when
        // neither of the two yields a file.
        TGstPtr<GstElementFactory> factory(gst_element_factory_find(encoder));
        if (!factory)
            continue;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("other.avi"));
        // The path is quoted in the description so that a space in it does not split the argument.
        const QByteArray description =
            QByteArray("videotestsrc num-buffers=3 ! video/x-raw,width=32,height=32 ! ") + encoder
            + " ! avimux ! filesink location=\"" + QFile::encodeName(path) + "\"";
        GError *error = nullptr;
        TGstPtr<GstElement> pipeline(gst_parse_launch(description.constData(), &error));
        if (error) {
            g_error_free(error);
            continue; // this multiplexer takes no such stream
        }
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        TGstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
        // The multiplexer completes the file at the end of the stream, so the test waits for that
        // message. An error or 30 seconds without either message counts as not written.
        GstMessage *end = gst_bus_timed_pop_filtered(
            bus.get(), 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool written = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
        if (end)
            gst_message_unref(end);
        // Back to the null state before the file is read and the pipeline released, so that the
        // sink closes it.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        if (!written)
            continue;
        TAviStreamInfo info;
        // The header itself is sound and must be readable; the refusal comes from the stream kind
        // when the control opens the file.
        ASSERT_TRUE(ReadAviStreamInfo(path, info));
        EXPECT_EQ(AviStreamKind(info.Compression), TAviStreamKind::Other);
        TDXVideoCapture cap;
        EXPECT_FALSE(cap.OpenAVIFile(path));
        EXPECT_TRUE(cap.AVIErrorText().contains(QStringLiteral("only JPEG and uncompressed")))
            << qPrintable(cap.AVIErrorText());
        QImage picture;
        EXPECT_EQ(cap.GetFrame(0, picture), -1);
        // One file of another codec is enough, so the second encoder is tried only if the first
        // gave none.
        return;
    }
    GTEST_SKIP() << "no other video encoder that the AVI multiplexer takes";
}

TEST(AviReaderTest, BadFilesGiveFalseAndMinusOne)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("not.avi"));
    {
        // The inner block closes the file, which flushes it before the control opens it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF\x10\x00\x00\x00WAVEfmt garbage garbage");
    }
    const QString riffOnly = dir.filePath(QStringLiteral("short.avi"));
    {
        QFile f(riffOnly);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The outer size claims 65535 bytes while the file has 24, and the list holds nothing but
        // its type. The literal is split before "AVI" because the A would otherwise be read as
        // another hex digit of the escape.
        f.write(QByteArray("RIFF\xff\xff\x00\x00"
                           "AVI LIST\x04\x00\x00\x00hdrl",
            24));
    }
    // One control serves all four names, so each failed opening is also tried on a control that
    // has just failed.
    TDXVideoCapture cap;
    QImage picture(4, 4, QImage::Format_BGR888);
    // A known colour shows whether a failed GetFrame has touched the picture.
    picture.fill(Qt::red);
    for (const QString &name : { text, riffOnly, dir.filePath(QStringLiteral("missing.avi")), QString() }) {
        SCOPED_TRACE(qPrintable(name));
        EXPECT_FALSE(cap.OpenAVIFile(name));
        EXPECT_EQ(cap.GetFrame(0, picture), -1);
        EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::red)); // left unchanged
    }
}

} // namespace
} // namespace sporalyx
