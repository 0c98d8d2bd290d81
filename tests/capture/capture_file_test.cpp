// A finished capture is never lost: the target file survives mode changes and the control's end when
// it is the capture file itself, and a temporary file reaches the target only whole.
#include "capture/capture_file.h"
#include "capture_test_util.h"
#include "test_files.h"

#include <QDir>
#include <QFile>

namespace sporalyx
{
namespace
{

using sporalyx::testing_support::ReadFileBytes;
using sporalyx::testing_support::WriteFileBytes;

using test::SimulatedCaptureTest;
using test::SimulatedModeIndex;
using test::WaitUntil;

// Two names count as one file when they lead to the same place on disk, whatever their spelling. A
// name that leads nowhere or is empty must not match a real file.
TEST(CaptureFileTest, SameFileByPathAndByLink)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.avi"));
    const QString link = dir.filePath(QStringLiteral("link.avi"));
    ASSERT_TRUE(WriteFileBytes(a, "x"));
    ASSERT_TRUE(QFile::link(a, link));
    EXPECT_TRUE(SameCaptureFile(a, a));
    // The folder sub is never made, so sub/.. has to be folded away in the path's text before the
    // two names can match.
    EXPECT_TRUE(SameCaptureFile(a, dir.filePath(QStringLiteral("sub/../a.avi"))));
    EXPECT_TRUE(SameCaptureFile(a, link));
    EXPECT_FALSE(SameCaptureFile(a, dir.filePath(QStringLiteral("b.avi"))));
    // An empty name matches only another empty name, so an unset path is never taken for an
    // existing file.
    EXPECT_FALSE(SameCaptureFile(a, QString()));
    EXPECT_TRUE(SameCaptureFile(QString(), QString()));
}

// MoveCaptureFile answers with a reason, and an empty reason means success. Each row gets its own
// temporary folder, so what one case leaves behind cannot affect the next.
TEST(CaptureFileTest, MovesKeepOrReplaceAsTheyShould)
{
    struct TCase {
        const char *Name;
        bool TargetExists;
        bool TargetIsFolder;
        bool TargetFolderMissing;
        bool Succeeds;
    };
    const TCase cases[] = {
        { "new target", false, false, false, true },
        { "replaces the old target", true, false, false, true },
        { "target is a folder", false, true, false, false },
        { "target folder missing", false, false, true, false },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("captemp.avi"));
        QString to = dir.filePath(QStringLiteral("capture.avi"));
        ASSERT_TRUE(WriteFileBytes(from, "new capture"));
        if (c.TargetExists) {
            ASSERT_TRUE(WriteFileBytes(to, "old capture"));
        }
        if (c.TargetIsFolder) {
            // The extra level gives the target folder some content, so it cannot be cleared away
            // as an empty directory to make room for the file.
            ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("capture.avi/inside")));
        }
        if (c.TargetFolderMissing)
            to = dir.filePath(QStringLiteral("missing/capture.avi"));
        const QString reason = MoveCaptureFile(from, to);
        EXPECT_EQ(reason.isEmpty(), c.Succeeds) << qPrintable(reason);
        if (c.Succeeds) {
            EXPECT_EQ(ReadFileBytes(to), "new capture");
            EXPECT_FALSE(QFile::exists(from));
        } else {
            EXPECT_EQ(ReadFileBytes(from), "new capture");
            // In the folder case the folder must still stand; in the missing case nothing may have
            // been created under that name, so isDir is false there.
            EXPECT_EQ(QFileInfo(to).isDir(), c.TargetIsFolder);
        }
        // Nothing else is left in the folder (no half-written copies).
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        // Only files count here, not folders. After a success the one file is capture.avi; after a
        // failure it is the untouched captemp.avi.
        EXPECT_EQ(left.size(), c.Succeeds ? (c.TargetFolderMissing ? 0 : 1) : 1)
            << qPrintable(left.join(' '));
    }
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.avi"));
    ASSERT_TRUE(WriteFileBytes(one, "only"));
    // Clearing the target before the move would destroy the only copy here, so a move onto itself
    // has to succeed and leave the bytes as they are.
    EXPECT_TRUE(MoveCaptureFile(one, one).isEmpty());
    EXPECT_EQ(ReadFileBytes(one), "only");
}

// Captures about a second into the control's capture file.
void CaptureASecond(TDXVideoCapture &cap)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
    ASSERT_TRUE(cap.StartPreview());
    ASSERT_TRUE(cap.StartCapture(false));
    ASSERT_TRUE(WaitUntil([&] {
        // Three frames in the file are enough. The bound on CapTime ends the wait even when fewer
        // were written, and the caller's size check then judges the file.
        return cap.NotDropped() >= 3 || cap.CapTime() > 5000;
    }));
    ASSERT_TRUE(cap.StopCapture());
}

