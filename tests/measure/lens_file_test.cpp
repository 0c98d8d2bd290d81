/*
 * Runs the lens file functions against real .cam files in a temporary folder and compares the
 * loaded values, warnings, captions and saved bytes. Each test lays down its own files, calls the
 * function with a name or a path and reads the returned struct, or the bytes on disk after a save.
 * A load takes the current picture size as well, because the result tells whether the user must be
 * asked to change it. Rejected values fall back and leave a warning, a missing file gives no
 * error, and a path that cannot be read as a file gives an error text.
 */
#include "measure/lens_file.h"
#include "numeric_locale.h"
#include "settings/ini_file32.h"
#include "settings/shell_helpers.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sporalyx;

namespace
{

using sporalyx::testing_support::ReadFileBytes;
using sporalyx::testing_support::WriteFileBytes;

// Googletest builds a new fixture object for each test, so no test sees the lens files or settings
// of another.
class LensFileTest : public testing::Test
{
protected:
    // Owns the folder and deletes it with its contents when the fixture is destroyed, so tests
    // need no cleanup of their own.
    QTemporaryDir Tmp;
    // Ends in a slash because the tests append bare file names to it, and the loader gets it in
    // the same form as its lens folder.
    QString Dir() const { return Tmp.path() + QLatin1Char('/'); }
};

} // namespace

TEST_F(LensFileTest, ScaleWithoutMagnificationIsHalvedWithMagnificationOne)
{
    // The two files differ just in the Magnification key. Without it the stored 0.4 counts as an
    // old-style scale and loads as 0.4 / 2 = 0.2; with it the 0.4 is taken as it stands.
    ASSERT_TRUE(WriteFileBytes(Dir() + "old.cam", "\r\n[Setup]\r\nCircleScaleFactor=0.4\r\n"));
    ASSERT_TRUE(
        WriteFileBytes(Dir() + "new.cam", "\r\n[Setup]\r\nCircleScaleFactor=0.4\r\nMagnification=2.5\r\n"));
    ASSERT_TRUE(WriteFileBytes(Dir() + "empty.cam", "no keys here\r\n"));

    const TLensLoad old = LoadLensFile("old", Dir(), 640, 480);
    ASSERT_TRUE(old.Loaded);
    EXPECT_DOUBLE_EQ(old.CircleScaleFactor, 0.2);
    EXPECT_DOUBLE_EQ(old.Magnification, 1.0);
    EXPECT_EQ(old.Path, Dir() + "old.cam");

    // A full path wins over the folder argument, so "/elsewhere/" must have no effect.
    const TLensLoad current = LoadLensFile(Dir() + "new.cam", "/elsewhere/", 640, 480);
    ASSERT_TRUE(current.Loaded);
    EXPECT_DOUBLE_EQ(current.CircleScaleFactor, 0.4);
    EXPECT_DOUBLE_EQ(current.Magnification, 2.5);

    // No keys at all (a picture chosen through the JPEG filter reads the same): scale 0, magnification 1.
    const TLensLoad none = LoadLensFile("empty.cam", Dir(), 640, 480);
    ASSERT_TRUE(none.Loaded);
    EXPECT_DOUBLE_EQ(none.CircleScaleFactor, 0.0);
    EXPECT_DOUBLE_EQ(none.Magnification, 1.0);
    EXPECT_FALSE(none.AskSize); // defaults 640 x 480
}

