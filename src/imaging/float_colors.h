// Float colour accumulation on a TVazudBitmap (one TFloatColor per pixel, in memory order) for running
// averages and flat-field correction, and the per-pixel value buffer (GetValues: channels, hue,
// saturation, colour selectors, local contrast). Every operation does nothing when the picture has no
// float colour buffer where it needs one, or when the other picture's width and height differ.
#pragma once

#include "imaging/pixel_math.h"

namespace sporalyx
{

class TVazudBitmap;

// Every float colour of Bmp becomes 0, 0, 0.
void ClearFloatColors(TVazudBitmap &Bmp);
// F.c = DstScale * F.c + SrcScale * P.c for each channel, P the 8-bit pixel of Source; the two
// products (exact in double) are added in double precision and the sum rounded once to single.
void FillFloatColors(TVazudBitmap &Bmp, const TVazudBitmap &Source, float DstScale, float SrcScale);
// Per channel (red, green, blue) with S the float colour of Source: F.c += Value.c / S (extended
// precision), or += 1 where S is 0; then, when Mult is not 1, F = F * Mult.
void FillFloatFactors(TVazudBitmap &Bmp, const TVazudBitmap &Source, TFloatColor Value, float Mult);
// F.c = F.c * Source's float colour (single precision). Nothing when Source keeps no float colours.
void ApplyFloatFactors(TVazudBitmap &Bmp, const TVazudBitmap &Source);
// Dest's blue, green and red = RoundClampByte(Mult * F.c) (product exact in double); Dest's reserved
// byte is not written. Dest may be Bmp itself.
void ShowFloatColors(const TVazudBitmap &Bmp, TVazudBitmap &Dest, float Mult);
// The mean of each channel over all pixels (extended-precision sums); 0, 0, 0 without float colours.
TFloatColor AverageFloatColors(const TVazudBitmap &Bmp);
// P.c = Round((1 - 1/Frames) P.c + (1/Frames) Source.c) in extended precision, limited to 0..255, for
// red, green and blue; reserved byte kept. Nothing when Frames is 0 or the sizes differ.
void Integrate(TVazudBitmap &Bmp, const TVazudBitmap &Source, int Frames);

// HSV form of a pixel word (bytes value, saturation, hue, intensity); hue 0..255 wraps below red.
std::uint32_t RGBToHSV(std::uint32_t Pixel);

// Fills the value buffer of Bmp from the Width x Height pixels at Src (usually Bmp.Bits()):
// 0 R, 1 G, 2 B, 3 (77R + 150G + 29B) shr 8, 4 (R + G + B) div 3, 5 hue, 6 saturation, 7 max,
// 8/9/10 red/green/blue selectors, 11 local contrast (sum of squared neighbour differences, frame 0),
// 12 local contrast summed over 3x3 (frame 0). Any other Index, or a null Src, leaves the buffer.
void GetValues(TVazudBitmap &Bmp, const TRGB4 *Src, int Index);
// Dest's pixels = value * 0x010101, over the smaller pixel count of the two pictures.
void ShowValues(const TVazudBitmap &Bmp, TVazudBitmap &Dest);

} // namespace sporalyx
