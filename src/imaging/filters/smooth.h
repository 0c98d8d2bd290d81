// Smoothing of 32-bit B,G,R,reserved pictures in place: 3x3 blur, box mean of a radius, and an
// edge-preserving mean. Results have reserved byte 0. None of these is part of the live chain.
#pragma once

namespace sporalyx
{

class TVazudBitmap;

// Inner pixels (memory rows) become the 3x3 channel sums div 9; the outer frame becomes 0.
void Blur(TVazudBitmap &Bmp);

// Each pixel becomes the channel means (sum div count) over the window from (x - Rad, y - Rad) to
// (x + Rad, y + Rad) cut to the picture. A negative Rad counts as 0.
void Smooth(TVazudBitmap &Bmp, int Rad);

// Edge-preserving mean. The edge strength E of every pixel (as ColorDifference finds it; 0 on the
// outer frame, whose copy pixels are black) chooses the radius: E < 32 gives 2, 64 <= E < 128 gives 1,
// E >= 128 gives 0 and 32 <= E < 64 keeps the radius of the pixel before in reading order (0 at the
// start). Within that window, cut to the picture, the pixels of the edge copy whose strength is at
// most 30, and always the centre, are averaged channel by channel.
void SmartSmooth(TVazudBitmap &Bmp);

} // namespace sporalyx
