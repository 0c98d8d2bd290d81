// Saves that are cut off, by a killed process or a full disk, leave each file whole: either what it
// held before or the complete new content.
#include "measure/measure_export.h"
#include "measure/measure_table.h"
#include "measure/specimen_file.h"
#include "measure/view_picture_file.h"
#include "settings/ini_file32.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace sporalyx;

namespace
{

using sporalyx::testing_support::ReadFileBytes;

const QStringList SavedFiles = { "settings.ini", "specimen.cam", "specimen.jpg", "picture.bmp" };
constexpr int ProcessDeadlineMs = 120000; // a loaded machine under a sanitizer is slow to start a process

// Runs the saver once into Folder with Variant; returns its error output, empty on success. SaveMs
// receives how long the saves took inside the saver.
QString SaveOnce(const QString &Folder, int Variant, qint64 &SaveMs)
{
    QProcess saver;
    saver.start(SPORALYX_SAVE_LOOP, { Folder, QString::number(Variant), "once" });
    if (!saver.waitForFinished(ProcessDeadlineMs))
        return "the saver did not finish: " + saver.errorString();
    if (saver.exitStatus() != QProcess::NormalExit || saver.exitCode() != 0)
        return "the saver failed: " + QString::fromLocal8Bit(saver.readAllStandardError());
    const QList<QByteArray> lines = saver.readAllStandardOutput().trimmed().split('\n');
    SaveMs = lines.size() == 2 ? lines[1].trimmed().toLongLong() : 0;
    return QString();
}

QImage Gradient(int W, int H, int Shift)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb((x + Shift) & 255, (y * 3) & 255, (x ^ y) & 255));
    return image;
}

TEST(InterruptedSave, KilledSaverLeavesEachFileOldOrNew)
{
    // A killed process loses nothing that reached the page cache, so the disk's flushes play no part
    // here; in memory (/dev/shm) each save takes a fraction of the time.
    const bool shm = QFileInfo("/dev/shm").isDir() && QFileInfo("/dev/shm").isWritable();
    QTemporaryDir dir(
        shm ? QStringLiteral("/dev/shm/sporalyx-kill-XXXXXX") : QDir::tempPath() + "/sporalyx-kill-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    // What each file holds after a save of variant v over one of the other variant, made the same way
    // as the loop makes it.
    std::map<QString, QByteArray> expected[2];
    qint64 roundMs = 1;
    for (int v = 0; v < 2; ++v) {
        const QString ref = dir.filePath("ref" + QString::number(v));
        ASSERT_TRUE(QDir().mkpath(ref));
        qint64 ms = 0;
        ASSERT_EQ(SaveOnce(ref, 1 - v, ms), QString());
        ASSERT_EQ(SaveOnce(ref, v, ms), QString());
        roundMs = std::max(roundMs, ms);
        for (const QString &name : SavedFiles) {
            expected[v][name] = ReadFileBytes(ref + "/" + name);
            ASSERT_FALSE(expected[v][name].isEmpty()) << name.toStdString();
        }
    }
    for (const QString &name : SavedFiles)
        ASSERT_NE(expected[0][name], expected[1][name]) << name.toStdString();

    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    for (const QString &name : SavedFiles)
        ASSERT_EQ(WriteFileSafely(work + "/" + name, expected[0][name]), QString());

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Kills fall anywhere in the first two rounds of saving: inside encoding, writing, renaming, or
    // between the files.
    std::uniform_int_distribution<qint64> delayMs(0, 2 * roundMs);
    std::map<QString, QByteArray> last = expected[0];
    int rounds = 0;
    int changedRounds = 0;
    for (int kill = 0; kill < 30; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        QProcess saver;
        saver.start(SPORALYX_SAVE_LOOP, { work, QString::number((kill + 1) % 2) });
        ASSERT_TRUE(saver.waitForStarted(ProcessDeadlineMs)) << saver.errorString().toStdString();
        while (!saver.canReadLine())
            ASSERT_TRUE(saver.waitForReadyRead(ProcessDeadlineMs))
                << saver.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        // Still saving: a save that failed would have ended it.
        ASSERT_EQ(saver.state(), QProcess::Running) << saver.readAllStandardError().toStdString();
        saver.kill(); // SIGKILL: no handler, no clean-up
        ASSERT_TRUE(saver.waitForFinished(ProcessDeadlineMs));
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit);

        bool changed = false;
        for (const QString &name : SavedFiles) {
            const QByteArray now = ReadFileBytes(work + "/" + name);
            const bool whole = now == expected[0][name] || now == expected[1][name];
            ASSERT_TRUE(whole) << name.toStdString() << " holds " << now.size() << " bytes, neither version ("
                               << expected[0][name].size() << " or " << expected[1][name].size() << ")";
            changed = changed || now != last[name];
            last[name] = now;
        }
        ++rounds;
        if (changed)
            ++changedRounds;
    }
    // The saver got to write between the kills; otherwise the checks above proved nothing.
    EXPECT_GT(changedRounds, 0) << "of " << rounds << " rounds";
}

