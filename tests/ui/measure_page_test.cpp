// The Measure page driven as a user does: a picture handed over by "Image -> Measure", lines dragged with
// the mouse on imgMeasure, keys that write the table, the wheel, set scale, bad input; and the sizes
// measured on a frozen frame of the simulated microscope against the slide's ground truth.
#include "../common/scale_bar_probe.h"
#include "capture/sim/simulated_microscope.h"
#include "capture/sim/simulated_slide.h"
#include "imaging/live/capture_thread.h"
#include "imaging/picture_files.h"
#include "measure/scale_bar.h"
#include "settings/float_text.h"
#include "ui/multi_print.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

void Wheel(QWidget *view, bool up, Qt::KeyboardModifiers mods)
{
    const QPointF pos(10, 10);
    QWheelEvent event(pos,
        view->mapToGlobal(pos),
        QPoint(),
        QPoint(0, up ? 120 : -120),
        Qt::NoButton,
        mods,
        Qt::NoScrollPhase,
        false);
    QApplication::sendEvent(view, &event);
}

// A window at 640 x 480 with a picture on the Measure page and dialogs answered by the test.
class MeasurePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        W = &F.Start();
        W->SetPictureSize(640, 480);
        Page = W->tabMeasure;
        F.Dialogs.OnInform = [this](const QString &text) {
            Messages << text;
        };
        F.Dialogs.OnAskText = [this](const QString &caption, const QString &prompt, const QString &preset) {
            Asked << caption + "|" + prompt + "|" + preset;
            return Answer;
        };
        F.Dialogs.OnAskAddValue = [] {
            return aaNo;
        };
        QImage &shown = W->tabProcess->imgProcess->Picture();
        shown.fill(QColor(90, 120, 150));
        W->ImageToMeasure();
        View = Page->imgMeasure;
    }

    TWindowFixture F;
    TfrmSporalyx5 *W = nullptr;
    MeasurePage *Page = nullptr;
    TPaintView *View = nullptr;
    QStringList Messages;
    QStringList Asked;
    std::optional<QString> Answer;
};

} // namespace

TEST_F(MeasurePageTest, ImageToMeasureShowsTheProcessPictureOnThePaintView)
{
    EXPECT_EQ(W->PageControl->currentIndex(), piMeasurePage);
    EXPECT_EQ(View->size(), QSize(640, 480));
    EXPECT_EQ(View->Picture().pixelColor(5, 5), QColor(90, 120, 150));
    EXPECT_EQ(Page->Tools().LineCenter(), QPoint(320, 240));
    EXPECT_DOUBLE_EQ(Page->Tools().Magnification(), 1.0);
}

