// The Extras page and the window's shell commands: quick-launch lines kept in the settings and launched
// with the window's macro values, "Copy Form" and "&Print Form" of the window's panel, and the pictures
// that TMultiPrint takes and saves.
#include "settings/ini_file32.h"
#include "ui/multi_print.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

// The texts are chosen to trip an INI reader or writer: quotes, semicolons, brackets, equals
// signs, backslashes, runs of spaces, an empty line and characters outside Latin-1. Each must come
// back character for character.
TEST(ExtrasPage, LaunchLinesSurviveARestart)
{
    // There is one entry for each of the ten fields edL[0] to edL[9]. Both loops below index this
    // list up to 9, so entries may be changed but not dropped.
    const QStringList lines = {
        "gimp,%Images%%Measure%",
        "\"/opt/My Tool/run\", \"a, b\"",
        "calc, %Measurements%, 100% sure",
        "viewer,Sporen Ø 12 µm – grün → 胞子.jpg",
        "spaced  inside",
        "",
        "a;b|c > $(d) `e`",
        "x = y ; [Section]",
        "%CamFiles%",
        "'single' \"double\" \\back\\",
    };
    TWindowFixture f;
    TfrmSporalyx5 *w = &f.Start();
    for (int i = 0; i < 10; ++i)
        w->tabExtras->edL[i]->setText(lines[i]);
    // The first window is closed and destroyed before the second one starts, so the texts can only
    // come back from what was stored. The old pointer dangles after Destroy, which is why w is
    // assigned again below.
    w->close();
    f.Destroy();

    w = &f.Start();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(w->tabExtras->edL[i]->text(), lines[i]) << "L" << i + 1;
}

// The steps share one window and build on each other: the counts of started programs, opened
// addresses and warnings run on from step to step, so a new launch in the middle shifts the
// expectations after it.
TEST(ExtrasPage, LaunchButtonsExpandTheMacrosAndTellWhatCannotStart)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QStringList started;
    QList<QUrl> opened;
    // Replacing the starter and the opener keeps real programs from running. The program and its
    // arguments go into one flat list, so a size of 2 means the program plus exactly one argument.
    w.ProgramStarter = [&](const QString &program, const QStringList &arguments) {
        started << program << arguments;
        return true;
    };
    w.UrlOpener = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    // With a specimen file set and no comparison file, %Compare% has nothing to stand for and must
    // expand to empty text, which gives the "[]" expected below.
    w.State.CamFile = w.State.CamFileDir + "spores.cam";
    w.State.CompFile.clear();
    w.tabStats->edStatsSummary->setText("stale");

    // Only the first comma separates program and argument; the spaces and the semicolon after it
    // stay inside the single argument. %MEASURE% is in capitals because macro names match in any
    // case.
    w.tabExtras->edL[1]->setText("sh, %CamFiles%%MEASURE%; [%Compare%] %Measurements%");
    w.tabExtras->btnL[1]->click();
    ASSERT_EQ(started.size(), 2);
    // The bare name "sh" is resolved to a full path before the starter is called.
    EXPECT_TRUE(started[0].endsWith("/sh"));
    // The summary field shows the measurements' line after a launch.
    EXPECT_NE(w.tabStats->edStatsSummary->text(), "stale");
    EXPECT_EQ(started[1], w.State.CamFileDir + "spores.cam; [] " + w.tabStats->View().edStatsSummary());
    EXPECT_TRUE(f.Warnings.isEmpty());

    // A line that is nothing but a folder macro is opened as a local file address instead of being
    // started as a program. absolutePath() drops a trailing slash, so the expected address has
    // none.
    w.tabExtras->edL[9]->setText("%Gallery%");
    w.tabExtras->btnL[9]->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(w.State.GalleryFileDir).absolutePath()));

    // An empty line is a quiet no-op: the click adds neither a warning nor a start, so the list
    // keeps the two entries of the first launch.
    w.tabExtras->edL[0]->clear();
    w.tabExtras->btnL[0]->click();
    EXPECT_TRUE(f.Warnings.isEmpty());
    EXPECT_EQ(started.size(), 2);

    // The starter above reports success for whatever it is given, so this warning has to come from
    // the search for the program, not from a failed start.
    w.tabExtras->edL[4]->setText("no-such-program-sporalyx-xyz, %Images%");
    w.tabExtras->btnL[4]->click();
    ASSERT_EQ(f.Warnings.size(), 1);
    EXPECT_TRUE(f.Warnings[0].contains("no-such-program-sporalyx-xyz")) << f.Warnings[0].toStdString();

    // edL[9] still holds "%Gallery%", so the next click on its button takes the same route as
    // before, now with an opener that fails.
    w.UrlOpener = [](const QUrl &) {
        return false;
    };
    w.tabExtras->btnL[9]->click();
    ASSERT_EQ(f.Warnings.size(), 2);
    EXPECT_TRUE(f.Warnings[1].startsWith("Cannot open")) << f.Warnings[1].toStdString();
}