// The system's words for a full disk, as the messages give them.
QString NoSpace()
{
    return QString::fromLocal8Bit(std::strerror(ENOSPC));
}

// A small tmpfs of its own, filled to the last byte. Needs the right to mount (root in the CI
// container); elsewhere the test is skipped.
class FullDisk : public testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        ASSERT_TRUE(FDir.isValid());
        FDisk = FDir.filePath("disk");
        ASSERT_TRUE(QDir().mkpath(FDisk));
        if (::mount("tmpfs", QFile::encodeName(FDisk).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m")
            != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        FMounted = true;
    }
    void TearDown() override
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FDisk).constData(), MNT_DETACH);
    }
    // Takes every free block with one file.
    void Fill()
    {
        QFile filler(FDisk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray chunk(4096, 'f');
        while (filler.write(chunk) == chunk.size()) { }
        ASSERT_FALSE(WriteFileSafely(FDisk + "/probe", QByteArray(4096, 'p')).isEmpty())
            << "the disk is not full";
    }
    QString Path(const QString &Name) const { return FDisk + "/" + Name; }

    QTemporaryDir FDir;
    QString FDisk;
    bool FMounted = false;
};

TEST_F(FullDisk, SavesFailNamingTheFileAndKeepTheOldOnes)
{
    // The old files, written while there was room.
    {
        TIniFile32 ini(Path("settings.ini"));
        ini.WriteString("Main", "Key", "old");
    }
    TMeasureTable table;
    table.SetCell(TMeasureTable::colL, 1, "12");
    table.SetCell(TMeasureTable::colW, 1, "5");
    ASSERT_EQ(SaveCamFile(Path("specimen.cam"), TSpecimenValues(), table, Gradient(32, 24, 0)), QString());
    ASSERT_EQ(SaveViewPicture(Gradient(32, 24, 0), Path("picture.bmp")), spSaved);
    ASSERT_EQ(SaveCsvFile(Path("table.csv"), table).Result, csSaved);
    ASSERT_EQ(WriteFileSafely(Path("copy.ini"), QByteArray("[Old]\n")), QString());
    const QStringList names = {
        "settings.ini", "specimen.cam", "specimen.jpg", "picture.bmp", "table.csv", "copy.ini"
    };
    std::map<QString, QByteArray> old;
    for (const QString &name : names)
        old[name] = ReadFileBytes(Path(name));
    Fill();

    try {
        TIniFile32 ini(Path("settings.ini"));
        ini.BeginUpdate();
        for (int i = 0; i < 2000; ++i)
            ini.WriteString("Main", "Key" + QString::number(i), "a new value that needs room");
        ini.EndUpdate();
        ADD_FAILURE() << "the settings save reported no failure";
    } catch (const EFileError &e) {
        EXPECT_TRUE(e.Message().contains(Path("settings.ini"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(NoSpace())) << e.Message().toStdString();
    }

    for (int row = 2; row < 200; ++row) {
        table.SetCell(TMeasureTable::colL, row, QString::number(row));
        table.SetCell(TMeasureTable::colW, row, "4");
    }
    const QString specimenError =
        SaveCamFile(Path("specimen.cam"), TSpecimenValues(), table, Gradient(320, 240, 7));
    EXPECT_TRUE(specimenError.contains(Path("specimen.cam")) || specimenError.contains(Path("specimen.jpg")))
        << specimenError.toStdString();
    EXPECT_TRUE(specimenError.endsWith(NoSpace())) << specimenError.toStdString();

    QString pictureError;
    EXPECT_EQ(SaveViewPicture(Gradient(320, 240, 7), Path("picture.bmp"), &pictureError), spFailed);
    EXPECT_EQ(pictureError, NoSpace());

    const TCsvSave csv = SaveCsvFile(Path("table.csv"), table);
    EXPECT_NE(csv.Result, csSaved);
    EXPECT_TRUE(csv.Message.contains(Path("table.csv"))) << csv.Message.toStdString();
    EXPECT_TRUE(csv.Message.contains(NoSpace())) << csv.Message.toStdString();

    const QString source = FDir.filePath("source.ini");
    ASSERT_EQ(WriteFileSafely(source, QByteArray(64 * 1024, 'n')), QString());
    EXPECT_FALSE(CopyFiles(source, Path("copy.ini")));

    for (const QString &name : names)
        EXPECT_EQ(ReadFileBytes(Path(name)), old[name]) << name.toStdString();
}

} // namespace
