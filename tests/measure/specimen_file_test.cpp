/*
 * Saves specimens as a .cam text with a .jpg of the same name beside it, reads them back, and
 * checks both the bytes on disk and the values that return. SaveCamFile takes values, a table and
 * a picture; ReadSpecimen turns the files into a TSpecimenLoad, from which a table or a scale is
 * then made. FillSample and Values supply the shared content, and their numbers reappear in the
 * expected texts, so a change there has to be carried into the tests. Other tests write damaged
 * files by hand, or break a save partway, to see what is reported and what stays on disk.
 */
#include "child_process.h"
#include "imaging/picture_files.h"
#include "measure/lens_file.h"
#include "measure/measure_table.h"
#include "measure/specimen_file.h"
#include "numeric_locale.h"
#include "settings/float_text.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"
#include "test_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sporalyx;
using T = TMeasureTable;

namespace
{

using sporalyx::testing_support::ReadFileBytes;
using sporalyx::testing_support::WriteFileBytes;

// The buffer writes straight into bytes, which is declared first so that it outlives the buffer.
QByteArray Jpeg(const QImage &Image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EncodeJpeg(Image, 90, buffer);
    return bytes;
}

QImage Picture(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    // Red grows to the right and green downwards. The multiplication comes first because x / W in
    // integers would be 0 everywhere; x = 32 of 64 gives 127.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(x * 255 / W, y * 255 / H, 128));
    return image;
}

// A number as the table shows it under the current locale.
QString Num(const char *Text)
{
    // Reads the separator at the moment of the call, so it has to be called while the locale under
    // test is active: "12.5" becomes "12,5" under a German one.
    return QString::fromLatin1(Text).replace(QLatin1Char('.'), DecimalSeparator());
}

QStringList Row(const T &Table, int R)
{
    QStringList cells;
    for (int c = 0; c < T::ColCount; ++c)
        cells.append(Table.Cell(c, R));
    return cells;
}

// Three measured rows, two rows that only hold "--", a colour cell and free cells with a comma and quotes.
void FillSample(T &Table)
{
    // The fourth cell is left empty in each row, yet the saved lines show 2.50 there: it is worked
    // out from the first two, 12.5 / 5.0, and not taken from here.
    const QStringList rows[] = {
        { Num("12.5"), Num("5.0"), "", "", "", "", "", "" },
        { Num("11.0"), Num("4.8"), Num("3.2"), "", "#FF0000", "a, \"b\"", "", "end" },
        { Num("9.5"), Num("4.5"), "--", "", "", "", "x/y w=1", "" },
        { "--", "--", "--", "", "", "", "", "" },
        { "--", "--", "--", "", "", "", "", "" },
    };
    // Table rows count from 1, so rows[0] goes into row 1.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < T::ColCount; ++c)
            Table.SetCell(c, r + 1, rows[r][c]);
}

// googletest makes a new fixture for each test, so each has its own folder, which QTemporaryDir
// removes at the end. Dir ends with a slash, so names can be appended directly.
class SpecimenFileTest : public testing::Test
{
protected:
    QTemporaryDir Tmp;
    QString Dir() const { return Tmp.path() + QLatin1Char('/'); }
    QString Path(const char *Name) const { return Dir() + QLatin1String(Name); }

    TSpecimenValues Values() const
    {
        TSpecimenValues v;
        // The size matches the Picture(64, 48) that the tests save with these values.
        v.ImageWidth = 64;
        v.ImageHeight = 48;
        v.CircleScaleFactor = 0.25;
        v.Magnification = 1;
        v.LensText = "x40";
        // Holds what a one-line text entry could lose: characters outside ASCII, a line break, and
        // a backslash followed by n, which must come back as those two characters and not as a
        // second line break.
        v.Notes = QString::fromUtf8("Sporen 10–12 µm\nzweite Zeile, C:\\neu");
        return v;
    }
};

} // namespace

