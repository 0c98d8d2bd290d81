// Lens files through the window: the lens box, the size question, the last lens at start, the captions
// that name where the scaling comes from, a specimen that names a lens, and the Calibrate menu. Then the
// Compare page's colour pick and the copying and saving of both measurement tables.
#include "measure/lens_file.h"
#include "settings/ini_file32.h"
#include "settings/shell_helpers.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

// Failures show texts as texts.
[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

using T = TMeasureTable;

QString Caption(const QString &scaling)
{
    return "Sporalyx " + ProgramVersion() + " [using scaling from " + scaling + "]";
}

// A lens made at another size of the same shape measures with its scale converted, and says so.
QString Converted(const QString &caption, const char *madeAt)
{
    return caption.left(caption.size() - 1) + ", converted from " + madeAt + "]";
}

QString ChooseCaption()
{
    return "Sporalyx " + ProgramVersion() + " [Choose lens]";
}

QByteArray LensText(int width, int height, const char *scale, const char *magnification)
{
    QByteArray text = "[Setup]\r\nImageHeight=" + QByteArray::number(height)
        + "\r\nImageWidth=" + QByteArray::number(width) + "\r\nCircleScaleFactor=" + scale + "\r\n";
    if (magnification)
        text += QByteArray("Magnification=") + magnification + "\r\n";
    return text;
}

// A specimen file with its 640 x 480 picture beside it.
void WriteSpecimen(const QString &path, const QByteArray &text)
{
    WriteText(path, text);
    SolidFrame(640, 480, QColor(200, 190, 170))
        .save(QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + ".jpg", "JPG", 90);
}

QStringList BoxItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A window whose lens folder is seeded (from the program folder) with lenses at 640 x 480 and one made at
// 1280 x 960; the settings name no camera.
class LensWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        const QString lenses = f.ProgramDir() + "/Lenses/";
        WriteText(lenses + "x10.cam", LensText(640, 480, "0.8", "1"));
        WriteText(lenses + "x100.cam", LensText(640, 480, "0.09", "2.5"));
        // Without magnification: a file from before the key holds twice the scale.
        WriteText(lenses + "x40.oil.cam", LensText(640, 480, "0.4", nullptr));
        WriteText(lenses + "big.cam", LensText(1280, 960, "0.1", "1"));
    }

    TfrmSporalyx5 &Start(const QByteArray &settings = QByteArray())
    {
        f.SeedIni(settings);
        TfrmSporalyx5 &w = f.Make();
        f.Dialogs.OnAskYesNo = [this](const QString &question) {
            Questions << question;
            const QCursor *cursor = QApplication::overrideCursor();
            QuestionCursors << (cursor ? cursor->shape() : Qt::ArrowCursor);
            return Answer;
        };
        w.ShowAndStart();
        return w;
    }

    QString LensDir() const { return f.Workspace() + "/Lenses/"; }
    QString LastLens() const
    {
        TIniFile32 ini(f.Workspace() + "/Sporalyx.ini");
        return ini.ReadString("Files", "Last", "");
    }

    TWindowFixture f;
    QStringList Questions;
    QList<Qt::CursorShape> QuestionCursors;
    bool Answer = false;
};