TEST_F(MeasurePageTest, DraggedLinesGoIntoTheTableThroughTheScale)
{
    Page->SetScaleFactor(0.2);
    // Mouse rows count from the top; drawing (10, 10) -> (40, 50) is mouse (10, 469) -> (40, 429).
    const struct {
        QPoint a, b;
        int key;
        int column;
        QString text;
    } steps[] = {
        { { 10, 469 }, { 40, 429 }, Qt::Key_L, TMeasureTable::colL, "10.0" },
        { { 100, 100 }, { 100, 160 }, Qt::Key_W, TMeasureTable::colW, "12.0" },
        { { 1, 1 }, { 301, 401 }, Qt::Key_D, TMeasureTable::colD, "100.0" },
    };
    for (const auto &s : steps) {
        DragLine(View, s.a, s.b);
        QTest::keyClick(View, s.key);
        EXPECT_EQ(Page->Table().Cell(s.column, 1), s.text);
    }
    // W > L: Q follows the rows as they stand (no auto swap by default).
    EXPECT_EQ(Page->Table().Cell(TMeasureTable::colQ, 1), "0.83");
    // N starts row 2.
    QTest::keyClick(View, Qt::Key_N);
    EXPECT_EQ(Page->Table().Measurement(), 2);
    DragLine(View, QPoint(200, 200), QPoint(260, 280));
    QTest::keyClick(View, Qt::Key_L);
    EXPECT_EQ(Page->Table().Cell(TMeasureTable::colL, 2), "20.0");
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

TEST_F(MeasurePageTest, ZoomWithCtrlReleaseMagnifiesAndMeasuresInRealUnits)
{
    Page->SetScaleFactor(0.2);
    Page->Tools().SetAnnotationLine(true);
    // A drag of 120 pixels released with Ctrl: magnification 120 / 480.
    DragLine(View, QPoint(260, 240), QPoint(380, 240), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Page->Tools().Magnification(), 0.25);
    EXPECT_TRUE(Page->piUndoAnnotation->isEnabled());
    DragLine(View, QPoint(100, 300), QPoint(200, 300));
    QTest::keyClick(View, Qt::Key_L);
    EXPECT_EQ(Page->Table().Cell(TMeasureTable::colL, 1), "5.0");
    // Ctrl+A restores the picture and the magnification.
    QTest::keyClick(View, Qt::Key_A, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Page->Tools().Magnification(), 1.0);
    EXPECT_FALSE(Page->piUndoAnnotation->isEnabled());
}

TEST_F(MeasurePageTest, AnotherPictureSizeDisablesUndoAndCentresTheTool)
{
    Page->SetScaleFactor(0.2);
    Page->Tools().SetAnnotationLine(true);
    DragLine(View, QPoint(260, 240), QPoint(380, 240), Qt::ControlModifier);
    QTest::keyClick(View, Qt::Key_F);
    DragLine(View, QPoint(100, 300), QPoint(200, 300));
    ASSERT_TRUE(Page->piUndoAnnotation->isEnabled());
    ASSERT_TRUE(Page->piUndoLastAnnotation->isEnabled());
    ASSERT_DOUBLE_EQ(Page->Tools().CircleDiam(), 100);

    W->SetPictureSize(800, 600);
    // The undo picture has the old size: neither undo is offered; the tool starts again in the middle.
    EXPECT_FALSE(Page->piUndoAnnotation->isEnabled());
    EXPECT_FALSE(Page->piUndoLastAnnotation->isEnabled());
    EXPECT_EQ(Page->Tools().LineCenter(), QPoint(400, 300));
    EXPECT_DOUBLE_EQ(Page->Tools().CircleDiam(), 0);
    EXPECT_DOUBLE_EQ(Page->Tools().CircleSize(), 0);
    // The shown picture is still the zoomed one, so its magnification stays.
    EXPECT_DOUBLE_EQ(Page->Tools().Magnification(), 0.25);
    // The old-size copy that only the undo needed is gone, and Ctrl+A keeps the picture shown.
    EXPECT_TRUE(Page->Tools().UndoPicture().isNull());
    const QImage shown = Page->imgMeasure->Paint().Picture();
    QTest::keyClick(View, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Page->imgMeasure->Paint().Picture(), shown);
    EXPECT_DOUBLE_EQ(Page->Tools().Magnification(), 0.25);
}

TEST_F(MeasurePageTest, SetScaleAsksAndRefusesNoToolOrText)
{
    Page->Tools().SetAnnotationLine(true);
    Page->SetScaleFactor(0.5);
    const struct {
        int length; // 0: no line drawn
        std::optional<QString> answer;
        double factor;
        QString message;
    } cases[] = {
        { 0, QString("10"), 0.5, TMeasureTools::NoToolMessage },
        { 50, QString("ten"), 0.5, TMeasureTools::NotANumberMessage },
        { 50, QString("0"), 0.5, TMeasureTools::NotANumberMessage },
        { 50, std::nullopt, 0.5, QString() },
        { 50, QString("10"), 0.2, QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.value_or("(cancel)").toStdString());
        Messages.clear();
        Asked.clear();
        Page->Tools().SetCircleDiam(0);
        if (c.length > 0)
            DragLine(View, QPoint(100, 200), QPoint(100 + c.length, 200));
        Answer = c.answer;
        QTest::keyClick(View, Qt::Key_S);
        ASSERT_EQ(Asked.size(), 1);
        EXPECT_TRUE(Asked[0].startsWith("Set Line Scale|Actual size represented by current line|"));
        EXPECT_DOUBLE_EQ(Page->Tools().CircleScaleFactor(), c.factor);
        EXPECT_EQ(Messages.value(0), c.message);
    }
}

TEST_F(MeasurePageTest, WheelAndKeysKeepTheDiameterInsideTheView)
{
    Page->Tools().SetCircleDiam(636);
    Wheel(View, true, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(Page->Tools().CircleDiam(), 637);
    Wheel(View, true, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(Page->Tools().CircleDiam(), 639);
    QTest::keyClick(View, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(Page->Tools().CircleDiam(), 639);
    Page->Tools().SetCircleDiam(4);
    QTest::keyClick(View, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(Page->Tools().CircleDiam(), 0);
    Wheel(View, false, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(Page->Tools().CircleDiam(), 0);
    QTest::keyClick(View, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(Page->Tools().CircleDiam(), 1);
}

TEST_F(MeasurePageTest, APictureHandedOverDuringADragEndsTheDrag)
{
    QTest::mousePress(View, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(View, QPoint(200, 10));
    ASSERT_TRUE(Page->Tools().LeftButtonDown());
    W->tabProcess->imgProcess->Picture().fill(Qt::darkGreen);
    W->ImageToMeasure();
    EXPECT_FALSE(Page->Tools().LeftButtonDown());
    QTest::mouseMove(View, QPoint(300, 300));
    QTest::mouseRelease(View, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_DOUBLE_EQ(Page->Tools().CircleDiam(), 0);
    EXPECT_EQ(View->Picture().pixelColor(3, 3), QColor(Qt::darkGreen));
}

TEST_F(MeasurePageTest, EmptyPictureCannotBeZoomedAndSaysSo)
{
    Page->NewPicture(QImage());
    DragLine(View, QPoint(100, 100), QPoint(200, 100), Qt::ControlModifier);
    EXPECT_EQ(Messages, QStringList { TMeasureTools::NoPictureMessage });
    EXPECT_DOUBLE_EQ(Page->Tools().Magnification(), 1.0);
}

TEST_F(MeasurePageTest, AFullTableRefusesANewRowWithAMessage)
{
    TMeasureTable &table = Page->Table();
    table.SetCell(TMeasureTable::colL, TMeasureTable::LastRow, "5.0");
    table.SetCell(TMeasureTable::colW, TMeasureTable::LastRow, "4.0");
    table.Refresh();
    QTest::keyClick(View, Qt::Key_N);
    EXPECT_EQ(Messages, QStringList { TMeasureTable::TableFullMessage });
    Messages.clear();
    Page->piNewMeasurement->trigger();
    EXPECT_EQ(Messages, QStringList { TMeasureTable::TableFullMessage });
}

TEST_F(MeasurePageTest, FreezeAndUndoItemsFollowTheTools)
{
    EXPECT_FALSE(Page->piUndoLastAnnotation->isEnabled());
    EXPECT_FALSE(Page->piUndoAnnotation->isEnabled());
    DragLine(View, QPoint(50, 50), QPoint(150, 90));
    QTest::keyClick(View, Qt::Key_F);
    EXPECT_TRUE(Page->piUndoLastAnnotation->isEnabled());
    EXPECT_TRUE(Page->piUndoAnnotation->isEnabled());
    QTest::keyClick(View, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(Page->piUndoLastAnnotation->isEnabled());
}

TEST_F(MeasurePageTest, AutoMenuItemsReachTheTable)
{
    W->miAutoSwap->setChecked(true);
    Page->SetScaleFactor(0.1);
    DragLine(View, QPoint(100, 100), QPoint(200, 100));
    QTest::keyClick(View, Qt::Key_L);
    DragLine(View, QPoint(100, 100), QPoint(300, 100));
    QTest::keyClick(View, Qt::Key_W);
    EXPECT_EQ(Page->Table().Cell(TMeasureTable::colL, 1), "20.0");
    EXPECT_EQ(Page->Table().Cell(TMeasureTable::colW, 1), "10.0");
}

TEST_F(MeasurePageTest, SavedAndCopiedPicturesHoldFrozenAnnotationsOnly)
{
    QTemporaryDir dir;
    Page->Tools().SetAnnotationLine(true);
    // A frozen line across row 100 (mouse), then an unfrozen one across row 300.
    DragLine(View, QPoint(100, 100), QPoint(500, 100));
    QTest::keyClick(View, Qt::Key_F);
    DragLine(View, QPoint(100, 300), QPoint(500, 300));
    const QColor background(90, 120, 150);
    const struct {
        QString name;
        bool key;
    } cases[] = { { "key.png", true }, { "menu.bmp", false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString before = W->State.ImageFileDir;
        F.Dialogs.OnAskSaveFileName =
            [&](const QString &, const QString &folder, const QString &, const QString &) {
                EXPECT_EQ(folder, before);
                return dir.filePath(c.name);
            };
        if (c.key)
            QTest::keyClick(View, Qt::Key_J);
        else
            Page->piGrabJPEG->trigger();
        QString error;
        const QImage saved = LoadPictureFile(dir.filePath(c.name), error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(saved.size(), QSize(640, 480));
        EXPECT_NE(saved.pixelColor(300, 100), background);
        EXPECT_EQ(saved.pixelColor(300, 300), background);
        EXPECT_EQ(W->State.ImageFileDir, c.key ? dir.path() + "/" : before);
    }
    // A folder that cannot be written is reported with the file's name.
    F.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return dir.filePath("missing/x.png");
    };
    Page->piGrabJPEG->trigger();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains("missing/x.png")) << Messages[0].toStdString();

    DragLine(View, QPoint(100, 300), QPoint(500, 300));
    Page->piMeasureCopyImage->trigger();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(640, 480));
    EXPECT_NE(copied.pixelColor(300, 100), background);
    EXPECT_EQ(copied.pixelColor(300, 300), background);
}

TEST_F(MeasurePageTest, ScaleBarKeyIsRefusedWithoutScaleAndIsSavedWithThePictureAndTheSpecimen)
{
    const QColor yellow(255, 255, 0);
    // No scale yet: a word, and nothing drawn.
    QTest::keyClick(View, Qt::Key_B);
    ASSERT_EQ(Messages, QStringList { ScaleBarNoScaleMessage });
    EXPECT_EQ(testing_support::FindBar(Page->SpecimenPicture(), yellow).Length, 0);

    // 0.2 units a pixel: a fifth of 640 pixels is 25.6 units, so the bar is 20 units, 100 pixels.
    Page->SetScaleFactor(0.2);
    QAction *topLeft = nullptr;
    for (QAction *a : Page->popScaleBarCorner->actions())
        if (a->text() == "Top Left")
            topLeft = a;
    ASSERT_NE(topLeft, nullptr);
    topLeft->trigger();
    for (QAction *a : Page->popScaleBarColor->actions())
        if (a->text() == "Yellow")
            a->trigger();
    EXPECT_EQ(Page->ScaleBarCorner(), sbTopLeft);
    EXPECT_EQ(Page->ScaleBarColor(), yellow);
    EXPECT_TRUE(topLeft->isChecked());
    QTest::keyClick(View, Qt::Key_B);
    EXPECT_EQ(Messages.size(), 1);
    // A line dragged afterwards does not take the frozen bar away.
    Page->Tools().SetAnnotationLine(true);
    DragLine(View, QPoint(300, 300), QPoint(500, 300));

    QTemporaryDir dir;
    F.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return dir.filePath("bar.png");
    };
    QTest::keyClick(View, Qt::Key_J);
    QString error;
    const QImage saved = LoadPictureFile(dir.filePath("bar.png"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const testing_support::TFoundBar bar = testing_support::FindBar(saved, yellow);
    EXPECT_LE(std::abs(bar.Length - 20 / 0.2), 0.5) << bar.Length;
    EXPECT_LT(bar.Box.right(), 320);
    EXPECT_LT(bar.Box.bottom(), 240);
    // The specimen's picture, a JPEG beside the .cam file, carries it too. The codec halves the colour's
    // resolution, so the bar's ends blur over a pixel or two: yellow is read within 67 of each channel
    // (half way to the blue-grey picture on green, the closest channel) and its length within 2 pixels.
    const QString cam = dir.filePath("with bar.cam");
    F.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return cam;
    };
    W->SaveCamFileDialog();
    const QImage specimen = LoadPictureFile(dir.filePath("with bar.jpg"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const testing_support::TFoundBar inSpecimen = testing_support::FindBar(specimen, yellow, 67);
    EXPECT_LE(std::abs(inSpecimen.Length - 100), 2) << inSpecimen.Length;
    EXPECT_LE((inSpecimen.Box.center() - bar.Box.center()).manhattanLength(), 2);

    // The menu item does the same; "Undo Last Annotation" takes that bar away again.
    auto yellowBottomRight = [&] {
        const QImage picture = Page->SpecimenPicture();
        int n = 0;
        for (int y = 240; y < picture.height(); ++y)
            for (int x = 320; x < picture.width(); ++x)
                n += picture.pixelColor(x, y) == yellow;
        return n;
    };
    Page->SetScaleBarCorner(sbBottomRight);
    Page->piScaleBar->trigger();
    EXPECT_GT(yellowBottomRight(), 100);
    EXPECT_TRUE(Page->piUndoLastAnnotation->isEnabled());
    QTest::keyClick(View, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(yellowBottomRight(), 0);
    EXPECT_EQ(testing_support::FindBar(Page->SpecimenPicture(), yellow).Box, bar.Box);
    EXPECT_EQ(Messages.size(), 1);
}

TEST_F(MeasurePageTest, CopyFormPicturesThePanelWithFrozenAnnotationsButNotTheTool)
{
    Page->Tools().SetAnnotationLine(true);
    DragLine(View, QPoint(100, 100), QPoint(500, 100));
    QTest::keyClick(View, Qt::Key_F);
    DragLine(View, QPoint(100, 300), QPoint(500, 300));
    QApplication::clipboard()->clear();
    W->miCopyToClipboard->trigger();
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(copied.isNull());
    // The copy is the panel as it shows after the tool was erased, pixel for pixel.
    EXPECT_EQ(copied, GetWidgetImage(W->pnlBackdrop).convertToFormat(QImage::Format_RGB32));
    const QColor background(90, 120, 150);
    const QPoint frozen = View->mapTo(W->pnlBackdrop, QPoint(300, 100));
    const QPoint tool = View->mapTo(W->pnlBackdrop, QPoint(300, 300));
    EXPECT_NE(copied.pixelColor(frozen), background);
    EXPECT_EQ(copied.pixelColor(tool), background);
}

TEST_F(MeasurePageTest, GridMenuDeletesUndoesAndCopiesTheClickedColour)
{
    EXPECT_FALSE(Page->piUndoMeasurement->isEnabled());
    Page->SetScaleFactor(0.5);
    for (int length : { 20, 40 }) {
        DragLine(View, QPoint(100, 100), QPoint(100 + length, 100));
        QTest::keyClick(View, Qt::Key_L);
        QTest::keyClick(View, Qt::Key_N);
    }
    EXPECT_EQ(Page->Table().Cell(TMeasureTable::colL, 2), "20.0");
    EXPECT_TRUE(Page->piUndoMeasurement->isEnabled());
    Page->piDeleteAllMeasurements->trigger();
    EXPECT_EQ(Page->Table().Cell(TMeasureTable::colL, 1), "--");
    Page->piUndoMeasurement->trigger();
    EXPECT_EQ(Page->Table().Cell(TMeasureTable::colL, 1), "10.0");
    EXPECT_FALSE(Page->piUndoMeasurement->isEnabled());
    // The clicked pixel's colour goes to the clipboard as text.
    QTest::mousePress(View, Qt::LeftButton, Qt::NoModifier, QPoint(7, 7));
    QTest::mouseRelease(View, Qt::LeftButton, Qt::NoModifier, QPoint(7, 7));
    EXPECT_EQ(Page->edMeasureClickedColor->text(), "#5A7896");
    Page->piMeasureClickedColor->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "#5A7896");
}

TEST_F(MeasurePageTest, EveryTableCommandForgetsTheSavedSpecimenFile)
{
    Page->SetScaleFactor(0.5);
    DragLine(View, QPoint(100, 100), QPoint(160, 100));
    const QString cam = W->State.CamFileDir + "spores.cam";
    F.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return cam;
    };
    const struct {
        const char *name;
        std::function<void()> command;
    } commands[] = {
        { "N key",
            [&] {
                QTest::keyClick(View, Qt::Key_N);
            } },
        { "L key",
            [&] {
                QTest::keyClick(View, Qt::Key_L);
            } },
        { "W menu",
            [&] {
                Page->piUpdateWidth->trigger();
            } },
        { "Del key",
            [&] {
                QTest::keyClick(View, Qt::Key_Delete);
            } },
        { "U key",
            [&] {
                QTest::keyClick(View, Qt::Key_U);
            } },
        { "Delete Measurement",
            [&] {
                Page->piDeleteMeasurement->trigger();
            } },
        { "Ctrl+Del",
            [&] {
                QTest::keyClick(View, Qt::Key_Delete, Qt::ControlModifier);
            } },
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.name);
        W->SaveCamFileDialog();
        ASSERT_EQ(W->State.CamFile, cam);
        ASSERT_EQ(Page->edMeasureTitle->text(), "spores.cam");
        c.command();
        EXPECT_TRUE(W->State.CamFile.isEmpty()) << W->State.CamFile.toStdString();
        EXPECT_TRUE(Page->edMeasureTitle->text().isEmpty());
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

namespace
{

// Clicks the cell of a grid at a table row and column, scrolled into view first.
void ClickCell(TMeasureGrid *grid, int col, int row)
{
    const QModelIndex index = grid->model()->index(TMeasureGrid::ViewRow(row), col);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(index).center());
}

// The grid's in-place editor while a cell is being edited, else null.
QLineEdit *OpenEditor(TMeasureGrid *grid)
{
    for (QLineEdit *editor : grid->viewport()->findChildren<QLineEdit *>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

// Every cell of the table, row by row, as one text.
std::string AllCells(const TMeasureTable &table)
{
    QStringList cells;
    for (int row = 0; row < TMeasureTable::RowCount; ++row)
        for (int col = 0; col < TMeasureTable::ColCount; ++col)
            cells << table.Cell(col, row);
    return cells.join('|').toStdString();
}

void FillRows(TMeasureTable &table, int rows)
{
    for (int row = 1; row <= rows; ++row) {
        table.SetCell(TMeasureTable::colL, row, "10.0");
        table.SetCell(TMeasureTable::colW, row, "5.0");
        table.SetCell(TMeasureTable::colE, row, "note");
    }
}

} // namespace

TEST_F(MeasurePageTest, TheGridLocksLToQTakesTextInEToHAndAPressPicksTheRow)
{
    TMeasureTable &table = Page->Table();
    TMeasureGrid *grid = Page->sgMeasurements;
    FillRows(table, 5);
    table.SetMeasurement(table.NextFreeRow());
    table.Refresh();
    ASSERT_EQ(table.Measurement(), 6);

    // A press in L to Q picks the smaller of that row and the next free row; E to H leave it.
    const struct {
        int col, row;
        int current;
    } presses[] = {
        { TMeasureTable::colW, 3, 3 },
        { TMeasureTable::colE, 2, 3 },
        { TMeasureTable::colL, 50, 6 },
        { TMeasureTable::colQ, 1, 1 },
        { TMeasureTable::colH, 80, 1 },
    };
    for (const auto &p : presses) {
        SCOPED_TRACE(testing::Message() << "press at column " << p.col << ", row " << p.row);
        ClickCell(grid, p.col, p.row);
        EXPECT_EQ(table.Measurement(), p.current);
    }
    EXPECT_EQ(table.Cell(TMeasureTable::colL, 6), "--");
    EXPECT_EQ(table.Cell(TMeasureTable::colL, 50), "");

    // Typing into L to Q is discarded and opens no editor.
    const std::string before = AllCells(table);
    for (int col : { TMeasureTable::colL, TMeasureTable::colW, TMeasureTable::colD, TMeasureTable::colQ }) {
        SCOPED_TRACE(testing::Message() << "typing into column " << col);
        ClickCell(grid, col, 2);
        QTest::keyClicks(grid, "7x");
        EXPECT_EQ(OpenEditor(grid), nullptr);
        EXPECT_EQ(AllCells(table), before);
    }
    // E to H take text, in an editor that centres it.
    ClickCell(grid, TMeasureTable::colF, 2);
    QTest::keyClick(grid, Qt::Key_A);
    QLineEdit *editor = OpenEditor(grid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QTest::keyClicks(editor, "mber");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over once the events queued by Return have run.
    QApplication::processEvents();
    EXPECT_EQ(table.Cell(TMeasureTable::colF, 2).toLower(), "amber");
}

TEST_F(MeasurePageTest, TheComparisonGridNeverChangesItsTable)
{
    TMeasureTable &table = W->tabCompare->Table();
    FillRows(table, 3);
    table.Refresh();
    W->SetActivePage(piComparePage, true);
    TMeasureGrid *grid = W->tabCompare->sgMeasurements2;
    const std::string before = AllCells(table);
    const int current = table.Measurement();
    ClickCell(grid, TMeasureTable::colL, 50);
    ClickCell(grid, TMeasureTable::colW, 2);
    ClickCell(grid, TMeasureTable::colE, 1);
    QTest::keyClicks(grid, "5n");
    QTest::keyClick(grid, Qt::Key_Delete);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(OpenEditor(grid), nullptr);
    EXPECT_EQ(AllCells(table), before);
    EXPECT_EQ(table.Measurement(), current);
}

// ---- Fidelity on the simulated microscope ----------------------------------------------------------

namespace
{

// The pixel (top-left origin) whose centre is nearest to a point given with pixel centres at +0.5.
QPoint NearestPixel(QPointF p)
{
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

// The mean grey of the 5 x 5 pixels around a point (pixel centres at +0.5), or -1 when they are not all
// inside the picture.
double GreyAround(const QImage &picture, QPointF p)
{
    const QPoint c = NearestPixel(p);
    if (!QRect(2, 2, picture.width() - 4, picture.height() - 4).contains(c))
        return -1;
    double sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            sum += qGray(picture.pixel(c.x() + dx, c.y() + dy));
    return sum / 25;
}

// A spore's axes in some picture's pixels: the ends of its length and width and its centre.
struct TSporeAxes {
    QPointF L1, L2, W1, W2, Centre;
};

TSporeAxes AxesOf(const TSporeTruth &spore)
{
    const double a = spore.AngleDeg * std::numbers::pi / 180;
    const QPointF u(std::cos(a), std::sin(a)), n(-std::sin(a), std::cos(a));
    const QPointF c(spore.CentreX, spore.CentreY);
    return { c - u * spore.LengthPx / 2,
        c + u * spore.LengthPx / 2,
        c - n * spore.WidthPx / 2,
        c + n * spore.WidthPx / 2,
        c };
}

} // namespace

TEST(MeasureFidelity, LinesAlongTheTrueAxesOfSimulatedSporesMeasureTheirTrueSizes)
{
    QLocale::setDefault(QLocale::c());
    SimulatedMicroscope().Reset();
    TWindowFixture f;
    f.SeedIni("[Video]\r\nSimulated=1\r\nDevice=Simulated Microscope\r\nCapMode=1280x960x16b (YUY2)\r\n"
              "VCapMode=2\r\n[Preferences]\r\nPicWidth=1280\r\nPicHeight=960\r\n");
    // The program's seed lenses beside the fixture's program: the first start copies them into the
    // lens folder.
    const QDir seeds(QFileInfo(QStringLiteral(SPORALYX_EXE)).absolutePath() + "/Lenses");
    ASSERT_TRUE(QDir().mkpath(f.ProgramDir() + "/Lenses"));
    for (const QString &name : seeds.entryList({ "*.cam" }, QDir::Files))
        ASSERT_TRUE(QFile::copy(seeds.filePath(name), f.ProgramDir() + "/Lenses/" + name));
    TfrmSporalyx5 &w = f.Start();
    w.resize(1400, 1000);
    MeasurePage *page = w.tabMeasure;
    QStringList messages;
    f.Dialogs.OnInform = [&](const QString &text) {
        messages << text;
    };
    f.Dialogs.OnAskAddValue = [] {
        return aaNo;
    };

    // Freeze a processed frame of the simulated camera.
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(WaitFor(
        [&] {
            return w.Capture()->ProcessedCount() >= 3;
        },
        60000));
    ASSERT_EQ(w.tabProcess->imgProcess->Picture().size(), QSize(1280, 960));
    w.tabProcess->btnGrabImage->click();
    ASSERT_EQ(w.PageControl->currentIndex(), piMeasurePage);
    TPaintView *view = page->imgMeasure;
    ASSERT_EQ(view->size(), QSize(1280, 960));

    // The scale of the seed lens for this picture size, loaded as choosing it in the lens box does.
    ASSERT_TRUE(w.LoadLensFile("Simulated 1280x960.cam")) << f.Warnings.join('\n').toStdString();
    EXPECT_EQ(page->cmbLenses->currentText(), "Simulated 1280x960");
    const double scale = page->Tools().CircleScaleFactor();
    ASSERT_GT(scale, 0);
    EXPECT_DOUBLE_EQ(scale, TSimulatedSlide::MicronsPerPixel(1280, 960));
    EXPECT_DOUBLE_EQ(page->Tools().Magnification(), 1.0);
    page->Tools().SetAnnotationLine(true);

    // The picture shows the spore where the truth puts it: its middle is darker than the slide just
    // beyond either end of its length (a shifted or mirrored picture has bright slide there instead).
    auto expectSporeShown = [](const QImage &picture, const TSporeAxes &axes, double lengthPx) {
        const QPointF u = (axes.L2 - axes.L1) / lengthPx;
        const double beyond = 0.15 * lengthPx + 4;
        const double middle = GreyAround(picture, axes.Centre);
        const double end1 = GreyAround(picture, axes.L1 - u * beyond);
        const double end2 = GreyAround(picture, axes.L2 + u * beyond);
        ASSERT_GE(middle, 0);
        const double slide = std::max(end1, end2);
        ASSERT_GE(slide, 0);
        EXPECT_LT(middle, slide - 10)
            << "middle " << middle << ", beyond the ends " << end1 << " and " << end2;
    };
    // A spore in focus has a sharp dark wall: a few pixels inside each end of its axes is far darker than
    // a few pixels outside it, so a picture shifted by a few pixels either way fails at one end. Ends
    // that touch another spore are left out.
    const TSlideTruth truth = TSimulatedSlide().Truth(1280, 960);
    auto clearOfOthers = [&](QPointF p, const TSporeTruth &self) {
        for (const TSporeTruth &other : truth.Spores) {
            if (&other == &self)
                continue;
            const double a = other.AngleDeg * std::numbers::pi / 180;
            const double dx = p.x() - other.CentreX, dy = p.y() - other.CentreY;
            const double u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
            const double ra = other.LengthPx / 2 + 10, rb = other.WidthPx / 2 + 10;
            if (u * u / (ra * ra) + v * v / (rb * rb) <= 1)
                return false;
        }
        return true;
    };
    auto expectOutlineShown =
        [&](const QImage &picture, const TSporeTruth &spore, const std::function<QPointF(QPointF)> &toView) {
            if (std::abs(spore.DepthUm - TSimulatedSlide::InFocusDepthUm) > 1)
                return;
            const TSporeAxes real = AxesOf(spore);
            const QPointF ends[] = { real.L1, real.L2, real.W1, real.W2 };
            int checked = 0;
            for (const QPointF end : ends) {
                const QPointF out =
                    (end - real.Centre) / std::hypot(end.x() - real.Centre.x(), end.y() - real.Centre.y());
                if (!clearOfOthers(end + out * 6, spore))
                    continue;
                const double in = GreyAround(picture, toView(end - out * 5));
                const double beyond = GreyAround(picture, toView(end + out * 6));
                ASSERT_GE(in, 0);
                ASSERT_GE(beyond, 0);
                EXPECT_LT(in, beyond - 45) << "at the end " << end.x() << "," << end.y();
                ++checked;
            }
            EXPECT_GE(checked, 2);
        };
    // Drags the length and the width between the pixels nearest to their true ends and writes them.
    auto measure = [&](const TSporeAxes &axes, const TSporeTruth &spore, double tolerance) {
        const int row = page->Table().Measurement();
        DragLine(view, NearestPixel(axes.L1), NearestPixel(axes.L2));
        QTest::keyClick(view, Qt::Key_L);
        DragLine(view, NearestPixel(axes.W1), NearestPixel(axes.W2));
        QTest::keyClick(view, Qt::Key_W);
        EXPECT_NEAR(CellNumber(page->Table().Cell(TMeasureTable::colL, row)), spore.LengthUm, tolerance);
        EXPECT_NEAR(CellNumber(page->Table().Cell(TMeasureTable::colW, row)), spore.WidthUm, tolerance);
        QTest::keyClick(view, Qt::Key_N);
    };
    const QRect frame(0, 0, 1280, 960);
    auto inside = [](const QRect &r, const TSporeAxes &axes) {
        bool in = true;
        for (const QPointF p : { axes.L1, axes.L2, axes.W1, axes.W2 })
            in = in && r.contains(NearestPixel(p));
        return in;
    };

    int measured = 0;
    const TSporeTruth *zoomed = nullptr;
    QPoint zoomCentre;
    for (const TSporeTruth &spore : truth.Spores) {
        const TSporeAxes axes = AxesOf(spore);
        if (!inside(frame, axes))
            continue;
        SCOPED_TRACE(testing::Message() << "spore at " << spore.CentreX << "," << spore.CentreY << " L "
                                        << spore.LengthUm << " W " << spore.WidthUm);
        expectSporeShown(view->Picture(), axes, spore.LengthPx);
        expectOutlineShown(view->Picture(), spore, [](QPointF p) {
            return p;
        });
        // A line between pixel centres is off the true ends by up to half a pixel at each end, and the
        // table keeps one decimal.
        measure(axes, spore, scale * 1.0 + 0.05);
        ++measured;
        // One spore in focus is measured again zoomed: the box the zoom copies (320 x 240 pixels, its left
        // edge 120 pixels left of the circle's centre) holds it whole, inside the picture.
        const QPoint centre(int(std::lround(spore.CentreX)) - 40, int(std::lround(spore.CentreY)));
        const QRect box(centre.x() - 120, centre.y() - 120, 320, 240);
        const bool sharp = std::abs(spore.DepthUm - TSimulatedSlide::InFocusDepthUm) <= 1;
        if (!zoomed && sharp && spore.LengthPx < 200 && frame.contains(box)
            && inside(box.adjusted(4, 4, -4, -4), axes)) {
            zoomed = &spore;
            zoomCentre = centre;
        }
    }
    EXPECT_GE(measured, 3);
    ASSERT_NE(zoomed, nullptr);

    // Zoom: a 240-pixel line released with Ctrl. Its box is 240 high and 320 wide (the view's shape) with
    // its top-left corner 120 pixels left of and above the line's middle, and it is stretched over the
    // whole view, four times larger: magnification 240 / 960.
    {
        SCOPED_TRACE(testing::Message() << "zoomed spore at " << zoomed->CentreX << "," << zoomed->CentreY);
        const QPoint a = zoomCentre - QPoint(120, 0), b = zoomCentre + QPoint(120, 0);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseMove(view, b);
        ASSERT_DOUBLE_EQ(page->Tools().CircleDiam(), 240);
        ASSERT_EQ(page->Tools().ToMouse(page->Tools().LineCenter()), zoomCentre);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, b);
        const double magnification = page->Tools().Magnification();
        ASSERT_DOUBLE_EQ(magnification, 0.25);
        const QPointF corner(zoomCentre.x() - 120, zoomCentre.y() - 120);
        auto toView = [&](QPointF p) {
            return (p - corner) * 4.0;
        };
        const TSporeAxes real = AxesOf(*zoomed);
        const TSporeAxes axes {
            toView(real.L1), toView(real.L2), toView(real.W1), toView(real.W2), toView(real.Centre)
        };
        ASSERT_TRUE(inside(frame, axes));
        expectSporeShown(view->Picture(), axes, zoomed->LengthPx * 4);
        expectOutlineShown(view->Picture(), *zoomed, toView);
        // One view pixel is now a quarter of a picture pixel.
        measure(axes, *zoomed, scale * magnification + 0.05);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    w.close();
    SimulatedMicroscope().Reset();
}
