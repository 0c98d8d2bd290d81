/*
 * Measures colours in a picture without changing it: one function averages the channels over the
 * whole pixel memory, the other looks for a patch of a given colour inside a window. The search
 * marks the matching pixels, weighs each by how many of its neighbours are marked too, and starts
 * again with a doubled threshold until a pass gives a positive score.
 */
#include "imaging/filters/measures.h"

#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sporalyx
{

TRGB4 AverageColor(const TVazudBitmap &Bmp)
{
    // The sums are 64-bit because 32 bits would overflow beyond about 16.8 million pixels of value
    // 255. The pixel count is the divisor below, so the picture needs at least one pixel.
    std::uint64_t s[3] = { 0, 0, 0 };
    const std::uint32_t *p = Bmp.Words();
    const std::size_t n = static_cast<std::size_t>(Bmp.PixelCount());
    for (std::size_t i = 0; i < n; ++i) {
        s[0] += p[i] & 0xFF;
        s[1] += (p[i] >> 8) & 0xFF;
        s[2] += (p[i] >> 16) & 0xFF;
    }
    TRGB4 result;
    result.rgbBlue = static_cast<std::uint8_t>(s[0] / n);
    result.rgbGreen = static_cast<std::uint8_t>(s[1] / n);
    result.rgbRed = static_cast<std::uint8_t>(s[2] / n);
    return result;
}

TPointProb FindColoredObject(
    const TVazudBitmap &Bmp, int OX, int OY, int WD, int HT, TColor BaseColor, long double Weighting)
{
    TPointProb result;
    const int x0 = std::max(OX, 0);
    const int y0 = std::max(OY, 0);
    const int x1 = std::min(OX + std::max(WD, 0), Bmp.Width());
    const int y1 = std::min(OY + std::max(HT, 0), Bmp.Height());
    const int w = x1 - x0;
    const int h = y1 - y0;
    const std::uint32_t base = ColorToPixel(BaseColor);
    const int bb = base & 0xFF, bg = (base >> 8) & 0xFF, br = (base >> 16) & 0xFF;
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0));
    for (int threshold = 2; threshold <= 65536; threshold *= 2) {
        result.Diff = threshold;
        // An empty window still runs through the thresholds, so it returns Diff 65536 and position
        // -1, just as a failed search does.
        if (w <= 0 || h <= 0)
            continue;
        // The work picture: white where the colour is near enough, black elsewhere.
        for (int y = 0; y < h; ++y) {
            const TRGB4 *row = Bmp.GetLine(y0 + y) + x0;
            for (int x = 0; x < w; ++x) {
                const int db = row[x].rgbBlue - bb, dg = row[x].rgbGreen - bg, dr = row[x].rgbRed - br;
                // The test is strict: threshold 2 admits squared distances 0 and 1, so at most one
                // channel may be off by one. Even 65536 lies below the largest possible distance,
                // 3 * 255^2 = 195075.
                marked[static_cast<std::size_t>(y) * w + x] = db * db + dg * dg + dr * dr < threshold;
            }
        }
        long double total = 0, sx = 0, sy = 0;
        long double colour[3] = { 0, 0, 0 };
        int count = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!marked[static_cast<std::size_t>(y) * w + x])
                    continue;
                // Neighbours beyond the window count as unmarked, so a pixel on its border has at
                // most five.
                int neighbours = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if ((dx || dy) && x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                            neighbours += marked[static_cast<std::size_t>(y + dy) * w + x + dx];
                const long double weight = std::pow(Weighting, static_cast<long double>(neighbours));
                total += weight;
                sx += weight * x;
                sy += weight * y;
                const TRGB4 p = Bmp.GetLine(y0 + y)[x0 + x];
                colour[0] += p.rgbBlue;
                colour[1] += p.rgbGreen;
                colour[2] += p.rgbRed;
                ++count;
            }
        // The norm is the score of a window whose pixels all have eight marked neighbours. With
        // Weighting below 1 a lone pixel weighs more than that (at 0.5, 1 against 1/256), hence
        // the limit to 1.
        const long double norm = static_cast<long double>(w) * h * std::pow(Weighting, 8.0L);
        const long double prob = norm > 0 ? std::min(total / norm, 1.0L) : 0;
        if (count > 0 && prob > 0) {
            result.X = x0 + static_cast<std::int32_t>(std::nearbyint(sx / total));
            result.Y = y0 + static_cast<std::int32_t>(std::nearbyint(sy / total));
            result.Prob = prob;
            std::uint32_t pixel = 0;
            for (int c = 2; c >= 0; --c)
                pixel = (pixel << 8) | static_cast<std::uint32_t>(std::nearbyint(colour[c] / count));
            result.Color = PixelToColor(pixel);
            return result;
        }
    }
    return result;
}

} // namespace sporalyx
