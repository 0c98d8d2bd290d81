/*
 * Drives a capture into failing conditions on the simulated microscope and checks the state the
 * control is left in. A full disk is stood in for by a link to /dev/full, a missing folder makes
 * the file impossible to create, and a file cut in half is read back. The order matters: the
 * preview starts before the capture, and the link is made between the two.
 */
#include "capture_test_util.h"

#include <QDir>
#include <QFile>

namespace sporalyx
{
namespace
{

using test::SimulatedCaptureTest;
using test::WaitUntil;

TEST_F(SimulatedCaptureTest, FullDiskAbortsTheCaptureAndSaysSo)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->SetFrameRate(30);
    // Changed by the handler while WaitUntil runs the event loop, so it has to outlive Cap, which
    // the test resets itself further down.
    int aborted = 0;
    Cap->OnAborted = [&](TDXVideoCapture &) {
        ++aborted;
    };
    ASSERT_TRUE(Cap->StartPreview());
    // The graph is assembled (the old file deleted); now every write to the file fails for lack of space.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), Cap->CaptureFileName));
    ASSERT_TRUE(Cap->StartCapture(false));
    ASSERT_TRUE(WaitUntil([&] {
        return aborted > 0;
    }));
    EXPECT_FALSE(Cap->Capturing());
    EXPECT_TRUE(Messages.contains(QStringLiteral("Error 80004005: Capture file is incomplete!")))
        << qPrintable(Messages.join(QLatin1Char('\n')));
    EXPECT_TRUE(Cap->Previewing()); // the preview goes on
    Cap.reset(); // removes the link, never its target
    EXPECT_TRUE(QFile::exists(QStringLiteral("/dev/full")));
}

TEST_F(SimulatedCaptureTest, CaptureFileThatCannotBeCreated)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->CaptureFileName = Dir.filePath(QStringLiteral("no/such/folder/capture.avi"));
    // The fixture set both names to the same file. Changing just one would leave the other
    // pointing into a folder that exists.
    Cap->TempCaptureFileName = Cap->CaptureFileName;
    ASSERT_TRUE(Cap->StartPreview());
    EXPECT_FALSE(Cap->StartCapture(false));
    EXPECT_FALSE(Cap->Capturing());
    EXPECT_FALSE(QFile::exists(Cap->CaptureFileName));
}

TEST_F(SimulatedCaptureTest, TruncatedCaptureReadsWhatIsThere)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->SetFrameRate(10);
    ASSERT_TRUE(Cap->StartPreview());
    ASSERT_TRUE(Cap->StartCapture(false));
    ASSERT_TRUE(WaitUntil([&] {
        // At 10 frames a second six frames take about 0.6 s. The 5000 ms alternative ends the wait
        // when frames are dropped, and the count check below then decides.
        return Cap->NotDropped() >= 6 || Cap->CapTime() > 5000;
    }));
    ASSERT_TRUE(Cap->StopCapture());
    const QString file = Cap->CaptureFileInUse();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    const QString cut = Dir.filePath(QStringLiteral("cut.avi"));
    QFile c(cut);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(bytes.left(bytes.size() / 2));
    c.close();

    TDXVideoCapture reader;
    ASSERT_TRUE(reader.OpenAVIFile(cut)); // the header and the first frame are there
    const int count = reader.AVIFrameCount();
    // The count includes frames whose data was cut off, as the failing read of the last one shows.
    ASSERT_GE(count, 6);
    QImage picture;
    EXPECT_EQ(reader.GetFrame(0, picture), 0);
    EXPECT_EQ(reader.GetFrame(count - 1, picture), -1); // its data is gone
    EXPECT_EQ(reader.GetFrame(0, picture), 0); // and reading starts over afterwards
}

} // namespace
} // namespace sporalyx
