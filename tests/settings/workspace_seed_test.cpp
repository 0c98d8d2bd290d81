// Seeding the workspace: complete or repeated at the next start, never half done for good.
#include "child_process.h"
#include "settings/safe_write.h"
#include "settings/workspace_seed.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// What a read of a missing file gives, so that it never equals an expected content.
const QByteArray Missing("<missing>");

QStringList FilesBelow(const QString &Folder)
{
    QStringList files;
    const QDir dir(Folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        files << name;
    for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &name : FilesBelow(dir.filePath(sub)))
            files << sub + "/" + name;
    files.sort();
    return files;
}

TEST(WorkspaceSeed, SettingsFileIsSeededWhenMissingOrEmpty)
{
    QTemporaryDir dir;
    const QString seed = dir.filePath("program/Sporalyx.ini"), target = dir.filePath("ws/Sporalyx.ini");
    ASSERT_TRUE(WriteFileBytes(seed, "[Video]\r\nSimulated=1\r\n"));
    EXPECT_TRUE(SeedFile(seed, target));
    EXPECT_EQ(ReadFileBytes(target, Missing), "[Video]\r\nSimulated=1\r\n");
    // An empty file, as a start on a full disk leaves it, is seeded again; one with content stays.
    ASSERT_TRUE(WriteFileBytes(target, ""));
    EXPECT_TRUE(SeedFile(seed, target));
    EXPECT_EQ(ReadFileBytes(target, Missing), "[Video]\r\nSimulated=1\r\n");
    ASSERT_TRUE(WriteFileBytes(target, "[Mine]\r\n"));
    EXPECT_TRUE(SeedFile(seed, target));
    EXPECT_EQ(ReadFileBytes(target, Missing), "[Mine]\r\n");
    EXPECT_FALSE(SeedFile(dir.filePath("program/none.ini"), dir.filePath("ws/other.ini")));
}

TEST(WorkspaceSeed, FolderIsSeededWholeOrAgainAtTheNextStart)
{
    QTemporaryDir dir;
    const QString seeds = dir.filePath("program/CamFiles"), folder = dir.filePath("ws/CamFiles");
    ASSERT_TRUE(WriteFileBytes(seeds + "/sample spores.cam", QByteArray(3000, 'c')));
    ASSERT_TRUE(WriteFileBytes(seeds + "/sample spores.jpg", QByteArray(60000, 'j')));
    ASSERT_TRUE(WriteFileBytes(seeds + "/sub/more.cam", "more"));
    const QStringList all = { "sample spores.cam", "sample spores.jpg", "sub/more.cam" };

    // A first start on a disk that has room for only some of the seeds copies none of them.
    const auto child = testing_support::RunInChild([&](const auto &Report) {
        testing_support::LimitFileSize(8192);
        Report(SeedFolder(seeds, folder) ? "seeded" : "failed");
    });
    ASSERT_TRUE(child.Exited);
    EXPECT_EQ(child.Output, "failed");
    QStringList left;
    for (const QString &name : FilesBelow(folder))
        if (!IsWriteTemporaryName(name.section('/', -1)))
            left << name;
    EXPECT_EQ(left, QStringList());

    // The next start finds the folder without files and seeds it completely.
    EXPECT_TRUE(SeedFolder(seeds, folder));
    EXPECT_EQ(FilesBelow(folder), all);
    EXPECT_EQ(ReadFileBytes(folder + "/sample spores.jpg", Missing), QByteArray(60000, 'j'));

    // A folder that holds the user's files is left as it is.
    QFile::remove(folder + "/sample spores.cam");
    ASSERT_TRUE(WriteFileBytes(folder + "/sample spores.jpg", "changed"));
    EXPECT_TRUE(SeedFolder(seeds, folder));
    EXPECT_EQ(FilesBelow(folder), QStringList({ "sample spores.jpg", "sub/more.cam" }));
    EXPECT_EQ(ReadFileBytes(folder + "/sample spores.jpg", Missing), "changed");

    // No seeds beside the program: the folder is made, empty.
    EXPECT_TRUE(SeedFolder(dir.filePath("program/Nothing"), dir.filePath("ws/Images")));
    EXPECT_TRUE(QDir(dir.filePath("ws/Images")).exists());
}

} // namespace
} // namespace sporalyx

namespace sporalyx
{
namespace
{

TEST(SeedsFolder, BesideTheProgramInABuildTreeElseInTheInstalledShareFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A build tree: the seeds stand beside the program.
    const QString build = root.filePath("build/bin");
    ASSERT_TRUE(WriteFileBytes(build + "/Sporalyx.ini", "[Paths]\r\n"));
    EXPECT_EQ(SeedsFolder(build), build);
    // An installed program: /usr/bin with /usr/share/sporalyx, even when bin holds other files.
    const QString bin = root.filePath("usr/bin");
    ASSERT_TRUE(WriteFileBytes(bin + "/other-program", "x"));
    ASSERT_TRUE(WriteFileBytes(root.filePath("usr/share/sporalyx/Sporalyx.ini"), "[Paths]\r\n"));
    EXPECT_EQ(SeedsFolder(bin), QDir::cleanPath(root.filePath("usr/share/sporalyx")));
    // Both: the program's own folder wins (a build tree inside a prefix).
    ASSERT_TRUE(WriteFileBytes(bin + "/Sporalyx.ini", "[Paths]\r\n"));
    EXPECT_EQ(SeedsFolder(bin), bin);
    // Neither: the program's folder, where the seeding then finds nothing and makes empty folders.
    const QString bare = root.filePath("bare/bin");
    QDir().mkpath(bare);
    QDir().mkpath(root.filePath("bare/share/sporalyx")); // a share folder without the settings seed
    EXPECT_EQ(SeedsFolder(bare), bare);
}

} // namespace
} // namespace sporalyx
