// Edge operations on 32-bit B,G,R,reserved pictures over 3x3 neighbourhoods of memory rows: edge
// strength (ColorDifference) and thinning of lines one pixel wide (Thin).
#pragma once

namespace sporalyx
{

class TVazudBitmap;

// Dst gets, for every pixel off the outer one-pixel frame, the edge strength D = Round(sqrt(sum over
// the 8 neighbours of the squared red, green and blue differences)) limited to 255: in monochrome form
// as grey (blue = green = red = D, reserved 0), in colour form as the centre pixel with its reserved
// byte replaced by D. The frame of Dst becomes 0. Nothing happens unless the sizes agree; Dst may be
// Bmp itself.
void ColorDifference(const TVazudBitmap &Bmp, TVazudBitmap &Dst);
// ColorDifference with the monochrome output form whatever Dst's Monochrome flag says.
void ColorDifferenceMono(const TVazudBitmap &Bmp, TVazudBitmap &Dst);

// In place, scanning memory rows: a pixel off the frame with exactly one neighbour equal to it (whole
// words) becomes the raw word TransparentColor.
void Thin(TVazudBitmap &Bmp);

} // namespace sporalyx