TEST_F(LensWindowTest, ChoosingALensInTheBoxLoadsItsScaleAndRemembersIt)
{
    TfrmSporalyx5 &w = Start();
    QComboBox *box = w.tabMeasure->cmbLenses;
    TMeasureTools &tools = w.tabMeasure->Tools();
    // Sorted by file name, each named up to its first dot; no lens yet.
    ASSERT_EQ(BoxItems(box), QStringList({ "big", "x10", "x100", "x40" }));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->currentText(), "[Choose lens]");
    EXPECT_EQ(w.windowTitle(), ChooseCaption());
    EXPECT_EQ(tools.CircleScaleFactor(), 0);

    // The user steps down the box from "big" (the Yes/No question of its size is answered No here: its
    // 1280x960 scale is converted for the 640x480 picture).
    struct TCase {
        const char *Name;
        const char *File;
        double Scale, Magnification;
        QString Caption;
    };
    const TCase cases[] = {
        { "big", "big.cam", 0.2, 1, Converted(Caption("big"), "1280x960") },
        { "x10", "x10.cam", 0.8, 1, Caption("x10") },
        { "x100", "x100.cam", 0.09, 2.5, Caption("x100") },
        // 0.4 without magnification: half of it with magnification 1
        { "x40", "x40.oil.cam", 0.2, 1, Caption("x40") },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(box->currentText(), c.Name);
        EXPECT_DOUBLE_EQ(tools.CircleScaleFactor(), c.Scale);
        EXPECT_DOUBLE_EQ(tools.Magnification(), c.Magnification);
        EXPECT_EQ(LastLens(), LensDir() + c.File);
        EXPECT_EQ(w.windowTitle(), c.Caption);
        EXPECT_EQ(BoxItems(box), QStringList({ "big", "x10", "x100", "x40" }));
    }
    EXPECT_EQ(Questions.size(), 1) << Questions.join('\n').toStdString();
    EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join('\n').toStdString();

    // Back up to "x10": the box selection loads it again.
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->currentText(), "x10");
    EXPECT_DOUBLE_EQ(tools.CircleScaleFactor(), 0.8);
    EXPECT_EQ(LastLens(), LensDir() + "x10.cam");
}

TEST_F(LensWindowTest, ALensOfAnotherPictureSizeAsksAndYesChangesTheSizeNoKeepsIt)
{
    for (const bool yes : { true, false }) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TfrmSporalyx5 &w = Start();
        Answer = yes;
        Questions.clear();
        QuestionCursors.clear();
        ASSERT_EQ(w.State.PicWidth, 640);

        const int big = w.tabMeasure->cmbLenses->findText("big");
        ASSERT_GE(big, 0);
        w.tabMeasure->cmbLenses->setCurrentIndex(big - 1);
        QTest::keyClick(w.tabMeasure->cmbLenses, Qt::Key_Down);

        ASSERT_EQ(Questions, QStringList { "Change image size to match lens file (1280x960)?" });
        EXPECT_EQ(QuestionCursors.value(0), Qt::ArrowCursor);
        const QSize size = yes ? QSize(1280, 960) : QSize(640, 480);
        EXPECT_EQ(QSize(w.State.PicWidth, w.State.PicHeight), size);
        EXPECT_EQ(w.tabMeasure->imgMeasure->size(), size);
        EXPECT_EQ(w.tabProcess->imgProcess->size(), size);
        EXPECT_EQ(w.tabCompare->imgCompare->size(), size);
        EXPECT_EQ(w.tabProcess->ieWidth->Value(), size.width());
        EXPECT_EQ(w.tabProcess->ieHeight->Value(), size.height());
        // The scale is loaded whatever the answer; at 640x480 it is converted from the lens's 1280x960.
        EXPECT_DOUBLE_EQ(w.tabMeasure->Tools().CircleScaleFactor(), yes ? 0.1 : 0.2);
        EXPECT_DOUBLE_EQ(w.tabMeasure->Tools().Magnification(), 1);
        EXPECT_EQ(LastLens(), LensDir() + "big.cam");
        EXPECT_EQ(w.windowTitle(), yes ? Caption("big") : Converted(Caption("big"), "1280x960"));
        // The lens file itself is not touched.
        TIniFile32 lens(LensDir() + "big.cam");
        EXPECT_DOUBLE_EQ(lens.ReadFloat("Setup", "CircleScaleFactor", 0), 0.1);
        EXPECT_EQ(lens.ReadInteger("Setup", "ImageWidth", 0), 1280);
        EXPECT_EQ(w.tabMeasure->cmbLenses->currentText(), "big");

        // A lens made at the size now in force asks nothing.
        Questions.clear();
        ASSERT_TRUE(w.LoadLensFile(yes ? "big" : "x10"));
        EXPECT_TRUE(Questions.isEmpty()) << Questions.join('\n').toStdString();
        f.Destroy();
        // A fresh workspace for the next answer.
        QDir(f.Workspace()).removeRecursively();
    }
}

