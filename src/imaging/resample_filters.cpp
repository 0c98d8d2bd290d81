// The filter functions of the resampler and the integer contributor lists made from them.
#include "imaging/pixel_math.h"
#include "imaging/resample_core.h"
#include "imaging/resample_passes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sporalyx
{

namespace
{

// Turns a filter curve into the integer weights with which source pixels make up each destination
// column or row. FilterFunction and DefaultFilterRadius give a curve and its matching support;
// BuildContributors samples the curve around each destination position and stores the weights, in
// 256ths, in flat lists. The entries of destination i run from Start[i] up to Start[i + 1], and
// Sum[i] is the divisor that the passes apply.
double BoxFilter(double x)
{
    return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
}

double TriangleFilter(double x)
{
    const double t = std::fabs(x);
    return t < 1.0 ? 1.0 - t : 0.0;
}

double HermiteFilter(double x)
{
    const double t = std::fabs(x);
    return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

double BellFilter(double x)
{
    const double t = std::fabs(x);
    if (t < 0.5)
        return 0.75 - t * t;
    if (t < 1.5) {
        const double u = t - 1.5;
        return 0.5 * (u * u);
    }
    return 0.0;
}

double SplineFilter(double x)
{
    const double t = std::fabs(x);
    if (t < 1.0)
        return 0.5 * t * t * t - t * t + 2.0 / 3.0;
    if (t < 2.0) {
        const double u = 2.0 - t;
        return u * u * u / 6.0;
    }
    return 0.0;
}

double Sinc(double u)
{
    // The limit at 0, where the division below would be 0 / 0.
    if (u == 0.0)
        return 1.0;
    const double x = std::numbers::pi * u;
    return std::sin(x) / x;
}

// Goes negative between 1 and 2: at 1.5 it is about -0.135, so weighted sums can leave the range 0
// to 255.
double Lanczos3Filter(double x)
{
    const double t = std::fabs(x);
    return t < 3.0 ? Sinc(t) * Sinc(t / 3.0) : 0.0;
}

double MitchellFilter(double x)
{
    const double t = std::fabs(x);
    if (t < 1.0)
        return (7.0 * t * t * t - 12.0 * t * t + 16.0 / 3.0) / 6.0;
    if (t < 2.0)
        return (-7.0 / 3.0 * t * t * t + 12.0 * t * t - 20.0 * t + 32.0 / 3.0) / 6.0;
    return 0.0;
}

} // namespace

namespace resample_detail
{

TContributorList BuildContributors(TFilterFunction Filter, double Radius, int srcSize, int dstSize)
{
    // The first and last pixels of both sizes coincide: from 5 to 9 pixels the scale is 2 and
    // destination 3 lies at source 1.5. With a size of 1 that ratio would be 0 or divide by 0, so
    // the plain ratio is taken.
    const double scale = (srcSize == 1 || dstSize == 1) ? double(dstSize) / double(srcSize)
                                                        : double(dstSize - 1) / double(srcSize - 1);
    // Shrinking widens the support to cover the skipped pixels: at scale 0.5 a radius of 3 reaches
    // 6 source pixels each way.
    const double w = scale >= 1.0 ? Radius : Radius / scale;
    TContributorList list;
    list.Start.reserve(std::size_t(dstSize) + 1);
    list.Sum.reserve(std::size_t(dstSize));
    list.Start.push_back(0);
    for (int i = 0; i < dstSize; ++i) {
        const double center = double(i) / scale;
        const int left = int(std::floor(center - w));
        const int right = int(std::ceil(center + w));
        int sum = 0;
        for (int j = left; j <= right; ++j) {
            const double weight = scale >= 1.0 ? Filter(center - double(j)) * 256.0
                                               : Filter((center - double(j)) * scale) * scale * 256.0;
            // Rounding lets the weights add up to slightly more or less than 256, which is why
            // each destination keeps its own sum.
            const int n = int(RoundEven(weight));
            if (n == 0)
                continue;
            // Positions outside are folded back: -1 becomes 1, and srcSize becomes srcSize - 1. A
            // pixel can therefore appear twice in one list.
            int k = j;
            if (k < 0)
                k = -k;
            else if (k >= srcSize)
                k = 2 * srcSize - 1 - k;
            // A support wider than a very small source still falls outside after mirroring.
            k = std::clamp(k, 0, srcSize - 1);
            list.Pixel.push_back(k);
            list.Weight.push_back(n);
            sum += n;
        }
        // Added even when no weight was kept, so that such a destination has an empty range.
        list.Start.push_back(int(list.Pixel.size()));
        list.Sum.push_back(sum);
    }
    return list;
}

} // namespace resample_detail

TFilterFunction FilterFunction(TResamplingFilter Filter)
{
    switch (Filter) {
    case sfBox:
        return BoxFilter;
    case sfTriangle:
        return TriangleFilter;
    case sfHermite:
        return HermiteFilter;
    case sfBell:
        return BellFilter;
    case sfSpline:
        return SplineFilter;
    case sfLanczos3:
        return Lanczos3Filter;
    case sfMitchell:
        return MitchellFilter;
    }
    return Lanczos3Filter;
}

double DefaultFilterRadius(TResamplingFilter Filter)
{
    switch (Filter) {
    case sfBox:
        return 0.5;
    case sfTriangle:
    case sfHermite:
        return 1.0;
    case sfBell:
        return 1.5;
    case sfSpline:
    case sfMitchell:
        return 2.0;
    case sfLanczos3:
        return 3.0;
    }
    return 3.0;
}

} // namespace sporalyx
