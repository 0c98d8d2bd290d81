// Measurement export: the measurement table as a comma-separated file for a spreadsheet ("Save CSV File")
// and either table as tab-separated clipboard text ("Copy Measurements").
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace sporalyx
{

class TMeasureTable;

inline const QString SaveCsvCaption = QStringLiteral("Save Comma-separated Text File");
inline const QString SaveCsvFilter = QStringLiteral("Comma-separated Text (*.csv)");
inline const QString CsvDefaultSuffix = QStringLiteral("csv");
inline const QString NoMeasurementsToSave = QStringLiteral("No measurements to save");

// The exported rows in table order, 8 cells each: L, W, D and Q with "--" and "0.0" (in the locale's
// form) made empty, E to H as they are; only rows whose L and W are both non-blank.
QList<QStringList> ExportRows(const TMeasureTable &Table);

// The file's bytes: the heading "L","W","D","Q","E","F","G","H" and one line per exported row, every cell
// in double quotes (a quote inside a cell doubled, so a spreadsheet reads it back), lines ending in CR LF,
// UTF-8 without a byte-order mark. Numbers keep the locale's decimal separator.
QByteArray MeasurementsCsv(const TMeasureTable &Table);

// The clipboard text: one line per exported row, cells separated by tabs, no quotes, lines ending in CR
// LF; empty without rows. Tabs and line breaks inside a cell become spaces so that rows stay whole.
QString MeasurementsClipboardText(const TMeasureTable &Table);

enum TCsvSaveResult { csSaved, csNothingToSave, csFailed };
struct TCsvSave {
    TCsvSaveResult Result = csFailed;
    // NoMeasurementsToSave, or the failure naming the file; empty when saved.
    QString Message;
};
// "Save CSV File" after the dialog: refreshes the table and marks its next free row, then writes the file
// in one piece (replacing an existing one) unless there are no rows to export.
TCsvSave SaveCsvFile(const QString &FileName, TMeasureTable &Table);

// "Copy Measurements": refreshes the table (and on the Measure page marks its next free row) and returns
// the clipboard text, empty when there is nothing to copy (the clipboard gets it all the same).
QString CopyMeasurementsText(TMeasureTable &Table, bool MarkFreeRow);

} // namespace sporalyx
