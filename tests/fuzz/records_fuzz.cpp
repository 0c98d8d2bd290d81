// The record store fed lines of any text: the first is the header, the others records. Each line split
// into cells and joined again must split into the same cells; statistics and sorting run over whatever
// the cells hold.
#include "fuzz_support.h"
#include "stats/csv_database.h"

#include <algorithm>

using namespace sporalyx;
using sporalyx::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(Data), qsizetype(Size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        TCSVRowData row;
        row.SetCSV(line);
        TCSVRowData again;
        again.SetCSV(row.CSV());
        // Cells past the end read as empty, so a trailing empty cell may come back missing.
        for (int i = 0; i < std::max(row.Count(), again.Count()); ++i)
            Require(row.Text(i) == again.Text(i), "a record joined and split again keeps its cells");
    }

    TCSVDatabase db;
    db.SetHeaderRow(lines.first());
    for (const QString &line : lines.mid(1, 200))
        db.AddRecord(line);
    for (int f = 0; f < std::min(db.FieldCount(), 16); ++f) {
        db.GetStatistics(f, false);
        db.GetStatistics(f, true);
    }
    if (db.FieldCount() > 0) {
        db.AddSortField(0, int(Size % 3));
        db.Sort();
        db.SetDuplicates(TCSVDuplicates(Size % 4));
        try {
            for (const QString &line : lines.mid(1, 50)) {
                TCSVRowData row;
                row.SetCSV(line);
                db.AddSorted(row);
            }
        } catch (const ECSVListError &) {
        }
    }
    for (int r = 0; r < db.RecordCount(); ++r)
        db.GetFieldValue(r, r % std::max(db.FieldCount(), 1));
    return 0;
}
