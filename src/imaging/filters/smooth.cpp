/*
 * Replaces pixels by means over their surroundings, in place. Because a pixel is still needed as a
 * neighbour after its own turn, each filter uses a second buffer in memory order. Blur and Smooth
 * collect their output there and copy it back at the end, while SmartSmooth keeps its input there,
 * tagged with edge strengths, and writes straight into the picture.
 */
#include "imaging/filters/smooth.h"

#include "imaging/filters/local_contrast.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

void Blur(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    // The zeros remain wherever the loops do not reach, so a picture under 3 pixels wide or high
    // becomes entirely black.
    std::vector<std::uint32_t> result(static_cast<std::size_t>(Bmp.PixelCount()), 0u);
    const std::uint32_t *src = Bmp.Words();
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            std::uint32_t s[3] = { 0, 0, 0 };
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::uint32_t p = src[static_cast<std::ptrdiff_t>(y + dy) * w + x + dx];
                    s[0] += p & 0xFF;
                    s[1] += (p >> 8) & 0xFF;
                    s[2] += (p >> 16) & 0xFF;
                }
            result[static_cast<std::size_t>(y) * w + x] = (s[2] / 9) << 16 | (s[1] / 9) << 8 | (s[0] / 9);
        }
    }
    std::memcpy(Bmp.Words(), result.data(), result.size() * 4);
}

void Smooth(TVazudBitmap &Bmp, int Rad)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    const int rad = std::max(Rad, 0);
    std::vector<std::uint32_t> result(static_cast<std::size_t>(Bmp.PixelCount()), 0u);
    // Column sums of the rows inside the vertical window, then a running sum along the row.
    std::vector<std::uint64_t> col(static_cast<std::size_t>(w) * 3);
    // Entry x + 1 holds the sum of columns 0 .. x and entry 0 stays 0, so any window costs one
    // subtraction per channel, whatever the radius.
    std::vector<std::uint64_t> prefix(static_cast<std::size_t>(w + 1) * 3);
    // With sign -1 the unsigned addition wraps and acts as a subtraction. Rows are taken out only
    // after they were put in, and Bmp stays unchanged until the final copy, so both passes see the
    // same values.
    auto addRow = [&](int y, int sign) {
        const TRGB4 *row = Bmp.GetLine(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x].Color();
            col[3 * x] += sign * static_cast<std::int64_t>(p & 0xFF);
            col[3 * x + 1] += sign * static_cast<std::int64_t>((p >> 8) & 0xFF);
            col[3 * x + 2] += sign * static_cast<std::int64_t>((p >> 16) & 0xFF);
        }
    };
    // Builds the window of row 0. With Rad 1 this adds rows 0 and 1; later row 1 adds row 2, and
    // row 2 adds row 3 and removes row 0.
    for (int y = 0; y < std::min(rad, h - 1) + 1 && y < h; ++y)
        addRow(y, 1);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + rad < h)
                addRow(y + rad, 1);
            if (y - rad - 1 >= 0)
                addRow(y - rad - 1, -1);
        }
        const std::int64_t rows = std::min(h - 1, y + rad) - std::max(0, y - rad) + 1;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                prefix[3 * (x + 1) + c] = prefix[3 * x + c] + col[3 * x + c];
        // GetLine's row order may differ from memory order, and the final memcpy needs memory
        // order.
        const std::ptrdiff_t memRow = Bmp.GetLine(y) - Bmp.Bits();
        std::uint32_t *out = result.data() + memRow;
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - rad);
            const int x1 = std::min(w - 1, x + rad);
            // Only pixels inside the picture count: a corner with Rad 1 has 2 * 2 = 4. The centre
            // is included, so the divisor is never 0.
            const std::uint64_t count = static_cast<std::uint64_t>(rows) * (x1 - x0 + 1);
            std::uint32_t v = 0;
            for (int c = 2; c >= 0; --c)
                v = (v << 8)
                    | static_cast<std::uint32_t>((prefix[3 * (x1 + 1) + c] - prefix[3 * x0 + c]) / count);
            out[x] = v;
        }
    }
    std::memcpy(Bmp.Words(), result.data(), result.size() * 4);
}

void SmartSmooth(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    // The edge copy: colour pixels with their edge strength in the reserved byte, frame 0.
    std::vector<std::uint32_t> edge(static_cast<std::size_t>(Bmp.PixelCount()), 0u);
    const std::uint32_t *src = Bmp.Words();
    if (w >= 3 && h >= 3) {
        std::vector<std::int32_t> sums(static_cast<std::size_t>(w));
        for (int y = 1; y < h - 1; ++y) {
            const std::uint32_t *b = src + static_cast<std::ptrdiff_t>(y) * w;
            LocalContrastRow(b - w, b, b + w, w, sums.data());
            for (int x = 1; x < w - 1; ++x)
                edge[static_cast<std::size_t>(y) * w + x] =
                    (b[x] & 0x00FFFFFFu) | (EdgeStrength(sums[x]) << 24);
        }
    }
    auto memIndex = [&](int x, int y) {
        return static_cast<std::size_t>(Bmp.GetLine(y) - Bmp.Bits()) + static_cast<std::size_t>(x);
    };
    // Lives outside the loops because strengths 32 to 63 keep the previous radius: strengths 10,
    // 40, 70, 40 give radii 2, 2, 1, 1.
    int rad = 0;
    for (int y = 0; y < h; ++y) {
        TRGB4 *out = Bmp.GetLine(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t centre = edge[memIndex(x, y)];
            const std::uint32_t e = centre >> 24;
            if (e < 32)
                rad = 2;
            else if (e >= 128)
                rad = 0;
            else if (e >= 64)
                rad = 1;
            std::uint32_t s[3] = { 0, 0, 0 };
            std::uint32_t count = 0;
            for (int yy = std::max(0, y - rad); yy <= std::min(h - 1, y + rad); ++yy)
                for (int xx = std::max(0, x - rad); xx <= std::min(w - 1, x + rad); ++xx) {
                    const std::uint32_t q = edge[memIndex(xx, yy)];
                    // Leaving out neighbours on edges keeps colours from bleeding across them. The
                    // centre counts at any strength, so count is at least 1.
                    if ((q >> 24) <= 30 || (xx == x && yy == y)) {
                        s[0] += q & 0xFF;
                        s[1] += (q >> 8) & 0xFF;
                        s[2] += (q >> 16) & 0xFF;
                        ++count;
                    }
                }
            // Reads come from edge, so pixels already overwritten here do not influence later
            // means.
            out[x].SetColor((s[2] / count) << 16 | (s[1] / count) << 8 | (s[0] / count));
        }
    }
}

} // namespace sporalyx
