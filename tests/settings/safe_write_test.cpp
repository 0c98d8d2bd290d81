/*
 * Checks that a file, or a group of files, is replaced whole or not at all. The tests put an old
 * content in a temporary folder, let a new write succeed, fail or stop part way, then read the
 * content back and list the folder for leftovers. An empty string from the writing functions means
 * success, and other text is the reason for the failure. Failures are produced by a writer
 * callback, a file mode, a size limit or a hook that is told the step and the file. Whatever
 * limits or ends a process runs in a child, and a hook stays set until it is removed.
 */
#include "child_process.h"
#include "settings/ini_file32.h"
#include "settings/safe_write.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sporalyx
{
namespace
{

using testing_support::ReadFileBytes;

// What a read of a missing or unreadable file gives, so that it never equals an expected content.
const QByteArray Unreadable("<unreadable>");

TEST(SafeWrite, ReplacesWholeFileAndLeavesNoTemporaryFiles)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("a.txt");
    EXPECT_EQ(WriteFileSafely(name, QByteArray("first version, long text")), QString());
    // The second content is shorter than the first, so a file overwritten in place without being
    // cut would show the tail of the old text.
    EXPECT_EQ(WriteFileSafely(name, QByteArray("short")), QString());
    EXPECT_EQ(ReadFileBytes(name, Unreadable), "short");
    // Hidden files are listed too, because the temporary names begin with a dot and would
    // otherwise go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "a.txt" }));
}

TEST(SafeWrite, FailuresKeepTheOldContent)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("a.txt");
    ASSERT_EQ(WriteFileSafely(name, QByteArray("old")), QString());

    // A writer that gives up half way.
    const QString reason = WriteFileSafely(name, [](QIODevice &device) {
        // Bytes have already gone to the device when the writer returns false, so the check below
        // shows that partial output does not reach the target.
        device.write("new and partial");
        return false;
    });
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(ReadFileBytes(name, Unreadable), "old");

    // A writer that throws: the exception passes, the file stays.
    EXPECT_THROW(WriteFileSafely(name,
                     [](QIODevice &device) -> bool {
                         device.write("x");
                         throw std::runtime_error("encoder failed");
                     }),
        std::runtime_error);
    EXPECT_EQ(ReadFileBytes(name, Unreadable), "old");

    // A folder in the way and a missing folder.
    QDir(dir.path()).mkdir("sub");
    EXPECT_FALSE(WriteFileSafely(dir.filePath("sub"), QByteArray("x")).isEmpty());
    EXPECT_FALSE(WriteFileSafely(dir.filePath("missing/a.txt"), QByteArray("x")).isEmpty());
    // The folder "sub" is missing from the list because only files are asked for. A temporary left
    // by one of the failed writes would appear here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "a.txt" }));

    try {
        WriteFileSafelyOrThrow(dir.filePath("missing/a.txt"), "x");
        // Reached only when nothing was thrown; without it the test would pass silently in that
        // case, as the message is checked only in the handler.
        ADD_FAILURE() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot write file \"" + dir.filePath("missing/a.txt") + "\". "));
    }
}

TEST(SafeWrite, ReadOnlyFileIsNotReplaced)
{
    // Mode bits do not stop root from writing, so the refusal expected below would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    QTemporaryDir dir;
    const QString name = dir.filePath("ro.txt");
    ASSERT_EQ(WriteFileSafely(name, QByteArray("keep")), QString());
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0444), 0);
    // Renaming over a file needs write permission on the folder, not on the file, so a plain
    // rename would succeed here. The read-only mode has to be respected separately.
    EXPECT_FALSE(WriteFileSafely(name, QByteArray("replaced")).isEmpty());
    EXPECT_EQ(ReadFileBytes(name, Unreadable), "keep");
}

using testing_support::LimitFileSize;
using testing_support::RunInChild;