TEST_F(LensWindowTest, TheLastLensLoadsAtStart)
{
    struct TCase {
        const char *Last;
        bool Yes;
        double Scale;
        const char *Box;
        QString Caption;
        QSize Size;
        int Questions;
    };
    const TCase cases[] = {
        { "x40.oil.cam", false, 0.2, "x40", Caption("x40"), QSize(640, 480), 0 },
        { "x100.cam", false, 0.09, "x100", Caption("x100"), QSize(640, 480), 0 },
        { "big.cam", true, 0.1, "big", Caption("big"), QSize(1280, 960), 1 },
        { "big.cam", false, 0.2, "big", Converted(Caption("big"), "1280x960"), QSize(640, 480), 1 },
        // A last lens that is gone: no lens, scale 0.
        { "gone.cam", false, 0, "[Choose lens]", ChooseCaption(), QSize(640, 480), 0 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Last) + (c.Yes ? " Yes" : " No"));
        Answer = c.Yes;
        Questions.clear();
        TfrmSporalyx5 &w = Start("[Files]\r\nLast=" + (LensDir() + c.Last).toUtf8() + "\r\n");
        EXPECT_DOUBLE_EQ(w.tabMeasure->Tools().CircleScaleFactor(), c.Scale);
        EXPECT_EQ(w.tabMeasure->cmbLenses->currentText(), c.Box);
        EXPECT_EQ(w.tabMeasure->cmbLenses->currentIndex(), w.tabMeasure->cmbLenses->findText(c.Box));
        EXPECT_EQ(w.windowTitle(), c.Caption);
        EXPECT_EQ(Questions.size(), c.Questions);
        EXPECT_EQ(QSize(w.State.PicWidth, w.State.PicHeight), c.Size);
        EXPECT_EQ(w.tabMeasure->imgMeasure->size(), c.Size);
        EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join('\n').toStdString();
        f.Destroy();
        QDir(f.Workspace()).removeRecursively();
    }
}

TEST_F(LensWindowTest, ASpecimenBringsItsLensOrItsOwnScale)
{
    struct TCase {
        const char *Setup;
        double Scale, Magnification;
        QString Caption;
        const char *Box;
        const char *Last; // the lens remembered after the load
        int Asked = 0; // size questions
    };
    const TCase cases[] = {
        // A lens that exists: its scale, not the file's own.
        { "LensFile=x100\r\nCircleScaleFactor=0.5\r\nMagnification=2\r\n",
            0.09,
            2.5,
            Caption("x100"),
            "x100",
            "x100.cam" },
        // A lens made at another size: asked (answered No) with the normal cursor, not the wait cursor;
        // its scale is converted for the specimen's 640x480 picture.
        { "LensFile=big\r\nCircleScaleFactor=0.5\r\nMagnification=1\r\n",
            0.2,
            1,
            Converted(Caption("big"), "1280x960"),
            "big",
            "big.cam",
            1 },
        // A lens that is gone: the scale in force stays, the caption asks for a lens.
        { "LensFile=x63\r\nCircleScaleFactor=0.5\r\nMagnification=1\r\n",
            0.8,
            1,
            ChooseCaption(),
            "x10",
            "x10.cam" },
        // No lens: the file's own scale (halved, from before the magnification was kept).
        { "CircleScaleFactor=0.5\r\n", 0.25, 1, Caption("spec.cam"), "[Choose lens]", "x10.cam" },
        { "LensFile=[Choose lens]\r\nCircleScaleFactor=0.3\r\nMagnification=1\r\n",
            0.3,
            1,
            Caption("spec.cam"),
            "[Choose lens]",
            "x10.cam" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Setup);
        TfrmSporalyx5 &w = Start("[Files]\r\nLast=" + (LensDir() + "x10.cam").toUtf8() + "\r\n");
        ASSERT_DOUBLE_EQ(w.tabMeasure->Tools().CircleScaleFactor(), 0.8);
        Questions.clear();
        QuestionCursors.clear();
        const QString spec = w.State.CamFileDir + "spec.cam";
        WriteSpecimen(spec,
            QByteArray("[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\n") + c.Setup
                + "[Picture]\r\nNotes=two spores\r\n[Measurements]\r\n0=12.5,5.0,--,2.50,,,,\r\n");
        ASSERT_TRUE(w.LoadCamFile(spec)) << f.Warnings.join('\n').toStdString();
        EXPECT_EQ(w.tabMeasure->Table().Cell(T::colL, 1), "12.5");
        EXPECT_EQ(w.tabMeasure->edMeasureNotes->text(), "two spores");
        EXPECT_DOUBLE_EQ(w.tabMeasure->Tools().CircleScaleFactor(), c.Scale);
        EXPECT_DOUBLE_EQ(w.tabMeasure->Tools().Magnification(), c.Magnification);
        EXPECT_EQ(w.windowTitle(), c.Caption);
        EXPECT_EQ(w.tabMeasure->cmbLenses->currentText(), c.Box);
        EXPECT_EQ(LastLens(), LensDir() + c.Last);
        EXPECT_EQ(Questions.size(), c.Asked);
        for (const Qt::CursorShape cursor : QuestionCursors)
            EXPECT_EQ(cursor, Qt::ArrowCursor);
        // A missing lens is told by the caption alone.
        EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join('\n').toStdString();
        f.Destroy();
        QDir(f.Workspace()).removeRecursively();
    }
}