// Writes under one locale and reads under another, so a decimal comma that slips into the file, or
// a reader that expects one, shows up as a wrong number.
TEST_F(SpecimenFileTest, RoundTripAcrossLocales)
{
    const struct {
        const char *save, *open;
    } cases[] = { { "C", "de_DE.UTF-8" }, { "de_DE.UTF-8", "C" }, { "C", "C" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.save) + " -> " + c.open);
        // Both locale names are in the file name, so each case writes a new file instead of saving
        // over the one before.
        const QString cam = Dir() + c.save + "-" + c.open + ".cam";
        {
            // The block ends the saving locale before the opening one is set. GTEST_SKIP leaves
            // the whole test, not just this case, so the remaining pairs are not run after it.
            TNumericLocale locale(c.save);
            if (!locale.Active())
                GTEST_SKIP() << c.save << " locale missing";
            T table;
            FillSample(table);
            const QString error = SaveCamFile(cam, Values(), table, Picture(64, 48));
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(table.Measurement(), 4); // the save marks the next free row
            // Numbers are written with a decimal point under every locale.
            const QByteArray bytes = ReadFileBytes(cam);
            // The line break in front pins this to a whole line. Eight cells give seven commas,
            // the empty third cell is written as "--", and the fourth is 12.5 / 5.0.
            EXPECT_TRUE(bytes.contains("\r\n0=12.5,5.0,--,2.50,,,,\r\n")) << bytes.toStdString();
            EXPECT_TRUE(bytes.contains("\r\nCircleScaleFactor=0.25\r\n")) << bytes.toStdString();
        }
        TNumericLocale locale(c.open);
        if (!locale.Active())
            GTEST_SKIP() << c.open << " locale missing";
        // 640 and 480 are the sizes used when the file has no usable ones; getting 64 and 48 below
        // shows that the file's own were read.
        const TSpecimenLoad s = ReadSpecimen(cam, 640, 480);
        ASSERT_TRUE(s.Ok) << s.Error.toStdString();
        EXPECT_TRUE(s.Warnings.isEmpty()) << s.Warnings.join("\n").toStdString();
        EXPECT_EQ(s.ImageWidth, 64);
        EXPECT_EQ(s.ImageHeight, 48);
        EXPECT_DOUBLE_EQ(s.CircleScaleFactor, 0.25);
        EXPECT_DOUBLE_EQ(s.Magnification, 1.0);
        EXPECT_EQ(s.LensFile, "x40");
        EXPECT_EQ(s.Notes, Values().Notes);
        EXPECT_EQ(s.Title, QFileInfo(cam).fileName());
        EXPECT_EQ(s.Picture.size(), QSize(64, 48));
        // Five rows were filled, but the two that hold nothing but "--" do not come back as
        // measurements.
        ASSERT_EQ(s.Rows.size(), 3);

        T table;
        FillMeasureTable(s, table);
        // Num runs again under the opening locale, so after C to German the expected cells read
        // "12,5" and "2,50" although the file has points.
        EXPECT_EQ(Row(table, 1), QStringList({ Num("12.5"), Num("5.0"), "--", Num("2.50"), "", "", "", "" }));
        // 11.0 / 4.8 = 2.2917 is shown as 2.29, and in the next row 9.5 / 4.5 = 2.1111 as 2.11.
        EXPECT_EQ(Row(table, 2),
            QStringList(
                { Num("11.0"), Num("4.8"), Num("3.2"), Num("2.29"), "#FF0000", "a, \"b\"", "", "end" }));
        EXPECT_EQ(
            Row(table, 3), QStringList({ Num("9.5"), Num("4.5"), "--", Num("2.11"), "", "", "x/y w=1", "" }));
        EXPECT_EQ(table.Measurement(), 4);
        EXPECT_EQ(Row(table, 4), QStringList({ "--", "--", "--", "", "", "", "", "" }));
    }
}

