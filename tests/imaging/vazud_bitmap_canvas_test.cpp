// TVazudBitmap drawing: the own line and markers pixel by pixel, painter shapes and text by their extent.
#include "imaging/vazud_bitmap.h"

#include <cstdlib>
#include <set>
#include <utility>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

using Points = std::set<std::pair<int, int>>;

// Positions whose blue, green or red differ from black.
Points Painted(const TVazudBitmap &b)
{
    // The mask drops the reserved byte, so a pixel counts as painted by its colour alone. Black
    // drawing is invisible here, which is why the tests use bright pens.
    Points p;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.GetLine(y)[x].Color() & 0xFFFFFFu)
                p.insert({ x, y });
    return p;
}

// Unites one-pixel rectangles into the bounding box. With no points the rectangle stays empty,
// which isEmpty reports.
QRect Extent(const Points &p)
{
    QRect r;
    for (auto [x, y] : p)
        r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace

TEST(VazudBitmapCanvas, FastLineIncludesBothEndsAndSkipsOutsidePoints)
{
    TVazudBitmap b;
    b.SetSize(5, 3);
    b.Pen().setColor(QColor(255, 0, 0));
    // The line steps along x and rounds y: 1/3 gives 0 and 2/3 gives 1, hence two pixels on each
    // row.
    b.FastLine(0, 0, 3, 1);
    EXPECT_EQ(Painted(b), (Points { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 } }));
    EXPECT_EQ(b.GetLine(1)[3].Color(), 0x00FF0000u); // pen colour as a pixel word, reserved 0
    EXPECT_EQ(b.PenPos(), QPoint(3, 1));

    b.Clear();
    // Both ends lie outside, and only the three points within the 5x3 bitmap are set. The pen
    // position still moves to the unclipped end point.
    b.FastLine(-2, -2, 6, 6);
    EXPECT_EQ(Painted(b), (Points { { 0, 0 }, { 1, 1 }, { 2, 2 } }));
    EXPECT_EQ(b.PenPos(), QPoint(6, 6));

    // Steep lines step along y.
    b.Clear();
    // At y = 1 the exact x is 3.5, which lands on 3, the side of the end point.
    b.FastLine(4, 2, 3, 0);
    EXPECT_EQ(Painted(b), (Points { { 4, 2 }, { 3, 1 }, { 3, 0 } }));
}

TEST(VazudBitmapCanvas, LineToUsesTheOwnLineForASolidPen)
{
    TVazudBitmap b;
    b.SetSize(6, 6);
    b.Pen().setColor(Qt::white);
    b.MoveTo(0, 5);
    b.LineTo(5, 5);
    EXPECT_EQ(Painted(b).size(), 6u);
    EXPECT_EQ(b.PenPos(), QPoint(5, 5));
    b.Clear();
    // A style other than solid leaves gaps, so the test asks for some pixels but fewer than the
    // six of the full row, without fixing the dot pattern.
    b.Pen().setStyle(Qt::DotLine);
    b.MoveTo(0, 0);
    b.LineTo(5, 0);
    const Points dotted = Painted(b);
    EXPECT_FALSE(dotted.empty());
    EXPECT_LT(dotted.size(), 6u);
}

