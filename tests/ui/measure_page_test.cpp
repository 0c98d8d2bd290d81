// The Measure page driven as a user does: a picture handed over by "Image -> Measure", lines dragged with
// the mouse on imgMeasure, keys that write the table, the wheel, set scale, bad input; and the sizes
// measured on a frozen frame of the simulated microscope against the slide's ground truth.
#include "capture/sim/simulated_microscope.h"
#include "capture/sim/simulated_slide.h"
#include "imaging/live/capture_thread.h"
#include "imaging/picture_files.h"
#include "settings/float_text.h"
#include "settings/ini_file32.h"
#include "ui/multi_print.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// Drags a line with the mouse on the view from a to b (view pixels, top-left origin).
void DragLine(QWidget *view, QPoint a, QPoint b, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(view, (a + b) / 2);
    QTest::mouseMove(view, b);
    QTest::mouseRelease(view, Qt::LeftButton, mods, b);
}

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

double CellNumber(const QString &text)
{
    double v = 0;
    return TextToFloat(text, v) ? v : -1;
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
        Page->Notifier = [this](const QString &text) {
            Messages << text;
        };
        Page->AskText = [this](const QString &caption, const QString &prompt, const QString &preset) {
            Asked << caption + "|" + prompt + "|" + preset;
            return Answer;
        };
        Page->AskAdd = [] {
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
        Page->AskSaveFile = [&](const QString &folder) {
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
    Page->AskSaveFile = [&](const QString &) {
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

// ---- Fidelity on the simulated microscope ----------------------------------------------------------

namespace
{

// The scale of the simulated microscope at 1280 x 960 from its seed lens file beside the program.
double SeedLensScale()
{
    const QString path =
        QFileInfo(QStringLiteral(SPORALYX_EXE)).absolutePath() + "/Lenses/Simulated 1280x960.cam";
    TIniFile32 lens(path);
    return lens.ReadFloat("Setup", "CircleScaleFactor", 0);
}

// The pixel (top-left origin) whose centre is nearest to a point given with pixel centres at +0.5.
QPoint NearestPixel(double x, double y)
{
    return QPoint(int(std::floor(x)), int(std::floor(y)));
}

} // namespace

TEST(MeasureFidelity, LinesAlongTheTrueAxesOfSimulatedSporesMeasureTheirTrueSizes)
{
    QLocale::setDefault(QLocale::c());
    SimulatedMicroscope().Reset();
    TWindowFixture f;
    f.SeedIni("[Video]\r\nSimulated=1\r\nDevice=Simulated Microscope\r\nCapMode=1280x960x16b (YUY2)\r\n"
              "VCapMode=2\r\n[Preferences]\r\nPicWidth=1280\r\nPicHeight=960\r\n");
    TfrmSporalyx5 &w = f.Start();
    w.resize(1400, 1000);
    MeasurePage *page = w.tabMeasure;
    QStringList messages;
    page->Notifier = [&](const QString &text) {
        messages << text;
    };
    page->AskAdd = [] {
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

    const double scale = SeedLensScale();
    ASSERT_GT(scale, 0);
    EXPECT_DOUBLE_EQ(scale, TSimulatedSlide::MicronsPerPixel(1280, 960));
    page->SetScaleFactor(scale);
    page->Tools().SetAnnotationLine(true);

    const TSlideTruth truth = TSimulatedSlide().Truth(1280, 960);
    int measured = 0;
    for (const TSporeTruth &spore : truth.Spores) {
        const double a = spore.AngleDeg * std::numbers::pi / 180;
        const double ux = std::cos(a), uy = std::sin(a);
        const QPoint l1 =
            NearestPixel(spore.CentreX - ux * spore.LengthPx / 2, spore.CentreY - uy * spore.LengthPx / 2);
        const QPoint l2 =
            NearestPixel(spore.CentreX + ux * spore.LengthPx / 2, spore.CentreY + uy * spore.LengthPx / 2);
        const QPoint w1 =
            NearestPixel(spore.CentreX + uy * spore.WidthPx / 2, spore.CentreY - ux * spore.WidthPx / 2);
        const QPoint w2 =
            NearestPixel(spore.CentreX - uy * spore.WidthPx / 2, spore.CentreY + ux * spore.WidthPx / 2);
        bool inside = true;
        for (const QPoint p : { l1, l2, w1, w2 })
            inside = inside && QRect(0, 0, 1280, 960).contains(p);
        if (!inside)
            continue;
        SCOPED_TRACE(testing::Message() << "spore at " << spore.CentreX << "," << spore.CentreY << " L "
                                        << spore.LengthUm << " W " << spore.WidthUm);
        const int row = page->Table().Measurement();
        DragLine(view, l1, l2);
        QTest::keyClick(view, Qt::Key_L);
        DragLine(view, w1, w2);
        QTest::keyClick(view, Qt::Key_W);
        // A line between pixel centres is off the true ends by up to half a pixel at each end, and the
        // table keeps one decimal.
        const double tolerance = scale * 1.0 + 0.05;
        EXPECT_NEAR(CellNumber(page->Table().Cell(TMeasureTable::colL, row)), spore.LengthUm, tolerance);
        EXPECT_NEAR(CellNumber(page->Table().Cell(TMeasureTable::colW, row)), spore.WidthUm, tolerance);
        QTest::keyClick(view, Qt::Key_N);
        ++measured;
    }
    EXPECT_GE(measured, 3);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    w.close();
    SimulatedMicroscope().Reset();
}