TEST_F(LensFileTest, SizeQuestionOnlyWhenTheLensWasMadeAtAnotherSize)
{
    // No Magnification key here either, so the stored 0.1 comes back as 0.05 further down. The
    // sizes are stored height first, while the question shows width x height.
    ASSERT_TRUE(WriteFileBytes(
        Dir() + "big.cam", "\r\n[Setup]\r\nImageHeight=960\r\nImageWidth=1280\r\nCircleScaleFactor=0.1\r\n"));
    const TLensLoad big = LoadLensFile("big", Dir(), 640, 480);
    ASSERT_TRUE(big.Loaded);
    EXPECT_TRUE(big.AskSize);
    EXPECT_EQ(big.SizeQuestion, "Change image size to match lens file (1280x960)?");
    EXPECT_EQ(big.ImageWidth, 1280);
    EXPECT_EQ(big.ImageHeight, 960);
    // The scale is loaded whatever the answer.
    EXPECT_DOUBLE_EQ(big.CircleScaleFactor, 0.05);

    // The question depends on the size passed in, not on the file alone: the same lens loaded at
    // 1280 x 960 has nothing to ask.
    const TLensLoad same = LoadLensFile("big", Dir(), 1280, 960);
    EXPECT_FALSE(same.AskSize);
    EXPECT_TRUE(same.SizeQuestion.isEmpty());

    // Sizes that are no sizes fall back to the defaults instead of reaching the picture views.
    ASSERT_TRUE(WriteFileBytes(Dir() + "bad.cam", "[Setup]\r\nImageHeight=-5\r\nImageWidth=99999999999\r\n"));
    // -5 is negative and 99999999999 does not fit a 32-bit int. Both are replaced by the passed
    // 640 x 480, which then equals the current size, so no question follows.
    const TLensLoad bad = LoadLensFile("bad", Dir(), 640, 480);
    EXPECT_EQ(bad.ImageWidth, 640);
    EXPECT_EQ(bad.ImageHeight, 480);
    EXPECT_FALSE(bad.AskSize);
}

TEST_F(LensFileTest, ImpossibleValuesAreNotUsedAndAreReported)
{
    // A rejected magnification is handled like a missing one, so the halving applies: 0.4 with -2
    // loads as 0.2 and 1. A rejected scale becomes 0. In the row with two bad values the first
    // warning must be the one about the scale, since Named is looked up in Warnings[0].
    const struct {
        const char *Setup;
        double Scale, Magnification; // after the old-file rule
        int Warnings;
        const char *Named; // part of the warning
    } cases[] = {
        { "CircleScaleFactor=-0.4\r\nMagnification=1", 0, 1, 1, "-0.4" },
        { "CircleScaleFactor=0.4\r\nMagnification=-2", 0.2, 1, 1, "Magnification" },
        { "CircleScaleFactor=1e308\r\nMagnification=1", 0, 1, 1, "1e308" },
        { "CircleScaleFactor=0.4\r\nMagnification=1E15", 0.2, 1, 1, "1E15" },
        { "CircleScaleFactor=abc\r\nMagnification=nan", 0, 1, 2, "abc" },
        { "CircleScaleFactor=0.4\r\nMagnification=2", 0.4, 2, 0, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Setup);
        ASSERT_TRUE(WriteFileBytes(Dir() + "l.cam", QByteArray("[Setup]\r\n") + c.Setup + "\r\n"));
        const TLensLoad load = LoadLensFile("l", Dir(), 640, 480);
        ASSERT_TRUE(load.Loaded);
        EXPECT_DOUBLE_EQ(load.CircleScaleFactor, c.Scale);
        EXPECT_DOUBLE_EQ(load.Magnification, c.Magnification);
        // ASSERT and not EXPECT, because Warnings[0] is read next and must exist when a warning is
        // expected.
        ASSERT_EQ(load.Warnings.size(), c.Warnings) << load.Warnings.join('\n').toStdString();
        if (c.Warnings > 0) {
            // The warning has to carry the full path as well as the rejected text, so the user can
            // find the file.
            EXPECT_TRUE(load.Warnings[0].contains(Dir() + "l.cam")) << load.Warnings[0].toStdString();
            EXPECT_TRUE(load.Warnings[0].contains(c.Named)) << load.Warnings[0].toStdString();
        }
    }
}

