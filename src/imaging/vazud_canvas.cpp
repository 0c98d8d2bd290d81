// TVazudBitmap drawing: own solid lines and markers on the pixel words, everything else through a QPainter
// on a QImage that wraps the pixel memory without copying.
#include "imaging/vazud_bitmap.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QTransform>

#include <cmath>
#include <numbers>
#include <vector>

namespace sporalyx
{

// Pen, brush and font are taken from the owner once, here, so a change to the owner's FPen, FBrush
// or FFont does not reach a canvas that is already open. Methods that need other settings change
// them before asking for a canvas, or set them on the canvas itself.
TVazudCanvas::TVazudCanvas(TVazudBitmap &Owner)
{
    FImage = Owner.WrapImage();
    // begin() resets the painter's state, so the transform, pen, brush and font can only be set
    // after it.
    begin(&FImage);
    // Bottom-up memory: flip so that y counts picture rows from the top.
    if (Owner.BottomUp())
        setTransform(QTransform(1, 0, 0, -1, 0, Owner.Height()));
    setPen(Owner.Pen());
    setBrush(Owner.Brush());
    setFont(Owner.Font());
}

// Each call builds a new painter, and the drawing ends when the returned pointer goes. In a
// statement such as Canvas()->drawArc(...) that is at the semicolon.
std::unique_ptr<TVazudCanvas> TVazudBitmap::Canvas()
{
    return std::make_unique<TVazudCanvas>(*this);
}

// A solid pen goes to FastLine, which uses only the pen's colour, not its width, and moves FPenPos
// itself, hence the early return. Other styles need QPainter for their dash pattern.
void TVazudBitmap::LineTo(int X, int Y)
{
    if (FPen.style() == Qt::SolidLine) {
        FastLine(FPenPos.x(), FPenPos.y(), X, Y);
        return;
    }
    {
        auto canvas = Canvas();
        canvas->drawLine(FPenPos, QPoint(X, Y));
    }
    FPenPos = QPoint(X, Y);
}

// Integer Bresenham line that plots both end points. From (0,0) to (4,2), ax is 8, ay is 4 and
// error starts at 0, which gives (0,0), (1,1), (2,1), (3,2), (4,2).
void TVazudBitmap::FastLine(int x1, int y1, int x2, int y2)
{
    const std::uint32_t word = ColorToPixel(QColorToColor(FPen.color()));
    const int dx = x2 - x1, dy = y2 - y1;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int ax = 2 * std::abs(dx), ay = 2 * std::abs(dy);
    int x = x1, y = y1;
    // Clipping is done per pixel, after the stepping, so a line that starts outside keeps its
    // exact slope inside the picture, and GetLine is reached only with a valid row.
    auto plot = [&] {
        if (x >= 0 && x < FWidth && y >= 0 && y < FHeight)
            GetLine(y)[x].SetColor(word);
    };
    plot();
    // The longer axis advances on every step. Exact diagonals take the other branch, and so does a
    // line of zero length, whose loop never runs and leaves the single dot plotted above.
    if (ay < ax) {
        int error = ay - ax / 2;
        while (x != x2) {
            if (error >= 0) {
                y += sy;
                error -= ax;
            }
            error += ay;
            x += sx;
            plot();
        }
    } else {
        int error = ax - ay / 2;
        while (y != y2) {
            if (error >= 0) {
                x += sx;
                error -= ay;
            }
            error += ax;
            y += sy;
            plot();
        }
    }
    FPenPos = QPoint(x2, y2);
}

// L is the reach from the centre, so the straight-line markers span 2 * L + 1 pixels: L = 3 gives
// 7. Markers made of lines also move the pen position, and the shape is drawn in the pen's colour.
void TVazudBitmap::Mark(int X, int Y, int L, TMarkType MT)
{
    const int left = X - L, right = X + L, top = Y - L, bottom = Y + L;
    auto line = [this](int xa, int ya, int xb, int yb) {
        MoveTo(xa, ya);
        LineTo(xb, yb);
    };
    switch (MT) {
    case mtCross:
        line(left, top, right, bottom);
        line(left, bottom, right, top);
        break;
    case mtSquare:
        MoveTo(left, top);
        LineTo(left, bottom);
        LineTo(right, bottom);
        LineTo(right, top);
        LineTo(left, top);
        break;
    case mtFilledSquare:
        for (int y = top; y <= bottom; ++y)
            line(left, y, right, y);
        break;
    case mtCircle: {
        // Ellipse opens its canvas with the brush found in FBrush at that moment, so the style is
        // switched off in the member and put back afterwards. This keeps the picture inside the
        // circle visible.
        const Qt::BrushStyle style = FBrush.style();
        FBrush.setStyle(Qt::NoBrush);
        Ellipse(left, top, right, bottom);
        FBrush.setStyle(style);
        break;
    }
    case mtFilledCircle: {
        // Both colour and style are replaced here, so the whole brush is saved.
        const QBrush saved = FBrush;
        FBrush = QBrush(FPen.color(), Qt::SolidPattern);
        Ellipse(left, top, right, bottom);
        FBrush = saved;
        break;
    }
    case mtTriangle:
        MoveTo(left, top);
        LineTo(X, bottom);
        LineTo(right, top);
        LineTo(left, top);
        break;
    case mtAsterisk: {
        // The factor 0.7, near 1 / sqrt(2), makes the diagonal arms about as long as the straight
        // ones: L = 10 gives k = 7, an arm of about 9.9.
        const int k = int(RoundEven(L * 0.7));
        line(X - k, Y - k, X + k, Y + k);
        line(X - k, Y + k, X + k, Y - k);
        line(X, top, X, bottom);
        line(left, Y, right, Y);
        break;
    }
    }
}

// Ellipse leaves out its right and bottom corner, so the two halves add up to exactly Diam pixels.
// Diam 5 gives up 3 and down 2, covering Center - 3 to Center + 1; an odd pixel falls on the left
// and top.
void TVazudBitmap::Circle(const QPoint &Center, int Diam)
{
    const double half = Diam / 2.0;
    const int up = int(std::ceil(half)), down = int(std::floor(half));
    Ellipse(Center.x() - up, Center.y() - up, Center.x() + down, Center.y() + down);
}

namespace
{

// Canvas corners (x2, y2 just outside) as the QRect whose outline a 1-pixel pen draws on those pixels.
QRect OutlineRect(int x1, int y1, int x2, int y2)
{
    // Corners may come in either order: 10 and 20, or 20 and 10, both give left 10 and width 9,
    // whose outline covers pixels 10 to 19.
    const int left = std::min(x1, x2), top = std::min(y1, y2);
    // A stroked QRect covers its size plus the pen width.
    return QRect(left, top, std::abs(x2 - x1) - 1, std::abs(y2 - y1) - 1);
}

// Counter-clockwise angle in sixteenths of a degree of the point where the ray from the centre of
// Box towards (X, Y) meets the ellipse, in the parametric form QPainter uses.
int ArcAngle(const QRect &Box, int X, int Y)
{
    const double cx = Box.left() + Box.width() / 2.0, cy = Box.top() + Box.height() / 2.0;
    // The lower limit of half a pixel keeps the divisions below defined for a box without width or
    // height.
    const double rx = std::max(Box.width() / 2.0, 0.5), ry = std::max(Box.height() / 2.0, 0.5);
    // Y is negated because picture rows grow downwards while the angle grows counter-clockwise.
    // With rx 20 and ry 10, a point 20 right of and 10 above the centre gives 45 degrees, returned
    // as 720.
    const double a = std::atan2(-(Y - cy) / ry, (X - cx) / rx) * 180.0 / std::numbers::pi;
    return int(std::lround(a * 16.0));
}

// Start and counter-clockwise span from (X3, Y3) to (X4, Y4); equal rays give a full turn.
std::pair<int, int> ArcSpan(const QRect &Box, int X3, int Y3, int X4, int Y4)
{
    const int start = ArcAngle(Box, X3, Y3);
    int span = ArcAngle(Box, X4, Y4) - start;
    // The difference of two angles can be negative or zero: from 90 degrees (1440) to 0 it is
    // -1440, which becomes 4320, or 270 degrees counter-clockwise.
    while (span <= 0)
        span += 360 * 16;
    return { start, span };
}

} // namespace

// (X, Y) is the upper left corner of the unrotated text cell and the point it turns around. Unlike
// the overload without an angle, this one leaves the pen position alone.
void TVazudBitmap::TextOut(int X, int Y, double Angle, const QString &Text)
{
    // Escapement in tenths of a degree, counter-clockwise, as a rotated font would carry it.
    const double degrees = RoundEven(Angle * 10.0) / 10.0;
    auto canvas = Canvas();
    canvas->translate(X, Y);
    // QPainter turns clockwise for positive angles, hence the minus sign.
    canvas->rotate(-degrees);
    const QFontMetrics metrics(FFont);
    const QRect cell(0, 0, metrics.horizontalAdvance(Text), metrics.height());
    if (FBrush.style() != Qt::NoBrush)
        canvas->fillRect(cell, FBrush.color());
    canvas->setPen(FFontColor);
    canvas->drawText(QPoint(0, metrics.ascent()), Text);
}

// Y is the top of the text, while drawText wants the baseline, so the ascent is added. Afterwards
// the pen stands at the top right of the text, where a following LineTo starts.
void TVazudBitmap::TextOut(int X, int Y, const QString &Text)
{
    auto canvas = Canvas();
    const QFontMetrics metrics(FFont);
    if (FBrush.style() != Qt::NoBrush)
        canvas->fillRect(QRect(X, Y, metrics.horizontalAdvance(Text), metrics.height()), FBrush.color());
    canvas->setPen(FFontColor);
    canvas->drawText(QPoint(X, Y + metrics.ascent()), Text);
    FPenPos = QPoint(X + metrics.horizontalAdvance(Text), Y);
}

// The clip holds for the glyphs too, so text that is too long is cut at Rect. The background fills
// the whole of Rect, not just the text cell, and the pen position stays.
void TVazudBitmap::TextRect(const QRect &Rect, int X, int Y, const QString &Text)
{
    auto canvas = Canvas();
    const QFontMetrics metrics(FFont);
    canvas->setClipRect(Rect);
    if (FBrush.style() != Qt::NoBrush)
        canvas->fillRect(Rect, FBrush.color());
    canvas->setPen(FFontColor);
    canvas->drawText(QPoint(X, Y + metrics.ascent()), Text);
}

QSize TVazudBitmap::TextExtent(const QString &Text) const
{
    const QFontMetrics metrics(FFont);
    // The height comes from the font alone and is the same for every text, the empty one included.
    return QSize(metrics.horizontalAdvance(Text), metrics.height());
}

int TVazudBitmap::TextHeight(const QString &Text) const
{
    return TextExtent(Text).height();
}

int TVazudBitmap::TextWidth(const QString &Text) const
{
    return TextExtent(Text).width();
}

// (X3, Y3) and (X4, Y4) only give directions from the centre and need not lie on the ellipse. The
// curve runs counter-clockwise from the first to the second; Chord and Pie follow the same rule.
void TVazudBitmap::Arc(int x1, int y1, int x2, int y2, int X3, int Y3, int X4, int Y4)
{
    const QRect box = OutlineRect(x1, y1, x2, y2);
    const auto [start, span] = ArcSpan(box, X3, Y3, X4, Y4);
    Canvas()->drawArc(box, start, span);
}

void TVazudBitmap::Chord(int x1, int y1, int x2, int y2, int X3, int Y3, int X4, int Y4)
{
    const QRect box = OutlineRect(x1, y1, x2, y2);
    const auto [start, span] = ArcSpan(box, X3, Y3, X4, Y4);
    Canvas()->drawChord(box, start, span);
}

void TVazudBitmap::Pie(int x1, int y1, int x2, int y2, int X3, int Y3, int X4, int Y4)
{
    const QRect box = OutlineRect(x1, y1, x2, y2);
    const auto [start, span] = ArcSpan(box, X3, Y3, X4, Y4);
    Canvas()->drawPie(box, start, span);
}

void TVazudBitmap::Ellipse(int x1, int y1, int x2, int y2)
{
    Canvas()->drawEllipse(OutlineRect(x1, y1, x2, y2));
}

// A QRect includes its right and bottom pixels, so taking one off each makes the 1-pixel outline
// fall on the outermost pixels of Rect. The corner overload reaches the same result through
// OutlineRect.
void TVazudBitmap::Ellipse(const QRect &Rect)
{
    Canvas()->drawEllipse(Rect.normalized().adjusted(0, 0, -1, -1));
}

void TVazudBitmap::Rectangle(int x1, int y1, int x2, int y2)
{
    Canvas()->drawRect(OutlineRect(x1, y1, x2, y2));
}

void TVazudBitmap::Rectangle(const QRect &Rect)
{
    Canvas()->drawRect(Rect.normalized().adjusted(0, 0, -1, -1));
}

// X3 and Y3 are the full width and height of the corner ellipse, while QPainter takes radii: 10
// becomes 5.
void TVazudBitmap::RoundRect(int x1, int y1, int x2, int y2, int X3, int Y3)
{
    Canvas()->drawRoundedRect(OutlineRect(x1, y1, x2, y2), X3 / 2.0, Y3 / 2.0, Qt::AbsoluteSize);
}

void TVazudBitmap::FillRect(const QRect &Rect)
{
    Canvas()->fillRect(Rect.normalized(), FBrush);
}

// The frame is painted with the brush, not the pen, as four strips one pixel thick that lie inside
// Rect.
void TVazudBitmap::FrameRect(const QRect &Rect)
{
    const QRect r = Rect.normalized();
    auto canvas = Canvas();
    canvas->fillRect(QRect(r.left(), r.top(), r.width(), 1), FBrush);
    canvas->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), FBrush);
    canvas->fillRect(QRect(r.left(), r.top(), 1, r.height()), FBrush);
    canvas->fillRect(QRect(r.right(), r.top(), 1, r.height()), FBrush);
}