// Sorted by name, so the expected lists must be in that order, with names that begin with a dot
// first.
QStringList Entries(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Removes the hook when a test ends, whatever its outcome.
struct THookGuard {
    // A failed ASSERT returns from the test at once and would skip a reset at the end of the body;
    // the destructor still runs.
    ~THookGuard() { SetWriteFaultHook({}); }
};

TEST(SafeWrite, FullDiskReportsTheSystemsReason)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("big.bin");
    ASSERT_EQ(WriteFileSafely(name, QByteArray("old")), QString());
    // A file size limit fails the write part way, as a disk that fills up does.
    const auto child = RunInChild([&](const auto &Report) {
        // The limit applies to the whole process, so it is set in the child and the parent can go
        // on writing. The 256 KiB of data are sure to cross the 64 KiB limit.
        LimitFileSize(64 * 1024);
        Report(WriteFileSafely(name, QByteArray(256 * 1024, 'n')).toUtf8());
    });
    ASSERT_TRUE(child.Exited);
    // The system's message is in the local encoding, while the child reports UTF-8, so each side
    // is converted in its own way before the comparison.
    EXPECT_EQ(QString::fromUtf8(child.Output), QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(ReadFileBytes(name, Unreadable), "old");
    EXPECT_EQ(Entries(dir.path()), QStringList({ "big.bin" }));

    // The message of the throwing form names the file and gives the reason.
    THookGuard guard;
    // The hook returns the error number the step shall fail with, or 0 to let it go on.
    SetWriteFaultHook([](TWriteStep Step, const QString &) {
        return Step == TWriteStep::Writing ? ENOSPC : 0;
    });
    try {
        WriteFileSafelyOrThrow(name, "new");
        ADD_FAILURE() << "no error";
    } catch (const EFileError &e) {
        EXPECT_EQ(e.Message(),
            "Cannot write file \"" + name + "\". " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }
    EXPECT_EQ(ReadFileBytes(name, Unreadable), "old");
}

TEST(SafeWrite, GroupIsReplacedOnlyWhenEveryFileIsWhole)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("specimen.cam"), b = dir.filePath("specimen.jpg");
    ASSERT_EQ(WriteFilesSafely({ { a, "old text" }, { b, "old picture" } }), QString());
    THookGuard guard;
    // Each file fails in turn. When the second one fails, the new content of the first may already
    // be complete in its temporary file, and even then it must not replace the old one.
    for (const QString &failing : { a, b }) {
        SCOPED_TRACE(failing.toStdString());
        SetWriteFaultHook([&failing](TWriteStep Step, const QString &File) {
            return Step == TWriteStep::Writing && File == failing ? ENOSPC : 0;
        });
        QString failed;
        EXPECT_EQ(WriteFilesSafely({ { a, "new text" }, { b, "new picture" } }, &failed),
            QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(failed, failing);
        EXPECT_EQ(ReadFileBytes(a, Unreadable), "old text");
        EXPECT_EQ(ReadFileBytes(b, Unreadable), "old picture");
        EXPECT_EQ(Entries(dir.path()), QStringList({ "specimen.cam", "specimen.jpg" }));
    }
    // The hook of the last pass would still fail writes to b, and it refers to a loop variable
    // that is gone, so it has to be removed before the group is written again.
    SetWriteFaultHook({});
    ASSERT_EQ(WriteFilesSafely({ { a, "new text" }, { b, "new picture" } }), QString());
    EXPECT_EQ(ReadFileBytes(a, Unreadable), "new text");
    EXPECT_EQ(ReadFileBytes(b, Unreadable), "new picture");
}

// The first rename is the dividing line. Before it, some new content may be incomplete, so
// recovery must return to the old state. From it on, all new contents are complete and recovery
// must carry the group forward: a process that ends at the rename of file 1 may leave one name new
// and the other old, and the second still has to follow.
TEST(SafeWrite, GroupCutOffByAnEndedProcessBecomesAllOldOrAllNew)
{
    // Where the writing process ends, and whether the group is then entirely new.
    const struct {
        TWriteStep Step;
        int File; // 0 or 1
        bool New;
    } cases[] = {
        { TWriteStep::Writing, 0, false },
        { TWriteStep::TemporaryWritten, 0, false },
        { TWriteStep::Writing, 1, false },
        { TWriteStep::TemporaryWritten, 1, false },
        { TWriteStep::Renaming, 0, true },
        { TWriteStep::Renaming, 1, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("step " + std::to_string(int(c.Step)) + " of file " + std::to_string(c.File));
        QTemporaryDir dir;
        const QString names[2] = { dir.filePath("specimen.cam"), dir.filePath("specimen.jpg") };
        ASSERT_EQ(WriteFilesSafely({ { names[0], "old text" }, { names[1], "old picture" } }), QString());
        // A user's files that look a little like temporaries stay.
        ASSERT_EQ(WriteFileSafely(dir.filePath("specimen.cam.Ab12Cd"), QByteArray("mine")), QString());
        // This name has the prefix and the ending of a temporary but lacks the two numbers, so
        // recovery must not touch it.
        ASSERT_EQ(WriteFileSafely(dir.filePath(".sporalyx-notes.part"), QByteArray("mine too")), QString());
        const auto child = RunInChild([&](const auto &) {
            SetWriteFaultHook([&](TWriteStep Step, const QString &File) {
                // Leaving through _exit runs no destructors, so nothing tidies up in the child and
                // the temporaries stay behind as after a kill.
                if (Step == c.Step && File == names[c.File])
                    ::_exit(3);
                return 0;
            });
            WriteFilesSafely({ { names[0], "new text" }, { names[1], "new picture" } });
        });
        ASSERT_TRUE(child.Exited);
        ASSERT_EQ(child.ExitCode, 3) << "the write did not reach the step";
        QStringList left;
        for (const QString &entry : Entries(dir.path()))
            if (IsWriteTemporaryName(entry))
                left << entry;
        // Guards the test itself: with nothing left behind, the recovery below would have no work
        // and its checks would prove little.
        EXPECT_FALSE(left.isEmpty()) << "the ended process left no temporary file";

        // The next write in the folder (or the next start) tidies up.
        ASSERT_EQ(WriteFileSafely(dir.filePath("other.txt"), QByteArray("x")), QString());
        EXPECT_EQ(ReadFileBytes(names[0], Unreadable), c.New ? "new text" : "old text");
        EXPECT_EQ(ReadFileBytes(names[1], Unreadable), c.New ? "new picture" : "old picture");
        EXPECT_EQ(Entries(dir.path()),
            QStringList({ ".sporalyx-notes.part",
                "other.txt",
                "specimen.cam",
                "specimen.cam.Ab12Cd",
                "specimen.jpg" }));
    }
}

TEST(SafeWrite, TemporariesOfARunningProcessAreLeftAlone)
{
    QTemporaryDir dir;
    // This process's own (another thread may be writing it) and one of a process that has ended.
    const QString own = ".sporalyx-" + QString::number(::getpid()) + "-900-a.txt.part";
    // The child has ended when this call returns, so its reported number stands for a process that
    // no longer runs.
    const auto ended = RunInChild([](const auto &Report) {
        Report(QByteArray::number(qint64(::getpid())));
    });
    ASSERT_TRUE(ended.Exited);
    const QString stale = ".sporalyx-" + QString::fromUtf8(ended.Output) + "-1-a.txt.part";
    for (const QString &name : { own, stale }) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Both names count as temporaries, so the name alone does not decide about removal; the
        // process number inside it does.
        EXPECT_TRUE(IsWriteTemporaryName(name));
    }
    RecoverInterruptedWrites(dir.path());
    EXPECT_EQ(Entries(dir.path()), QStringList({ own }));
    QFile::remove(dir.filePath(own));
}

TEST(SafeWrite, TemporaryNamesAreRecognised)
{
    // A temporary name needs the leading dot and prefix, two numbers, and the ending ".part" or
    // ".ready". The file name between them may be empty, as the third row shows.
    const struct {
        const char *Name;
        bool Temporary;
    } cases[] = {
        { ".sporalyx-12-3-specimen.cam.part", true },
        { ".sporalyx-12-3-specimen.cam.ready", true },
        { ".sporalyx-12-3-.part", true },
        { ".sporalyx-12-3-specimen.cam", false },
        { ".sporalyx-x-3-specimen.cam.part", false },
        { ".sporalyx-12-specimen.cam.part", false },
        { "sporalyx-12-3-specimen.cam.part", false },
        { "specimen.cam.Ab12Cd", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsWriteTemporaryName(c.Name), c.Temporary) << c.Name;
}

} // namespace
} // namespace sporalyx
