// Filtered resampling of QImages (24-bit BGR888 or 32-bit RGB32/ARGB32) through the plain-memory passes.
#pragma once

#include "imaging/resample_core.h"

#include <QImage>

namespace sporalyx
{

// A view of a QImage in Format_BGR888 (24-bit) or Format_RGB32/ARGB32 (32-bit); an empty view for any
// other format. The image must not be shared (call bits() on a detached image).
TBgrView BgrView(QImage &Image);

// The same on images (24- or 32-bit, as BgrView accepts).
void StretchFiltered(TFilterFunction Filter, QImage &Src, QImage &Dst, double Radius);

// Dst becomes a W x H 24-bit picture (Format_BGR888), Src is switched to 24 bits, then Src is scaled
// into Dst. Radius 0 takes the filter's default radius.
void ResampleTo(int W, int H, TResamplingFilter Filter, QImage &Dst, QImage &Src, double Radius = 0);
// Bitmap (switched to 24 bits) is scaled into a new W x H 24-bit picture that replaces it.
void ResampleInPlace(int W, int H, TResamplingFilter Filter, QImage &Bitmap, double Radius = 0);

} // namespace sporalyx
