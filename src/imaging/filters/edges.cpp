#include "imaging/filters/edges.h"

#include "imaging/filters/filter_support.h"
#include "imaging/filters/local_contrast.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

// Edge strengths of Src (W x H memory rows) into Out, frame 0: grey words (Mono) or the centre pixel
// with the strength in its reserved byte. Out must not overlap Src.
void EdgeRows(const std::uint32_t *Src, int W, int H, std::uint32_t *Out, bool Mono)
{
    ParallelFor(H, ParallelMinPixels / W, [&](int first, int last) {
        std::vector<std::int32_t> sums(static_cast<std::size_t>(W));
        for (int y = first; y < last; ++y) {
            std::uint32_t *out = Out + static_cast<std::ptrdiff_t>(y) * W;
            if (y == 0 || y == H - 1 || W < 3) {
                std::fill(out, out + W, 0u);
                continue;
            }
            const std::uint32_t *b = Src + static_cast<std::ptrdiff_t>(y) * W;
            LocalContrastRow(b - W, b, b + W, W, sums.data());
            out[0] = 0;
            out[W - 1] = 0;
            EdgeStrengthRow(sums.data() + 1, b + 1, out + 1, W - 2, Mono);
        }
    });
}

void Edges(const TVazudBitmap &Bmp, TVazudBitmap &Dst, bool Mono)
{
    if (Bmp.Width() != Dst.Width() || Bmp.Height() != Dst.Height())
        return;
    if (&Bmp != &Dst) {
        EdgeRows(Bmp.Words(), Bmp.Width(), Bmp.Height(), Dst.Words(), Mono);
        return;
    }
    std::vector<std::uint32_t> result(static_cast<std::size_t>(Bmp.PixelCount()));
    EdgeRows(Bmp.Words(), Bmp.Width(), Bmp.Height(), result.data(), Mono);
    std::memcpy(Dst.Words(), result.data(), result.size() * 4);
}

} // namespace

void ColorDifference(const TVazudBitmap &Bmp, TVazudBitmap &Dst)
{
    Edges(Bmp, Dst, Dst.Monochrome());
}

void ColorDifferenceMono(const TVazudBitmap &Bmp, TVazudBitmap &Dst)
{
    Edges(Bmp, Dst, true);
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
