#include "capture/dx_video_capture.h"
#include "capture/gst/gst_avi_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

TEST(AviReaderTest, BadFilesGiveFalseAndMinusOne)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("not.avi"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF\x10\x00\x00\x00WAVEfmt garbage garbage");
    }
    const QString riffOnly = dir.filePath(QStringLiteral("short.avi"));
    {
        QFile f(riffOnly);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("RIFF\xff\xff\x00\x00"
                           "AVI LIST\x04\x00\x00\x00hdrl",
            24));
    }
    TDXVideoCapture cap;
    QImage picture(4, 4, QImage::Format_BGR888);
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
