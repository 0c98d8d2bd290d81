// Speckle removal on 32-bit B,G,R,reserved pictures in place: a colour median over each 3x3
// neighbourhood of memory rows, with the outer one-pixel frame set to black.
#pragma once

#include <cstdint>

namespace sporalyx
{

class TVazudBitmap;

// For each inner pixel a fixed median-of-nine exchange network runs once per channel (red, green,
// blue) on whole pixel words, picking the words Mr, Mg, Mb that hold the median of their channel; the
// result channel is (Mr + Mg + Mb) div 3 of that channel, reserved byte 0. Words that tie on the
// compared channel are ordered by their whole colour (red, green, blue), so a lone coloured speck whose
// other channels equal its surroundings' vanishes too. The outer frame becomes 0, and a
// picture narrower or lower than 3 pixels becomes entirely 0. Returns 0.
std::uint32_t Despeckle(TVazudBitmap &Bmp);

} // namespace sporalyx
