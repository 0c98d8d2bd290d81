// The spore finder on the Measure page as a user runs it: Detect Spores (Ctrl+D) on a slide drawn by the
// tests, one spore unticked by a click, Add to Table, the specimen saved and opened again; undo takes
// added rows back; edge snapping on the E key; the finder's options kept in the settings.
#include "../common/synthetic_spores.h"
#include "measure/spore_options_file.h"
#include "settings/ini_file32.h"
#include "settings/number_format.h"
#include "ui_test_support.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

TSporeSlide Slide()
{
    TSporeSlideSpec spec;
    spec.PxPerUm = 6;
    spec.Columns = 3;
    spec.Rows = 3;
    spec.Seed = 5;
    return DrawSporeSlide(spec);
}

// Runs Detect Spores with the key and waits for the worker to finish.
bool Detect(MeasurePage *page)
{
    QTest::keyClick(page->imgMeasure, Qt::Key_D, Qt::ControlModifier);
    return WaitFor([&] {
        return !page->Detecting();
    });
}

QPoint ViewPoint(const TDetectedSpore &s)
{
    return QPoint(int(s.X), int(s.Y));
}

// The rows 1 to 100 whose length holds a number.
int MeasuredRows(const TMeasureTable &table)
{
    int n = 0;
    for (int row = 1; row <= TMeasureTable::LastRow; ++row)
        n += !TMeasureTable::IsBlankValue(table.Cell(TMeasureTable::colL, row));
    return n;
}

} // namespace

