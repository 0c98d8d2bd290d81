// Specimen files that are broken or hostile, opened through the window on the Measure and the Compare
// page: each is told with a message naming the file, and nothing on screen changes unless the user
// agrees to open a specimen whose own values were unusable.
#include "ui_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// What the two specimen pages show.
struct TOnScreen {
    QString Caption, CamFile, CompFile;
    QString MeasureTitle, MeasureNotes, MeasureL1, CompareTitle, CompareNotes, CompareL1;
    double Scale = 0;
    QImage MeasurePicture, ComparePicture;

    // Copies everything at once. QImage shares its pixels until one side is changed, so the
    // snapshot keeps the old picture when the window paints a new one.
    explicit TOnScreen(TfrmSporalyx5 &w)
        : Caption(w.windowTitle())
        , CamFile(w.State.CamFile)
        , CompFile(w.State.CompFile)
        , MeasureTitle(w.tabMeasure->edMeasureTitle->text())
        , MeasureNotes(w.tabMeasure->edMeasureNotes->text())
        , MeasureL1(w.tabMeasure->Table().Cell(TMeasureTable::colL, 1))
        , CompareTitle(w.tabCompare->edCompareTitle->text())
        , CompareNotes(w.tabCompare->edCompareNotes->text())
        , CompareL1(w.tabCompare->Table().Cell(TMeasureTable::colL, 1))
        , Scale(w.tabMeasure->Tools().CircleScaleFactor())
        , MeasurePicture(w.tabMeasure->imgMeasure->Picture())
        , ComparePicture(w.tabCompare->imgCompare->Picture())
    {
    }
    // Compares each member, the pictures pixel by pixel; a field added later is included without
    // further work.
    bool operator==(const TOnScreen &) const = default;
};

// Builds 10000 rows, far more than the table takes. Row 0 holds three unusable values: NAN, a
// word, and a number too large for a double. The other rows are good.
QByteArray ManyBadMeasurements()
{
    QByteArray text =
        "[Setup]\r\nImageWidth=640\r\nImageHeight=480\r\n[Measurements]\r\n0=NAN,abc,1E400,,,,,\r\n";
    for (int i = 1; i < 10000; ++i)
        text += QByteArray::number(i) + "=12.5,5.0,--,2.50,,,,\r\n";
    return text;
}

} // namespace

