// Measurements over 32-bit B,G,R,reserved pictures: the mean colour, and the search for an object of a
// given colour inside a window.
#pragma once

#include "imaging/pixel_math.h"

namespace sporalyx
{

class TVazudBitmap;

// Result of FindColoredObject: the object's position (-1, -1 when none), a probability in 0..1, the
// last colour-distance threshold tried and the object's mean colour.
struct TPointProb {
    std::int32_t X = -1;
    std::int32_t Y = -1;
    long double Prob = 0;
    std::int32_t Diff = 0;
    TColor Color = 0;
};

// The mean of each channel over all pixels (sum div pixel count), reserved byte 0.
TRGB4 AverageColor(const TVazudBitmap &Bmp);

// Searches the window at (OX, OY) of WD x HT pixels (cut to the picture) for pixels whose squared
// colour distance to BaseColor is below a threshold: 2 first, doubled on every further pass while
// nothing is found, up to 65536. Each marked pixel weighs Weighting to the power of the number of its
// marked 8-neighbours, so that compact objects outweigh scattered pixels; X, Y is the weighted centre,
// Prob the total weight over the window's pixel count times Weighting^8 (at most 1), Color the mean
// colour of the marked pixels. Diff is the last threshold; Prob stays 0 when every threshold failed.
TPointProb FindColoredObject(
    const TVazudBitmap &Bmp, int OX, int OY, int WD, int HT, TColor BaseColor, long double Weighting);

} // namespace sporalyx
