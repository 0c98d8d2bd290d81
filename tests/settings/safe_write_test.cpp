/*
 * Each test writes into its own temporary folder and then looks at what is really on disk.
 * WriteFileSafely reports success as an empty string and failure as a reason, while
 * WriteFileSafelyOrThrow raises EFileError. The rule checked throughout is all or nothing: a
 * target holds either the complete new content or the old content.
 */
#include "settings/ini_file32.h"
#include "settings/safe_write.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <stdexcept>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sporalyx
{
namespace
{

QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(SafeWrite, ReplacesWholeFileAndLeavesNoTemporaryFiles)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("a.txt");
    EXPECT_EQ(WriteFileSafely(name, QByteArray("first version, long text")), QString());
    // Shorter than the first text on purpose: overwriting in place without truncation would leave
    // a tail behind.
    EXPECT_EQ(WriteFileSafely(name, QByteArray("short")), QString());
    EXPECT_EQ(ReadAll(name), "short");
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would show
    // up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "a.txt" }));
}

TEST(SafeWrite, FailuresKeepTheOldContent)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("a.txt");
    ASSERT_EQ(WriteFileSafely(name, QByteArray("old")), QString());

    // A writer that gives up half way.
    const QString reason = WriteFileSafely(name, [](QIODevice &device) {
        device.write("new and partial");
        return false;
    });
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(ReadAll(name), "old");

    // A writer that throws: the exception passes, the file stays.
    EXPECT_THROW(WriteFileSafely(name,
                     [](QIODevice &device) -> bool {
                         device.write("x");
                         // With no return statement the lambda's type would be deduced as void,
                         // hence the explicit bool.
                         throw std::runtime_error("encoder failed");
                     }),
        std::runtime_error);
    EXPECT_EQ(ReadAll(name), "old");

    // A folder in the way and a missing folder.
    QDir(dir.path()).mkdir("sub");
    EXPECT_FALSE(WriteFileSafely(dir.filePath("sub"), QByteArray("x")).isEmpty());
    EXPECT_FALSE(WriteFileSafely(dir.filePath("missing/a.txt"), QByteArray("x")).isEmpty());
    // Checked after all the failures above, so none of them may leave a temporary file; "sub" is
    // missing from the list because only files are asked for.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "a.txt" }));

    try {
        WriteFileSafelyOrThrow(dir.filePath("missing/a.txt"), "x");
        ADD_FAILURE() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot write file \"" + dir.filePath("missing/a.txt") + "\". "));
    }
}

TEST(SafeWrite, ReadOnlyFileIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    QTemporaryDir dir;
    const QString name = dir.filePath("ro.txt");
    ASSERT_EQ(WriteFileSafely(name, QByteArray("keep")), QString());
    // The folder stays writable, so a rename over the file would still succeed; the refusal has to
    // come from the file's own mode.
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0444), 0);
    EXPECT_FALSE(WriteFileSafely(name, QByteArray("replaced")).isEmpty());
    EXPECT_EQ(ReadAll(name), "keep");
}

} // namespace
} // namespace sporalyx
