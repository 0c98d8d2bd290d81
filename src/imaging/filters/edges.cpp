#include "imaging/filters/edges.h"

#include "imaging/filters/local_contrast.h"
#include "imaging/filters/source_rows.h"
#include "imaging/vazud_bitmap.h"

#include <cstring>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

// Edge strengths of Bmp's memory rows into Dst's (which may be Bmp itself), frame 0: grey words (Mono) or
// the centre pixel with the strength in its reserved byte. In place, each row is copied aside just before
// it is overwritten, so that the rows below still see their original neighbours.
void Edges(const TVazudBitmap &Bmp, TVazudBitmap &Dst, bool Mono)
{
    if (Bmp.Width() != Dst.Width() || Bmp.Height() != Dst.Height())
        return;
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    std::uint32_t *out = Dst.Words();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    if (w < 3 || h < 3) {
        std::memset(out, 0, rowBytes * static_cast<std::size_t>(h));
        return;
    }
    const bool inPlace = &Bmp == &Dst;
    const TRowTable src { const_cast<std::uint32_t *>(Bmp.Words()), w };
    const TRowTable dst { out, w };
    const TContrastOutput kind = Mono ? TContrastOutput::Grey : TContrastOutput::Reserved;
    ForRowParts(src, w, 1, h - 1, 1, inPlace, [&](TSourceRows &rows, int first, int last) {
        for (int y = first; y < last; ++y) {
            if (inPlace)
                rows.Keep(y);
            ContrastRow(
                rows(y - 1), rows(y), rows(y + 1), w, dst[y], kind, y + 2 < h ? rows(y + 2) : nullptr);
        }
    });
    // Only now: in place, the first and last rows were still needed as neighbours.
    std::memset(dst[0], 0, rowBytes);
    std::memset(dst[h - 1], 0, rowBytes);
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