TEST(DetectSpores, UntickOneAddToTableSaveAndReopen)
{
    QLocale::setDefault(QLocale::c());
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const TSporeSlide slide = Slide();
    w.tabProcess->imgProcess->Picture() = slide.Picture;
    w.ImageToMeasure();
    MeasurePage *page = w.tabMeasure;
    ASSERT_EQ(page->imgMeasure->size(), slide.Picture.size());
    QStringList messages;
    f.Dialogs.OnInform = [&](const QString &text) {
        messages << text;
    };

    // Without a scale the command is refused with a message.
    page->SetScaleFactor(0);
    ASSERT_TRUE(Detect(page));
    EXPECT_EQ(messages, QStringList { TSporeSelection::NoScaleMessage });
    EXPECT_TRUE(page->Spores().IsEmpty());
    messages.clear();

    page->SetScaleFactor(1 / slide.PxPerUm);
    QSignalSpy finished(page, &MeasurePage::SporeDetectionFinished);
    ASSERT_TRUE(Detect(page));
    ASSERT_EQ(finished.count(), 1);
    const TSporeSelection &spores = page->Spores();
    const int accepted = spores.AcceptedCount();
    ASSERT_GE(accepted, 4) << "the slide's isolated spores are found";
    EXPECT_LT(accepted, spores.Count()) << "the touching, cut and blurred ones are listed, left out";
    EXPECT_EQ(spores.TickedCount(), accepted);
    EXPECT_TRUE(page->btnAddSpores->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // A left-out object tells its reason over its outline.
    for (int i = 0; i < spores.Count(); ++i)
        if (spores.Spore(i).Status != TSporeStatus::Accepted
            && spores.HitTest(QPointF(int(spores.Spore(i).X) + 0.5, int(spores.Spore(i).Y) + 0.5)) == i) {
            const QPoint at = ViewPoint(spores.Spore(i));
            QHelpEvent help(QEvent::ToolTip, at, page->imgMeasure->mapToGlobal(at));
            QApplication::sendEvent(page->imgMeasure, &help);
            EXPECT_TRUE(QToolTip::text().contains(SporeStatusText(spores.Spore(i).Status)))
                << QToolTip::text().toStdString();
            break;
        }

    // A click on the first accepted spore unticks it.
    int unticked = -1;
    for (int i = 0; i < spores.Count() && unticked < 0; ++i)
        if (spores.Spore(i).Status == TSporeStatus::Accepted)
            unticked = i;
    QTest::mouseClick(page->imgMeasure, Qt::LeftButton, Qt::NoModifier, ViewPoint(spores.Spore(unticked)));
    ASSERT_FALSE(spores.IsTicked(unticked));
    EXPECT_EQ(spores.TickedCount(), accepted - 1);

    // The expected rows, in the order of the list.
    QStringList lengths, widths;
    for (int i = 0; i < spores.Count(); ++i)
        if (spores.IsTicked(i)) {
            lengths << FormatFloat("##0.0", spores.Spore(i).Length);
            widths << FormatFloat("##0.0", spores.Spore(i).Width);
        }

    // Freezing puts the ticked outlines into the picture; the unticked one's stays clean.
    int ticked = -1;
    for (int i = 0; i < spores.Count() && ticked < 0; ++i)
        if (spores.IsTicked(i))
            ticked = i;
    auto outlineChanged = [&](const TDetectedSpore &s, const QImage &before, const QImage &after) {
        int n = 0;
        for (const QPointF &p : s.Outline)
            n += before.pixel(int(p.x()), int(p.y())) != after.pixel(int(p.x()), int(p.y()));
        return n;
    };
    // The tool's own drawing is frozen too: it is moved out of the way first.
    page->imgMeasureMouseMove(QPoint(2, 2), Qt::NoModifier);
    const QImage beforeFreeze = page->imgMeasure->Paint().Background().ToImage().copy();
    QTest::keyClick(page->imgMeasure, Qt::Key_F);
    EXPECT_TRUE(page->piUndoLastAnnotation->isEnabled());
    const QImage afterFreeze = page->imgMeasure->Paint().Background().ToImage().copy();
    EXPECT_GT(outlineChanged(spores.Spore(ticked), beforeFreeze, afterFreeze),
        int(spores.Spore(ticked).Outline.size()) / 2);
    EXPECT_EQ(outlineChanged(spores.Spore(unticked), beforeFreeze, afterFreeze), 0);

    page->btnAddSpores->click();
    TMeasureTable &table = page->Table();
    ASSERT_EQ(MeasuredRows(table), accepted - 1);
    for (int row = 1; row < accepted; ++row) {
        EXPECT_EQ(table.Cell(TMeasureTable::colL, row), lengths[row - 1]) << row;
        EXPECT_EQ(table.Cell(TMeasureTable::colW, row), widths[row - 1]) << row;
        EXPECT_FALSE(table.Cell(TMeasureTable::colQ, row).isEmpty());
        EXPECT_EQ(table.Cell(TMeasureTable::colE, row), "auto");
    }
    EXPECT_TRUE(page->Spores().IsEmpty()) << "the added spores leave the picture";
    EXPECT_FALSE(page->btnAddSpores->isEnabled());
    EXPECT_EQ(w.csvMeasure.RecordCount(), accepted - 1);

    // Save the specimen and open it again: the same rows, E = "auto".
    QString path = w.State.CamFileDir + "found.cam";
    f.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return path;
    };
    f.Dialogs.OnAskOpenFileName = f.Dialogs.OnAskSaveFileName;
    w.SaveCamFileDialog();
    ASSERT_TRUE(QFileInfo::exists(path)) << f.Warnings.join('\n').toStdString();
    table.DeleteAllMeasurements();
    ASSERT_EQ(MeasuredRows(table), 0);
    w.SetActivePage(piMeasurePage, true);
    w.miOpen->trigger();
    ASSERT_EQ(MeasuredRows(table), accepted - 1) << f.Warnings.join('\n').toStdString();
    for (int row = 1; row < accepted; ++row) {
        EXPECT_EQ(table.Cell(TMeasureTable::colL, row), lengths[row - 1]) << row;
        EXPECT_EQ(table.Cell(TMeasureTable::colW, row), widths[row - 1]) << row;
        EXPECT_EQ(table.Cell(TMeasureTable::colE, row), "auto");
    }

    // Detecting again on the reopened picture and adding puts the rows below; one undo takes them back.
    page->SetScaleFactor(1 / slide.PxPerUm);
    ASSERT_TRUE(Detect(page));
    const int again = page->Spores().TickedCount();
    ASSERT_GT(again, 0);
    page->piAddSporesClick();
    EXPECT_EQ(MeasuredRows(table), accepted - 1 + again);
    QTest::keyClick(page->imgMeasure, Qt::Key_U);
    EXPECT_EQ(MeasuredRows(table), accepted - 1);
    EXPECT_EQ(table.Cell(TMeasureTable::colE, accepted), "") << "the undone rows' E texts go too";
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join('\n').toStdString();
}

