/*
 * Remembers the colour even without a picture; 0x0000FF fills red, from the low byte.
 */
#include "capture/grabbed_frame.h"

#include <QColor>

namespace sporalyx
{

void TGrabbedFrame::SetColor(std::uint32_t color)
{
    FColor = color;
    if (!Bitmap.isNull())
        Bitmap.fill(QColor(int(color & 0xff), int((color >> 8) & 0xff), int((color >> 16) & 0xff)));
}

} // namespace sporalyx