// Compares the whole text byte by byte, so the order of keys, the blank lines and the line ends
// are fixed here; a deliberate change of layout has to be made in this text too.
TEST_F(SpecimenFileTest, NewFileLayout)
{
    T table;
    FillSample(table);
    TSpecimenValues v = Values();
    v.Notes = "one line";
    v.LensText = "[Choose Lens]"; // no lens: the file's own scale is used when it is opened
    ASSERT_TRUE(SaveCamFile(Path("s.cam"), v, table, Picture(64, 48)).isEmpty());
    // The cell with a comma and quotes is put in quotes and its own quotes are doubled. "x/y w=1"
    // stays bare, since slashes and equals signs need no quoting in this form.
    EXPECT_EQ(ReadFileBytes(Path("s.cam")),
        QByteArray(
            "\r\n[Setup]\r\nImageHeight=48\r\nImageWidth=64\r\nCircleScaleFactor=0.25\r\nMagnification=1\r\n"
            "LensFile=\r\n\r\n[Picture]\r\nNotes=one line\r\n\r\n[Measurements]\r\n"
            "0=12.5,5.0,--,2.50,,,,\r\n"
            "1=11.0,4.8,3.2,2.29,#FF0000,\"a, \"\"b\"\"\",,end\r\n"
            "2=9.5,4.5,--,2.11,,,x/y w=1,\r\n"));
    QString error;
    const QImage back = LoadPictureFile(Path("s.jpg"), error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(back.size(), QSize(64, 48));
}

TEST_F(SpecimenFileTest, SavingOverAFileKeepsOtherKeysAndRewritesTheMeasurements)
{
    ASSERT_TRUE(WriteFileBytes(Path("s.cam"),
        "\r\n[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nExtra=kept\r\n\r\n[Picture]\r\nNotes=old\r\n"
        "Title=Sample "
        "7\r\nNotesEscaped=1\r\n\r\n[Measurements]\r\n0=1,1,,,,,,\r\n1=2,2,,,,,,\r\n2=3,3,,,,,,\r\n"
        "3=4,4,,,,,,\r\n"));
    T table;
    table.SetCell(T::colL, 1, Num("7.0"));
    table.SetCell(T::colW, 1, Num("3.5"));
    TSpecimenValues v = Values();
    v.Notes = "new";
    ASSERT_TRUE(SaveCamFile(Path("s.cam"), v, table, Picture(8, 8)).isEmpty());
    const QByteArray bytes = ReadFileBytes(Path("s.cam"));
    EXPECT_TRUE(bytes.contains("Extra=kept\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("Title=Sample 7\r\n"));
    // The new note is a plain line and is written without this key, so the old note's key must not
    // be left beside it.
    EXPECT_FALSE(bytes.contains("NotesEscaped"));
    // Ending exactly here shows that no old measurement follows. The ratio is 7.0 / 3.5 = 2.00,
    // and the cell that was never set is saved as "--".
    EXPECT_TRUE(bytes.endsWith("[Measurements]\r\n0=7.0,3.5,--,2.00,,,,\r\n")) << bytes.toStdString();
    const TSpecimenLoad s = ReadSpecimen(Path("s.cam"), 640, 480);
    // A Title in the file is added in brackets after the file name; without one the title is the
    // file name alone, as in the round trip.
    EXPECT_EQ(s.Title, "s.cam [Sample 7]");
    EXPECT_EQ(s.Notes, "new");
}

TEST_F(SpecimenFileTest, MeasurementLineForms)
{
    // The expected cells are written with points, so the locale is fixed for the whole test.
    TNumericLocale c("C");
    // Where decimal commas and separators look alike, the ratio decides. In "123,4,5,3,0,27,33"
    // the pieces 4 and 5 belong together because 123 / 4.5 = 27.33. In "10.0,4.0,1,2,note" joining
    // 1 and 2 would not give 10.0 / 4.0 = 2.5, so they stay two cells.
    const struct {
        const char *line;
        QStringList cells;
    } cases[] = {
        { "12.5,5.0,--,2.50,,,,", { "12.5", "5.0", "--", "2.50", "", "", "", "" } },
        // The older form, prefixes in any case.
        { "L=12.5/W=5.0/D=3.0", { "12.5", "5.0", "3.0", "", "", "", "", "" } },
        { "l=11/w=4.5", { "11", "4.5", "--", "", "", "", "", "" } },
        { "L=12.5,W=5.0,d=3.0", { "12.5", "5.0", "3.0", "", "", "", "", "" } },
        // Lines an older program wrote under a decimal comma: Q tells how the pieces belong together.
        { "12,5,5,0,--,2,50,,,,", { "12.5", "5.0", "--", "2.50", "", "", "", "" } },
        { "123,4,5,3,0,27,33,#00FF00,,,", { "123", "4.5", "3.0", "27.33", "#00FF00", "", "", "" } },
        { "L=12,5/W=5,0/D=3,5", { "12.5", "5.0", "3.5", "", "", "", "", "" } },
        // A comma that an older program wrote unquoted into E stays in the free cells.
        { "12.5,5.0,--,2.50,a,b,c,d,e", { "12.5", "5.0", "--", "2.50", "a", "b", "c", "d,e" } },
        // More than 8 items whose commas, joined, give no Q of L / W: split where the commas are, and
        // empty items beyond H add nothing to it.
        { "10.0,4.0,1,2,note,x,,,", { "10.0", "4.0", "1", "2", "note", "x", "", "" } },
        { "12.5,5.0,3.2,2.50,a,b,,,", { "12.5", "5.0", "3.2", "2.50", "a", "b", "", "" } },
        { "12,5,5,0,3,2,2,50,a,b,,,", { "12.5", "5.0", "3.2", "2.50", "a", "b", "", "" } },
        // Quoted free cells; a quote that does not close is taken as it stands.
        { "1.0,1.0,,1.00,\"x,y\",\"say \"\"hi\"\"\",\"open,",
            { "1.0", "1.0", "--", "1.00", "x,y", "say \"hi\"", "\"open", "" } },
        { "", { "--", "--", "--", "", "", "", "", "" } },
        // Zero is no measurement.
        { "0.0,5.0,0,,,,,", { "--", "5.0", "--", "", "", "", "", "" } },
    };
    for (const auto &k : cases)
        EXPECT_EQ(SplitMeasurementLine(k.line), k.cells) << k.line;

    // Nothing of the split line is reported as no number.
    QStringList none;
    // The second argument collects number cells that were refused. "note" and "x" fall in the free
    // cells, where text is allowed, so the list stays empty.
    SplitMeasurementLine("10.0,4.0,1,2,note,x,,,", &none);
    EXPECT_EQ(none, QStringList());

    QStringList bad;
    // 1E999 is too large for a double, but 1E20 fits and is refused all the same. A refused ratio
    // becomes empty and not "--", and "e" is kept because the fifth cell is free text.
    EXPECT_EQ(SplitMeasurementLine("NAN,1E999,abc,1E20,e", &bad),
        QStringList({ "--", "--", "--", "", "e", "", "", "" }));
    EXPECT_EQ(bad, QStringList({ "NAN", "1E999", "abc", "1E20" }));
}

TEST_F(SpecimenFileTest, ScaleComesFromTheLensOrFromTheFile)
{
    ASSERT_TRUE(WriteFileBytes(Path("old.cam"), "[Setup]\r\nCircleScaleFactor=0.5\r\n"));
    // A file with neither Magnification nor LensFile has its factor halved, 0.5 to 0.25, and gets
    // magnification 1. The file further down that states a magnification of 2 keeps its 0.5.
    const TSpecimenScale old = SpecimenScale(ReadSpecimen(Path("old.cam"), 640, 480));
    EXPECT_FALSE(old.UsesLens);
    EXPECT_DOUBLE_EQ(old.CircleScaleFactor, 0.25);
    EXPECT_DOUBLE_EQ(old.Magnification, 1.0);
    EXPECT_EQ(old.Caption, "Sporalyx " + ProgramVersion() + " [using scaling from old.cam]");

    // The file has a usable scale of its own, yet a named lens takes precedence over it.
    ASSERT_TRUE(WriteFileBytes(
        Path("lens.cam"), "[Setup]\r\nCircleScaleFactor=0.5\r\nMagnification=2\r\nLensFile=x40\r\n"));
    const TSpecimenScale lens = SpecimenScale(ReadSpecimen(Path("lens.cam"), 640, 480));
    EXPECT_TRUE(lens.UsesLens);
    EXPECT_EQ(lens.LensFile, "x40");

    // A lens box text saved by an older program names no lens.
    ASSERT_TRUE(WriteFileBytes(Path("choose.cam"),
        "[Setup]\r\nCircleScaleFactor=0.5\r\nMagnification=2\r\nLensFile=[Choose lens]\r\n"));
    const TSpecimenScale choose = SpecimenScale(ReadSpecimen(Path("choose.cam"), 640, 480));
    EXPECT_FALSE(choose.UsesLens);
    EXPECT_DOUBLE_EQ(choose.CircleScaleFactor, 0.5);
    EXPECT_DOUBLE_EQ(choose.Magnification, 2.0);
}

TEST_F(SpecimenFileTest, PictureProblemsStillOpenTheMeasurements)
{
    // The same text with one measurement serves each case, so a row count of 1 shows that the
    // picture problem cost no measurements.
    const QByteArray cam =
        "[Setup]\r\nImageHeight=48\r\nImageWidth=64\r\n[Measurements]\r\n0=12.5,5.0,--,2.50,,,,\r\n";
    QByteArray hugeJpeg;
    {
        QBuffer buffer(&hugeJpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(EncodeJpeg(Picture(16, 16), 90, buffer));
        // Finds the baseline frame header of the JPEG. After the two marker bytes come two of
        // length and one of precision, so height and width are bytes 5 to 8. The check that
        // follows matters: indexOf gives -1 if the marker is absent, and the loop would then write
        // to the wrong bytes.
        const qsizetype sof = hugeJpeg.indexOf(QByteArray("\xFF\xC0", 2));
        ASSERT_GT(sof, 0);
        for (int i = 5; i < 9; ++i)
            hugeJpeg[sof + i] = char(0xFF); // claims 65535 x 65535
    }
    QByteArray smallJpeg;
    {
        QBuffer buffer(&smallJpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(EncodeJpeg(Picture(32, 24), 90, buffer));
    }
    const struct {
        const char *name;
        QByteArray picture; // empty: no picture file
        // The 32x24 picture differs from the 64x48 in the text but is still shown, with a warning
        // like the others.
        bool shown;
    } cases[] = {
        { "missing", {}, false },
        { "garbage", QByteArray(5000, '\x5A'), false },
        { "huge", hugeJpeg, false },
        { "smaller", smallJpeg, true },
        { "folder", {}, false },
    };
    for (const auto &k : cases) {
        const QString path = Dir() + k.name + ".cam";
        ASSERT_TRUE(WriteFileBytes(path, cam));
        if (!k.picture.isEmpty()) {
            ASSERT_TRUE(WriteFileBytes(Dir() + k.name + ".jpg", k.picture));
        }
        // A folder with the picture's name: something is there, so it must not be reported as
        // missing, yet it cannot be opened as a picture.
        if (QByteArray(k.name) == "folder")
            QDir(Dir()).mkdir("folder.jpg");
        const TSpecimenLoad s = ReadSpecimen(path, 640, 480);
        ASSERT_TRUE(s.Ok) << k.name;
        EXPECT_EQ(s.Rows.size(), 1) << k.name;
        EXPECT_EQ(!s.Picture.isNull(), k.shown) << k.name;
        EXPECT_EQ(s.PictureMissing, QByteArray(k.name) == "missing") << k.name;
        ASSERT_EQ(s.Warnings.size(), 1) << k.name;
        EXPECT_TRUE(s.Warnings[0].contains(Dir() + k.name + ".jpg")) << s.Warnings[0].toStdString();
    }
}

TEST_F(SpecimenFileTest, HostileSpecimenFilesGiveAnErrorNamingTheFile)
{
    ASSERT_TRUE(WriteFileBytes(Path("empty.cam"), ""));
    QByteArray garbage(4096, '\0');
    // 7919 is odd, so each run of 256 bytes holds every byte value once, zero and line ends
    // included, and the content is the same on each run.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) & 0xFF);
    ASSERT_TRUE(WriteFileBytes(Path("garbage.cam"), garbage));
    {
        QFile f(Path("long.cam"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Measurements]\r\n0=");
        const QByteArray chunk(1 << 20, '7');
        // One measurement line of 50 MiB without an end, written in pieces so that the test does
        // not hold it in memory itself.
        for (int i = 0; i < 50; ++i)
            f.write(chunk);
    }
    QDir(Dir()).mkdir("folder.cam");
    // Opening a pipe for reading normally waits for a writer, and none comes here. A reader that
    // treated it as an ordinary file would hang the test and not fail it.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.cam")).constData(), 0600), 0);

    for (const char *name :
        { "empty.cam", "garbage.cam", "long.cam", "folder.cam", "pipe.cam", "missing.cam" }) {
        // missing.cam is never made. Each error has to hold the full path, and no rows may be left
        // over from a file that was refused.
        const TSpecimenLoad s = ReadSpecimen(Path(name), 640, 480);
        EXPECT_FALSE(s.Ok) << name;
        EXPECT_TRUE(s.Error.contains(Path(name))) << s.Error.toStdString();
        EXPECT_TRUE(s.Rows.isEmpty());
    }
}

TEST_F(SpecimenFileTest, HostileValuesAreBlankedAndReported)
{
    QByteArray many =
        "[Setup]\r\nImageWidth=99999\r\nImageHeight=-1\r\nMagnification=NAN\r\n[Measurements]\r\n";
    // The key is too long for an integer, but the line still comes back as the first row: position
    // in the file counts, not the key.
    many += "99999999999999999999999=1E400,abc,NAN,1E20,#00FF00,,,\r\n";
    // With the line above this makes 10000 measurements, of which the first 100 are kept.
    for (int i = 1; i < 10000; ++i)
        many += QByteArray::number(i) + "=12.5,5.0,--,2.50,,,,\r\n";
    ASSERT_TRUE(WriteFileBytes(Path("many.cam"), many));
    // many.jpg does not exist, but with false as the last argument that adds no warning, so the
    // four counted below concern the text alone.
    const TSpecimenLoad s = ReadSpecimen(Path("many.cam"), 640, 480, false);
    ASSERT_TRUE(s.Ok) << s.Error.toStdString();
    EXPECT_EQ(s.Rows.size(), 100);
    EXPECT_EQ(s.Rows[0], QStringList({ "--", "--", "--", "", "#00FF00", "", "", "" }));
    EXPECT_EQ(s.Rows[99][0], "12.5");
    EXPECT_EQ(s.ImageWidth, 640);
    EXPECT_EQ(s.ImageHeight, 480);
    EXPECT_DOUBLE_EQ(s.Magnification, 0.0);
    const QString all = s.Warnings.join("\n");
    EXPECT_EQ(s.Warnings.size(), 4) << all.toStdString();
    EXPECT_TRUE(all.contains("NAN of Magnification")) << all.toStdString();
    EXPECT_TRUE(all.contains("10000 measurements")) << all.toStdString();
    EXPECT_TRUE(all.contains("\"abc\" in measurement 1")) << all.toStdString();
    EXPECT_TRUE(all.contains("99999x-1")) << all.toStdString();
    for (const QString &w : s.Warnings)
        EXPECT_TRUE(w.contains(Path("many.cam"))) << w.toStdString();
    EXPECT_TRUE(s.ValuesDamaged);

    // Scale values that would measure negative or endless sizes are not used, as in lens files.
    ASSERT_TRUE(
        WriteFileBytes(Path("scale.cam"), "[Setup]\r\nCircleScaleFactor=-0.5\r\nMagnification=1e308\r\n"));
    // 1e308 is still a finite double, so a test for infinity alone would let it through. Both
    // refused values read as 0.
    const TSpecimenLoad scale = ReadSpecimen(Path("scale.cam"), 640, 480, false);
    ASSERT_TRUE(scale.Ok);
    EXPECT_DOUBLE_EQ(scale.CircleScaleFactor, 0);
    EXPECT_DOUBLE_EQ(scale.Magnification, 0);
    EXPECT_EQ(scale.Warnings.size(), 2) << scale.Warnings.join('\n').toStdString();
    EXPECT_TRUE(scale.ValuesDamaged);

    // Picture sizes beyond a side of 65535 or 100 million pixels are refused and the setting is used.
    for (const char *size : { "100000x100000", "20000x20000" }) {
        // The first size breaks the limit on a side. The second has sides well below 65535 but 400
        // million pixels, so it tests the pixel limit by itself.
        const QByteArrayList wh = QByteArray(size).split('x');
        ASSERT_TRUE(WriteFileBytes(
            Path("big.cam"), "[Setup]\r\nImageWidth=" + wh[0] + "\r\nImageHeight=" + wh[1] + "\r\n"));
        const TSpecimenLoad big = ReadSpecimen(Path("big.cam"), 640, 480, false);
        ASSERT_TRUE(big.Ok) << size;
        EXPECT_EQ(big.ImageWidth, 640) << size;
        EXPECT_EQ(big.ImageHeight, 480) << size;
        EXPECT_TRUE(big.ValuesDamaged) << size;
        ASSERT_EQ(big.Warnings.size(), 1) << size;
        EXPECT_TRUE(big.Warnings[0].contains(size)) << big.Warnings[0].toStdString();
    }
}

// Each save here must fail with a message naming the file at fault, and the .cam from before must
// keep its exact bytes.
TEST_F(SpecimenFileTest, FailedSaveLeavesTheOldFilesWhole)
{
    const QByteArray old = "[Setup]\r\nImageWidth=640\r\n";
    ASSERT_TRUE(WriteFileBytes(Path("s.cam"), old));
    T table;
    FillSample(table);
    // A picture that cannot be encoded (wider than a JPEG can be) stops the save before anything is
    // written.
    QImage wide(70000, 1, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    const QString error = SaveCamFile(Path("s.cam"), Values(), table, wide);
    EXPECT_TRUE(error.contains(Path("s.jpg"))) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(Path("s.cam")), old);
    EXPECT_FALSE(QFile::exists(Path("s.jpg")));
    // A folder that does not exist.
    const QString missing = SaveCamFile(Path("no/s.cam"), Values(), table, Picture(8, 8));
    EXPECT_TRUE(missing.contains(Path("no/s.cam"))) << missing.toStdString();
    // A folder in the way of the file, or of its picture: nothing is written.
    QDir(Dir()).mkdir("d.cam");
    const QString folder = SaveCamFile(Path("d.cam"), Values(), table, Picture(8, 8));
    EXPECT_TRUE(folder.contains(Path("d.cam"))) << folder.toStdString();
    // Made only now: QFile::exists is true for folders too, so making it earlier would break the
    // check above that no s.jpg was left behind.
    QDir(Dir()).mkdir("s.jpg");
    const QString picture = SaveCamFile(Path("s.cam"), Values(), table, Picture(8, 8));
    EXPECT_TRUE(picture.contains(Path("s.jpg"))) << picture.toStdString();
    // The picture was the part that could not be written, so the unchanged text shows that it was
    // not replaced ahead of the picture.
    EXPECT_EQ(ReadFileBytes(Path("s.cam")), old);
}

TEST_F(SpecimenFileTest, TextAndPictureAreReplacedTogether)
{
    T table;
    FillSample(table);
    ASSERT_EQ(SaveCamFile(Path("s.cam"), Values(), table, Picture(64, 48)), QString());
    const QByteArray oldText = ReadFileBytes(Path("s.cam")), oldPicture = ReadFileBytes(Path("s.jpg"));
    // FillSample uses rows 1 to 5, so row 6 adds a measurement and the second text differs from
    // the first in more than its notes.
    table.SetCell(T::colL, 6, Num("20.5"));
    table.SetCell(T::colW, 6, Num("7.5"));
    TSpecimenValues values = Values();
    values.Notes = "second save";

    // Room for the text but not for the picture: the message names the picture and gives the system's
    // reason, and the text is not the new one beside the old picture.
    const auto full = testing_support::RunInChild([&](const auto &Report) {
        // The limit is at least 4096 bytes: enough for the text, too little for a 640x480 picture.
        // It applies to the whole process, which is why the save runs in a child.
        testing_support::LimitFileSize(std::max<rlim_t>(oldText.size(), 2048) * 2);
        Report(SaveCamFile(Path("s.cam"), values, table, Picture(640, 480)).toUtf8());
    });
    ASSERT_TRUE(full.Exited);
    // EFBIG is the system's error for a file that grows past the limit, so the message must end
    // with that reason and not a general one.
    EXPECT_EQ(QString::fromUtf8(full.Output),
        "Cannot write file \"" + Path("s.jpg") + "\". " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(ReadFileBytes(Path("s.cam")), oldText);
    EXPECT_EQ(ReadFileBytes(Path("s.jpg")), oldPicture);

    // A process ended after the text replaced its file and before the picture did: the next open
    // finds the whole new pair.
    const auto ended = testing_support::RunInChild([&](const auto &) {
        // The child ends just as the picture is about to be renamed into place. _exit runs no
        // destructors and no exit handlers, so nothing is tidied up, much as if the process had
        // been killed.
        SetWriteFaultHook([&](TWriteStep Step, const QString &File) {
            if (Step == TWriteStep::Renaming && File == Path("s.jpg"))
                ::_exit(3);
            return 0;
        });
        SaveCamFile(Path("s.cam"), values, table, Picture(640, 480));
    });
    ASSERT_TRUE(ended.Exited);
    // Code 3 comes from the hook, so it proves that the save got as far as renaming the picture
    // and did not end in some other way.
    ASSERT_EQ(ended.ExitCode, 3);
    // Reading is what completes the interrupted save. The width of 640 tells the new picture from
    // the old one, which was 64 wide.
    const TSpecimenLoad s = ReadSpecimen(Path("s.cam"), 64, 48);
    ASSERT_TRUE(s.Ok) << s.Error.toStdString();
    EXPECT_EQ(s.Notes, "second save");
    EXPECT_EQ(s.Picture.width(), 640);
    // Hidden files are listed as well, so a temporary file left by the save or by the recovery
    // would show up here.
    EXPECT_EQ(QDir(Dir()).entryList(QDir::Files | QDir::Hidden), QStringList({ "s.cam", "s.jpg" }));
}

TEST_F(SpecimenFileTest, WithoutAPictureTheTextIsSavedAndAPictureBesideItKept)
{
    // A specimen whose picture could not be opened is still saved, and its picture file is not touched.
    const QByteArray unreadable = "not a JPEG";
    ASSERT_TRUE(WriteFileBytes(Path("s.jpg"), unreadable));
    T table;
    FillSample(table);
    ASSERT_EQ(SaveCamFile(Path("s.cam"), Values(), table, QImage()), QString());
    EXPECT_EQ(ReadFileBytes(Path("s.jpg")), unreadable);
    // The .jpg beside it still cannot be decoded, so this also shows that such a specimen opens
    // again after it was saved.
    const TSpecimenLoad s = ReadSpecimen(Path("s.cam"), 640, 480);
    ASSERT_TRUE(s.Ok) << s.Error.toStdString();
    T reopened;
    FillCompareTable(s, reopened);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(Row(reopened, row), Row(table, row)) << row;
    // With no picture file at all, none is made.
    ASSERT_EQ(SaveCamFile(Path("t.cam"), Values(), table, QImage()), QString());
    EXPECT_TRUE(QFile::exists(Path("t.cam")));
    EXPECT_FALSE(QFile::exists(Path("t.jpg")));
}

TEST_F(SpecimenFileTest, CompareTableIsFilledWithoutUndo)
{
    // The keys 5 and 1 are out of order and leave gaps. Rows are filled from the top in file
    // order, so key 5 lands in row 1.
    ASSERT_TRUE(WriteFileBytes(
        Path("c.cam"), "[Picture]\r\nNotes=n\r\n[Measurements]\r\n5=12.5,5.0,--,,,,,\r\n1=11.0,,,,,,,\r\n"));
    const TSpecimenLoad s = ReadSpecimen(Path("c.cam"), 640, 480);
    ASSERT_TRUE(s.Ok);
    T compare;
    // A cell from an earlier specimen, below the rows that get filled. It must be gone afterwards,
    // or two specimens would be mixed in one table.
    compare.SetCell(T::colL, 7, "99.0");
    FillCompareTable(s, compare);
    // The file leaves the ratio empty and it is worked out on filling, 12.5 / 5.0 = 2.50. The
    // second row has no width and so gets no ratio.
    EXPECT_EQ(Row(compare, 1), QStringList({ "12.5", "5.0", "--", "2.50", "", "", "", "" }));
    EXPECT_EQ(Row(compare, 2), QStringList({ "11.0", "--", "--", "", "", "", "", "" }));
    EXPECT_TRUE(compare.Cell(T::colL, 7).isEmpty());
    EXPECT_FALSE(compare.CanUndoGrid());
}

TEST_F(SpecimenFileTest, JpegOpenedAsANewSpecimen)
{
    QDir(Dir()).mkdir("cams");
    QDir(Dir()).mkdir("pics");
    const QString camDir = Dir() + "cams/";
    // Two dots in the name: the specimen is named after the part before the first, name.cam, while
    // the copy keeps the full name.1.jpg.
    const QString jpeg = Dir() + "pics/name.1.jpg";
    ASSERT_TRUE(WriteFileBytes(jpeg, Jpeg(Picture(80, 60))));

    const TJpegSpecimenTargets targets = JpegSpecimenTargets(jpeg, camDir);
    EXPECT_EQ(targets.CamFile, camDir + "name.cam");
    EXPECT_EQ(targets.CopyFile, camDir + "name.1.jpg");
    EXPECT_FALSE(targets.ReplacesFiles);

    // The sizes are those the copy is scaled to. The picture returned keeps its own 80x60, whereas
    // the copy on disk and ImageWidth follow the 64x48 given here.
    const TSpecimenLoad s = OpenJpegAsSpecimen(jpeg, camDir, 64, 48, 0.125, "x40");
    ASSERT_TRUE(s.Ok) << s.Error.toStdString();
    EXPECT_EQ(s.CamFile, camDir + "name.cam");
    EXPECT_EQ(s.Title, "name.1.jpg");
    EXPECT_EQ(s.Picture.size(), QSize(80, 60)); // the chosen picture itself
    // There are no measurements yet, so the file ends after the notes and has no [Measurements]
    // section.
    EXPECT_EQ(ReadFileBytes(camDir + "name.cam"),
        QByteArray(
            "\r\n[Setup]\r\nImageHeight=48\r\nImageWidth=64\r\nCircleScaleFactor=0.125\r\nMagnification=1\r\n"
            "LensFile=x40\r\n\r\n[Picture]\r\nNotes=\r\n"));
    QString error;
    EXPECT_EQ(LoadPictureFile(camDir + "name.1.jpg", error).size(), QSize(64, 48));
    EXPECT_EQ(s.ImageWidth, 64);
    EXPECT_DOUBLE_EQ(s.Magnification, 1.0);

    // Opened again, the specimen and its copy exist: the window asks before they are replaced.
    const TJpegSpecimenTargets again = JpegSpecimenTargets(jpeg, camDir);
    EXPECT_TRUE(again.ReplacesFiles);
    EXPECT_TRUE(again.Question.contains(camDir + "name.cam")) << again.Question.toStdString();

    // A picture already in the specimen folder is not written over by its own resized copy.
    const QString inside = camDir + "own.jpg";
    const QByteArray original = Jpeg(Picture(80, 60));
    ASSERT_TRUE(WriteFileBytes(inside, original));
    EXPECT_FALSE(JpegSpecimenTargets(inside, camDir).ReplacesFiles);
    const TSpecimenLoad own = OpenJpegAsSpecimen(inside, camDir, 64, 48, 0.125, "[Choose Lens]");
    ASSERT_TRUE(own.Ok) << own.Error.toStdString();
    EXPECT_EQ(ReadFileBytes(inside), original);
    EXPECT_TRUE(own.LensFile.isEmpty());

    // A picture that cannot be read makes nothing.
    ASSERT_TRUE(WriteFileBytes(Dir() + "pics/bad.jpg", "not a picture"));
    // The picture has to be read before anything is written; otherwise a bad.cam without a usable
    // picture would remain.
    const TSpecimenLoad bad = OpenJpegAsSpecimen(Dir() + "pics/bad.jpg", camDir, 64, 48, 0.125, "x40");
    EXPECT_FALSE(bad.Ok);
    EXPECT_TRUE(bad.Error.contains(Dir() + "pics/bad.jpg")) << bad.Error.toStdString();
    EXPECT_FALSE(QFile::exists(camDir + "bad.cam"));
    // Upper or lower case makes no difference, and the last extension decides.
    EXPECT_TRUE(IsJpegPath("/a/B.JPG"));
    EXPECT_FALSE(IsJpegPath("/a/b.jpg.cam"));
}