TEST(VazudBitmapCanvas, MarksInEveryShape)
{
    // With centre 3 and size 2 every mark spans 1..5 in both directions, leaving a free border in
    // the 7x7 bitmap where a mark drawn too large would show.
    const struct {
        TMarkType type;
        Points expected;
    } lineShapes[] = {
        { mtCross,
            { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 1, 5 }, { 2, 4 }, { 4, 2 }, { 5, 1 } } },
        { mtTriangle,
            { { 1, 1 },
                { 2, 1 },
                { 3, 1 },
                { 4, 1 },
                { 5, 1 },
                { 2, 2 },
                { 2, 3 },
                { 3, 4 },
                { 3, 5 },
                { 4, 4 },
                { 4, 3 },
                { 5, 2 } } },
        { mtAsterisk,
            { { 3, 1 },
                { 3, 2 },
                { 3, 3 },
                { 3, 4 },
                { 3, 5 },
                { 1, 3 },
                { 2, 3 },
                { 4, 3 },
                { 5, 3 },
                { 2, 2 },
                { 4, 4 },
                { 2, 4 },
                { 4, 2 } } },
    };
    for (const auto &c : lineShapes) {
        TVazudBitmap b;
        b.SetSize(7, 7);
        b.Pen().setColor(Qt::green);
        b.Mark(3, 3, 2, c.type);
        EXPECT_EQ(Painted(b), c.expected) << "shape " << c.type;
    }

    TVazudBitmap b;
    b.SetSize(7, 7);
    b.Pen().setColor(Qt::green);
    b.Mark(3, 3, 2, mtSquare);
    // The outline of a 5x5 square has 4 * 5 - 4 = 16 pixels, as each corner belongs to two sides;
    // the filled one has all 25.
    EXPECT_EQ(Painted(b).size(), 16u);
    EXPECT_EQ(Extent(Painted(b)), QRect(1, 1, 5, 5));
    b.Clear();
    b.Mark(3, 3, 2, mtFilledSquare);
    EXPECT_EQ(Painted(b).size(), 25u);

    // Circles: outline with a clear brush, filled in the pen colour; the brush is restored.
    TVazudBitmap c;
    c.SetSize(21, 21);
    c.Pen().setColor(Qt::red);
    // The blue brush differs from the red pen, so a circle filled with the wrong one is noticed.
    // The plain circle must keep its centre black despite this solid brush.
    c.Brush() = QBrush(Qt::blue, Qt::SolidPattern);
    c.Mark(10, 10, 6, mtCircle);
    EXPECT_EQ(c.GetLine(10)[10].Color() & 0xFFFFFFu, 0u);
    EXPECT_FALSE(Painted(c).empty());
    EXPECT_EQ(c.Brush().style(), Qt::SolidPattern);
    c.Clear();
    c.Mark(10, 10, 6, mtFilledCircle);
    EXPECT_EQ(c.GetLine(10)[10].Color() & 0xFFFFFFu, 0x00FF0000u);
    EXPECT_EQ(c.GetLine(0)[0].Color() & 0xFFFFFFu, 0u);
    EXPECT_EQ(c.Brush().color(), QColor(Qt::blue));
}

TEST(VazudBitmapCanvas, CircleBoxFollowsTheDiameter)
{
    // An odd diameter puts its extra pixel to the left and top. Diameter 6 covers columns 7..12
    // and diameter 7 covers 6..12, so the extent is as wide as the diameter in both cases.
    for (int diam : { 6, 7 }) {
        TVazudBitmap b;
        b.SetSize(30, 30);
        b.Pen().setColor(Qt::white);
        b.Brush().setStyle(Qt::NoBrush);
        b.Circle(QPoint(10, 12), diam);
        // Box from (10 - ceil(d/2), 12 - ceil(d/2)) to (10 + floor(d/2), 12 + floor(d/2)), right/bottom
        // outside.
        const int up = (diam + 1) / 2, down = diam / 2;
        EXPECT_EQ(Extent(Painted(b)), QRect(QPoint(10 - up, 12 - up), QPoint(10 + down - 1, 12 + down - 1)))
            << "diameter " << diam;
    }
}

TEST(VazudBitmapCanvas, RectanglesAndFills)
{
    TVazudBitmap b;
    b.SetSize(12, 10);
    b.Pen().setColor(Qt::white);
    b.Brush() = QBrush(Qt::red);
    // The right and bottom coordinates lie outside the shape, so 2..7 paints columns 2..6 and 3..8
    // paints rows 3..7.
    b.Rectangle(2, 3, 7, 8);
    EXPECT_EQ(Extent(Painted(b)), QRect(QPoint(2, 3), QPoint(6, 7)));
    EXPECT_EQ(b.GetLine(5)[4].Color() & 0xFFFFFFu, 0x00FF0000u);

    b.Clear();
    b.FillRect(QRect(1, 1, 3, 2));
    EXPECT_EQ(Painted(b).size(), 6u);

    b.Clear();
    // QRect takes a width and height here, so the frame is 4x4 with a one-pixel line: 16 pixels
    // less the 4 inside.
    b.FrameRect(QRect(1, 1, 4, 4));
    EXPECT_EQ(Painted(b).size(), 12u);

    // A focus rectangle drawn twice leaves nothing.
    b.Clear();
    b.DrawFocusRect(QRect(0, 0, 6, 5));
    // Checked between the two calls, since an empty result at the end would also come from a call
    // that draws nothing.
    EXPECT_FALSE(Painted(b).empty());
    b.DrawFocusRect(QRect(0, 0, 6, 5));
    EXPECT_TRUE(Painted(b).empty());
}