TEST_F(LensWindowTest, CalibrateMenuOpensAndSavesLensFiles)
{
    TfrmSporalyx5 &w = Start();
    QMenu *calibrate = nullptr;
    for (QAction *a : w.menuBar()->actions())
        if (a->text() == "&Calibrate")
            calibrate = a->menu();
    ASSERT_NE(calibrate, nullptr);
    QAction *open = nullptr, *save = nullptr;
    for (QAction *a : calibrate->actions()) {
        if (a->text() == "Open Lens File")
            open = a;
        else if (a->text() == "Save Lens File")
            save = a;
    }
    ASSERT_NE(open, nullptr);
    ASSERT_NE(save, nullptr);

    struct TDialog {
        QString Caption, Start, Filter, Suffix;
    };
    QList<TDialog> dialogs;
    QString answer;
    auto dialog =
        [&](const QString &caption, const QString &start, const QString &filter, const QString &suffix) {
            dialogs.append({ caption, start, filter, suffix });
            return answer;
        };
    f.Dialogs.OnAskOpenFileName = dialog;
    f.Dialogs.OnAskSaveFileName = dialog;
    TMeasureTools &tools = w.tabMeasure->Tools();
    QComboBox *box = w.tabMeasure->cmbLenses;

    // Open, cancelled: nothing changes.
    open->trigger();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].Caption, "Open Lens File");
    EXPECT_EQ(dialogs[0].Start, w.State.LensFileDir);
    EXPECT_TRUE(dialogs[0].Filter.startsWith("Lens Files (*.cam)")) << dialogs[0].Filter.toStdString();
    EXPECT_TRUE(dialogs[0].Filter.contains("(*.jpg)")) << dialogs[0].Filter.toStdString();
    EXPECT_EQ(dialogs[0].Suffix, "cam");
    EXPECT_EQ(tools.CircleScaleFactor(), 0);
    EXPECT_EQ(w.windowTitle(), ChooseCaption());
    EXPECT_EQ(LastLens(), "");

    // Open a lens from another folder: its scale, its name in the caption; the box lists the lens folder
    // only, so nothing in it is selected.
    answer = f.DocumentsDir() + "/elsewhere/x63.dry.cam";
    WriteText(answer, LensText(640, 480, "0.35", "1.5"));
    open->trigger();
    EXPECT_DOUBLE_EQ(tools.CircleScaleFactor(), 0.35);
    EXPECT_DOUBLE_EQ(tools.Magnification(), 1.5);
    EXPECT_EQ(w.windowTitle(), Caption("x63"));
    EXPECT_EQ(LastLens(), answer);
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->currentText(), "[Choose lens]");

    // A picture chosen through the JPEG filter has no keys: scale 0, magnification 1.
    answer = f.DocumentsDir() + "/elsewhere/slide.jpg";
    ASSERT_TRUE(SolidFrame(64, 48, Qt::darkGreen).save(answer, "JPG"));
    open->trigger();
    EXPECT_EQ(tools.CircleScaleFactor(), 0);
    EXPECT_EQ(tools.Magnification(), 1);
    EXPECT_EQ(w.windowTitle(), Caption("slide"));
    EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join('\n').toStdString();

    // Save: the scale in force at the picture size in force, listed and selected in the box.
    w.SetPictureSize(800, 600);
    tools.SetCircleScaleFactor(0.125);
    tools.SetMagnification(1);
    dialogs.clear();
    answer = w.State.LensFileDir + "x63.cam";
    save->trigger();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].Caption, "Save Lens File");
    EXPECT_EQ(dialogs[0].Start, w.State.LensFileDir);
    EXPECT_EQ(dialogs[0].Filter, "Lens Files (*.cam)");
    EXPECT_EQ(dialogs[0].Suffix, "cam");
    ASSERT_TRUE(QFileInfo::exists(answer)) << f.Warnings.join('\n').toStdString();
    TIniFile32 lens(answer);
    EXPECT_EQ(lens.ReadInteger("Setup", "ImageWidth", 0), 800);
    EXPECT_EQ(lens.ReadInteger("Setup", "ImageHeight", 0), 600);
    EXPECT_DOUBLE_EQ(lens.ReadFloat("Setup", "CircleScaleFactor", 0), 0.125);
    EXPECT_DOUBLE_EQ(lens.ReadFloat("Setup", "Magnification", 0), 1);
    EXPECT_EQ(BoxItems(box), QStringList({ "big", "x10", "x100", "x40", "x63" }));
    EXPECT_EQ(box->currentText(), "x63");
    EXPECT_EQ(w.windowTitle(), Caption("x63"));
    EXPECT_EQ(LastLens(), answer);

    // Saved over a specimen, a lens keeps the specimen's notes and measurements.
    const QString spec = w.State.CamFileDir + "spec.cam";
    WriteText(spec,
        "[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nCircleScaleFactor=0.5\r\nMagnification=1\r\n"
        "[Picture]\r\nNotes=two spores\r\n[Measurements]\r\n0=12.5,5.0,--,2.50,,,,\r\n");
    answer = spec;
    save->trigger();
    TIniFile32 saved(spec);
    EXPECT_DOUBLE_EQ(saved.ReadFloat("Setup", "CircleScaleFactor", 0), 0.125);
    EXPECT_EQ(saved.ReadInteger("Setup", "ImageWidth", 0), 800);
    EXPECT_EQ(saved.ReadString("Picture", "Notes", ""), "two spores");
    EXPECT_EQ(saved.ReadString("Measurements", "0", ""), "12.5,5.0,--,2.50,,,,");
    EXPECT_EQ(LastLens(), spec);

    // Save, cancelled: nothing written, the last lens stays.
    answer.clear();
    save->trigger();
    EXPECT_EQ(LastLens(), spec);
    EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join('\n').toStdString();
}