// Both tables get different values, so a summary taken from the wrong one shows up in the text.
// The macros are spelled in lower and upper case to cover matching in any case.
TEST(ExtrasPage, MeasurementsAndComparisonMacrosAreTheSummariesOfTheirOwnTables)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QStringList started;
    w.ProgramStarter = [&](const QString &program, const QStringList &arguments) {
        started << program << arguments;
        return true;
    };
    // Header and cells both have eight columns. Clear comes first, so the added record is the only
    // one and the summary describes that single row.
    const auto fill = [](TCSVDatabase &db, const QStringList &cells) {
        db.Clear();
        db.SetHeaderRow(QStringLiteral("L,W,D,Q,E,F,G,H"));
        db.AddRecord(TCSVRowData(cells));
    };
    // The third cell, D, is blank and leaves no trace in the summary: L, W and Q alone give "10.0
    // x 5.0, Q=2.00".
    fill(w.csvMeasure, { "10.0", "5.0", "", "2.00", "", "", "", "" });
    fill(w.csvCompare, { "20.0", "8.0", "", "2.50", "", "", "", "" });
    // The comparison is asked for first and the measurements second, and the "|" between them
    // shows in the result that each macro was replaced in its own place.
    w.tabExtras->edL[2]->setText("sh, %comparison%|%MEASUREMENTS%");
    w.tabExtras->btnL[2]->click();
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(started[1], "20.0 x 8.0, Q=2.50|10.0 x 5.0, Q=2.00");
    // The Statistics page's summary field is left showing the measurements' line.
    EXPECT_EQ(w.tabStats->edStatsSummary->text(), "10.0 x 5.0, Q=2.00");
}

// Make builds the window without starting it, which is enough here because the menu exists from
// construction.
TEST(ExtrasPage, FileMenuHoldsThePrintCommandsBeforeExit)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Make();
    QStringList texts;
    for (QAction *a : w.miFile->actions()) {
        if (!a->isSeparator())
            texts << a->text();
    }
    const qsizetype setup = texts.indexOf("Print Setup");
    ASSERT_GE(setup, 0) << texts.join(" | ").toStdString();
    // mid(setup) runs to the end of the list, so this also fails when an entry is added after
    // "E&xit".
    EXPECT_EQ(texts.mid(setup), QStringList({ "Print Setup", "Copy Form", "&Print Form", "E&xit" }));
}

TEST(ExtrasPage, CopyFormPutsThePanelOnTheClipboard)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    // Clearing first makes sure that an image found afterwards was put there by this command.
    QApplication::clipboard()->clear();
    w.miCopyToClipboard->trigger();
    const QImage copied = QApplication::clipboard()->image();
    // The picture is taken in device pixels while widget sizes are logical: at a ratio of 2, a 600
    // x 400 panel gives a 1200 x 800 image.
    const qreal ratio = w.pnlBackdrop->devicePixelRatioF();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), w.pnlBackdrop->size() * ratio);
    EXPECT_LT(copied.height(), w.height()); // the panel, not the window with its menu
    // The panel holds the page control, whose tab bar sits at the panel's top left.
    EXPECT_EQ(w.PageControl->mapTo(w.pnlBackdrop, QPoint(0, 0)), QPoint(0, 0));
}

