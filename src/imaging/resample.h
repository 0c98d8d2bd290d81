// Filtered resampling of 24-bit (or 32-bit) B,G,R pictures in two separable passes with integer weights.
#pragma once

#include <QImage>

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

// A view of a QImage in Format_BGR888 (24-bit) or Format_RGB32/ARGB32 (32-bit); an empty view for any
// other format. The image must not be shared (call bits() on a detached image).
TBgrView BgrView(QImage &Image);

// Scales Src into Dst (both sizes as they stand). Radius is the filter support half-width in source
// pixels when enlarging. Nothing happens when a size is 0; equal sizes copy the pixels.
// Src and Dst must not overlap. Threads: one call uses only its own buffers.
void StretchFiltered(TFilterFunction Filter, const TBgrView &Src, const TBgrView &Dst, double Radius);
// The same on images (24- or 32-bit, as BgrView accepts).
void StretchFiltered(TFilterFunction Filter, QImage &Src, QImage &Dst, double Radius);

// Dst becomes a W x H 24-bit picture (Format_BGR888), Src is switched to 24 bits, then Src is scaled
// into Dst. Radius 0 takes the filter's default radius.
void ResampleTo(int W, int H, TResamplingFilter Filter, QImage &Dst, QImage &Src, double Radius = 0);
// Bitmap (switched to 24 bits) is scaled into a new W x H 24-bit picture that replaces it.
void ResampleInPlace(int W, int H, TResamplingFilter Filter, QImage &Bitmap, double Radius = 0);

// Threads for one call on a large picture: 1 or 2 (the default is 2 on a machine with two cores or
// more). Work is split by rows, each row computed the same way, so the results do not depend on it.
void SetResampleThreads(int Count);
int ResampleThreads();

// Vector code (AVX-512 where the processor has it) on or off; off runs the plain integer loops. The
// results are the same either way; tests switch it to check that.
void SetResampleVectorCode(bool Enabled);
bool VectorCodeEnabled();

} // namespace sporalyx
