/*
 * Turns the measurement table into quoted comma-separated bytes for a file or tab-separated text
 * for the clipboard. Both formats take their lines from the same row filter, so the same table
 * gives the same rows in either. Saving and copying first refresh the table, which brings swaps,
 * ratios and placeholders up to date, and only then build their output, so they need a table they
 * can change.
 */
#include "measure/measure_export.h"

#include "measure/measure_table.h"
#include "settings/float_text.h"
#include "settings/safe_write.h"

namespace sporalyx
{

namespace
{

using T = TMeasureTable;

// NoFreeRow is 0, and SetMeasurement clamps 0 to 1, so without the test a full table would make
// row 1 current.
void MarkNextFreeRow(TMeasureTable &Table)
{
    const int next = Table.NextFreeRow();
    if (next != T::NoFreeRow)
        Table.SetMeasurement(next);
}

} // namespace

QList<QStringList> ExportRows(const TMeasureTable &Table)
{
    // With a comma as separator this is "0,0"; a literal "0.0" is matched below as well.
    const QString zero = QStringLiteral("0") + DecimalSeparator() + QStringLiteral("0");
    QList<QStringList> rows;
    for (int row = 1; row <= T::LastRow; ++row) {
        QStringList cells;
        for (int col = 0; col < T::ColCount; ++col) {
            QString cell = Table.Cell(col, row);
            if (col <= T::colQ
                && (cell == QLatin1String("--") || cell == QLatin1String("0.0") || cell == zero))
                cell.clear();
            cells.append(cell);
        }
        if (T::IsBlankValue(cells[T::colL]) || T::IsBlankValue(cells[T::colW]))
            continue;
        rows.append(cells);
    }
    return rows;
}

QByteArray MeasurementsCsv(const TMeasureTable &Table)
{
    QString text = QStringLiteral("\"L\",\"W\",\"D\",\"Q\",\"E\",\"F\",\"G\",\"H\"\r\n");
    for (const QStringList &cells : ExportRows(Table)) {
        for (int col = 0; col < cells.size(); ++col) {
            if (col > 0)
                text += QLatin1Char(',');
            text += QLatin1Char('"') + QString(cells[col]).replace(QLatin1Char('"'), QLatin1String("\"\""))
                + QLatin1Char('"');
        }
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

QString MeasurementsClipboardText(const TMeasureTable &Table)
{
    QString text;
    for (QStringList cells : ExportRows(Table)) {
        for (QString &cell : cells) {
            // The pair goes first so that CR LF becomes one space; the loop below would make two
            // of it.
            cell.replace(QLatin1String("\r\n"), QLatin1String(" "));
            for (QChar &c : cell)
                if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                    c = QLatin1Char(' ');
        }
        text += cells.join(QLatin1Char('\t')) + QLatin1String("\r\n");
    }
    return text;
}

TCsvSave SaveCsvFile(const QString &FileName, TMeasureTable &Table)
{
    Table.Refresh();
    MarkNextFreeRow(Table);
    TCsvSave save;
    // Returning here leaves an existing file as it was.
    if (ExportRows(Table).isEmpty()) {
        save.Result = csNothingToSave;
        save.Message = NoMeasurementsToSave;
        return save;
    }
    const QString reason = WriteFileSafely(FileName, MeasurementsCsv(Table));
    if (!reason.isEmpty()) {
        // Result keeps its initial csFailed.
        save.Message = QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, reason);
        return save;
    }
    save.Result = csSaved;
    return save;
}

QString CopyMeasurementsText(TMeasureTable &Table, bool MarkFreeRow)
{
    Table.Refresh();
    if (MarkFreeRow)
        MarkNextFreeRow(Table);
    return MeasurementsClipboardText(Table);
}

} // namespace sporalyx