void TVazudBitmap::DrawFocusRect(const QRect &Rect)
{
    // Every other pixel of the frame inverted, so that drawing it twice removes it.
    const QRect r = Rect.normalized().intersected(QRect(0, 0, FWidth, FHeight));
    if (r.isEmpty())
        return;
    // Edges are tested against the unclipped frame, so a side lying outside the picture is not
    // drawn along the picture's border instead.
    const QRect frame = Rect.normalized();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const bool edge =
                x == frame.left() || x == frame.right() || y == frame.top() || y == frame.bottom();
            if (edge && ((x + y) & 1) == 0) {
                TRGB4 &p = GetLine(y)[x];
                p.SetColor(p.Color() ^ 0x00FFFFFFu);
            }
        }
}

// With fsSurface the connected area of colour Clr is filled; otherwise Clr is the border and
// everything up to it is filled. Nothing happens without a brush, or when the start pixel is not
// inside.
void TVazudBitmap::FloodFill(int X, int Y, TColor Clr, TFillStyle FillStyle)
{
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight || FBrush.style() == Qt::NoBrush)
        return;
    // Colours are compared on blue, green and red only: painted pixels may carry 0xFF in the reserved byte.
    const std::uint32_t target = ColorToPixel(Clr) & 0xFFFFFFu;
    const std::uint32_t fill = ColorToPixel(QColorToColor(FBrush.color())) & 0xFFFFFFu;
    auto inside = [&](int x, int y) {
        const std::uint32_t c = GetLine(y)[x].Color() & 0xFFFFFFu;
        return FillStyle == fsSurface ? c == target : c != target;
    };
    if (!inside(X, Y))
        return;
    // Four-connected scan-line fill; a visited map keeps fills whose colour counts as inside finite.
    std::vector<std::uint8_t> done(std::size_t(FPixelCount), 0);
    std::vector<QPoint> stack { QPoint(X, Y) };
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const int y = p.y();
        int x = p.x();
        auto seen = [&](int xx) {
            return done[std::size_t(y) * std::size_t(FWidth) + std::size_t(xx)] != 0;
        };
        // A point may have been filled through another run since it was pushed, so it is tested
        // again here.
        if (seen(x) || !inside(x, y))
            continue;
        while (x > 0 && !seen(x - 1) && inside(x - 1, y))
            --x;
        // One seed is pushed per run of open pixels in the row above and below, not one per pixel.
        // If the pixels above are open, open, closed, open, the first and the fourth are pushed.
        bool upOpen = false, downOpen = false;
        for (; x < FWidth && !seen(x) && inside(x, y); ++x) {
            done[std::size_t(y) * std::size_t(FWidth) + std::size_t(x)] = 1;
            GetLine(y)[x].SetColor(fill);
            for (int ny : { y - 1, y + 1 }) {
                bool &open = ny < y ? upOpen : downOpen;
                if (ny < 0 || ny >= FHeight)
                    continue;
                const bool in =
                    !done[std::size_t(ny) * std::size_t(FWidth) + std::size_t(x)] && inside(x, ny);
                if (in && !open)
                    stack.emplace_back(x, ny);
                open = in;
            }
        }
    }
}

