/*
 * Checks the helpers for folders, file names, number series, text, angles, name patterns, file
 * copies and lists kept in ini sections. Helpers that only compute are driven mainly by tables,
 * while copying, deleting and section lists work on real files in a temporary folder of each test.
 * There Touch builds the tree, and Content and Listing turn the result into values that one
 * comparison can check. Steps inside the copy tests build on each other, so their order matters.
 */
#include "settings/ini_file32.h"
#include "settings/shell_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Missing parent folders are created first. The file is closed when the function returns, so the
// content is ready for the helper under test. A failed ASSERT leaves only this function; the
// calling test goes on.
void Touch(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray Content(const QString &path)
{
    QFile f(path);
    // The marker keeps a missing file apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList Listing(const QString &folder)
{
    QStringList out;
    const QDir root(folder);
    // A std::function is used because the walk calls itself by name. A folder comes before its
    // content and ends with a slash, and leaving out "." and ".." keeps the walk from running in
    // circles.
    std::function<void(const QString &)> walk = [&](const QString &dir) {
        for (const QFileInfo &e :
            QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            out << root.relativeFilePath(e.filePath()) + (e.isDir() ? "/" : "");
            if (e.isDir())
                walk(e.filePath());
        }
    };
    walk(folder);
    return out;
}

} // namespace

TEST(ShellHelpers, FoldersAndVersion)
{
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
    EXPECT_FALSE(ProgramFolder().endsWith('/'));
    EXPECT_FALSE(MyDocumentsFolder().endsWith('/'));
    EXPECT_EQ(ProgramVersion(), "5.0.0.0");

    struct TCase {
        QString In, Out;
    } cases[] = {
        { "", ProgramFolder() + "/" },
        { "/", "/" },
        { "/data/x", "/data/x/" },
        { "/data/x/", "/data/x/" },
        { "rel", "rel/" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeFolder(c.In), c.Out) << c.In.toStdString();
}

// Zero has several causes: no digits in the base name, only zeros, or a number too large for an
// int. The result does not tell them apart.
TEST(ShellHelpers, FileNumberIsTheFirstRunOfDigitsOfTheBaseName)
{
    const struct {
        const char *Name;
        int Number;
    } cases[] = {
        { "/a/stack0007.jpg", 7 },
        { "ref0012.jpg", 12 },
        { "img2-3.jpg", 2 },
        { "/a/b9/photo.jpg", 0 }, // digits of the folder do not count
        { "x.1.jpg", 0 }, // the base name ends at the first dot
        { "s99999999999.jpg", 0 }, // does not fit 32 bits
        { "s2147483647.jpg", 2147483647 },
        { "000.jpg", 0 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileNumber(c.Name), c.Number) << c.Name;
}

// The new number is the greatest one in the list plus one, padded to four digits; an empty list
// starts at 1. Z0009 and stack0012 give 12 + 1, so the name for prefix Z is Z0013.
TEST(ShellHelpers, NextNumberedFileNameCountsOnFromTheGreatestNumber)
{
    const struct {
        const char *Prefix;
        QStringList Files;
        const char *Next;
    } cases[] = {
        { "stack", {}, "stack0001.jpg" },
        { "Z", { "/f/Z0009.jpg", "/f/stack0012.jpg" }, "Z0013.jpg" }, // any prefix counts
        { "ref", { "/f/stack0007.jpg", "/f/notes.jpg" }, "ref0008.jpg" }, // names without digits are 0
        { "Z", { "a12b7.jpg" }, "Z0013.jpg" }, // the first run of digits
        { "stack", { "stack9999.jpg" }, "stack10000.jpg" }, // more than four digits when needed
        { "Z", { "Z99999999999.jpg", "Z0002.jpg" }, "Z0003.jpg" }, // a number too large counts as 0
        { "s", { "s2147483647.jpg" }, "s2147483648.jpg" }, // the largest number does not wrap
        { "", { "/b9/photo.jpg" }, "0001.jpg" }, // digits of the folder do not count
    };
    for (const auto &c : cases)
        EXPECT_EQ(NextNumberedFileName(c.Prefix, c.Files), c.Next) << c.Prefix << " " << c.Next;
}

TEST(ShellHelpers, TextHelpers)
{
    // The base name ends at the first dot of the last path part, so dots in folders do not count
    // and a name that begins with a dot has an empty base.
    EXPECT_EQ(FileBaseName("/x/y.d/name.tar.gz"), "name");
    EXPECT_EQ(FileBaseName("stack0001.jpg"), "stack0001");
    EXPECT_EQ(FileBaseName("/x/.hidden"), "");
    EXPECT_EQ(FileBaseName("/x/noext"), "noext");

    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank(" \t\r\n\x01"));
    EXPECT_FALSE(IsBlank(" a "));
    EXPECT_FALSE(IsBlank(QStringLiteral("\u00A0"))) << "only codes up to 32 are blank";

    struct TCase {
        QString Text, Separator;
        QStringList Pieces;
    } cases[] = {
        { "1.5, 2 ,3", ",", { "1.5", "2", "3" } },
        { "", ",", { "" } },
        { "a,,b,", ",", { "a", "", "b", "" } },
        { "a::b", "::", { "a", "b" } },
        { " whole ", "", { "whole" } },
    };
    // The list starts with an old entry and is reused for each row, so SplitList has to replace
    // its content instead of adding to it. Pieces are trimmed, empty ones are kept, and an empty
    // separator gives the whole text as one piece.
    QStringList list { "stale" };
    for (const auto &c : cases) {
        SplitList(c.Text, c.Separator, list);
        EXPECT_EQ(list, c.Pieces) << c.Text.toStdString();
    }
}

TEST(ShellHelpers, AngleOfCoversZeroToTwoPi)
{
    constexpr double pi = std::numbers::pi;
    EXPECT_DOUBLE_EQ(AngleOf(1, 0), 0);
    EXPECT_DOUBLE_EQ(AngleOf(0, 1), pi / 2);
    EXPECT_DOUBLE_EQ(AngleOf(-1, 0), pi);
    EXPECT_DOUBLE_EQ(AngleOf(0, -1), 1.5 * pi);
    EXPECT_DOUBLE_EQ(AngleOf(1, -1), 1.75 * pi);
    // The raw angle here is about -1e-300. Adding a full turn to it rounds to exactly 2 pi, which
    // is outside the range, so this tiny negative case needs care.
    const double tiny = AngleOf(1, -1e-300);
    EXPECT_TRUE(tiny >= 0 && tiny < 2 * pi);
    // Negative zero compares equal to 0, so the range check above would not notice it; only the
    // sign bit shows it.
    EXPECT_FALSE(std::signbit(AngleOf(1, -0.0)));
}

TEST(ShellHelpers, PatternsIgnoreCase)
{
    // Only * and ? are special. Brackets stand for themselves, "*.*" also matches names without a
    // dot, and ? takes exactly one character. "*X*X*" needs two separate X, so "aXb" fails.
    struct TCase {
        const char *Name, *Pattern;
        bool Match;
    } cases[] = {
        { "A.JPG", "*.jpg", true },
        { "README", "*.*", true },
        { ".hidden", "*", true },
        { "Stack0001.jpg", "stack*.jpg", true },
        { "ab.cam", "?.cam", false },
        { "a.cam", "?.cam", true },
        { "x.jpeg", "*.jpg", false },
        { "x.jpg.bak", "*.jpg", false },
        { "[a].jpg", "[a].jpg", true },
        { "b.jpg", "[ab].jpg", false },
        { "aXbXc", "*X*X*", true },
        { "aXb", "*X*X*", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchesFilePattern(c.Name, c.Pattern), c.Match) << c.Name << " ~ " << c.Pattern;
}

TEST(ShellHelpers, CopyFilesWithPatterns)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("seed/CamFiles");
    Touch(src + "/a.cam", "A");
    Touch(src + "/B.JPG", "B");
    Touch(src + "/README", "R");
    Touch(src + "/.hidden", "H");
    Touch(src + "/sub/deep/c.cam", "C");

    const QString all = dir.filePath("ws/Sporalyx/CamFiles");
    // The pattern takes hidden files, names without a dot and whole subfolders, and the missing
    // parents of the target are created.
    EXPECT_TRUE(CopyFiles(src + "/*.*", all));
    EXPECT_EQ(Listing(all),
        QStringList({ ".hidden", "B.JPG", "README", "a.cam", "sub/", "sub/deep/", "sub/deep/c.cam" }));
    EXPECT_EQ(Content(all + "/sub/deep/c.cam"), "C");

    const QString jpgs = dir.filePath("jpgs/");
    EXPECT_TRUE(CopyFiles(src + "/*.jpg", jpgs));
    // The folder "sub" holds no match and is not created empty in the target.
    EXPECT_EQ(Listing(jpgs), QStringList({ "B.JPG" }));

    // Existing files are overwritten.
    Touch(src + "/a.cam", "A2");
    EXPECT_TRUE(CopyFiles(src + "/a.*", all));
    EXPECT_EQ(Content(all + "/a.cam"), "A2");

    EXPECT_FALSE(CopyFiles(src + "/*.none", dir.filePath("empty")));
    EXPECT_FALSE(CopyFiles(dir.filePath("missing/*.*"), dir.filePath("empty")));
    // A copy that finds nothing returns false and does not leave an empty target folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty")));

    // The target inside the source is left out, without copying itself forever.
    EXPECT_FALSE(CopyFiles(src + "/*.*", src + "/sub/into"));
    // The result is false because something was left out, yet the files beside the skipped folder
    // were still copied.
    EXPECT_EQ(Content(src + "/sub/into/a.cam"), "A2");
    // The whole of "sub" is skipped because it contains the target, so its other content is not
    // copied either.
    EXPECT_FALSE(QFileInfo::exists(src + "/sub/into/sub"));
}

TEST(ShellHelpers, CopyFilesSingleFileOrFolder)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("prog/Sporalyx.ini");
    Touch(ini, "[Setup]");
    const QString target = dir.filePath("docs/Sporalyx/Sporalyx.ini");
    EXPECT_TRUE(CopyFiles(ini, target));
    EXPECT_EQ(Content(target), "[Setup]");

    // The copy above created "docs", so the target is now an existing folder and the file goes
    // into it under its own name. Before, the target was taken as the new file name.
    EXPECT_TRUE(CopyFiles(ini, dir.filePath("docs")));
    EXPECT_EQ(Content(dir.filePath("docs/Sporalyx.ini")), "[Setup]");

    // Opening the target for writing would empty the source before it was read, so this case must
    // not run as a normal copy.
    EXPECT_TRUE(CopyFiles(ini, ini)) << "a copy onto itself keeps the file";
    EXPECT_EQ(Content(ini), "[Setup]");

    EXPECT_FALSE(CopyFiles(dir.filePath("prog/missing.ini"), target));

    // A folder given without a pattern puts its content straight into the target, not into a
    // "prog" folder below it.
    EXPECT_TRUE(CopyFiles(dir.filePath("prog"), dir.filePath("copy")));
    EXPECT_EQ(Content(dir.filePath("copy/Sporalyx.ini")), "[Setup]");
}

TEST(ShellHelpers, DeleteFilesAndFileExists)
{
    QTemporaryDir dir;
    Touch(dir.filePath("a.jpg"));
    Touch(dir.filePath("B.Jpg"));
    Touch(dir.filePath("c.png"));
    Touch(dir.filePath("sub/d.jpg"));
    DeleteFiles(dir.path(), "*.JPG");
    // Case is ignored, but subfolders are not entered, so sub/d.jpg stays.
    EXPECT_EQ(Listing(dir.path()), QStringList({ "c.png", "sub/", "sub/d.jpg" }));
    DeleteFiles(dir.filePath("missing"), "*.*");

    EXPECT_TRUE(SafeFileExists(dir.filePath("c.png")));
    EXPECT_FALSE(SafeFileExists(dir.filePath("sub")));
    EXPECT_FALSE(SafeFileExists(dir.filePath("nope")));
    EXPECT_FALSE(SafeFileExists(""));
    // System calls end a name at the first null character and would find the existing c.png, so
    // such a name has to be refused beforehand.
    EXPECT_FALSE(SafeFileExists(QStringLiteral("c.png") + QChar(0)));
}

TEST(ShellHelpers, SectionLists)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.ini");
    TIniFile32 ini(path);
    WriteSectionList(ini, "Launch", { "one", "two", "three" });
    ini.WriteString("After", "k", "v");
    // Writing the list again replaces the old section and moves it behind [After]. The items get
    // the keys 0, 1, 2, and their spaces are kept in the file.
    WriteSectionList(ini, "Launch", { " a ", "", "c=d" });
    EXPECT_EQ(ini.Lines().ToStringList(),
        QStringList({ "", "[After]", "k=v", "", "[Launch]", "0= a ", "1=", "2=c=d" }));

    TIniFile32 again(path);
    // An entry with an empty key and value adds no item to the list read below.
    again.WriteString("Launch", "", "");
    // Launch is the last section, so a line added at the end belongs to it. Having no equals sign,
    // it is read whole, while "2=c=d" is split at the first one only. Spaces are trimmed on
    // reading.
    again.Lines().Add("plain line ");
    QStringList list { "stale" };
    ReadSectionList(again, "Launch", list);
    EXPECT_EQ(list, QStringList({ "a", "", "c=d", "plain line" }));
    // A missing section empties the list, so items from the earlier read do not remain.
    ReadSectionList(again, "Missing", list);
    EXPECT_TRUE(list.isEmpty());
}
