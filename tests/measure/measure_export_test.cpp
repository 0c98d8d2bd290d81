/*
 * Checks how the measured rows of a table become CSV bytes, a CSV file and clipboard text. The
 * tests fill the cells directly, call the export and compare the complete output, so separators,
 * quotes and line ends count too. Rows lacking a length or a width are skipped, and placeholder or
 * zero depths come out as empty fields. Number texts are judged by the numeric locale, which is
 * why several tests set it first.
 */
#include "measure/measure_export.h"
#include "measure/measure_table.h"
#include "numeric_locale.h"
#include "test_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sporalyx;
using T = TMeasureTable;

namespace
{

using sporalyx::testing_support::ReadFileBytes;

// Fills from column 0 onward in the order L, W, D, Q, E, F, G, H and leaves the cells after the
// end of the list untouched.
void SetRow(T &Table, int Row, const QStringList &Cells)
{
    for (int c = 0; c < Cells.size(); ++c)
        Table.SetCell(c, Row, Cells[c]);
}

} // namespace

TEST(MeasureExport, CsvFileOfTwoRows)
{
    // Fixes the decimal point, since "12.5" would count as blank under a decimal comma and its row
    // would drop out.
    TNumericLocale c("C");
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/m.csv";
    T table;
    SetRow(table, 1, { "12.5", "5.0", "--", "2.50" });
    SetRow(table, 2, { "11.0", "4.8", "3.2", "2.29", "#FF0000" });
    const TCsvSave save = SaveCsvFile(path, table);
    EXPECT_EQ(save.Result, csSaved);
    EXPECT_TRUE(save.Message.isEmpty());
    EXPECT_EQ(ReadFileBytes(path),
        QByteArray("\"L\",\"W\",\"D\",\"Q\",\"E\",\"F\",\"G\",\"H\"\r\n"
                   "\"12.5\",\"5.0\",\"\",\"2.50\",\"\",\"\",\"\",\"\"\r\n"
                   "\"11.0\",\"4.8\",\"3.2\",\"2.29\",\"#FF0000\",\"\",\"\",\"\"\r\n"));
    // Eight quoted letters take 24 bytes and the seven commas between them make 31, without the
    // line end.
    EXPECT_EQ(QByteArray("\"L\",\"W\",\"D\",\"Q\",\"E\",\"F\",\"G\",\"H\"").size(), 31);
    // The save made the next free row current.
    EXPECT_EQ(table.Measurement(), 3);

    // The clipboard form has the same rows without header and quotes, and the "--" depth is empty
    // here too.
    EXPECT_EQ(CopyMeasurementsText(table, true),
        "12.5\t5.0\t\t2.50\t\t\t\t\r\n11.0\t4.8\t3.2\t2.29\t#FF0000\t\t\t\r\n");
}

TEST(MeasureExport, FreeCellsWithCommasQuotesAndTabs)
{
    TNumericLocale c("C");
    T table;
    SetRow(table, 1, { "12.5", "5.0", "0.0", "2.50", "a,b", "say \"hi\"", "tab\there", "two\nlines" });
    // A row whose length is 0.0 is no measurement.
    SetRow(table, 2, { "0.0", "5.0", "--", "", "lost" });
    // CSV keeps tabs and line breaks inside the quotes and doubles a quote character. The
    // clipboard text has no quoting, so there both become spaces; otherwise they would split the
    // cell.
    EXPECT_EQ(MeasurementsCsv(table),
        QByteArray(
            "\"L\",\"W\",\"D\",\"Q\",\"E\",\"F\",\"G\",\"H\"\r\n"
            "\"12.5\",\"5.0\",\"\",\"2.50\",\"a,b\",\"say \"\"hi\"\"\",\"tab\there\",\"two\nlines\"\r\n"));
    EXPECT_EQ(
        MeasurementsClipboardText(table), "12.5\t5.0\t\t2.50\ta,b\tsay \"hi\"\ttab here\ttwo lines\r\n");
}

TEST(MeasureExport, NoMeasurementsToSave)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/m.csv";
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    // Closing flushes the text to disk, so the later comparison sees the file as it was before the
    // save attempt.
    old.close();
    T table;
    SetRow(table, 1, { "--", "--", "--" });
    // A length without a width is not a measurement, so the free text does not make the row worth
    // saving.
    SetRow(table, 2, { "12.5", "", "", "", "only a length" });
    const TCsvSave save = SaveCsvFile(path, table);
    EXPECT_EQ(save.Result, csNothingToSave);
    EXPECT_EQ(save.Message, "No measurements to save");
    // The check for rows has to come before the file is opened for writing, or the old content
    // would be lost.
    EXPECT_EQ(ReadFileBytes(path), QByteArray("old content"));
    EXPECT_TRUE(CopyMeasurementsText(table, false).isEmpty());
}

TEST(MeasureExport, WriteFailureNamesTheFile)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/missing/m.csv";
    T table;
    // The row must be complete, otherwise the save would end with csNothingToSave before it tries
    // to write.
    SetRow(table, 1, { "12.5", "5.0" });
    const TCsvSave save = SaveCsvFile(path, table);
    EXPECT_EQ(save.Result, csFailed);
    EXPECT_TRUE(save.Message.contains(path)) << save.Message.toStdString();
}

TEST(MeasureExport, DecimalCommaCellsStayWholeInTheirQuotes)
{
    TNumericLocale german("de_DE.UTF-8");
    if (!german.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    T table;
    SetRow(table, 1, { "12,5", "5,0", "0,0" });
    // Refresh computes Q, which the row was set without: 12,5 / 5,0 gives "2,50" in the same
    // decimal style as the cells.
    table.Refresh();
    EXPECT_EQ(MeasurementsCsv(table),
        QByteArray("\"L\",\"W\",\"D\",\"Q\",\"E\",\"F\",\"G\",\"H\"\r\n"
                   "\"12,5\",\"5,0\",\"\",\"2,50\",\"\",\"\",\"\",\"\"\r\n"));
}
