// Cost of the column statistics of a record store and of each regression type of a data series.
#include "settings/float_text.h"
#include "stats/csv_database.h"
#include "stats/regress.h"

#include <cmath>
#include <random>

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

// Times GetStatistics over column L of n records. The store is filled before the timed loop, so
// building the records and their texts stays out of the result, and the fixed seed repeats the
// same lengths on each run.
void BM_GetStatistics(benchmark::State &state)
{
    const int n = int(state.range(0));
    TCSVDatabase db;
    db.SetHeaderRow(QStringLiteral("L,W,D,Q"));
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> length(5, 15);
    const QChar separator = DecimalSeparator();
    for (int i = 0; i < n; ++i) {
        const double l = length(rng);
        const double w = l / 2;
        // Values go in as text, with the separator fetched once above. A length of 12.34 becomes
        // 123.4, rounds to 123 and is stored as 12.3. As w is half of l, the last field works out
        // at 2 in every record.
        db.AddRecord(TCSVRowData({ FloatToText(std::round(l * 10) / 10, 15, separator),
            FloatToText(std::round(w * 10) / 10, 15, separator),
            QStringLiteral("--"),
            FloatToText(std::round(l / w * 100) / 100, 15, separator) }));
    }
    for (auto _ : state) {
        TStats s = db.GetStatistics(QStringLiteral("L"), true);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void RunRegression(benchmark::State &state, TRegType type)
{
    const int n = int(state.range(0));
    TRegress r;
    std::mt19937 rng(2);
    std::normal_distribution<double> noise(0, 0.5);
    for (int i = 0; i < n; ++i) {
        // The 10.0L makes the division floating: with n = 100, x climbs in steps of 0.1 from 5 to
        // 14.9.
        const long double x = 5 + 10.0L * i / n;
        r.Add(x, x / 2 + noise(rng));
    }
    r.SetRegControl2(type == rg_runningAverageProper ? 0.05L : 0.02L);
    // The other type must differ from the one measured, so for rg_None it is rg_Linear; each pass
    // then switches away and back before DoRegression.
    const TRegType other = type == rg_None ? rg_Linear : rg_None;
    for (auto _ : state) {
        r.SetRegType(other);
        r.SetRegType(type); // marks the fit for recalculation
        r.DoRegression();
        benchmark::DoNotOptimize(r.CompStats().RegSlope);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Type is pasted into both the function name and the rg_ enumerator, so a type can be listed only
// once.
#define SPORALYX_REGRESSION_BENCH(Type)                                                                      \
    void BM_Regression_##Type(benchmark::State &state)                                                       \
    {                                                                                                        \
        RunRegression(state, rg_##Type);                                                                     \
    }                                                                                                        \
    BENCHMARK(BM_Regression_##Type)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)

} // namespace

BENCHMARK(BM_GetStatistics)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
SPORALYX_REGRESSION_BENCH(None);
SPORALYX_REGRESSION_BENCH(Linear);
SPORALYX_REGRESSION_BENCH(passingBablok);
SPORALYX_REGRESSION_BENCH(quadratic);
SPORALYX_REGRESSION_BENCH(Spline);
SPORALYX_REGRESSION_BENCH(dwls);
SPORALYX_REGRESSION_BENCH(RunningAverage);
SPORALYX_REGRESSION_BENCH(runningAverageProper);
