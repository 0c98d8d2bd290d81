// Finds a scale bar in a picture the way a reader would measure it: the longest horizontal run of pixels
// of the bar's colour, and the rows that carry the same run. Lossy pictures are read with a threshold
// half way between the bar's colour and a dark background, so that a blurred edge counts once.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>
#include <random>

namespace sporalyx::testing_support
{

// A dark picture with texture (every channel at most 100), which no bright bar colour matches.
inline QImage DarkPicture(int W, int H, unsigned Seed)
{
    QImage image(W, H, QImage::Format_RGB32);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = qRgb(int(rng() % 60) + 20, (x + y) % 80 + 10, int(rng() % 100));
    }
    return image;
}

struct TFoundBar {
    int Length = 0; // pixels of the longest run
    QRect Box; // the run and every row above and below that repeats it
};

// Tolerance 0 asks for the exact colour; otherwise a pixel belongs to the bar when every channel is
// within Tolerance of Color's.
inline TFoundBar FindBar(const QImage &Picture, const QColor &Color, int Tolerance = 0)
{
    const QImage image = Picture.convertToFormat(QImage::Format_RGB32);
    auto matches = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return std::abs(qRed(p) - Color.red()) <= Tolerance
            && std::abs(qGreen(p) - Color.green()) <= Tolerance
            && std::abs(qBlue(p) - Color.blue()) <= Tolerance;
    };
    auto runAt = [&](int y, int &start) {
        int best = 0;
        for (int x = 0; x < image.width();) {
            if (!matches(x, y)) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < image.width() && matches(x, y))
                ++x;
            if (x - from > best) {
                best = x - from;
                start = from;
            }
        }
        return best;
    };
    TFoundBar found;
    int bestRow = -1, bestStart = 0;
    for (int y = 0; y < image.height(); ++y) {
        int start = 0;
        const int run = runAt(y, start);
        if (run > found.Length) {
            found.Length = run;
            bestRow = y;
            bestStart = start;
        }
    }
    if (bestRow < 0)
        return found;
    auto same = [&](int y) {
        int start = 0;
        return y >= 0 && y < image.height() && runAt(y, start) == found.Length && start == bestStart;
    };
    int top = bestRow, bottom = bestRow;
    while (same(top - 1))
        --top;
    while (same(bottom + 1))
        ++bottom;
    found.Box = QRect(bestStart, top, found.Length, bottom - top + 1);
    return found;
}

} // namespace sporalyx::testing_support