TEST(HostileSpecimen, EachIsToldNamingTheFileAndNothingOnScreenChangesUnlessTheUserAgrees)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QStringList questions;
    bool answer = false;
    f.Dialogs.OnAskYesNo = [&](const QString &question) {
        questions << question;
        return answer;
    };
    // Something on both pages to lose: a picture, a table row, a title, notes and a scale.
    w.SetPictureSize(64, 48);
    // The picture is painted on the Process page and then carried over by ImageToMeasure, so it
    // must be filled before that call.
    w.tabProcess->imgProcess->Picture().fill(QColor(90, 120, 150));
    w.ImageToMeasure();
    w.tabMeasure->Table().SetCell(TMeasureTable::colL, 1, "7.0");
    w.tabMeasure->edMeasureTitle->setText("kept title");
    w.tabMeasure->edMeasureNotes->setText("kept notes");
    w.tabMeasure->Tools().SetCircleScaleFactor(0.25);
    w.tabCompare->Table().SetCell(TMeasureTable::colL, 1, "8.0");
    w.tabCompare->edCompareTitle->setText("kept comparison");
    // Taken after both pages are filled, so a load that empties or replaces something cannot go
    // unnoticed.
    const TOnScreen before(w);

    const QString dir = w.State.CamFileDir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        WriteText(dir + name, bytes);
        return dir + name;
    };
    QByteArray hugeLine = "[Setup]\r\nImageWidth=";
    // A single line of 50 MB with no end, to catch a reader that takes in whole lines without a
    // limit.
    hugeLine += QByteArray(50 * 1024 * 1024, '7');
    QDir(dir).mkdir("folder.cam");
    // Opening a pipe for reading normally blocks until someone writes to it, and nobody does here.
    // A loader that does not recognise it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "pipe.cam").constData(), 0600), 0);
    const struct {
        QString path;
        bool asks; // unusable values of its own: the user is asked first
    } cases[] = {
        { write("empty.cam", QByteArray()), false },
        { write("garbage.cam", QByteArray("\x00\x01\x02garbage\xff\xfe", 13)), false },
        { write("hugeline.cam", hugeLine), false },
        { dir + "folder.cam", false },
        { dir + "pipe.cam", false },
        { write("many.cam", ManyBadMeasurements()), true },
        { write("giant.cam",
              "[Setup]\r\nImageWidth=100000\r\nImageHeight=100000\r\n[Measurements]\r\n0=1.0,,,,,,,\r\n"),
            true },
    };
    for (const auto &c : cases) {
        // Every file goes through both pages, since each has its own load function.
        for (const bool compare : { false, true }) {
            SCOPED_TRACE(c.path.toStdString() + (compare ? " on the Compare page" : " on the Measure page"));
            f.Warnings.clear();
            questions.clear();
            EXPECT_FALSE(compare ? w.LoadCompareFile(c.path) : w.LoadCamFile(c.path));
            // A file with unusable values must raise a question and the others a warning. Exactly
            // one message is expected, and the check below makes sure that the other kind stayed
            // silent.
            const QStringList &told = c.asks ? questions : f.Warnings;
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].contains(c.path)) << told[0].toStdString();
            EXPECT_EQ(c.asks ? f.Warnings.size() : questions.size(), 0);
            EXPECT_TRUE(TOnScreen(w) == before);
        }
    }

    // Agreeing opens the usable part: the first 100 rows, with the bad values left blank.
    answer = true;
    f.Warnings.clear();
    EXPECT_TRUE(w.LoadCamFile(dir + "many.cam"));
    EXPECT_EQ(w.State.CamFile, dir + "many.cam");
    // Row 0 of the file is row 1 of the table, so its NAN shows as "--", and table row 100 holds
    // the file's row 99.
    EXPECT_EQ(w.tabMeasure->Table().Cell(TMeasureTable::colL, 1), "--");
    EXPECT_EQ(w.tabMeasure->Table().Cell(TMeasureTable::colL, 100), "12.5");
    EXPECT_TRUE(f.Warnings.isEmpty()); // told once, in the question
}

// The values must survive saving and reopening while the missing picture stays missing.
TEST(HostileSpecimen, ASpecimenOpenedWithoutItsPictureIsSavedAgainWithoutOne)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const QString cam = w.State.CamFileDir + "lost.cam";
    WriteText(
        cam, "[Setup]\r\nImageWidth=64\r\nImageHeight=48\r\n[Measurements]\r\n0=12.5,5.0,--,2.50,,,,\r\n");
    ASSERT_TRUE(w.LoadCamFile(cam));
    // The specimen still opens without its picture; the one warning names the JPEG that was
    // expected beside it.
    ASSERT_EQ(f.Warnings.size(), 1);
    EXPECT_TRUE(f.Warnings[0].contains("lost.jpg")) << f.Warnings[0].toStdString();
    w.tabMeasure->Table().SetCell(TMeasureTable::colL, 2, "9.0");
    w.tabMeasure->Table().SetCell(TMeasureTable::colW, 2, "3.0");
    w.SaveCamFile(cam);
    // The count is still the one from loading, so saving added no warning, and no blank picture
    // was written in place of the lost one.
    EXPECT_EQ(f.Warnings.size(), 1);
    EXPECT_FALSE(QFile::exists(w.State.CamFileDir + "lost.jpg"));
    // Reopening on the Compare page reads the saved file, so these cells prove what is on disk:
    // the old row and the one added above.
    ASSERT_TRUE(w.LoadCompareFile(cam));
    EXPECT_EQ(w.tabCompare->Table().Cell(TMeasureTable::colL, 1), "12.5");
    EXPECT_EQ(w.tabCompare->Table().Cell(TMeasureTable::colL, 2), "9.0");
    EXPECT_EQ(w.tabCompare->Table().Cell(TMeasureTable::colW, 2), "3.0");
}
