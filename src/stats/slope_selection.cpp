/*
 * Summarises the slopes between pairs of points without having to hold them all. SummariseSlopes
 * stores them when few pairs exist; otherwise its own first pass gets count, mean and a histogram
 * of the top key digit, and TSlopeSelector narrows down the middle ranks from there. The passes go
 * through ForEachSlope, which recomputes the same slopes from the same vectors, so the counts of
 * one pass stay valid as ranks in the next. KeyOf turns a slope into an integer whose leading bits
 * can be compared.
 */
#include "stats/slope_selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace sporalyx
{

namespace
{

__extension__ typedef unsigned __int128 TKey;
constexpr int cKeyBits = 80;
constexpr int cDigitBits = 16;
constexpr int cLevels = cKeyBits / cDigitBits;
constexpr std::size_t cBuckets = std::size_t(1) << cDigitBits;

static_assert(std::numeric_limits<long double>::digits == 64, "x87 80-bit extended precision expected");

// An unsigned key whose order is the numeric order of the value (-0 just below +0).
TKey KeyOf(long double v)
{
    // Only the 10 value bytes are copied; the padding of a long double may hold anything and would
    // make equal values differ in key.
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &v, 10);
    std::uint64_t mantissa = 0;
    std::uint16_t signExponent = 0;
    std::memcpy(&mantissa, bytes, 8);
    std::memcpy(&signExponent, bytes + 8, 2);
    const TKey raw = (TKey(signExponent) << 64) | mantissa;
    const TKey mask = (TKey(1) << cKeyBits) - 1;
    // Complementing a negative puts larger magnitudes lower and clears the sign bit; a positive
    // gets that bit set and so lies above. The top digits are 0x4000 for -1, 0x8000 for +0 and
    // 0xBFFF for 1.
    if (signExponent & 0x8000u)
        return ~raw & mask;
    return raw | (TKey(1) << (cKeyBits - 1));
}

template <typename F>
void ForEachSlope(
    const std::vector<long double> &x, const std::vector<long double> &y, long double tolerance, F &&f)
{
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        const long double xi = x[i];
        const long double yi = y[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            const long double dx = xi - x[j];
            // Written as a negation so that a NaN difference is skipped too.
            if (!(std::fabs(dx) > tolerance))
                continue;
            const long double s = (yi - y[j]) / dx;
            if (!std::isnan(s))
                f(s);
        }
    }
}

// Radix selection of the slopes of ranks r1 and r2 = r1 or r1 + 1 (0-based), pass by pass. Every pass also
// hands each slope to `extra` (the first one sums the squared deviations, so that no pass is spent on it).
class TSlopeSelector
{
public:
    TSlopeSelector(const std::vector<long double> &x,
        const std::vector<long double> &y,
        long double tolerance,
        std::size_t storeLimit)
        : FX(x)
        , FY(y)
        , FTolerance(tolerance)
        , FStoreLimit(storeLimit)
        , FHistogram(std::make_unique<std::array<std::size_t, cBuckets>>())
    {
    }

    // The histogram of the top digit, filled by the caller's first pass.
    std::array<std::size_t, cBuckets> &TopHistogram() { return *FHistogram; }

    // Needs a filled TopHistogram() and r1 and r2 below the number of slopes. Each level fixes 16
    // more bits of the key, so the fifth level at the latest ends the search.
    template <typename Extra>
    void Select(std::size_t r1, std::size_t r2, long double &v1, long double &v2, Extra &&extra)
    {
        TKey prefix = 0;
        std::size_t below = 0; // slopes whose key lies below the current prefix bucket
        bool extraDone = false;
        auto pass = [&](auto &&f) {
            // extra has to see each slope once only, or the caller's sum would be too large.
            if (extraDone) {
                ForEachSlope(FX, FY, FTolerance, f);
            } else {
                ForEachSlope(FX, FY, FTolerance, [&](long double s) {
                    extra(s);
                    f(s);
                });
                extraDone = true;
            }
        };
        for (int level = 0;; ++level) {
            // Level 0 looks at bits 64 to 79 with an empty prefix, level 1 at bits 48 to 63 within
            // the bucket chosen before.
            const int prefixShift = cKeyBits - cDigitBits * level;
            const int digitShift = prefixShift - cDigitBits;
            if (level > 0) {
                FHistogram->fill(0);
                pass([&](long double s) {
                    const TKey k = KeyOf(s);
                    if ((k >> prefixShift) == prefix)
                        ++(*FHistogram)[std::size_t((k >> digitShift) & (cBuckets - 1))];
                });
            }
            std::size_t b1 = 0, b2 = 0, before1 = 0;
            // Starting from below keeps the ranks global. With below 0, counts 3, 0, 4 and ranks 2
            // and 3, b1 is 0 and b2 is 2, the empty bucket being passed over.
            std::size_t cum = below;
            bool found1 = false;
            for (std::size_t b = 0; b < cBuckets; ++b) {
                const std::size_t next = cum + (*FHistogram)[b];
                if (!found1 && r1 < next) {
                    b1 = b;
                    before1 = cum;
                    found1 = true;
                }
                if (r2 < next) {
                    b2 = b;
                    break;
                }
                cum = next;
            }
            const TKey p1 = (prefix << cDigitBits) | TKey(b1);
            if (b1 != b2) {
                // r1 is the largest slope of its bucket, r2 the smallest of the next non-empty one.
                const TKey p2 = (prefix << cDigitBits) | TKey(b2);
                v1 = -std::numeric_limits<long double>::infinity();
                v2 = std::numeric_limits<long double>::infinity();
                pass([&](long double s) {
                    const TKey top = KeyOf(s) >> digitShift;
                    if (top == p1)
                        v1 = std::max(v1, s);
                    else if (top == p2)
                        v2 = std::min(v2, s);
                });
                break;
            }
            if (digitShift == 0) {
                // Every bit of the key is fixed: all slopes of the bucket are the same value.
                pass([&](long double s) {
                    if (KeyOf(s) == p1)
                        v1 = s;
                });
                v2 = v1;
                break;
            }
            const std::size_t inBucket = (*FHistogram)[b1];
            if (inBucket <= FStoreLimit) {
                std::vector<long double> values;
                values.reserve(inBucket);
                pass([&](long double s) {
                    if ((KeyOf(s) >> digitShift) == p1)
                        values.push_back(s);
                });
                // The rank within the bucket: rank 7 with 5 slopes below the bucket gives 2.
                // nth_element leaves nothing smaller behind that place, so the slope of rank r2 is
                // the minimum of the rest, which is not empty when r2 is r1 + 1, as r2 fell into
                // the same bucket.
                const std::size_t k1 = r1 - before1;
                std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k1), values.end());
                v1 = values[k1];
                v2 = r2 == r1 ? v1 : *std::min_element(values.begin() + std::ptrdiff_t(k1) + 1, values.end());
                break;
            }
            // Too many slopes to store: go one digit deeper, counting only inside this bucket.
            prefix = p1;
            below = before1;
        }
        if (!extraDone)
            ForEachSlope(FX, FY, FTolerance, extra);
    }

