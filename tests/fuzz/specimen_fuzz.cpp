// Any bytes as a specimen file: read, its scale worked out, and filled into the Measure and Compare
// tables the way the window applies an opened specimen.
#include "fuzz_support.h"
#include "measure/measure_table.h"
#include "measure/specimen_file.h"

using namespace sporalyx;
using sporalyx::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString path = fuzz::ScratchFile(QStringLiteral("specimen.cam"), Data, Size);
    const TSpecimenLoad specimen = ReadSpecimen(path, 640, 480);
    if (!specimen.Ok) {
        Require(!specimen.Error.isEmpty(), "a specimen that does not load says why");
        return 0;
    }
    Require(specimen.Rows.size() <= 100, "a specimen has at most 100 rows");
    for (const QStringList &row : specimen.Rows)
        Require(row.size() == 8, "every row of a specimen has 8 cells");
    SpecimenScale(specimen);
    TMeasureTable measure;
    FillMeasureTable(specimen, measure);
    TMeasureTable compare;
    FillCompareTable(specimen, compare);

    const QStringList lines = MeasurementLines(measure);
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        Require(SplitMeasurementLine(line.mid(eq + 1)).size() == 8, "a saved measurement line has 8 cells");
    }
    return 0;
}
