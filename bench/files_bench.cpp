// Benchmarks of the files a user keeps: a specimen with 100 measurements and a full-size picture saved and
// opened again, and the file finder listing a large folder.
#include "files/find_file.h"
#include "measure/measure_table.h"
#include "measure/specimen_file.h"
#include "slide_picture.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

// Saving and opening are timed together as one figure. Each pass writes over the same path, and
// the temporary folder goes away with the function.
void BM_SpecimenSaveOpen(benchmark::State &State)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/specimen.cam");
    const QImage picture = bench::SlidePicture(2592, 1944, { 12345, 150, -1, 60, 40 });
    TMeasureTable table;
    // Values repeat with the row number: row 10 gets length 13.0 (10 + 10 % 7) and width 6.0 (5 +
    // 10 % 3).
    for (int row = 1; row <= 100; ++row) {
        table.SetCell(TMeasureTable::colL, row, QString::number(10.0 + row % 7, 'f', 1));
        table.SetCell(TMeasureTable::colW, row, QString::number(5.0 + row % 3, 'f', 1));
        table.SetCell(TMeasureTable::colE, row, QStringLiteral("#80FF40"));
    }
    TSpecimenValues values;
    values.ImageWidth = 2592;
    values.ImageHeight = 1944;
    values.CircleScaleFactor = 0.0625;
    values.LensText = QStringLiteral("x40");
    values.Notes = QStringLiteral("Benchmark specimen");
    for (auto _ : State) {
        const QString error = SaveCamFile(path, values, table, picture);
        if (!error.isEmpty()) {
            State.SkipWithError(error.toStdString().c_str());
            break;
        }
        const TSpecimenLoad loaded = ReadSpecimen(path, 640, 480);
        // A load that lost rows or the picture would look faster than a whole one, so it ends the
        // run with an error instead of giving a figure.
        if (!loaded.Ok || loaded.Rows.size() != 100 || loaded.Picture.isNull()) {
            State.SkipWithError("specimen did not open whole");
            break;
        }
        benchmark::DoNotOptimize(loaded.Picture.constBits());
    }
}

void BM_FindFile(benchmark::State &State)
{
    QTemporaryDir dir;
    const int count = int(State.range(0));
    // Mixed case and extensions; three in four match "*.cam".
    for (int i = 0; i < count; ++i) {
        static const char *const ext[] = { ".cam", ".CAM", ".jpg", ".cam" };
        // 7919 is prime and shares no factor with 10000, so the numbers are all different and no
        // file replaces another. They also come out of order (0, 7919, 5838, ...), which leaves
        // the sorting real work. A count that is a multiple of 7919 would repeat numbers.
        QFile f(dir.path()
            + QStringLiteral("/%1specimen%2").arg(i % 5 == 0 ? "S" : "s").arg((i * 7919) % count)
            + QLatin1String(ext[i % 4]));
        if (!f.open(QIODevice::WriteOnly)) {
            State.SkipWithError("cannot make the folder");
            return;
        }
    }
    TFindFile finder;
    finder.SetRecurse(false);
    finder.SetSorted(true);
    finder.SetFileSpec(QStringLiteral("*.cam"));
    finder.SetInitialDir(dir.path() + QLatin1Char('/'));
    for (auto _ : State) {
        finder.Execute();
        benchmark::DoNotOptimize(finder.Matches().size());
    }
    // Shows whether the listing was complete: of 10000 files, 7500 match when case is ignored,
    // while a case-sensitive match would find 5000.
    State.counters["matches"] = double(finder.Matches().size());
}

} // namespace

BENCHMARK(BM_SpecimenSaveOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFile)->Arg(10000)->Unit(benchmark::kMillisecond);