private:
    const std::vector<long double> &FX;
    const std::vector<long double> &FY;
    long double FTolerance;
    std::size_t FStoreLimit;
    std::unique_ptr<std::array<std::size_t, cBuckets>> FHistogram;
};

} // namespace

TSlopeSummary SummariseSlopes(const std::vector<long double> &x,
    const std::vector<long double> &y,
    long double tolerance,
    std::size_t storeLimit)
{
    TSlopeSummary r;
    const std::size_t n = std::min(x.size(), y.size());
    const std::size_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
    storeLimit = std::max<std::size_t>(storeLimit, 2);
    // The number of pairs is an upper bound for the slopes, known without a pass. With the default
    // limit, up to 1448 points (1047628 pairs) take this route.
    if (pairs <= storeLimit) {
        std::vector<long double> slopes;
        slopes.reserve(pairs);
        ForEachSlope(x, y, tolerance, [&](long double s) {
            slopes.push_back(s);
        });
        r.Count = slopes.size();
        if (r.Count == 0)
            return r;
        long double sum = 0;
        for (const long double s : slopes)
            sum += s;
        r.Mean = sum / static_cast<long double>(r.Count);
        long double squares = 0;
        for (const long double s : slopes)
            squares += (s - r.Mean) * (s - r.Mean);
        if (r.Count > 1)
            r.SD = std::sqrt(squares / static_cast<long double>(r.Count - 1));
        const std::size_t mid = r.Count / 2;
        // With 4 slopes mid is 2: the third smallest lands there and the larger of the two before
        // it is the second.
        std::nth_element(slopes.begin(), slopes.begin() + std::ptrdiff_t(mid), slopes.end());
        const long double upper = slopes[mid];
        if (r.Count % 2 == 1) {
            r.Median = upper;
        } else {
            const long double lower = *std::max_element(slopes.begin(), slopes.begin() + std::ptrdiff_t(mid));
            r.Median = (lower + upper) / 2;
        }
        return r;
    }

    // First pass: count, sum and the histogram of the top digit; the selection passes that follow also
    // sum the squared deviations from the mean.
    TSlopeSelector selector(x, y, tolerance, storeLimit);
    auto &top = selector.TopHistogram();
    top.fill(0);
    long double sum = 0;
    ForEachSlope(x, y, tolerance, [&](long double s) {
        ++r.Count;
        sum += s;
        // The shift must match digitShift of level 0 in Select, which takes these counts as its
        // own.
        ++top[std::size_t(KeyOf(s) >> (cKeyBits - cDigitBits))];
    });
    if (r.Count == 0)
        return r;
    r.Mean = sum / static_cast<long double>(r.Count);
    long double squares = 0;
    const std::size_t r2 = r.Count / 2;
    // Ranks from 0: 5 slopes give 2 and 2, 6 slopes give 2 and 3.
    const std::size_t r1 = r.Count % 2 == 1 ? r2 : r2 - 1;
    long double v1 = 0;
    long double v2 = 0;
    // The mean must be final here, as the first pass inside Select sums the deviations from it.
    selector.Select(r1, r2, v1, v2, [&](long double s) {
        squares += (s - r.Mean) * (s - r.Mean);
    });
    if (r.Count > 1)
        r.SD = std::sqrt(squares / static_cast<long double>(r.Count - 1));
    r.Median = r1 == r2 ? v1 : (v1 + v2) / 2;
    return r;
}

} // namespace sporalyx
