// Sizes on a printed page: distances in inches, millimetres or printer pixels converted to printer
// pixels and back, the printable page in inches, and the printed size of a screen picture under the
// three scale modes. Pure arithmetic, shared by the window's printing and its tests.
#pragma once

#include <QSize>

namespace sporalyx
{

enum TPrintUnits { puInches = 0, puMillimeters = 1, puPixels = 2 };

enum TPrintScale {
    poNone = 0, // one picture pixel per printer pixel
    poProportional = 1, // the picture keeps its physical size on screen
    poPrintToFit = 2 // the picture fills the page, keeping its proportions
};

// Resolution assumed for the screen when it reports none.
constexpr int DefaultScreenPixelsPerInch = 96;

// A distance in `units` to printer pixels at `dpi` dots per inch, rounded to the nearest (halves to even).
int ConvertDistance(double distance, TPrintUnits units, int dpi);

// An extent of `pixels` printer pixels in `units`: inches to 2 decimals, millimetres to 1 decimal,
// pixels as they are.
double PixelsToUnits(int pixels, TPrintUnits units, int dpi);

// A printable extent of `pixels` at `dpi`, in inches to 2 decimals (0 for a resolution of 0).
double PageInches(int pixels, int dpi);

// a × b / c computed exactly and rounded to the nearest integer, halves away from zero; 0 when c is 0.
int PrintMulDiv(int a, int b, int c);

// Printed size, in printer pixels, of a picture of `picture` screen pixels. dpiX and dpiY are the
// printer's, screenPpi the screen resolution assumed for poProportional, page the printable page in
// printer pixels (for poPrintToFit).
QSize PrintedSize(QSize picture, TPrintScale scale, int dpiX, int dpiY, int screenPpi, QSize page);

// A printed size made to fit `room` (the printable page from the picture's corner to its edges): a size
// that fits stays, a larger one shrinks to the largest size with the same proportions that fits. Never
// cropped: a form larger than the page is printed whole, smaller.
QSize FitWithin(QSize printed, QSize room);

} // namespace sporalyx