TEST(ExtrasPage, PicturesByNameAndSavedByExtension)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    TMultiPrint &mp = *w.mpMultiPrint;
    // The component is found although its name is written in capitals. Control() then reports the
    // widget that the last picture was taken of.
    EXPECT_EQ(mp.GetControlBitmap("PNLBACKDROP").size(), w.pnlBackdrop->size() * w.devicePixelRatioF());
    EXPECT_EQ(mp.Control(), w.pnlBackdrop);
    // No component of that name: the whole window.
    EXPECT_EQ(mp.GetControlBitmap("pnlNoSuchPanel").size(), w.size() * w.devicePixelRatioF());
    EXPECT_EQ(mp.Control(), &w);
    EXPECT_TRUE(mp.GetImage(nullptr).isNull());

    // This picture is kept in mp, and the SaveToFile calls below write it; the size of the saved
    // BMP is compared with it.
    mp.GetControlBitmap("edL1");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // SaveToFile returns an error text that is empty when there is nothing to report. A PNG name
    // gets that empty text too, yet no file is written, so an empty result alone does not prove
    // that a file exists.
    EXPECT_TRUE(mp.SaveToFile(dir.filePath("shot.PNG")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("shot.PNG")));
    // The extension decides the format in any case of letters; the reader then confirms that the
    // content really is JPEG.
    EXPECT_TRUE(mp.SaveToFile(dir.filePath("shot.JPG")).isEmpty());
    EXPECT_EQ(QImageReader(dir.filePath("shot.JPG")).format(), "jpeg");
    EXPECT_TRUE(mp.SaveToFile(dir.filePath("shot.bmp")).isEmpty());
    EXPECT_EQ(QImage(dir.filePath("shot.bmp")).size(), mp.ImageBitmap().size());
    // The folder does not exist, so the write fails and the returned text names the path.
    EXPECT_TRUE(mp.SaveToFile(dir.filePath("missing/shot.jpg")).contains("missing/shot.jpg"));
}

// Prints the window's panel to a PDF file and finds it on the rasterised page: 20 mm from the top left
// of the printable area, at its size on a screen of PixelsPerInch.
TEST(ExtrasPage, PrintFormToPdfPlacesThePanelAtItsPhysicalSize)
{
    // Checking the page needs an outside program to turn the PDF into pixels. Without it the test
    // is skipped, not failed.
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("form.pdf");

    int asked = 0;
    // Answering false stands for a cancelled print dialog: it is asked once and nothing is
    // printed.
    f.Dialogs.OnAskPrint = [&](QPrinter &) {
        ++asked;
        return false;
    };
    w.miPrintForm->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFileInfo::exists(pdf));

    // The dialog's answer sets up the printer itself. Zero margins make the printable area the
    // whole sheet, so the 20 mm offset can be measured from the edge of the rasterised page.
    f.Dialogs.OnAskPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        return true;
    };
    w.miPrintForm->trigger();
    ASSERT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join("\n").toStdString();
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(w.mpMultiPrint->Printer().outputFileName(), pdf);

    // Rasterising at the same resolution that the print assumes for the screen makes one page
    // pixel equal to one panel pixel, so sizes and colours compare without scaling.
    const int ppi = w.mpMultiPrint->PixelsPerInch();
    QProcess raster;
    raster.start(pdftoppm, { "-r", QString::number(ppi), "-png", pdf, dir.filePath("page") });
    ASSERT_TRUE(raster.waitForFinished(30000));
    ASSERT_EQ(raster.exitCode(), 0) << raster.readAllStandardError().toStdString();
    const QStringList pages = QDir(dir.path()).entryList({ "page*.png" });
    ASSERT_EQ(pages.size(), 1) << "one page";
    // RGB32 stores one QRgb per pixel, which the cast of the scan line below relies on.
    const QImage page = QImage(dir.filePath(pages[0])).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());

    // Bounding box of what is not paper white.
    QRect ink;
    // ink starts as a null rectangle; uniting it with the first dark pixel gives that pixel, and
    // each later one stretches the box. Values from 245 up still count as paper, so faint
    // smoothing does not widen it.
    for (int y = 0; y < page.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = row[x];
            if (qRed(c) < 245 || qGreen(c) < 245 || qBlue(c) < 245)
                ink |= QRect(x, y, 1, 1);
        }
    }
    // At 96 pixels per inch, for example, 20 / 25.4 * 96 = 75.6, rounded to 76 pixels.
    const int margin = qRound(20 / 25.4 * ppi);
    const QSize panel = w.pnlBackdrop->size();
    EXPECT_NEAR(ink.left(), margin, 2);
    EXPECT_NEAR(ink.top(), margin, 2);
    EXPECT_NEAR(ink.width(), panel.width(), 3);
    EXPECT_NEAR(ink.height(), panel.height(), 3);

    // The printed pixels are the panel's picture.
    const QImage shown = w.mpMultiPrint->ImageBitmap().convertToFormat(QImage::Format_RGB32);
    long long difference = 0;
    int samples = 0;
    // Every seventh pixel in both directions is enough for a comparison. The outer 4 pixels are
    // left out, where a shift of a pixel would compare panel with paper.
    for (int y = 4; y < panel.height() - 4; y += 7) {
        for (int x = 4; x < panel.width() - 4; x += 7) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = page.pixel(margin + x, margin + y);
            difference +=
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            ++samples;
        }
    }
    // Each sample adds the differences of three channels, so 12 allows about 4 of 255 per channel
    // on average. A wrong or mirrored picture would lie far above that.
    EXPECT_LT(double(difference) / samples, 12.0);
}

