#include "imaging/filters/flip.h"

#include "imaging/filters/lane_kernels.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cstring>

namespace sporalyx
{

using namespace filters_detail;

void FlipX(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    if (w < 2)
        return;
    std::uint32_t *bits = Bmp.Words();
    const auto reverse = FilterKernels().ReverseRows;
    ParallelFor(Bmp.Height(), ParallelMinPixels / w, [&](int first, int last) {
        reverse(bits, w, first, last);
    });
}

void FlipY(TVazudBitmap &Bmp)
{
    const int h = Bmp.Height();
    const int w = Bmp.Width();
    ParallelFor(h / 2, ParallelMinPixels / 2 / w, [&](int first, int last) {
        for (int i = first; i < last; ++i)
            std::swap_ranges(Bmp.GetLine(i), Bmp.GetLine(i) + w, Bmp.GetLine(h - 1 - i));
    });
}

void FlipXY(TVazudBitmap &Bmp)
{
    const std::ptrdiff_t n = Bmp.PixelCount();
    std::uint32_t *bits = Bmp.Words();
    // Pairs (i, n - 1 - i) for i < n / 2; a middle pixel of an odd count stays.
    const auto swap = FilterKernels().SwapReversed;
    ParallelFor(static_cast<int>(n / 2), ParallelMinPixels / 2, [&](int first, int last) {
        swap(bits + first, bits + n - 1 - first, last - first);
    });
}

} // namespace sporalyx
