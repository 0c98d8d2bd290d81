// Mirroring of 32-bit B,G,R,reserved pictures in place: left-right (FlipX) and top-bottom (FlipY).
#pragma once

namespace sporalyx
{

class TVazudBitmap;

// Exchanges column i and column Width - 1 - i in every row; a middle column stays.
void FlipX(TVazudBitmap &Bmp);
// Exchanges picture row i and row Height - 1 - i (through the row table); a middle row stays.
void FlipY(TVazudBitmap &Bmp);
// FlipX followed by FlipY in one pass: the pixel memory reversed (rows are contiguous).
void FlipXY(TVazudBitmap &Bmp);

} // namespace sporalyx