void TVazudBitmap::Polygon(const QPolygon &Points)
{
    Canvas()->drawPolygon(Points);
}

void TVazudBitmap::Polyline(const QPolygon &Points)
{
    Canvas()->drawPolyline(Points);
}

// The first point is the start, then each curve takes three: two control points and its end.
// Points left over are ignored, so 8 points draw two curves from the first 7.
void TVazudBitmap::PolyBezier(const QPolygon &Points)
{
    if (Points.size() < 4)
        return;
    QPainterPath path(Points[0]);
    for (qsizetype i = 1; i + 2 < Points.size(); i += 3)
        path.cubicTo(Points[i], Points[i + 1], Points[i + 2]);
    auto canvas = Canvas();
    // drawPath would otherwise fill the area between the curve and its chord.
    canvas->setBrush(Qt::NoBrush);
    canvas->drawPath(path);
}

void TVazudBitmap::PolyBezierTo(const QPolygon &Points)
{
    if (Points.size() < 3)
        return;
    QPainterPath path(FPenPos);
    qsizetype i = 0;
    for (; i + 2 < Points.size(); i += 3)
        path.cubicTo(Points[i], Points[i + 1], Points[i + 2]);
    {
        auto canvas = Canvas();
        canvas->setBrush(Qt::NoBrush);
        canvas->drawPath(path);
    }
    // Here i is the number of points used, so the pen goes to the end of the last curve drawn:
    // with 5 points, to Points[2].
    FPenPos = Points[i - 1];
}

void TVazudBitmap::Draw(int X, int Y, const QImage &Graphic)
{
    Canvas()->drawImage(QPoint(X, Y), Graphic);
}

void TVazudBitmap::StretchDraw(const QRect &Rect, const QImage &Graphic)
{
    Canvas()->drawImage(Rect, Graphic);
}

void TVazudBitmap::CopyRect(const QRect &Dest, const TVazudBitmap &Source, const QRect &SourceRect)
{
    CopyRect(Dest, Source.ToImage(), SourceRect);
}

void TVazudBitmap::CopyRect(const QRect &Dest, const QImage &Source, const QRect &SourceRect)
{
    auto canvas = Canvas();
    // Source mode replaces the destination pixels, alpha included, where the default mode used by
    // Draw and StretchDraw would blend a translucent image.
    canvas->setCompositionMode(QPainter::CompositionMode_Source);
    canvas->drawImage(Dest, Source, SourceRect);
}

} // namespace sporalyx
