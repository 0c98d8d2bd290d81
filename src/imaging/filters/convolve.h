// Square convolution of 32-bit B,G,R,reserved pictures with extended-precision weights, addressing
// picture rows through the row table; used with the 5x5 sharpening kernel by the live chain.
#pragma once

#include <array>
#include <span>

namespace sporalyx
{

class TVazudBitmap;

// r = Dims div 2; Kernel holds the (2r + 1)^2 weights row by row. For every pixel at least r + 1
// pixels from each edge, each channel = RoundClampByte(Round(Scale * sum of weight * channel)) (Round
// halves to even; Scale 1 rounds the plain sum); the written pixel has reserved byte 0. Other pixels
// keep their values in place (Dst is Bmp) and are 0 in a separate Dst, which is cleared first even when
// its size differs from Bmp's (then nothing else happens). Nothing happens for Dims < 1 or a kernel
// with fewer than (2r + 1)^2 weights.
void Convolve(
    TVazudBitmap &Bmp, TVazudBitmap &Dst, int Dims, std::span<const long double> Kernel, long double Scale);

// The 5x5 sharpening kernel of the live chain (sum 8; used with Scale 0.125).
inline constexpr std::array<long double, 25> SharpenKernel5x5 = {
    -1,
    -1,
    -1,
    -1,
    -1, //
    -1,
    2,
    2,
    2,
    -1, //
    -1,
    2,
    8,
    2,
    -1, //
    -1,
    2,
    2,
    2,
    -1, //
    -1,
    -1,
    -1,
    -1,
    -1,
};

} // namespace sporalyx
