// The focus-stack folder: subfolder fields, frame listing and the naming of the next frame.
#include "imaging/stack_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// The bracketed text stands for no choice and leaves the base folder as it is. Any other field
// text is appended with a closing slash, so file names can be added directly.
TEST(StackFolder, FolderOfAField)
{
    EXPECT_EQ(StackFolderOf("/w/Stack/", "[Stack Subfolder]"), "/w/Stack/");
    EXPECT_EQ(StackFolderOf("/w/Stack/", "moss"), "/w/Stack/moss/");
}

TEST(StackFolder, NextNameFollowsTheGreatestNumberOfAnyFile)
{
    // Numbers are padded to four digits but not cut to four, so 12345 is followed by 12346. Both
    // prefixes share one count: ref0012 pushes the next stack frame to 13, and a name without
    // digits is ignored. The last case passes the 32-bit signed limit, so the number needs a wider
    // type.
    EXPECT_EQ(NextStackFrameName({}, false), "stack0001.jpg");
    EXPECT_EQ(
        NextStackFrameName({ "/f/stack0007.jpg", "/f/ref0012.jpg", "/f/notes.jpg" }, false), "stack0013.jpg");
    EXPECT_EQ(NextStackFrameName({ "/f/stack0007.jpg" }, true), "ref0008.jpg");
    EXPECT_EQ(NextStackFrameName({ "/f/stack12345.jpg" }, false), "stack12346.jpg");
    EXPECT_EQ(NextStackFrameName({ "/f/s2147483647.jpg" }, false), "stack2147483648.jpg");
}

TEST(StackFolder, ListsJpegFilesOfAnyCaseSorted)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir dir(tmp.path());
    for (const char *name : { "b.jpg", "A.JPG", "c.png", "d.jpeg" }) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(dir.mkdir("e.jpg")); // a folder, not a frame
    const QStringList frames = ListStackFrames(tmp.path() + "/");
    ASSERT_EQ(frames.size(), 2);
    EXPECT_TRUE(frames[0].endsWith("/A.JPG"));
    EXPECT_TRUE(frames[1].endsWith("/b.jpg"));
    EXPECT_TRUE(ListStackFrames(tmp.path() + "/missing/").isEmpty());
    // An empty path must be caught separately, since QDir takes it as the current directory.
    EXPECT_TRUE(ListStackFrames("").isEmpty());
}

} // namespace
} // namespace sporalyx
