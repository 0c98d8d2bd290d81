/*
 * Turns one column of a record store into a TStats record. GetStatistics finds the field by name,
 * or takes its number, collects the cells that read as numbers, sorts them and passes them to
 * StatsOfSorted. That function relies on the ascending order for the extremes, the middle values,
 * the quartiles and the runs behind the mode, and does not check it.
 */
#include "stats/stats.h"

#include "settings/float_text.h"
#include "stats/csv_database.h"

#include <algorithm>
#include <cmath>

namespace sporalyx
{

TStats StatsOfSorted(const std::vector<long double> &x)
{
    TStats s;
    const std::size_t n = x.size();
    if (n == 0)
        return s;
    s.Samples = int(n);
    s.MinVal = x.front();
    s.MaxVal = x.back();
    long double sum = 0;
    for (const long double v : x)
        sum += v;
    s.Average = sum / static_cast<long double>(n);
    if (n != 1) {
        long double squares = 0;
        for (const long double v : x)
            squares += (v - s.Average) * (v - s.Average);
        s.StdDev = std::sqrt(squares / static_cast<long double>(n - 1));
    }
    // x(k) in the 1-based terms of the rules.
    auto at = [&x](std::size_t k) {
        return x[k - 1];
    };
    if (n == 1)
        s.Median = at(1);
    else if (n % 2 == 1)
        s.Median = at((n + 1) / 2);
    else
        s.Median = (at(n / 2) + at(n / 2 + 1)) * 0.5L;

    if (n == 1) {
        s.LwrQrt = s.UprQrt = at(1);
    } else {
        auto quartile = [&](long double p) {
            const auto k = static_cast<std::size_t>(std::floor(p));
            const long double f = p - static_cast<long double>(k);
            // For n = 5 the lower quartile is at 1.75: x(1) plus 0.75 of the step to x(2). The
            // test keeps x(k + 1) in range: n = 2 puts the upper quartile at 2, the last value,
            // and the lower at 1, the least position that occurs.
            return k < n ? at(k) + f * (at(k + 1) - at(k)) : at(n);
        };
        const auto ln = static_cast<long double>(n);
        s.LwrQrt = quartile(ln / 4 + 0.5L);
        s.UprQrt = quartile(3 * ln / 4 + 0.5L);
    }

    if (n == 1) {
        s.Mode = at(1);
    } else {
        std::size_t best = 0;
        int bestRuns = 0;
        long double mode = 0;
        std::size_t run = 1;
        for (std::size_t i = 1; i <= n; ++i) {
            // The round with i = n has no neighbour left and only closes the last run.
            const bool continues = i < n && std::fabs(x[i] - x[i - 1]) < 1e-10L;
            if (continues) {
                ++run;
                continue;
            }
            if (run >= 2) {
                // A longer run resets the tie count: 1, 2, 2, 3, 3 ends with two runs of 2 and
                // takes the median, 2.
                if (run > best) {
                    best = run;
                    bestRuns = 1;
                    mode = x[i - 1];
                } else if (run == best) {
                    ++bestRuns;
                }
            }
            run = 1;
        }
        s.Mode = (best < 2 || bestRuns > 1 || std::fabs(mode) <= 1e-16L) ? s.Median : mode;
    }
    const std::size_t kept = std::min<std::size_t>(n, TStats::MaxValues);
    std::copy(x.begin(), x.begin() + std::ptrdiff_t(kept), s.Values.begin());
    return s;
}

TStats TCSVDatabase::GetStatistics(const QString &Fld, bool IgnoreZero) const
{
    const int fieldNo = FSortedFieldNames.GetCodeOf(Fld);
    // A negative code, for a name that was not found, gives the all-zero record.
    return fieldNo < 0 ? TStats {} : GetStatistics(fieldNo, IgnoreZero);
}

// Sorting a copy of the store on the column (numeric key, duplicates accepted) and walking it yields the
// convertible cells in ascending numeric order; collecting and sorting those values directly gives the
// same list without the quadratic cost of inserting record by record.
TStats TCSVDatabase::GetStatistics(int FieldNo, bool IgnoreZero) const
{
    if (FieldNo < 0)
        return TStats {};
    const QChar separator = DecimalSeparator();
    std::vector<long double> values;
    values.reserve(FRecords.size());
    for (const auto &record : FRecords) {
        long double v = 0;
        if (!TextToFloat(record->Text(FieldNo), v, separator))
            continue;
        if (IgnoreZero && std::fabs(v) < 1e-10L)
            continue;
        values.push_back(v);
    }
    std::sort(values.begin(), values.end());
    return StatsOfSorted(values);
}

} // namespace sporalyx
