#include "files/print_units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace sporalyx
{

namespace
{

// For example, 2.5 becomes 2 and 3.5 becomes 4.
double RoundEven(double x)
{
    // The default floating-point rounding mode rounds halves to even.
    return std::nearbyint(x);
}

} // namespace

int ConvertDistance(double distance, TPrintUnits units, int dpi)
{
    switch (units) {
    case puInches:
        return int(RoundEven(distance * dpi));
    case puMillimeters:
        return int(RoundEven(dpi * (distance / 25.4)));
    case puPixels:
        break;
    }
    return int(RoundEven(distance));
}

double PixelsToUnits(int pixels, TPrintUnits units, int dpi)
{
    if (units == puPixels)
        return pixels;
    if (dpi <= 0)
        return 0;
    // Inches keep two decimals and millimetres one: 100 pixels at 300 dpi give 0.33 inches or 8.5
    // mm.
    if (units == puInches)
        return RoundEven(double(pixels) / dpi * 100) / 100;
    return RoundEven(double(pixels) / dpi * 254) / 10;
}

double PageInches(int pixels, int dpi)
{
    return dpi > 0 ? RoundEven(double(pixels) / dpi * 100) / 100 : 0;
}

int PrintMulDiv(int a, int b, int c)
{
    if (c == 0)
        return 0;
    // The product is formed in 64 bits because two int factors can exceed the int range before the
    // division brings it back. 5 * 1 / 2 leaves remainder 1, so 2 becomes 3; -5 gives -3.
    const std::int64_t product = std::int64_t(a) * b;
    std::int64_t q = product / c;
    const std::int64_t r = product % c;
    // Half or more of the divisor left over rounds away from zero.
    if (2 * std::llabs(r) >= std::llabs(std::int64_t(c)))
        q += ((product < 0) != (c < 0)) ? -1 : 1;
    return int(q);
}

QSize PrintedSize(QSize picture, TPrintScale scale, int dpiX, int dpiY, int screenPpi, QSize page)
{
    const int w = picture.width();
    const int h = picture.height();
    switch (scale) {
    case poNone:
        break;
    case poProportional:
        // Keeps the size the picture has at screenPpi: 960 pixels at 96 ppi become 3000 at 300
        // dpi.
        return QSize(PrintMulDiv(w, dpiX, screenPpi), PrintMulDiv(h, dpiY, screenPpi));
    case poPrintToFit: {
        if (w <= 0 || h <= 0)
            return QSize(0, 0);
        // Full page height first; if that is too wide, full page width instead.
        const int widthAtFullHeight = PrintMulDiv(w, page.height(), h);
        // On a 2400 x 3000 page, a 1000 x 2000 picture becomes 1500 x 3000; a 4000 x 3000 one
        // would be 4000 wide, so it becomes 2400 x 1800.
        if (widthAtFullHeight < page.width())
            return QSize(widthAtFullHeight, page.height());
        return QSize(page.width(), PrintMulDiv(h, page.width(), w));
    }
    }
    return QSize(w, h);
}

QSize FitWithin(QSize printed, QSize room)
{
    const int w = printed.width(), h = printed.height();
    if (w <= 0 || h <= 0 || room.width() <= 0 || room.height() <= 0)
        return QSize(0, 0);
    if (w <= room.width() && h <= room.height())
        return printed;
    // The side that overflows most sets the scale; the other follows, rounded and never past its room.
    if (std::int64_t(w) * room.height() >= std::int64_t(h) * room.width())
        return QSize(room.width(), std::min(room.height(), std::max(1, PrintMulDiv(h, room.width(), w))));
    return QSize(std::min(room.width(), std::max(1, PrintMulDiv(w, room.height(), h))), room.height());
}

} // namespace sporalyx