// ---- The Compare page and the measurement tables ---------------------------------------------------------

TEST_F(LensWindowTest, ComparePressShowsTheClickedPixelsColour)
{
    TfrmSporalyx5 &w = Start();
    w.SetActivePage(piComparePage, true);
    ComparePage *page = w.tabCompare;
    TPaintView *view = page->imgCompare;
    ASSERT_EQ(view->size(), QSize(640, 480));
    // Four quarters of distinct colours: a mirrored or flipped read picks the wrong one.
    QImage picture(640, 480, QImage::Format_RGB32);
    const QColor quarters[2][2] = { { QColor(0x12, 0xAB, 0x34), QColor(0xFE, 0x01, 0x80) },
        { QColor(0x00, 0x0A, 0xF0), QColor(0xC0, 0xFF, 0xEE) } };
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            picture.setPixelColor(x, y, quarters[y / 240][x / 320]);
    view->Paint().SetPicture(picture);
    const QImage before = view->Paint().Paint().copy();

    struct TCase {
        QPoint At;
        const char *Text;
    };
    const TCase cases[] = {
        { QPoint(10, 20), "#12AB34" },
        { QPoint(630, 5), "#FE0180" },
        { QPoint(3, 470), "#000AF0" },
        { QPoint(400, 300), "#C0FFEE" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, c.At);
        EXPECT_EQ(page->edCompareClickedColor->text(), c.Text);
        EXPECT_EQ(page->pnlCompareColor->palette().color(QPalette::Window), QColor(QString(c.Text)));
    }
    // Another button picks nothing, and nothing is drawn.
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(10, 20));
    EXPECT_EQ(page->edCompareClickedColor->text(), "#C0FFEE");
    EXPECT_EQ(view->Paint().Paint(), before);
}