TEST(VazudBitmapCanvas, FloodFillSurfaceAndBorder)
{
    TVazudBitmap b;
    b.SetSize(9, 9);
    b.Pen().setColor(Qt::white);
    b.Mark(4, 4, 3, mtSquare); // white frame from (1,1) to (7,7)
    b.Brush() = QBrush(QColor(0, 0, 255));
    // A surface fill spreads over connected pixels of the given colour, so it stops at the white
    // frame without being told about it.
    b.FloodFill(4, 4, 0x00000000, fsSurface); // the black inside
    EXPECT_EQ(b.GetLine(4)[4].Color() & 0xFFFFFFu, 0x000000FFu);
    EXPECT_EQ(b.GetLine(0)[0].Color() & 0xFFFFFFu, 0u); // outside the frame untouched
    b.Brush() = QBrush(QColor(0, 255, 0));
    // A border fill spreads over any colour until it meets the given one. The blue inside survives
    // because the closed white frame keeps the fill from reaching it.
    b.FloodFill(0, 0, 0x00FFFFFF, fsBorder); // everything outside up to the white border
    EXPECT_EQ(b.GetLine(8)[8].Color() & 0xFFFFFFu, 0x0000FF00u);
    EXPECT_EQ(b.GetLine(4)[4].Color() & 0xFFFFFFu, 0x000000FFu);
}

TEST(VazudBitmapCanvas, TextAtAnAngleRunsUpwardsAndBottomUpDrawsTheSame)
{
    TVazudBitmap b;
    b.SetSize(120, 120);
    // Without a brush no background is filled behind the text, so the extent measures the glyphs
    // alone.
    b.Brush().setStyle(Qt::NoBrush);
    b.FontColor() = Qt::white;
    b.Font().setPixelSize(16);
    b.TextOut(60, 100, 0, QStringLiteral("HHHHHH"));
    const QRect flat = Extent(Painted(b));
    ASSERT_FALSE(flat.isEmpty());
    EXPECT_GT(flat.width(), flat.height());
    // The y coordinate is the top of the text, not its baseline, so nothing may appear above row
    // 100.
    EXPECT_GE(flat.top(), 100);

    b.Clear();
    b.TextOut(60, 100, 90, QStringLiteral("HHHHHH"));
    const QRect upright = Extent(Painted(b));
    EXPECT_GT(upright.height(), upright.width());
    // Turned by 90 degrees the text starts at (60, 100) and runs up, and its top side faces left.
    // Hence row 100 bounds it below and column 60 bounds it on the left.
    EXPECT_LE(upright.bottom(), 100);
    EXPECT_GE(upright.left(), 60);

    // The same drawing on bottom-up memory, read through the row table.
    TVazudBitmap u;
    u.SetSize(120, 120);
    u.SetBottomUp(true);
    u.Brush().setStyle(Qt::NoBrush);
    u.FontColor() = Qt::white;
    u.Font().setPixelSize(16);
    u.TextOut(60, 100, 90, QStringLiteral("HHHHHH"));
    // Glyphs may rasterise a little differently through the flip; the placement must agree.
    const QRect flipped = Extent(Painted(u));
    // All four edges are compared, so a text mirrored or shifted by the reversed row order would
    // fail, while one pixel of difference per edge is accepted.
    EXPECT_LE(std::abs(flipped.left() - upright.left()), 1);
    EXPECT_LE(std::abs(flipped.right() - upright.right()), 1);
    EXPECT_LE(std::abs(flipped.top() - upright.top()), 1);
    EXPECT_LE(std::abs(flipped.bottom() - upright.bottom()), 1);
    EXPECT_GT(b.TextWidth(QStringLiteral("HHHHHH")), b.TextHeight(QStringLiteral("H")));
}
