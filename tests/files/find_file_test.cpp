/*
 * Runs TFindFile on a real temporary folder: a test creates files, links or sub-folders, sets
 * folder, pattern and options, and calls Execute, whose answer tells whether the search ran to its
 * end. Matches, Folders and ErrorCode are read afterwards. Several tests reuse one finder, so they
 * also hold that a new Execute replaces the last results while options and handlers stay set.
 */
#include "files/find_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sporalyx;

namespace
{

// A new fixture object, and so a new empty folder, is built for each test; QTemporaryDir removes
// it with its content afterwards.
class FindFileTest : public testing::Test
{
protected:
    QTemporaryDir Tmp;
    QString Dir() const { return Tmp.path(); }
    QString P(const QString &Name) const { return Tmp.path() + QLatin1Char('/') + Name; }
    // A failed assertion leaves only this helper, not the calling test. Sub-folders in the name
    // must exist already, as QFile does not create them.
    void Touch(const QString &Name)
    {
        QFile f(P(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Name.toStdString();
    }
};

} // namespace

TEST_F(FindFileTest, MatchesSortedWithoutCaseWithOrWithoutTrailingSlash)
{
    for (const char *name : { "b.jpg", "A.JPG", "c.png", ".hidden.jpg", "noext" })
        Touch(name);
    QDir(Dir()).mkdir("folder.jpg");
    ASSERT_EQ(
        symlink(QFile::encodeName(P("b.jpg")).constData(), QFile::encodeName(P("link.jpg")).constData()), 0);
    // The target is looked up in the link's own folder, where nothing has that name, so the link
    // leads nowhere and must not be listed.
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(P("broken.jpg")).constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(P("pipe.jpg")).constData(), 0600), 0);

    TFindFile finder;
    finder.SetRecurse(false);
    finder.SetFileSpec("*.jpg");
    for (const QString &dir : { Dir(), Dir() + "/" }) {
        finder.SetInitialDir(dir);
        EXPECT_TRUE(finder.Execute());
        EXPECT_EQ(finder.Matches(), QStringList({ P("A.JPG"), P("b.jpg"), P("link.jpg") }));
        EXPECT_EQ(finder.ErrorCode(), 0);
        EXPECT_EQ(finder.FileName(), P("link.jpg"));
        EXPECT_EQ(finder.FileAttrib() & TFindFile::FileAttribArchive, TFindFile::FileAttribArchive);
    }
    // An empty pattern is "*.*", which also takes names without a dot.
    finder.SetFileSpec("");
    EXPECT_EQ(finder.FileSpec(), "*.*");
    EXPECT_TRUE(finder.Execute());
    EXPECT_EQ(
        finder.Matches(), QStringList({ P("A.JPG"), P("b.jpg"), P("c.png"), P("link.jpg"), P("noext") }));
    // One character before the dot: A.JPG, b.jpg and c.png fit, link.jpg has four and noext lacks
    // the dot.
    finder.SetFileSpec("?.*");
    EXPECT_TRUE(finder.Execute());
    EXPECT_EQ(finder.Matches(), QStringList({ P("A.JPG"), P("b.jpg"), P("c.png") }));
}

TEST_F(FindFileTest, MissingFolderAnswersFalseAndErrorCodeReadsOnce)
{
    TFindFile finder;
    finder.SetInitialDir(P("missing"));
    EXPECT_FALSE(finder.Execute());
    EXPECT_TRUE(finder.Matches().isEmpty());
    // Reading the code clears it, so the second read gives 0.
    EXPECT_EQ(finder.ErrorCode(), TFindFile::ErrorNoFolder);
    EXPECT_EQ(finder.ErrorCode(), 0);

    int reported = 0;
    // With a handler set, the code goes to the handler and ErrorCode gives 0 afterwards.
    finder.OnError = [&](TFindFile &, int &Value) {
        reported = Value;
    };
    EXPECT_FALSE(finder.Execute());
    EXPECT_EQ(reported, TFindFile::ErrorNoFolder);
    EXPECT_EQ(finder.ErrorCode(), 0);

    // A file is not a folder.
    Touch("file");
    finder.SetInitialDir(P("file"));
    EXPECT_FALSE(finder.Execute());
    EXPECT_TRUE(TFindFile::DirExists(""));
    EXPECT_TRUE(TFindFile::DirExists(Dir() + "/"));
    EXPECT_FALSE(TFindFile::DirExists(P("file")));
}

TEST_F(FindFileTest, RecursionEntersVisibleSubFolders)
{
    QDir(Dir()).mkpath("b/deep");
    QDir(Dir()).mkpath("a");
    QDir(Dir()).mkpath(".secret");
    for (const char *name : { "top.cam", "b/one.cam", "b/deep/two.CAM", "a/three.cam", ".secret/four.cam" })
        Touch(name);
    TFindFile finder;
    finder.SetInitialDir(Dir());
    finder.SetFileSpec("*.cam");
    EXPECT_TRUE(finder.Recurse()); // the component's default
    EXPECT_TRUE(finder.Execute());
    // The order is by whole path, so b/deep/two.CAM comes before b/one.cam; nothing from .secret
    // is listed.
    EXPECT_EQ(finder.Matches(),
        QStringList({ P("a/three.cam"), P("b/deep/two.CAM"), P("b/one.cam"), P("top.cam") }));
    EXPECT_EQ(finder.Folders(), QStringList({ P("a"), P("b"), P("b/deep") }));
}

TEST_F(FindFileTest, HandlerRejectsFilesAndCancels)
{
    for (const char *name : { "1.cam", "2.cam", "3.cam", "4.cam" })
        Touch(name);
    TFindFile finder;
    finder.SetRecurse(false);
    finder.SetInitialDir(Dir());
    finder.SetFileSpec("*.cam");
    finder.OnFindFile = [](TFindFile &Sender, bool &Continue) {
        Continue = !Sender.FileName().endsWith("2.cam");
    };
    EXPECT_TRUE(finder.Execute());
    EXPECT_EQ(finder.Matches(), QStringList({ P("1.cam"), P("3.cam"), P("4.cam") }));

    int seen = 0;
    // Cancelling during the second file must stop the search there: seen stays 2 although four
    // files match.
    finder.OnFindFile = [&](TFindFile &Sender, bool &) {
        if (++seen == 2)
            Sender.Cancel();
    };
    EXPECT_FALSE(finder.Execute());
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(finder.ErrorCode(), TFindFile::ErrorCancelled);
    // The next search starts afresh.
    finder.OnFindFile = nullptr;
    EXPECT_TRUE(finder.Execute());
    EXPECT_EQ(finder.Matches().size(), 4);
}

TEST_F(FindFileTest, SortingCanBeTurnedOnAfterwards)
{
    for (const char *name : { "c.cam", "B.cam", "a.cam", "d.cam", "E.cam" })
        Touch(name);
    TFindFile finder;
    finder.SetRecurse(false);
    finder.SetSorted(false);
    finder.SetInitialDir(Dir());
    // The unsorted order is left open, so only the number is checked.
    EXPECT_TRUE(finder.Execute());
    EXPECT_EQ(finder.Matches().size(), 5);
    finder.SetSorted(true);
    // B falls between a and c; by character code both capitals would come first (B is 66, a is
    // 97).
    EXPECT_EQ(finder.Matches(), QStringList({ P("a.cam"), P("B.cam"), P("c.cam"), P("d.cam"), P("E.cam") }));
}
