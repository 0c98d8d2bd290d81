// Thumbnails of picture files for the gallery grid: a JPEG is decoded at a reduced size by the codec
// itself (1/2, 1/4 or 1/8, never below the thumbnail's size), other formats through the picture loader;
// then the Lanczos-3 resampler makes the 24-bit thumbnail. Safe to call on any thread.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace sporalyx
{

// The thumbnail size of a Width x Height picture for cells of ColWidth x RowHeight: with KeepAspectRatio
// the picture scaled by the smaller of the two ratios (each side rounded, at least 1), else the cell.
// An empty size when either side of the picture is 10 pixels or less (such pictures get no thumbnail).
QSize ThumbnailSize(int Width, int Height, int ColWidth, int RowHeight, bool KeepAspectRatio);

// The thumbnail of a picture file (Format_BGR888), or a null image when the file cannot be read, is
// damaged or truncated, claims a size beyond the picture limits, or is too small for a thumbnail.
QImage MakeThumbnail(const QString &FileName, int ColWidth, int RowHeight, bool KeepAspectRatio);

} // namespace sporalyx
