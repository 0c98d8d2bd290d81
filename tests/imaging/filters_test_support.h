// Helpers for the filter and float colour tests: random pictures of odd sizes and plain pixel access.
#pragma once

#include "imaging/vazud_bitmap.h"

#include <cstdint>
#include <random>
#include <vector>

namespace sporalyx::test
{

struct TSize {
    int W;
    int H;
};

// Odd sizes that catch frame, remainder-loop and row-split faults.
inline const std::vector<TSize> OddSizes = { { 1, 1 }, { 2, 3 }, { 7, 5 }, { 641, 479 } };

// Random words (reserved byte included). With Levels > 0 every channel takes one of a few values, so
// that ties between neighbours are common.
inline void FillRandom(TVazudBitmap &Bmp, unsigned Seed, int Levels = 0)
{
    std::mt19937 rng(Seed);
    std::uint32_t *p = Bmp.Words();
    for (int i = 0; i < Bmp.PixelCount(); ++i) {
        std::uint32_t w = rng();
        if (Levels > 0) {
            std::uint32_t v = 0;
            for (int c = 0; c < 3; ++c)
                v |= (std::uint32_t(rng() % Levels) * (255 / (Levels - 1 > 0 ? Levels - 1 : 1))) << (8 * c);
            w = (w & 0xFF000000u) | v;
        }
        p[i] = w;
    }
}

inline void MakeRandom(TVazudBitmap &Bmp, int W, int H, unsigned Seed, int Levels = 0, bool BottomUp = false)
{
    Bmp.SetBottomUp(BottomUp);
    Bmp.SetSize(W, H);
    FillRandom(Bmp, Seed, Levels);
}

inline std::vector<std::uint32_t> Words(const TVazudBitmap &Bmp)
{
    return std::vector<std::uint32_t>(Bmp.Words(), Bmp.Words() + Bmp.PixelCount());
}

// Picture pixel (x, y) through the row table.
inline std::uint32_t At(const TVazudBitmap &Bmp, int X, int Y)
{
    return Bmp.GetLine(Y)[X].Color();
}

inline int Ch(std::uint32_t W, int Shift)
{
    return static_cast<int>((W >> Shift) & 0xFF);
}

inline std::uint32_t Rgb(int R, int G, int B, int Reserved = 0)
{
    return std::uint32_t(Reserved) << 24 | std::uint32_t(R) << 16 | std::uint32_t(G) << 8 | std::uint32_t(B);
}

// Index of the first differing word, or -1.
inline long FirstDifference(const std::vector<std::uint32_t> &A, const std::vector<std::uint32_t> &B)
{
    if (A.size() != B.size())
        return 0;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (A[i] != B[i])
            return static_cast<long>(i);
    return -1;
}

} // namespace sporalyx::test
