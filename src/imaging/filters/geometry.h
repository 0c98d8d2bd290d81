// Geometric corrections of 32-bit B,G,R,reserved pictures in place, addressing picture rows through
// the row table: nearest-neighbour rotation and radial distortion correction, and a second radial
// correction with cubic interpolation.
#pragma once

#include <functional>

namespace sporalyx
{

class TVazudBitmap;
struct TChannelLuts;

// Rotation by Angle degrees about (OX, OY), nearest neighbour, in extended precision: destination
// (x, y) takes source (Round(OX + cos a dx - sin a dy), Round(OY + sin a dx + cos a dy)) with
// a = -Angle * pi / 180, dx = x - OX, dy = y - OY; pixels whose source lies outside become 0.
void Rotate(TVazudBitmap &Bmp, int OX, int OY, long double Angle);

// Radial correction, nearest neighbour: with D the diagonal, dx = x - Width div 2, dy = y - Height
// div 2, r = sqrt(dx^2 + dy^2) and b = Amount (1 - r / (D / 2)), destination (x, y) takes source
// (x + Round(b dx), y + Round(b dy)); outside sources give 0. The source positions depend only on the
// size, row order and amount and are kept from one call to the next.
void RadialCorrect(TVazudBitmap &Bmp, long double Amount);
// The same correction reading Src and writing Dst (same size and row order, not the same picture): a
// render step and the correction in one pass. Nothing happens when the sizes or row orders differ.
void RadialCorrectFrom(const TVazudBitmap &Src, TVazudBitmap &Dst, long double Amount);

// Radial correction with cubic interpolation in single precision: with a = Width / 2, c = Height / 2,
// L = K / a^2, destination (x, y) samples (a + bx s, c + by s), s = (1 - K) + L (bx^2 + by^2); samples
// whose truncated position is not strictly inside the picture leave white (0xFFFFFF).
void RadialCorrect2(TVazudBitmap &Bmp, float K);

namespace filters_detail
{

// RadialCorrectFrom (Amount 0: a plain copy), then FlipX and FlipY when asked, then the channel tables
// when Luts is given, all in one pass over Dst. Nothing happens when Src is Dst or when the sizes or
// row orders differ. AfterRows(first, last), when given, runs on the thread that has just written
// memory rows [first, last) of Dst (bands of a few rows), while they are still in the cache.
void RadialFlipLuts(const TVazudBitmap &Src,
    TVazudBitmap &Dst,
    long double Amount,
    bool FlipX,
    bool FlipY,
    const TChannelLuts *Luts,
    const std::function<void(int, int)> &AfterRows = {});

} // namespace filters_detail

} // namespace sporalyx
