// Cost of the spore report: the figures and the three column tests of two collections of table size,
// the exact Mann-Whitney distribution at its largest (8 values against the rest of a full table), the
// report's text and the printed page as PDF.
#include "stats/report_document.h"
#include "stats/spore_report.h"
#include "stats/two_sample_tests.h"

#include <cmath>
#include <random>

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

// n spores with lengths and widths to a tenth, as a table holds them (so with ties).
TSporeCollection Collection(int n, double length, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> l(length, 0.9), w(length / 2, 0.4);
    TSporeCollection c;
    c.File = QStringLiteral("bench.cam");
    for (int i = 0; i < n; ++i) {
        const long double lv = std::round(l(rng) * 10) / 10, wv = std::round(w(rng) * 10) / 10;
        c.Values[rcL].push_back(lv);
        c.Values[rcW].push_back(wv);
        c.Values[rcQ].push_back(std::round(lv / wv * 100) / 100);
    }
    return c;
}

void BM_SporeReport(benchmark::State &state)
{
    const int n = int(state.range(0));
    const TSporeCollection a = Collection(n, 10, 1), b = Collection(n, 10.5, 2);
    for (auto _ : state) {
        TSporeReport r = MakeSporeReport(a, b, ovPercentile5);
        QString text = ReportText(r);
        benchmark::DoNotOptimize(text);
    }
}

void BM_MannWhitneyExact(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::vector<double> counts = MannWhitneyCounts(8, n);
        benchmark::DoNotOptimize(counts);
    }
}

void BM_ReportPdf(benchmark::State &state)
{
    const TSporeReport r = MakeSporeReport(Collection(100, 10, 1), Collection(100, 10.5, 2), ovMinMax);
    for (auto _ : state) {
        QByteArray pdf = ReportPdf(r);
        benchmark::DoNotOptimize(pdf);
    }
}

} // namespace

BENCHMARK(BM_SporeReport)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MannWhitneyExact)->Arg(92)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond);
