// The path a user takes with a new objective: calibrate on a line of known length (which saves a lens
// file), measure two spores, save the specimen, open it again on the Compare page, export the table to
// a CSV file, and open it again on the Measure page with its lens. Every dialog is answered by the test.
#include "measure/lens_file.h"
#include "settings/float_text.h"
#include "ui_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

TEST(SpecimenWorkflow, CalibrateMeasureSaveCompareExportAndReopen)
{
    QLocale::setDefault(QLocale::c());
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.SetPictureSize(640, 480);
    QImage &shown = w.tabProcess->imgProcess->Picture();
    shown.fill(QColor(200, 190, 170));
    w.ImageToMeasure();
    MeasurePage *page = w.tabMeasure;
    QWidget *view = page->imgMeasure;
    QStringList messages;
    f.Dialogs.OnInform = [&](const QString &text) {
        messages << text;
    };
    QString saveAs;
    f.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return saveAs;
    };
    f.Dialogs.OnAskOpenFileName = f.Dialogs.OnAskSaveFileName;

    // Calibrate: a 100-pixel line is 20 units; the lens is saved as "x40" and used from then on.
    saveAs = w.State.LensFileDir + "x40.cam";
    page->Tools().SetAnnotationLine(true);
    DragLine(view, QPoint(100, 200), QPoint(200, 200));
    f.Dialogs.OnAskText = [](const QString &, const QString &, const QString &) {
        return std::optional<QString>("20");
    };
    QTest::keyClick(view, Qt::Key_S);
    ASSERT_TRUE(QFileInfo::exists(saveAs)) << f.Warnings.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(page->Tools().CircleScaleFactor(), 0.2);
    EXPECT_EQ(page->cmbLenses->currentText(), "x40");
    EXPECT_TRUE(w.windowTitle().endsWith("[using scaling from x40]")) << w.windowTitle().toStdString();

    // Measure a spore: length 60 pixels (12.0), width 25 pixels (5.0).
    DragLine(view, QPoint(300, 300), QPoint(360, 300));
    QTest::keyClick(view, Qt::Key_L);
    DragLine(view, QPoint(330, 280), QPoint(330, 305));
    QTest::keyClick(view, Qt::Key_W);
    TMeasureTable &table = page->Table();
    EXPECT_DOUBLE_EQ(CellNumber(table.Cell(TMeasureTable::colL, 1)), 12.0);
    EXPECT_DOUBLE_EQ(CellNumber(table.Cell(TMeasureTable::colW, 1)), 5.0);
    table.SetCell(TMeasureTable::colE, 1, "ornamented, \"warty\"");

    // Save the specimen: the .cam file and its picture.
    const QString cam = w.State.CamFileDir + "amanita 1.cam";
    saveAs = cam;
    w.SaveCamFileDialog();
    ASSERT_TRUE(QFileInfo::exists(cam)) << f.Warnings.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(w.State.CamFileDir + "amanita 1.jpg"));
    EXPECT_EQ(w.State.CamFile, cam);
    EXPECT_EQ(page->edMeasureTitle->text(), "amanita 1.cam");

    // Open it on the Compare page: the same rows, the picture at the specimen's size.
    w.SetActivePage(piComparePage, true);
    ASSERT_TRUE(w.miOpen->isEnabled());
    EXPECT_FALSE(w.miSaveAs->isEnabled());
    w.miOpen->trigger();
    ComparePage *compare = w.tabCompare;
    EXPECT_EQ(w.State.CompFile, cam);
    EXPECT_EQ(compare->edCompareTitle->text(), "amanita 1.cam");
    EXPECT_DOUBLE_EQ(CellNumber(compare->Table().Cell(TMeasureTable::colL, 1)), 12.0);
    EXPECT_DOUBLE_EQ(CellNumber(compare->Table().Cell(TMeasureTable::colW, 1)), 5.0);
    EXPECT_EQ(compare->Table().Cell(TMeasureTable::colE, 1), "ornamented, \"warty\"");
    EXPECT_EQ(compare->imgCompare->size(), QSize(640, 480));
    // The picture went through JPEG: close to the colour, not equal.
    const QColor pixel = compare->imgCompare->Picture().pixelColor(5, 5);
    EXPECT_NEAR(pixel.red(), 200, 8);
    EXPECT_NEAR(pixel.green(), 190, 8);
    EXPECT_NEAR(pixel.blue(), 170, 8);
    EXPECT_EQ(w.csvCompare.RecordCount(), 1);

    // Export the measurements to a CSV file a spreadsheet reads.
    const QString csv = w.State.CamFileDir + "amanita 1.csv";
    f.Dialogs.OnAskSaveFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return csv;
    };
    page->piSaveCSVClick();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("\"L\",\"W\",\"D\",\"Q\",\"E\",\"F\",\"G\",\"H\"\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"12.0\",\"5.0\",\"\",\"2.40\",\"ornamented, \"\"warty\"\"\""))
        << text.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // Start over and open the specimen on the Measure page: rows back, scale from its lens.
    table.DeleteAllMeasurements();
    page->SetScaleFactor(1.0);
    w.SetActivePage(piMeasurePage, true);
    saveAs = cam;
    w.miOpen->trigger();
    EXPECT_DOUBLE_EQ(CellNumber(table.Cell(TMeasureTable::colL, 1)), 12.0);
    EXPECT_DOUBLE_EQ(page->Tools().CircleScaleFactor(), 0.2);
    EXPECT_EQ(page->cmbLenses->currentText(), "x40");
    EXPECT_EQ(table.Measurement(), 2);
    EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join('\n').toStdString();
}

TEST(SpecimenWorkflow, ABrokenSpecimenIsToldAndChangesNothing)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const QString bad = w.State.CamFileDir + "broken.cam";
    WriteText(bad, QByteArray("\x00\x01\x02garbage\xff", 11));
    w.tabMeasure->Table().SetCell(TMeasureTable::colL, 1, "7.0");
    w.tabMeasure->Table().SetCell(TMeasureTable::colW, 1, "3.0");
    EXPECT_FALSE(w.LoadCamFile(bad));
    EXPECT_FALSE(w.LoadCompareFile(bad));
    ASSERT_EQ(f.Warnings.size(), 2);
    EXPECT_TRUE(f.Warnings[0].contains("broken.cam")) << f.Warnings[0].toStdString();
    EXPECT_EQ(w.tabMeasure->Table().Cell(TMeasureTable::colL, 1), "7.0");
    EXPECT_TRUE(w.State.CamFile.isEmpty());
    EXPECT_TRUE(w.State.CompFile.isEmpty());
}
