#include "imaging/filters/edges.h"

#include "imaging/filters/filter_support.h"
#include "imaging/filters/local_contrast.h"
#include "imaging/vazud_bitmap.h"

#include <cstring>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

void ColorDifference(const TVazudBitmap &Bmp, TVazudBitmap &Dst)
{
    if (Bmp.Width() != Dst.Width() || Bmp.Height() != Dst.Height())
        return;
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    std::vector<std::uint32_t> result(static_cast<std::size_t>(Bmp.PixelCount()), 0u);
    const bool mono = Dst.Monochrome();
    if (w >= 3 && h >= 3) {
        const std::uint32_t *src = Bmp.Words();
        ParallelFor(h - 2, ParallelMinPixels / w, [&](int first, int last) {
            std::vector<std::int32_t> sums(static_cast<std::size_t>(w));
            for (int y = first + 1; y < last + 1; ++y) {
                const std::uint32_t *b = src + static_cast<std::ptrdiff_t>(y) * w;
                LocalContrastRow(b - w, b, b + w, w, sums.data());
                std::uint32_t *out = result.data() + static_cast<std::ptrdiff_t>(y) * w;
                if (mono) {
                    for (int x = 1; x < w - 1; ++x)
                        out[x] = EdgeStrength(sums[x]) * 0x010101u;
                } else {
                    for (int x = 1; x < w - 1; ++x)
                        out[x] = (b[x] & 0x00FFFFFFu) | (EdgeStrength(sums[x]) << 24);
                }
            }
        });
    }
    std::memcpy(Dst.Words(), result.data(), result.size() * 4);
}

void Thin(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    const std::uint32_t transparent = Bmp.TransparentColor();
    std::uint32_t *bits = Bmp.Words();
    for (int y = 1; y < h - 1; ++y) {
        std::uint32_t *row = bits + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 1; x < w - 1; ++x) {
            const std::uint32_t c = row[x];
            const std::uint32_t *n[8] = { row - w + x - 1,
                row - w + x,
                row - w + x + 1,
                row + x - 1,
                row + x + 1,
                row + w + x - 1,
                row + w + x,
                row + w + x + 1 };
            int equal = 0;
            for (int k = 0; k < 8 && equal < 2; ++k)
                equal += *n[k] == c ? 1 : 0;
            if (equal == 1)
                row[x] = transparent;
        }
    }
}

} // namespace sporalyx