// Shapes drawn on the printer's page land where their millimetres say.
TEST(ExtrasPage, DrawingOnThePrinterPageIsInPhysicalUnits)
{
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Make();
    TMultiPrint &mp = *w.mpMultiPrint;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Format, file name, page size and margins are set before BeginDoc, because QPrinter does not
    // take such changes while a document is being painted.
    QPrinter &printer = mp.Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("shapes.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    EXPECT_EQ(mp.PrinterUnits(), puMillimeters);
    // 25.4 mm are one inch, so the conversion must give exactly the printer's pixels per inch.
    EXPECT_EQ(mp.ConvertX(25.4), mp.PrinterPixelsX());
    // The page size is given in inches even though the units are millimetres: A4 is 210 / 25.4 =
    // 8.27 wide and 297 / 25.4 = 11.69 high.
    EXPECT_NEAR(mp.PrinterPageWidth(), 8.27, 0.011);
    EXPECT_NEAR(mp.PrinterPageHeight(), 11.69, 0.011);

    ASSERT_TRUE(mp.BeginDoc());
    // Without a pen no outline is added, so the black area is exactly the rectangle.
    mp.Canvas().setPen(Qt::NoPen);
    mp.Canvas().setBrush(Qt::black);
    // The arguments are the left, top, right and bottom edges, not a width and height: the shape
    // is 40 mm wide and 20 mm high.
    mp.Rectangle(20, 30, 60, 50);
    EXPECT_GT(mp.TextWidth("Sporalyx"), 0);
    ASSERT_TRUE(mp.EndDoc());

    // 127 dots per inch: 5 pixels per millimetre.
    QProcess raster;
    raster.start(pdftoppm, { "-r", "127", "-png", dir.filePath("shapes.pdf"), dir.filePath("page") });
    ASSERT_TRUE(raster.waitForFinished(30000));
    ASSERT_EQ(raster.exitCode(), 0) << raster.readAllStandardError().toStdString();
    const QStringList pages = QDir(dir.path()).entryList({ "page*.png" });
    ASSERT_EQ(pages.size(), 1);
    const QImage page = QImage(dir.filePath(pages[0])).convertToFormat(QImage::Format_RGB32);
    QRect ink;
    for (int y = 0; y < page.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            if (qGray(row[x]) < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    // At 5 pixels per millimetre, left 20 gives 100, top 30 gives 150, and 40 x 20 mm give 200 x
    // 100 pixels.
    EXPECT_NEAR(ink.left(), 100, 1);
    EXPECT_NEAR(ink.top(), 150, 1);
    EXPECT_NEAR(ink.width(), 200, 2);
    EXPECT_NEAR(ink.height(), 100, 2);
}
