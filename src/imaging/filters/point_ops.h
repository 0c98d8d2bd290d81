// Colour point operations on 32-bit B,G,R,reserved pictures, pixel by pixel in memory order: negative,
// colour balance, brightness, contrast, normalize and the grey conversion between colour and
// monochrome form. Unless told otherwise Dst must have the size of Bmp (else nothing happens) and may
// be Bmp itself.
#pragma once

#include "imaging/filters/channel_luts.h"

namespace sporalyx
{

class TVazudBitmap;

// Dst = Bmp XOR 0x00FFFFFF: blue, green and red inverted, reserved byte kept.
void Negative(const TVazudBitmap &Bmp, TVazudBitmap &Dst);

// red' = ClampByte(MulDiv(red, R, 128)), likewise green with G and blue with B; 128 leaves a channel
// as it is. Reserved byte kept from Bmp.
void ColorBalance(const TVazudBitmap &Bmp, int R, int G, int B, TVazudBitmap &Dst);
TChannelLuts ColorBalanceLuts(int R, int G, int B);
// ColorBalance with one factor for all three channels.
void Brightness(const TVazudBitmap &Bmp, int Amount, TVazudBitmap &Dst);

// Contrast about mid-grey with f = ((Amount + 128) / 256)^2: Amount 128 keeps the picture, 0 lowers
// the contrast to a quarter. Dst's reserved byte is not written. Works over the smaller pixel count of
// the two pictures (callers pass pictures of one size).
void Contrast(const TVazudBitmap &Bmp, int Amount, TVazudBitmap &Dst);
TChannelLuts ContrastLuts(int Amount);

// In place: channel' = (Round(N * 256) * channel) shr 8, limited to 0..255; reserved byte kept.
void Normalize(TVazudBitmap &Bmp, double NR, double NG, double NB);

// Grey conversion by the Monochrome flags of Bmp (source) and Dst:
// both monochrome: pixel copy; colour -> monochrome: Luminance in the low byte, other bytes 0;
// monochrome -> colour: the low byte spread into blue, green and red (word * 0x010101);
// both colour: Luminance in blue, green and red, reserved byte 0.
void GrayScale(const TVazudBitmap &Bmp, TVazudBitmap &Dst);

} // namespace sporalyx