// The program's own setting: the temporary name is the capture file's name.
TEST_F(SimulatedCaptureTest, CaptureSurvivesModeChangesAndTheEndWhenTheNamesAreOne)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->SetFrameRate(10);
    // Without ShowErrors some failures stay silent, and the check for no messages at the end would
    // prove little.
    Cap->ShowErrors = true;
    // The second round captures over the file of the first, on the same control, after its graph
    // was dismantled.
    for (bool useTempFile : { false, true }) {
        SCOPED_TRACE(useTempFile ? "UseTempFile" : "no temporary file");
        Cap->UseTempFile = useTempFile;
        CaptureASecond(*Cap);
        const QByteArray captured = ReadFileBytes(Cap->CaptureFileName);
        // An empty result would equal itself in each comparison below, so the reference must hold
        // real data first.
        ASSERT_GT(captured.size(), 1000);
        // A mode change dismantles the graph; choosing the device again rebuilds it and previews.
        ASSERT_TRUE(Cap->SetVCapMode(SimulatedModeIndex(*Cap, QStringLiteral("1280x960x24b (RGB24)"))));
        EXPECT_EQ(ReadFileBytes(Cap->CaptureFileName), captured);
        ASSERT_TRUE(Cap->SetVCapMode(SimulatedModeIndex(*Cap, QStringLiteral("640x480x24b (RGB24)"))));
        EXPECT_EQ(ReadFileBytes(Cap->CaptureFileName), captured);
        // The device is already chosen, so only the forced rebuild (true) makes this call do
        // anything.
        ASSERT_TRUE(Cap->ChooseDevices(QStringLiteral("Simulated Microscope"), true));
        ASSERT_TRUE(Cap->Previewing());
        EXPECT_EQ(ReadFileBytes(Cap->CaptureFileName), captured);
        ASSERT_TRUE(Cap->DismantleGraph());
        EXPECT_EQ(ReadFileBytes(Cap->CaptureFileName), captured);
    }
    // The name is copied out because the control that holds it is destroyed two lines further on.
    const QString file = Cap->CaptureFileName;
    const QByteArray last = ReadFileBytes(file);
    Cap.reset();
    EXPECT_EQ(ReadFileBytes(file), last);
    EXPECT_TRUE(Messages.isEmpty()) << qPrintable(Messages.join(QLatin1Char('\n')));
}

// With two different names the capture is written to captemp.avi and moved when it stops. The
// older file at the target makes this a replacement, not just a move to a free name.
TEST_F(SimulatedCaptureTest, TemporaryFileIsMovedOntoTheTarget)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->UseTempFile = true;
    Cap->TempCaptureFileName = Dir.filePath(QStringLiteral("captemp.avi"));
    ASSERT_TRUE(WriteFileBytes(Cap->CaptureFileName, "an older capture"));
    CaptureASecond(*Cap);
    EXPECT_TRUE(Messages.isEmpty()) << qPrintable(Messages.join(QLatin1Char('\n')));
    EXPECT_FALSE(QFile::exists(Cap->TempCaptureFileName));
    EXPECT_EQ(Cap->CaptureFileInUse(), Cap->CaptureFileName);
    // The older content was plain text, so opening the target as an AVI shows that the new capture
    // took its place.
    EXPECT_TRUE(Cap->OpenAVIFile(Cap->CaptureFileName)) << qPrintable(Cap->AVIErrorText());
}

TEST_F(SimulatedCaptureTest, FailedMoveKeepsBothFilesAndSaysSo)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->UseTempFile = true;
    Cap->TempCaptureFileName = Dir.filePath(QStringLiteral("captemp.avi"));
    // A folder stands where the capture should go: neither a rename nor a copy can replace it.
    ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("capture.avi/older")));
    // The helper expects StopCapture to return true, and it does so here too: a failed move is
    // told by a message, not by the result.
    CaptureASecond(*Cap);
    // ShowErrors is left alone in this test, so this message does not depend on it. It names both
    // files, which tells the user where the capture still lies.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains(Cap->CaptureFileName)) << qPrintable(Messages[0]);
    EXPECT_TRUE(Messages[0].contains(Cap->TempCaptureFileName)) << qPrintable(Messages[0]);
    EXPECT_TRUE(QFileInfo(Cap->CaptureFileName + QStringLiteral("/older")).isDir());
    const QByteArray captured = ReadFileBytes(Cap->TempCaptureFileName);
    ASSERT_GT(captured.size(), 1000);
    // Neither the preview that follows nor the control's end removes the only copy.
    ASSERT_TRUE(Cap->DismantleGraph());
    // Preview assembles the graph again while the temporary name is still set, a moment when that
    // file could be opened afresh and emptied.
    ASSERT_TRUE(Cap->StartPreview());
    EXPECT_EQ(ReadFileBytes(Cap->TempCaptureFileName), captured);
    const QString temp = Cap->TempCaptureFileName;
    Cap.reset();
    EXPECT_EQ(ReadFileBytes(temp), captured);
}

} // namespace
} // namespace sporalyx
