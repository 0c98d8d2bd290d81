// Filtered resampling of 24-bit (or 32-bit) B,G,R pictures in two separable passes with integer weights,
// on plain pixel memory (resample.h adds the entry points for Qt images).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sporalyx
{

enum TResamplingFilter { sfBox, sfTriangle, sfHermite, sfBell, sfSpline, sfLanczos3, sfMitchell };

using TFilterFunction = double (*)(double);

// The reconstruction function of a filter, f(x).
TFilterFunction FilterFunction(TResamplingFilter Filter);
// The support radius used when a caller passes radius 0.
double DefaultFilterRadius(TResamplingFilter Filter);

// A picture in memory whose pixels start with the bytes blue, green, red. PixelBytes is 3 (packed
// 24-bit rows) or 4 (32-bit words; the result's reserved byte is written as 0). Stride is in bytes.
struct TBgrView {
    std::uint8_t *Bits = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;
    int PixelBytes = 3;
};

// Scales Src into Dst (both sizes as they stand). Radius is the filter support half-width in source
// pixels when enlarging. Nothing happens when a size is 0; equal sizes copy the pixels.
// Src and Dst must not overlap. Threads: one call uses only its own buffers; a large picture is split
// by rows over ImagingThreads() (imaging/row_split.h), each row computed the same way.
void StretchFiltered(TFilterFunction Filter, const TBgrView &Src, const TBgrView &Dst, double Radius);

// Vector code (the highest level the processor has and SPORALYX_CPU allows) on or off; off runs the
// plain integer loops. The results are the same either way; tests switch it to check that.
void SetResampleVectorCode(bool Enabled);
bool VectorCodeEnabled();

} // namespace sporalyx
