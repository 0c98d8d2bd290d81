// The Statistics page's "Report ...": two specimens opened into the Measure and Compare tables, the
// report window with both description lines and the tests, the outer values changed, Copy (plain text
// and HTML on the clipboard), "Save Plot ...", "Save Report as PDF" (the page looked at through
// pdftoppm and pdftotext) and "Print Report" to a PDF printer. Every dialog is answered by the test.
#include "stats/spore_report.h"
#include "ui/stats_page.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// A specimen of n spores: lengths from l0 in steps of 0.3 (repeating every 7), widths from w0 in steps
// of 0.2 (every 5), Q to two decimals.
QByteArray CamText(double l0, double w0, int n)
{
    QByteArray text = "\r\n[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nCircleScaleFactor=0.2\r\n"
                      "Magnification=1\r\nLensFile=\r\n\r\n[Measurements]\r\n";
    for (int i = 0; i < n; ++i) {
        const double l = l0 + 0.3 * (i % 7), w = w0 + 0.2 * (i % 5);
        text += QString("%1=%2,%3,--,%4,,,,\r\n")
                    .arg(i)
                    .arg(l, 0, 'f', 1)
                    .arg(w, 0, 'f', 1)
                    .arg(QString::number(l / w, 'f', 2))
                    .toLatin1();
    }
    return text;
}

// Pixels clearly red (the measurements' colour) or blue (the comparison's) on a rendered page.
int CountColour(const QImage &image, bool red)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (red ? c.red() > 140 && c.green() < 100 && c.blue() < 100
                    : c.blue() > 120 && c.red() < 90 && c.green() < 120)
                ++count;
        }
    return count;
}

} // namespace

