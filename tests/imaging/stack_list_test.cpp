// The Stack page's frame list: listing, the menu's check commands, deleting unchecked frames and the
// frames chosen for stacking.
#include "imaging/stack_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

class StackListFolder : public ::testing::Test
{
protected:
    // The folder path ends in a slash because names are appended to it directly. The files must
    // exist before Refresh, which takes the listing the tests then work on.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFolder = FDir.path() + "/";
        for (const char *name :
            { "stack0003.jpg", "mystack.jpg", "Stack9.jpg", "image_0010.jpg", "ref0002.jpg", "notes.txt" })
            Touch(name);
        FList.Refresh(FFolder);
    }
    void Touch(const QString &Name)
    {
        QFile f(FFolder + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Renders the list as one string, with + for checked and - for unchecked, so order and check
    // marks are compared together.
    QString Names() const
    {
        QStringList names;
        for (const auto &item : FList.Items())
            names << item.Name + (item.Checked ? "+" : "-");
        return names.join(' ');
    }
    QTemporaryDir FDir;
    QString FFolder;
    TStackList FList;
};

TEST_F(StackListFolder, ListsTheFramesSortedAndChecked)
{
    // The order ignores case: stack0003 comes before Stack9 because 0 sorts before 9, whereas a
    // case-sensitive order would put the capital S first. The text file is left out, and names
    // lose their extension.
    EXPECT_EQ(Names(), "image_0010+ mystack+ ref0002+ stack0003+ Stack9+");
    EXPECT_EQ(FList.PicturePath(1), FFolder + "mystack.jpg");
    EXPECT_TRUE(FList.PicturePath(5).isEmpty());
    EXPECT_TRUE(FList.PicturePath(-1).isEmpty());
    QFile::remove(FFolder + "mystack.jpg");
    EXPECT_TRUE(FList.PicturePath(1).isEmpty()) << "a frame deleted meanwhile shows nothing";

    TStackList missing;
    missing.Refresh(FFolder + "missing/");
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_TRUE(missing.CheckedFrames().isEmpty());
}

TEST_F(StackListFolder, UncheckCommandsMatchTheirTextAnywhereWithCase)
{
    // Case counts, so Stack9 stays checked, while mystack is hit in the middle of its name. Each
    // command only clears marks, so the second one adds to the first.
    FList.UncheckContaining("stack");
    EXPECT_EQ(Names(), "image_0010+ mystack- ref0002+ stack0003- Stack9+");
    FList.UncheckContaining("image");
    EXPECT_EQ(Names(), "image_0010- mystack- ref0002+ stack0003- Stack9+");
    FList.CheckAll();
    EXPECT_EQ(Names(), "image_0010+ mystack+ ref0002+ stack0003+ Stack9+");
    FList.UncheckAll();
    EXPECT_EQ(Names(), "image_0010- mystack- ref0002- stack0003- Stack9-");
}

TEST_F(StackListFolder, DeleteUncheckedRemovesTheirFilesAndItems)
{
    FList.SetChecked(0, false);
    // Index 4 is Stack9, whose file is removed next, so the delete meets a file that is already
    // missing.
    FList.SetChecked(4, false);
    QFile::remove(FFolder + "Stack9.jpg"); // already gone: the item still goes
    FList.DeleteUnchecked();
    EXPECT_EQ(Names(), "mystack+ ref0002+ stack0003+");
    // notes.txt was never listed, so it must survive although it is not checked.
    EXPECT_EQ(QDir(FFolder).entryList(QDir::Files, QDir::Name).join(' '),
        "mystack.jpg notes.txt ref0002.jpg stack0003.jpg");
}

TEST_F(StackListFolder, StackedFramesAreTheCheckedFilesOfTheFolderNow)
{
    FList.SetChecked(1, false); // mystack
    Touch("stack0004.jpg"); // added after the listing: not in the list, so not checked
    // Frames come back as full paths; the folder is stripped from the joined text to compare bare
    // names in list order.
    EXPECT_EQ(FList.CheckedFrames().join(" ").remove(FFolder),
        "image_0010.jpg ref0002.jpg stack0003.jpg Stack9.jpg");
}

} // namespace
} // namespace sporalyx