TEST(DetectSpores, CancelNewPictureAndNothingTicked)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const TSporeSlide slide = Slide();
    w.tabProcess->imgProcess->Picture() = slide.Picture;
    w.ImageToMeasure();
    MeasurePage *page = w.tabMeasure;
    QStringList messages;
    f.Dialogs.OnInform = [&](const QString &text) {
        messages << text;
    };
    page->SetScaleFactor(1 / slide.PxPerUm);

    // Cancelled at once: nothing shown, the command is ready again.
    page->piDetectSporesClick();
    ASSERT_TRUE(page->Detecting());
    page->btnCancelDetect->click();
    ASSERT_TRUE(WaitFor([&] {
        return !page->Detecting();
    }));
    EXPECT_TRUE(page->Spores().IsEmpty());
    EXPECT_EQ(page->piDetectSpores->text(), "Detect Spores [Ctrl-D]");

    // With everything unticked, Add to Table says so and writes nothing.
    ASSERT_TRUE(Detect(page));
    const TSporeSelection &spores = page->Spores();
    ASSERT_GT(spores.Count(), 0);
    for (int i = 0; i < spores.Count(); ++i)
        if (spores.IsTicked(i))
            QTest::mouseClick(page->imgMeasure, Qt::LeftButton, Qt::NoModifier, ViewPoint(spores.Spore(i)));
    EXPECT_EQ(spores.TickedCount(), 0);
    page->piAddSporesClick();
    EXPECT_EQ(messages, QStringList { TSporeSelection::NothingTickedMessage });
    EXPECT_EQ(MeasuredRows(page->Table()), 0);

    // A new picture takes the candidates off.
    w.ImageToMeasure();
    EXPECT_TRUE(page->Spores().IsEmpty());
    EXPECT_FALSE(page->btnAddSpores->isEnabled());

    // A picture replaced while the finder runs: its result is not shown over the new one.
    page->piDetectSporesClick();
    ASSERT_TRUE(page->Detecting());
    QImage other = slide.Picture.copy();
    other.fill(QColor(200, 190, 170));
    w.tabProcess->imgProcess->Picture() = other;
    w.ImageToMeasure();
    ASSERT_TRUE(WaitFor([&] {
        return !page->Detecting();
    }));
    EXPECT_TRUE(page->Spores().IsEmpty());
    EXPECT_EQ(messages.last(), TSporeSelection::PictureChangedMessage);

    // Closing the window while the finder runs stops it.
    page->piDetectSporesClick();
    ASSERT_TRUE(page->Detecting());
    f.Destroy();
}

TEST(DetectSpores, EdgeSnapKeyAndFinderOptionsAreKeptInTheSettings)
{
    TWindowFixture f;
    {
        TfrmSporalyx5 &w = f.Start();
        MeasurePage *page = w.tabMeasure;
        EXPECT_FALSE(page->Tools().EdgeSnap());
        QTest::keyClick(page->imgMeasure, Qt::Key_E);
        EXPECT_TRUE(page->Tools().EdgeSnap());
        EXPECT_TRUE(page->piEdgeSnap->isChecked());
        TSporeOptions chosen;
        chosen.MinSizeUm = 3.5;
        chosen.Sharpness = 0.4;
        f.Dialogs.OnAskSporeOptions = [&](const TSporeOptions &current) {
            EXPECT_DOUBLE_EQ(current.MinSizeUm, TSporeOptions::DefaultMinSizeUm);
            return std::optional<TSporeOptions>(chosen);
        };
        w.miSporeFinder->trigger();
        EXPECT_DOUBLE_EQ(page->SporeOptions().MinSizeUm, 3.5);
        w.close();
        f.Destroy();
    }
    TIniFile32 ini(f.Workspace() + "/Sporalyx.ini");
    EXPECT_TRUE(ini.ReadBool("Preferences", "EdgeSnap", false));
    EXPECT_DOUBLE_EQ(ReadSporeOptions(ini).MinSizeUm, 3.5);
    EXPECT_DOUBLE_EQ(ReadSporeOptions(ini).Sharpness, 0.4);
    TfrmSporalyx5 &w = f.Start();
    EXPECT_TRUE(w.tabMeasure->Tools().EdgeSnap());
    EXPECT_DOUBLE_EQ(w.tabMeasure->SporeOptions().Sharpness, 0.4);
}