TEST(ReportDialog, TwoSpecimensReportCopySaveAndPrint)
{
    QLocale::setDefault(QLocale::c());
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("alpha.cam"), b = dir.filePath("beta.cam");
    WriteText(a, CamText(9.0, 4.4, 14));
    WriteText(b, CamText(11.0, 4.4, 12));
    QString answer;
    f.Dialogs.OnAskOpenFileName = [&](const QString &, const QString &, const QString &, const QString &) {
        return answer;
    };
    answer = a;
    ASSERT_TRUE(w.OpenCamFileDialog()) << f.Warnings.join('\n').toStdString();
    answer = b;
    ASSERT_TRUE(w.OpenCompareFileDialog()) << f.Warnings.join('\n').toStdString();
    // The specimens have no pictures beside them; the window says so and loads the measurements.
    for (const QString &warning : f.Warnings)
        EXPECT_TRUE(warning.contains("was not found")) << warning.toStdString();
    f.Warnings.clear();
    w.SetActivePage(5, true);

    StatsPage *page = w.tabStats;
    QTest::mouseClick(page->btnReport, Qt::LeftButton);
    TReportDialog *d = page->ReportDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        return d->isVisible();
    }));
    const TSporeReport &r = d->Report();
    ASSERT_TRUE(r.Compare.has_value());
    EXPECT_EQ(r.Measure.N(), 14);
    EXPECT_EQ(r.Compare->N(), 12);
    EXPECT_TRUE(r.Testable);
    // The window shows the core's lines: both descriptions and the sentence.
    const QString shown = d->txtReport->toPlainText();
    EXPECT_TRUE(shown.contains("Measurements: alpha.cam")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Comparison: beta.cam"));
    EXPECT_TRUE(shown.contains(DescriptionLine(r.Measure, ovMinMax, tfPlain)));
    EXPECT_TRUE(shown.contains(DescriptionLine(*r.Compare, ovMinMax, tfPlain)));
    EXPECT_TRUE(shown.contains("Length differs (Welch p")) << shown.toStdString();

    // Other outer values make other lines.
    d->cmbOuter->setCurrentIndex(2);
    EXPECT_EQ(d->Report().Outer, ovPercentile10);
    EXPECT_TRUE(
        d->txtReport->toPlainText().contains(DescriptionLine(d->Report().Measure, ovPercentile10, tfPlain)));

    QTest::mouseClick(d->btnCopyReport, Qt::LeftButton);
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), ReportText(d->Report()));
    ASSERT_TRUE(copied->hasHtml());
    EXPECT_TRUE(copied->html().contains(DescriptionLine(d->Report().Measure, ovPercentile10, tfHtml)));
    EXPECT_TRUE(copied->text().contains(QString::fromUtf8(" × ")));
    EXPECT_TRUE(copied->text().contains(QString::fromUtf8(" µm")));

    // Save Plot and Save Report as PDF through the window's save dialog.
    QString saveAs;
    QStringList captions;
    f.Dialogs.OnAskSaveFileName =
        [&](const QString &caption, const QString &, const QString &, const QString &) {
            captions << caption;
            return saveAs;
        };
    saveAs = dir.filePath("plot.svg");
    QTest::mouseClick(d->btnSavePlot, Qt::LeftButton);
    ASSERT_TRUE(QFileInfo::exists(saveAs)) << f.Warnings.join('\n').toStdString();
    EXPECT_TRUE(ReadText(saveAs).contains("<svg"));
    const QString pdf = dir.filePath("report.pdf");
    saveAs = pdf;
    QTest::mouseClick(d->btnSaveReportPdf, Qt::LeftButton);
    EXPECT_EQ(captions, QStringList({ "Save Report Plot", "Save Report as PDF" }));
    ASSERT_TRUE(QFileInfo::exists(pdf)) << f.Warnings.join('\n').toStdString();
    EXPECT_TRUE(ReadText(pdf).startsWith("%PDF-"));
    // A folder that does not exist: the message names the file, nothing is written.
    saveAs = dir.filePath("missing/report.pdf");
    QTest::mouseClick(d->btnSaveReportPdf, Qt::LeftButton);
    ASSERT_EQ(f.Warnings.size(), 1) << f.Warnings.join("\n").toStdString();
    EXPECT_TRUE(f.Warnings[0].contains("missing/report.pdf")) << f.Warnings[0].toStdString();
    f.Warnings.clear();

    // "Print Report" to the printing component's printer, set to write a PDF file.
    const QString printed = dir.filePath("printed.pdf");
    f.Dialogs.OnAskPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return true;
    };
    QTest::mouseClick(d->btnPrintReport, Qt::LeftButton);
    EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join('\n').toStdString();
    ASSERT_TRUE(QFileInfo::exists(printed));
    EXPECT_TRUE(ReadText(printed).startsWith("%PDF-"));

    // The open report follows the tables: a comparison of three spores is too small to test.
    const QString small = dir.filePath("gamma.cam");
    WriteText(small, CamText(10.0, 4.4, 3));
    answer = small;
    ASSERT_TRUE(w.OpenCompareFileDialog());
    ASSERT_TRUE(d->Report().Compare.has_value());
    EXPECT_EQ(d->Report().Compare->N(), 3);
    EXPECT_FALSE(d->Report().Testable);
    EXPECT_TRUE(d->txtReport->toPlainText().contains("Comparison: gamma.cam"));
    EXPECT_TRUE(d->txtReport->toPlainText().contains("too small to test"));
    f.Warnings.clear();
    // Closed and opened again, it shows the tables as they are then.
    d->close();
    answer = b;
    ASSERT_TRUE(w.OpenCompareFileDialog());
    QTest::mouseClick(page->btnReport, Qt::LeftButton);
    EXPECT_EQ(page->ReportDialog(), d);
    EXPECT_EQ(d->Report().Compare->N(), 12);
    f.Warnings.clear();

    // The saved page as a reader sees it.
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftoppm.isEmpty() || pdftotext.isEmpty())
        GTEST_SKIP() << "pdftoppm and pdftotext (poppler-utils) are not installed";
    QProcess raster;
    raster.start(pdftoppm, { "-r", "50", "-png", pdf, dir.filePath("page") });
    ASSERT_TRUE(raster.waitForFinished(30000));
    ASSERT_EQ(raster.exitCode(), 0) << raster.readAllStandardError().toStdString();
    const QStringList pages = QDir(dir.path()).entryList({ "page*.png" });
    ASSERT_EQ(pages.size(), 1) << pages.join(' ').toStdString();
    const QImage shot(dir.filePath(pages[0]));
    ASSERT_FALSE(shot.isNull());
    EXPECT_NEAR(double(shot.width()) / shot.height(), 210.0 / 297, 0.01); // A4 portrait
    EXPECT_GT(CountColour(shot, true), 40);
    EXPECT_GT(CountColour(shot, false), 40);
    QProcess text;
    text.start(pdftotext, { "-enc", "UTF-8", pdf, "-" });
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains("Spore report")) << words.toStdString();
    EXPECT_TRUE(words.contains("Measurements: alpha.cam"));
    EXPECT_TRUE(words.contains(QString::fromUtf8("Length (µm)")));
    EXPECT_TRUE(words.contains(QString::fromUtf8("× ")));
}
