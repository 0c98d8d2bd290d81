// A slide-like test picture for the file benchmarks: smooth lighting with fine grain (and, if asked,
// dark elliptic spores on a grid), so that the JPEG coder has realistic work.
#pragma once

#include <QImage>

#include <cstdint>

namespace sporalyx::bench
{

struct TSlideLook {
    std::uint32_t Seed;
    int Background; // grey level of the empty slide
    int Spore; // grey level inside a spore; negative for a slide without spores
    int GradientX; // brightness gained from the left edge to the right one
    int GradientY; // brightness lost from the top edge to the bottom one
};

inline QImage SlidePicture(int W, int H, const TSlideLook &Look)
{
    QImage image(W, H, QImage::Format_RGB32);
    std::uint32_t seed = Look.Seed;
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const int dx = (x % 200) - 100, dy = (y % 160) - 80;
            const bool spore = Look.Spore >= 0 && dx * dx * 4 + dy * dy * 9 < 60 * 60 * 4;
            const int base = (spore ? Look.Spore : Look.Background) + (x * Look.GradientX) / W
                - (y * Look.GradientY) / H + grain;
            const auto v = std::uint32_t(base < 0 ? 0 : (base > 255 ? 255 : base));
            line[x] = 0xFF000000u | (v << 16) | ((v * 9 / 10) << 8) | (v * 7 / 10);
        }
    }
    return image;
}

} // namespace sporalyx::bench