TEST_F(LensFileTest, OnlySizesThePictureViewsTakeAreAskedAbout)
{
    // The accepted rows include 160 x 120 and 2592 x 1944; one pixel less in width (159) or height
    // (119), or one more in width (2593), is refused. None of the rows equals the current 640 x
    // 480, so Asked depends on the limits alone.
    const struct {
        int W, H;
        bool Asked;
    } cases[] = {
        { 1280, 960, true },
        { 2592, 1944, true },
        { 160, 120, true },
        { 100000, 100000, false },
        { 2147483647, 480, false },
        { 2593, 1944, false },
        { 159, 480, false },
        { 640, 119, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        EXPECT_EQ(PictureSizeApplicable(c.W, c.H), c.Asked);
        ASSERT_TRUE(WriteFileBytes(Dir() + "s.cam",
            QStringLiteral(
                "[Setup]\r\nImageWidth=%1\r\nImageHeight=%2\r\nCircleScaleFactor=0.1\r\nMagnification=1\r\n")
                .arg(c.W)
                .arg(c.H)
                .toLatin1()));
        const TLensLoad load = LoadLensFile("s", Dir(), 640, 480);
        ASSERT_TRUE(load.Loaded);
        EXPECT_EQ(load.AskSize, c.Asked);
        EXPECT_EQ(load.SizeQuestion.isEmpty(), !c.Asked);
        // A refused size is reported by one warning in place of the question, so exactly one of
        // the two appears for each row.
        EXPECT_EQ(load.Warnings.size(), c.Asked ? 0 : 1) << load.Warnings.join('\n').toStdString();
        // The scale is loaded all the same.
        EXPECT_DOUBLE_EQ(load.CircleScaleFactor, 0.1);
    }
}

TEST_F(LensFileTest, NamesAndCaptions)
{
    // The extension is added only when it is not there yet, and a name that has its own directory
    // ignores the lens folder.
    EXPECT_EQ(LensFilePath("x40", "/l/"), "/l/x40.cam");
    EXPECT_EQ(LensFilePath("x40.cam", "/l/"), "/l/x40.cam");
    EXPECT_EQ(LensFilePath("/a/b/x40", "/l/"), "/a/b/x40.cam");
    EXPECT_EQ(LensFilePath("/a/b/x40.oil.cam", "/l/"), "/a/b/x40.oil.cam");
    // The short name ends at the first dot, not the last: "x40.oil.cam" gives "x40". LensCaption
    // shows this short form, while SpecimenScalingCaption keeps the whole file name.
    EXPECT_EQ(LensName("/a/b/x40.oil.cam"), "x40");

    const QString v = ProgramVersion();
    EXPECT_EQ(LensCaption("/a/x40.oil.cam"), "Sporalyx " + v + " [using scaling from x40]");
    EXPECT_EQ(ChooseLensCaption(), "Sporalyx " + v + " [Choose lens]");
    EXPECT_EQ(
        SpecimenScalingCaption("/c/spore.1.cam"), "Sporalyx " + v + " [using scaling from spore.1.cam]");

    // An empty text and the placeholder both mean that no lens is chosen. The comparison ignores
    // case and surrounding blanks.
    EXPECT_TRUE(IsNoLensText(""));
    EXPECT_TRUE(IsNoLensText("[Choose Lens]"));
    EXPECT_TRUE(IsNoLensText(" [choose lens] "));
    EXPECT_FALSE(IsNoLensText("x40"));
}

TEST_F(LensFileTest, MissingLensLeavesTheScaleAndShowsChooseLens)
{
    // A missing file is told apart from a failed read: Loaded is false in both cases, but Error
    // stays empty here. Path is still filled in, so the caller knows which file was looked for.
    const TLensLoad load = LoadLensFile("x100", Dir(), 640, 480);
    EXPECT_FALSE(load.Loaded);
    EXPECT_TRUE(load.Error.isEmpty());
    EXPECT_EQ(load.Path, Dir() + "x100.cam");
    EXPECT_EQ(load.Caption, ChooseLensCaption());
    EXPECT_FALSE(QFile::exists(load.Path)); // looking does not create it
}

TEST_F(LensFileTest, LensListNamesFilesUpToTheirFirstDotSortedWithoutCase)
{
    // The files need no content, since the list is built from names. The hidden file, the text
    // file, the directory with a .cam name and the file in the subfolder must all stay out, while
    // the upper-case extension of a.CAM still counts.
    ASSERT_TRUE(WriteFileBytes(Dir() + "x40.oil.cam", ""));
    ASSERT_TRUE(WriteFileBytes(Dir() + "B.cam", ""));
    ASSERT_TRUE(WriteFileBytes(Dir() + "a.CAM", ""));
    ASSERT_TRUE(WriteFileBytes(Dir() + ".hidden.cam", ""));
    ASSERT_TRUE(WriteFileBytes(Dir() + "notes.txt", ""));
    QDir(Dir()).mkdir("folder.cam");
    QDir(Dir()).mkdir("sub");
    ASSERT_TRUE(WriteFileBytes(Dir() + "sub/inner.cam", ""));

    // The current lens is matched by its short name, so its directory does not matter:
    // "/anywhere/x40.oil.cam" selects "x40" at index 2. A name that is not in the list gives -1.
    const TLensList list = FillLensList(Dir(), "/anywhere/x40.oil.cam");
    EXPECT_EQ(list.Names, QStringList({ "a", "B", "x40" }));
    EXPECT_EQ(list.Selected, 2);

    EXPECT_EQ(FillLensList(Dir(), "/anywhere/x63.cam").Selected, -1);
    EXPECT_EQ(FillLensList(Dir(), "").Selected, -1);
    EXPECT_TRUE(FillLensList(Dir() + "missing/", "").Names.isEmpty());
}

TEST_F(LensFileTest, LensSavedOverASpecimenKeepsItsPictureNotesAndMeasurements)
{
    const QByteArray specimen =
        "\r\n[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nCircleScaleFactor=0.3\r\n"
        "Magnification=1\r\nLensFile=x40\r\n\r\n[Picture]\r\nNotes=Amanita spores\r\n"
        "Title=Sample 7\r\n\r\n[Measurements]\r\n0=12.5,5.0,--,2.50,,,,\r\n"
        "1=11.0,4.8,3.2,2.29,#FF0000,,,\r\n";
    ASSERT_TRUE(WriteFileBytes(Dir() + "spec.cam", specimen));
    QString path;
    // The braces hold scale, magnification, width and height in this order.
    const QString error = SaveLensFile(Dir() + "spec.cam", "/unused/", { 0.125, 1, 1280, 960 }, &path);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(path, Dir() + "spec.cam");
    // The whole file is compared byte for byte: the new values must land on their old lines, and
    // the LensFile key and the other sections must keep their text and order. Rewriting the file
    // from the lens values alone would lose the specimen's data.
    EXPECT_EQ(ReadFileBytes(path),
        QByteArray("\r\n[Setup]\r\nImageHeight=960\r\nImageWidth=1280\r\nCircleScaleFactor=0.125\r\n"
                   "Magnification=1\r\nLensFile=x40\r\n\r\n[Picture]\r\nNotes=Amanita spores\r\n"
                   "Title=Sample 7\r\n\r\n[Measurements]\r\n0=12.5,5.0,--,2.50,,,,\r\n"
                   "1=11.0,4.8,3.2,2.29,#FF0000,,,\r\n"));
}

TEST_F(LensFileTest, NewLensFileLayout)
{
    ASSERT_TRUE(SaveLensFile("x40", Dir(), { 0.2, 1, 640, 480 }).isEmpty());
    // A new file starts with an empty line and puts the height before the width, the same layout
    // that the specimen above has.
    EXPECT_EQ(ReadFileBytes(Dir() + "x40.cam"),
        QByteArray("\r\n[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nCircleScaleFactor=0."
                   "2\r\nMagnification=1\r\n"));
    // A lens folder that does not exist is not made up: the failure names the file.
    const QString error = SaveLensFile("x40", Dir() + "missing/", { 0.2, 1, 640, 480 });
    EXPECT_TRUE(error.contains(Dir() + "missing/x40.cam")) << error.toStdString();
}

TEST_F(LensFileTest, DecimalCommaLensReadsTheSameUnderAnyLocale)
{
    {
        // The inner block limits the German locale to the save and the first load; the checks
        // below it run after this object is gone.
        TNumericLocale german("de_DE.UTF-8");
        if (!german.Active())
            GTEST_SKIP() << "de_DE.UTF-8 locale missing";
        ASSERT_TRUE(SaveLensFile("de", Dir(), { 0.0625, 2.5, 640, 480 }).isEmpty());
        const TLensLoad back = LoadLensFile("de", Dir(), 640, 480);
        EXPECT_DOUBLE_EQ(back.CircleScaleFactor, 0.0625);
    }
    // Written with a decimal point whatever the locale, so the C locale reads it.
    EXPECT_TRUE(ReadFileBytes(Dir() + "de.cam").contains("CircleScaleFactor=0.0625\r\nMagnification=2.5"));
    const TLensLoad c = LoadLensFile("de", Dir(), 640, 480);
    EXPECT_DOUBLE_EQ(c.CircleScaleFactor, 0.0625);
    EXPECT_DOUBLE_EQ(c.Magnification, 2.5);
    // A file an older program wrote under a decimal comma.
    ASSERT_TRUE(
        WriteFileBytes(Dir() + "old.cam", "[Setup]\r\nCircleScaleFactor=0,4\r\nMagnification=1,5\r\n"));
    // Both numbers are read with the comma as decimal sign. Magnification is present, so 0.4 is
    // not halved.
    const TLensLoad old = LoadLensFile("old", Dir(), 640, 480);
    EXPECT_DOUBLE_EQ(old.CircleScaleFactor, 0.4);
    EXPECT_DOUBLE_EQ(old.Magnification, 1.5);
}

TEST_F(LensFileTest, HostileLensFilesGiveAnErrorNamingTheFile)
{
    QDir(Dir()).mkdir("folder.cam");
    // Opening a pipe for reading normally waits for a writer, so a loader that did not check the
    // file type would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(QFile::encodeName(Dir() + "pipe.cam").constData(), 0600), 0);
    ASSERT_TRUE(
        WriteFileBytes(Dir() + "nan.cam", "[Setup]\r\nCircleScaleFactor=NAN\r\nMagnification=1E999\r\n"));
    for (const char *name : { "folder", "pipe" }) {
        const TLensLoad load = LoadLensFile(name, Dir(), 640, 480);
        EXPECT_FALSE(load.Loaded) << name;
        EXPECT_TRUE(load.Error.contains(load.Path)) << load.Error.toStdString();
        EXPECT_EQ(load.Caption, ChooseLensCaption());
        // Saving over them is refused the same way, and nothing is replaced.
        const QString error = SaveLensFile(name, Dir(), {});
        EXPECT_TRUE(error.contains(load.Path)) << error.toStdString();
    }
    EXPECT_TRUE(QFileInfo(Dir() + "folder.cam").isDir());
    // A regular file with useless numbers still loads, unlike the directory and the pipe. NAN is
    // no number and 1E999 is beyond the range of a double, so the scale becomes 0 and the
    // magnification 1.
    const TLensLoad nan = LoadLensFile("nan", Dir(), 640, 480);
    ASSERT_TRUE(nan.Loaded);
    EXPECT_DOUBLE_EQ(nan.CircleScaleFactor, 0.0);
    EXPECT_DOUBLE_EQ(nan.Magnification, 1.0);
}

TEST_F(LensFileTest, LastLensIsKeptInTheSettings)
{
    TIniFile32 settings(Dir() + "Sporalyx.ini");
    EXPECT_TRUE(LastLensPath(settings).isEmpty());
    SetLastLensPath(settings, Dir() + "x40.cam");
    // A second object reads the file while the first still exists, so the path must already be
    // stored when SetLastLensPath returns.
    TIniFile32 again(Dir() + "Sporalyx.ini");
    EXPECT_EQ(again.ReadString("Files", "Last", ""), Dir() + "x40.cam");
    EXPECT_EQ(LastLensPath(again), Dir() + "x40.cam");
}