TEST_F(LensWindowTest, CopyMeasurementsOfBothTablesAndSaveCsv)
{
    TfrmSporalyx5 &w = Start();
    MeasurePage *measure = w.tabMeasure;
    ComparePage *compare = w.tabCompare;
    QClipboard *clipboard = QApplication::clipboard();
    QStringList messages;
    f.Dialogs.OnInform = [&](const QString &text) {
        messages << text;
    };

    // Empty tables: the clipboard gets empty text; no CSV file is written.
    clipboard->setText("before");
    measure->piCopyMeasurements->trigger();
    EXPECT_EQ(clipboard->text(), "");
    clipboard->setText("before");
    compare->piCopyComparison->trigger();
    EXPECT_EQ(clipboard->text(), "");

    const QString csv = w.State.CamFileDir + "spores.csv";
    int asked = 0;
    f.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        ++asked;
        return csv;
    };
    // Nothing to export: an empty table, a row whose L is 0.0, a row whose W is "--".
    const std::vector<std::pair<const char *, const char *>> nothing = {
        { "", "" }, { "0.0", "3.0" }, { "7.0", "--" }
    };
    for (const auto &[l, wd] : nothing) {
        SCOPED_TRACE(std::string(l) + " " + wd);
        measure->Table().ClearMeasurements();
        measure->Table().SetCell(T::colL, 1, l);
        measure->Table().SetCell(T::colW, 1, wd);
        messages.clear();
        measure->piSaveCSV->trigger();
        EXPECT_EQ(messages, QStringList { "No measurements to save" });
        EXPECT_FALSE(QFileInfo::exists(csv));
    }
    EXPECT_EQ(asked, 3);
    // ... and an existing file is left as it was.
    WriteText(csv, "older");
    measure->piSaveCSV->trigger();
    EXPECT_EQ(ReadText(csv), "older");

    // The rows (12.5, 5.0, --) and (11.0, 4.8, 3.2, #FF0000), and one of L 0.0 that is left out.
    const QString rows[3][5] = {
        { "12.5", "5.0", "--", "", "" },
        { "11.0", "4.8", "3.2", "", "#FF0000" },
        { "0.0", "3.0", "--", "", "" },
    };
    measure->Table().ClearMeasurements();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            measure->Table().SetCell(c, r + 1, rows[r][c]);
    const QString copied = "12.5\t5.0\t\t2.50\t\t\t\t\r\n11.0\t4.8\t3.2\t2.29\t#FF0000\t\t\t\r\n";
    measure->piCopyMeasurements->trigger();
    EXPECT_EQ(clipboard->text(), copied);
    // The next free row is marked: the one below the last row with a value.
    EXPECT_EQ(measure->Table().Measurement(), 4);

    messages.clear();
    measure->piSaveCSV->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(ReadText(csv),
        "\"L\",\"W\",\"D\",\"Q\",\"E\",\"F\",\"G\",\"H\"\r\n"
        "\"12.5\",\"5.0\",\"\",\"2.50\",\"\",\"\",\"\",\"\"\r\n"
        "\"11.0\",\"4.8\",\"3.2\",\"2.29\",\"#FF0000\",\"\",\"\",\"\"\r\n");

    // The same rows opened on the Compare page copy the same text.
    const QString spec = w.State.CamFileDir + "spec.cam";
    WriteSpecimen(spec,
        "[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\n[Measurements]\r\n0=12.5,5.0,--,2.50,,,,\r\n"
        "1=11.0,4.8,3.2,2.29,#FF0000,,,\r\n2=0.0,3.0,--,,,,,\r\n");
    ASSERT_TRUE(w.LoadCompareFile(spec)) << f.Warnings.join('\n').toStdString();
    clipboard->setText("before");
    compare->piCopyComparison->trigger();
    EXPECT_EQ(clipboard->text(), copied);
}

} // namespace
