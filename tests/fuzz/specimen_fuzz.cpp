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
    SpecimenScale(specimen);
    TMeasureTable measure;
    FillMeasureTable(specimen, measure);
    TMeasureTable compare;
    FillCompareTable(specimen, compare);

    // Every row the table would save reads back as the same cells.
    const QStringList lines = MeasurementLines(measure);
    qsizetype next = 0;
    for (int row = 1; row <= TMeasureTable::LastRow; ++row) {
        if (TMeasureTable::IsBlankValue(measure.Cell(TMeasureTable::colL, row))
            || TMeasureTable::IsBlankValue(measure.Cell(TMeasureTable::colW, row)))
            continue;
        Require(next < lines.size(), "every row with a length and a width is saved");
        const QStringList cells = SplitMeasurementLine(lines[next++]);
        for (int col = TMeasureTable::colL; col <= TMeasureTable::colH; ++col)
            Require(cells[col] == measure.Cell(col, row), "a saved measurement line reads back as its row");
    }
    Require(next == lines.size(), "only rows with a length and a width are saved");
    return 0;
}
