// TVazudPaint: bottom-up drawing coordinates, the circle and rectangle boxes, erase / commit / undo,
// the rebuild rules, changed areas and bad input, on tiny pictures with answers worked out by hand.
#include "measure/vazud_paint.h"
#include "test_pictures.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

using sporalyx::testing_support::NoisePicture;
using sporalyx::testing_support::SolidPicture;

const QColor White(255, 255, 255), Red(255, 0, 0), Blue(0, 0, 255), Gray(128, 128, 128);

// Set up as the measuring views are: stretched over the control, gray frame, white brush.
void SetUpLikeMeasureView(TVazudPaint &Paint, int W, int H, const QImage &Picture)
{
    Paint.SetSize(W, H);
    Paint.SetStretch(true);
    Paint.SetBackColor(Gray);
    Paint.SetBrushColor(White);
    Paint.SetFillColor(QColor(0xE0, 0xE0, 0xE0));
    Paint.SetPicture(Picture);
}

// Colour bytes of a pixel counted from the top; the reserved byte is not compared.
std::uint32_t Rgb(const TVazudBitmap &B, int X, int Y)
{
    return B.GetLine(Y)[X].Color() & 0xFFFFFFu;
}

std::uint32_t Rgb(const QColor &C)
{
    return C.rgb() & 0xFFFFFFu;
}

std::vector<std::uint32_t> Pixels(const TVazudBitmap &B)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            out.push_back(Rgb(B, x, y));
    return out;
}

// The smallest rectangle holding every pixel of colour C (top-down), empty when there is none.
QRect ExtentOf(const TVazudBitmap &B, const QColor &C)
{
    QRect r;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            if (Rgb(B, x, y) == Rgb(C))
                r |= QRect(x, y, 1, 1);
    return r;
}

bool HaveFonts()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

TEST(VazudPaintCoordinates, DrawingPointsCountFromTheBottomRow)
{
    // A control 480 high: (0, 0) is the bottom-left pixel, row 479 from the top.
    TVazudPaint tall;
    SetUpLikeMeasureView(tall, 640, 480, SolidPicture(640, 480, White));
    tall.SetPenColor(Red);
    tall.MoveTo(0, 0);
    tall.LineTo(3, 0);
    EXPECT_EQ(ExtentOf(tall.Bitmap(), Red), QRect(0, 479, 4, 1));

    // 5 x 5: the diagonal from (1, 1) to (3, 3) rises to the right.
    TVazudPaint small;
    SetUpLikeMeasureView(small, 5, 5, SolidPicture(5, 5, White));
    small.SetPenColor(Red);
    small.MoveTo(1, 1);
    small.LineTo(3, 3);
    const TVazudBitmap &b = small.Bitmap();
    EXPECT_EQ(Rgb(b, 1, 3), Rgb(Red));
    EXPECT_EQ(Rgb(b, 2, 2), Rgb(Red));
    EXPECT_EQ(Rgb(b, 3, 1), Rgb(Red));
    EXPECT_EQ(Rgb(b, 1, 1), Rgb(White));
    EXPECT_EQ(b.PenPos(), QPoint(3, 1));

    small.Mark(2, 2);
    EXPECT_EQ(Rgb(small.Bitmap(), 0, 0), Rgb(Red)); // top-left end of the cross (frame overdrawn)
    EXPECT_EQ(Rgb(small.Bitmap(), 4, 4), Rgb(Red));
    EXPECT_EQ(Rgb(small.Bitmap(), 2, 0), Rgb(Gray));
}

TEST(VazudPaintCoordinates, CircleBoxesSpanTheirDiameter)
{
    struct Case {
        int D;
        int First, Last; // columns and rows around the centre 20 (41 x 41: drawing row 20 is row 20)
    };
    const Case cases[] = { { 5, 18, 22 }, { 4, 18, 21 }, { 9, 16, 24 }, { 8, 16, 23 }, { 40, 0, 39 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.D);
        TVazudPaint paint;
        SetUpLikeMeasureView(paint, 41, 41, SolidPicture(41, 41, White));
        paint.SetPenColor(Red);
        paint.Circle2(20, 20, c.D, pmCopy, Qt::NoBrush);
        EXPECT_EQ(ExtentOf(paint.Bitmap(), Red), QRect(QPoint(c.First, c.First), QPoint(c.Last, c.Last)));
        EXPECT_EQ(paint.Bitmap().PenPos(), QPoint(20, 20));
    }
    // Circle with radius 3: the box from centre - 3 to centre + 2.
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 41, 41, SolidPicture(41, 41, White));
    paint.SetPenColor(Red);
    paint.Circle(10, 30, 3, pmCopy, Qt::NoBrush);
    EXPECT_EQ(ExtentOf(paint.Bitmap(), Red), QRect(QPoint(7, 7), QPoint(12, 12)));
}

TEST(VazudPaintCoordinates, RectangleRisesFromItsBottomRow)
{
    // Columns 1..3, drawing rows 1..3 = rows 3..1 from the top; outline in the pen, inside the brush.
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 5, 5, SolidPicture(5, 5, White));
    paint.SetPenColor(Red);
    paint.SetBrushColor(Blue);
    paint.Rectangle(1, 1, 3, 3, Qt::SolidPattern);
    const TVazudBitmap &b = paint.Bitmap();
    EXPECT_EQ(ExtentOf(b, Red), QRect(1, 1, 3, 3));
    EXPECT_EQ(Rgb(b, 2, 2), Rgb(Blue));
    EXPECT_EQ(Rgb(b, 2, 4), Rgb(Gray));

    // Height 2 from drawing row 0: rows 4 and 3 from the top.
    paint.EraseDrawing();
    paint.Rectangle(0, 0, 2, 2, Qt::NoBrush);
    EXPECT_EQ(ExtentOf(paint.Bitmap(), Red), QRect(0, 3, 2, 2));
}

TEST(VazudPaintCoordinates, TextBottomSitsOnTheGivenRow)
{
    if (!HaveFonts())
        GTEST_SKIP() << "text needs the Qt GUI application object";
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 60, 60, SolidPicture(60, 60, White));
    const auto bare = Pixels(paint.Bitmap());
    // The pixels text changed (smoothed glyph edges are not exactly the font colour).
    auto ink = [&] {
        const auto now = Pixels(paint.Bitmap());
        QRect r;
        for (int i = 0; i < 60 * 60; ++i)
            if (now[std::size_t(i)] != bare[std::size_t(i)])
                r |= QRect(i % 60, i / 60, 1, 1);
        return r;
    };
    QFont font;
    font.setPixelSize(12);
    paint.SetFont(font);
    paint.SetFontColor(Red);
    paint.Bitmap().Brush().setStyle(Qt::NoBrush);
    paint.TextOut(5, 10, QStringLiteral("HH"));
    const QRect low = ink();
    ASSERT_FALSE(low.isEmpty());
    // The text's top edge is at row 60 - 12 - 10 = 38 and its bottom on drawing row 10 (row 49 from the
    // top): the capitals' ink lies between, starting in the cell's upper half; it starts at or just right
    // of column 5.
    EXPECT_GE(low.top(), 38);
    EXPECT_LE(low.top(), 38 + 6);
    EXPECT_LE(low.bottom(), 49);
    EXPECT_GE(low.left(), 5);
    EXPECT_LE(low.left(), 5 + 3);
    paint.EraseDrawing();
    EXPECT_TRUE(ink().isEmpty());
    // Five drawing rows higher is five rows nearer the top.
    paint.TextOut(5, 15, QStringLiteral("HH"));
    EXPECT_EQ(ink(), low.translated(0, -5));
}

TEST(VazudPaintLayer, CommitTwiceUndoOnceKeepsTheFirstCommit)
{
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 5, 5, SolidPicture(5, 5, White));
    auto dot = [&](int X, int Y, const QColor &C) {
        paint.SetPenColor(C);
        paint.MoveTo(X, Y);
        paint.LineTo(X, Y);
    };
    dot(1, 1, Red);
    paint.CommitDrawing();
    dot(3, 3, Blue);
    paint.CommitDrawing();
    EXPECT_TRUE(paint.CanUndo());
    paint.Undo();
    EXPECT_FALSE(paint.CanUndo());
    EXPECT_EQ(Rgb(paint.Background(), 1, 3), Rgb(Red));
    EXPECT_EQ(Rgb(paint.Background(), 3, 1), Rgb(White));
    // The shown bitmap keeps the undone drawing until the next erase.
    EXPECT_EQ(Rgb(paint.Bitmap(), 3, 1), Rgb(Blue));
    paint.EraseDrawing();
    EXPECT_EQ(Rgb(paint.Bitmap(), 3, 1), Rgb(White));
    EXPECT_EQ(Rgb(paint.Bitmap(), 1, 3), Rgb(Red));
    // A second undo does nothing.
    const auto before = Pixels(paint.Background());
    paint.Undo();
    EXPECT_EQ(Pixels(paint.Background()), before);
}

TEST(VazudPaintLayer, EraseDropsOnlyWhatWasNotCommitted)
{
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 5, 5, SolidPicture(5, 5, White));
    paint.SetPenColor(Red);
    paint.MoveTo(1, 2);
    paint.LineTo(3, 2);
    paint.CommitDrawing();
    paint.SetPenColor(Blue);
    paint.MoveTo(2, 1);
    paint.LineTo(2, 3);
    paint.EraseDrawing();
    const TVazudBitmap &b = paint.Bitmap();
    EXPECT_EQ(Rgb(b, 1, 2), Rgb(Red));
    EXPECT_EQ(Rgb(b, 2, 2), Rgb(Red));
    EXPECT_EQ(Rgb(b, 2, 1), Rgb(White));
    EXPECT_EQ(Rgb(b, 2, 3), Rgb(White));
    EXPECT_EQ(Pixels(b), Pixels(paint.Background()));
}

TEST(VazudPaintLayer, RebuildsReturnToTheBarePicture)
{
    struct Case {
        const char *Name;
        void (*Change)(TVazudPaint &);
    };
    const Case cases[] = {
        { "new picture",
            [](TVazudPaint &P) {
                P.SetPicture(SolidPicture(5, 5, White));
            } },
        { "resize",
            [](TVazudPaint &P) {
                P.SetSize(6, 5);
            } },
        { "property",
            [](TVazudPaint &P) {
                P.SetBorder(false);
            } },
        { "forced",
            [](TVazudPaint &P) {
                P.ForceRepaint();
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TVazudPaint paint;
        SetUpLikeMeasureView(paint, 5, 5, SolidPicture(5, 5, White));
        paint.SetPenColor(Red);
        paint.MoveTo(2, 2);
        paint.LineTo(2, 2);
        paint.CommitDrawing();
        paint.MoveTo(1, 1);
        paint.LineTo(1, 1);
        c.Change(paint);
        EXPECT_FALSE(paint.CanUndo());
        EXPECT_FALSE(paint.NoPaint());
        EXPECT_TRUE(ExtentOf(paint.Bitmap(), Red).isEmpty());
        EXPECT_TRUE(ExtentOf(paint.Background(), Red).isEmpty());
        EXPECT_TRUE(paint.NoPaint());
        EXPECT_EQ(Rgb(paint.Bitmap(), 2, 2), Rgb(White));
    }
}

TEST(VazudPaintLayer, EraseRestoresEveryTouchedPixelAndReportsIt)
{
    // Long diagonals, wide and dashed pens, large circles and a filled one on noise: the strips
    // recorded per shape must hold every changed pixel, checked against the full background.
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 300, 200, NoisePicture(300, 200, 5));
    const auto bare = Pixels(paint.Bitmap());
    paint.TakeDirtyRect();
    std::mt19937 rng(11);
    auto coord = [&](int Limit) {
        return int(rng() % unsigned(Limit + 80)) - 40;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        paint.SetPenColor(QColor::fromRgb(rng() & 0xFFFFFFu));
        paint.SetPenWidth(1 + int(rng() % 6));
        paint.SetPenStyle(round % 3 == 0 ? Qt::DashLine : Qt::SolidLine);
        paint.MoveTo(coord(300), coord(200));
        paint.LineTo(coord(300), coord(200));
        paint.Circle2(coord(300), coord(200), int(rng() % 400), pmCopy, Qt::NoBrush);
        paint.Circle2(coord(300), coord(200), int(rng() % 60), pmXor, Qt::SolidPattern);
        paint.Mark(coord(300), coord(200));
        const auto drawn = Pixels(paint.Bitmap());
        const QRect dirty = paint.TakeDirtyRect();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                if (drawn[std::size_t(y * 300 + x)] != bare[std::size_t(y * 300 + x)]) {
                    ASSERT_TRUE(dirty.contains(x, y)) << x << "," << y;
                }
        paint.EraseDrawing();
        ASSERT_EQ(Pixels(paint.Bitmap()), bare);
        EXPECT_TRUE(paint.TakeDirtyRect().contains(dirty));
    }
}

TEST(VazudPaintLayer, CommitAndUndoRestoreExactlyOnNoise)
{
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 120, 90, NoisePicture(120, 90, 3));
    const auto bare = Pixels(paint.Background());
    paint.SetPenColor(Red);
    paint.MoveTo(0, 0);
    paint.LineTo(119, 89);
    paint.Circle2(60, 45, 80, pmCopy, Qt::NoBrush);
    paint.CommitDrawing();
    const auto committed = Pixels(paint.Background());
    EXPECT_EQ(committed, Pixels(paint.Bitmap()));
    EXPECT_NE(committed, bare);
    paint.Undo();
    EXPECT_EQ(Pixels(paint.Background()), bare);
    paint.EraseDrawing();
    EXPECT_EQ(Pixels(paint.Bitmap()), bare);
}

TEST(VazudPaintLayer, AMoveRepaintsOnlyAroundTheTool)
{
    // One rubber-band step on a large picture: the dirty area is the old and new line, not the picture.
    TVazudPaint paint;
    int repaints = 0;
    paint.SetOnRepaint([&] {
        ++repaints;
    });
    SetUpLikeMeasureView(paint, 2000, 1500, SolidPicture(2000, 1500, White));
    paint.MoveTo(1000, 700);
    paint.LineTo(1040, 730);
    paint.TakeDirtyRect();
    repaints = 0;
    paint.EraseDrawing();
    paint.MoveTo(1000, 700);
    paint.LineTo(1045, 735);
    const QRect dirty = paint.TakeDirtyRect();
    EXPECT_EQ(repaints, 2);
    EXPECT_TRUE(dirty.contains(QRect(1000, 1500 - 735 - 1, 46, 36)));
    EXPECT_LE(dirty.width(), 46 + 2 * 3);
    EXPECT_LE(dirty.height(), 36 + 2 * 3);
    EXPECT_TRUE(paint.TakeDirtyRect().isNull());
}

TEST(VazudPaintLayer, PenModesCombineWithThePicture)
{
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 21, 21, NoisePicture(21, 21, 9));
    const auto bare = Pixels(paint.Bitmap());
    paint.SetPenColor(Red);
    paint.Circle2(10, 10, 9, pmXor, Qt::NoBrush);
    EXPECT_NE(Pixels(paint.Bitmap()), bare);
    paint.Circle2(10, 10, 9, pmXor, Qt::NoBrush);
    EXPECT_EQ(Pixels(paint.Bitmap()), bare);
    paint.Circle2(10, 10, 9, pmNot, Qt::NoBrush); // the leftmost outline pixel is (6, 10)
    EXPECT_EQ(Rgb(paint.Bitmap(), 6, 10), ~bare[10 * 21 + 6] & 0xFFFFFFu);
    paint.Circle2(10, 10, 9, pmNop, Qt::SolidPattern);
    EXPECT_EQ(Rgb(paint.Bitmap(), 10, 10), bare[10 * 21 + 10]);
}

TEST(VazudPaintRebuild, StretchCenterAndPlainPlacement)
{
    // Stretched 2 x 2 onto 4 x 4: each source pixel a 2 x 2 block; the frame covers the outer ring.
    QImage quad(2, 2, QImage::Format_RGB32);
    quad.setPixel(0, 0, 0xFF112233u);
    quad.setPixel(1, 0, 0xFF445566u);
    quad.setPixel(0, 1, 0xFF778899u);
    quad.setPixel(1, 1, 0xFFAABBCCu);
    TVazudPaint stretched;
    SetUpLikeMeasureView(stretched, 4, 4, quad);
    const TVazudBitmap &s = stretched.Bitmap();
    EXPECT_EQ(Rgb(s, 1, 1), 0x112233u);
    EXPECT_EQ(Rgb(s, 2, 1), 0x445566u);
    EXPECT_EQ(Rgb(s, 1, 2), 0x778899u);
    EXPECT_EQ(Rgb(s, 2, 2), 0xAABBCCu);
    EXPECT_EQ(Rgb(s, 0, 0), Rgb(Gray));

    // Unstretched: the control takes the picture's size.
    TVazudPaint plain;
    plain.SetPicture(SolidPicture(5, 7, White));
    plain.Paint();
    EXPECT_EQ(plain.Width(), 5);
    EXPECT_EQ(plain.Height(), 7);
    EXPECT_EQ(plain.Bitmap().Width(), 5);

    // Centred: a 9 x 9 picture on a 5 x 5 control keeps its middle 5 x 5; a 7 x 3 one is cut left and
    // right by 1 and lies on black one row down.
    TVazudPaint centred;
    centred.SetSize(5, 5);
    centred.SetCenter(true);
    QImage big = SolidPicture(9, 9, White);
    big.setPixel(4, 4, 0xFFFF0000u);
    centred.SetPicture(big);
    EXPECT_EQ(centred.Picture().size(), QSize(5, 5));
    EXPECT_EQ(centred.Picture().pixel(2, 2) & 0xFFFFFFu, 0xFF0000u);
    QImage wide = SolidPicture(7, 3, White);
    wide.setPixel(1, 0, 0xFF0000FFu);
    centred.SetPicture(wide);
    EXPECT_EQ(centred.Picture().size(), QSize(5, 5));
    EXPECT_EQ(centred.Picture().pixel(0, 1) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(centred.Picture().pixel(0, 0) & 0xFFFFFFu, 0u);
    EXPECT_EQ(centred.Picture().pixel(4, 3) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST(VazudPaintRebuild, GridLinesAndDivisionLimits)
{
    // Width 10, 3 divisions: lines at round(3.33) = 3 and round(6.67) = 7, the second major (2 wide).
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 10, 10, SolidPicture(10, 10, White));
    paint.SetGridColor(Red);
    paint.SetMinorIntX(3);
    paint.SetMajorIntX(2);
    const TVazudBitmap &b = paint.Bitmap();
    std::vector<int> red;
    for (int x = 0; x < 10; ++x)
        if (Rgb(b, x, 5) == Rgb(Red))
            red.push_back(x);
    EXPECT_EQ(red, (std::vector<int> { 3, 7, 8 }));
    EXPECT_NEAR(paint.IntervalX(), 10.0 / 3.0, 1e-12);
    EXPECT_EQ(paint.IntervalY(), 0.0);

    struct Case {
        int Value, Stored;
    };
    for (const Case c : { Case { 640, 0 }, Case { 700, 0 }, Case { 639, 639 }, Case { 0, 0 } }) {
        TVazudPaint grid;
        grid.SetSize(640, 480);
        grid.SetMinorIntX(c.Value);
        EXPECT_EQ(grid.MinorIntX(), c.Stored) << c.Value;
    }
    TVazudPaint grid;
    grid.SetSize(640, 480);
    grid.SetMinorIntY(480);
    EXPECT_EQ(grid.MinorIntY(), 0);
}

TEST(VazudPaintBadInput, EmptyPicturesSizesAndFiles)
{
    TVazudPaint paint;
    SetUpLikeMeasureView(paint, 5, 5, SolidPicture(5, 5, White));
    // A zero-size or null picture means no picture: the control fills with the back colour.
    for (const QImage &empty : { QImage(), QImage(0, 0, QImage::Format_RGB32) }) {
        paint.SetPicture(empty);
        EXPECT_TRUE(paint.Picture().isNull());
        EXPECT_EQ(Rgb(paint.Bitmap(), 2, 2), Rgb(Gray));
    }
    // A zero-size control is 1 x 1.
    paint.SetSize(0, -3);
    EXPECT_EQ(paint.Width(), 1);
    EXPECT_EQ(paint.Height(), 1);
    EXPECT_EQ(paint.Bitmap().Width(), 1);
    paint.MoveTo(-10, 50);
    paint.LineTo(30, -20);
    paint.Circle2(0, 0, 500, pmCopy, Qt::NoBrush);
    paint.EraseDrawing();
    EXPECT_EQ(Rgb(paint.Bitmap(), 0, 0), Rgb(Gray));
    // A missing file leaves the picture as it was.
    paint.SetPicture(SolidPicture(3, 3, White));
    EXPECT_FALSE(paint.LoadFromFile(QStringLiteral("/nonexistent/picture.png")));
    EXPECT_FALSE(paint.Picture().isNull());
}

TEST(VazudPaintBadInput, PictureHandedOverWhileDrawing)
{
    TVazudPaint paint;
    paint.SetSize(8, 8);
    paint.SetPicture(SolidPicture(8, 8, White));
    paint.SetPenColor(Red);
    paint.MoveTo(0, 0);
    paint.LineTo(7, 7);
    paint.CommitDrawing();
    paint.MoveTo(0, 7);
    paint.LineTo(7, 0);
    // The view's own shown pixels handed back as the new picture (as a zoom does): a deep copy, so that
    // later drawing does not change the picture.
    paint.SetPicture(paint.Paint());
    const QImage taken = paint.Picture().copy();
    paint.Bitmap();
    paint.MoveTo(3, 3);
    paint.LineTo(4, 3);
    EXPECT_EQ(paint.Picture(), taken);
    EXPECT_FALSE(paint.CanUndo());

    // A smaller picture mid-drag: the next erase and draw work on the new size.
    paint.SetPicture(SolidPicture(4, 3, Blue));
    paint.EraseDrawing();
    paint.MoveTo(0, 0);
    paint.LineTo(3, 2);
    EXPECT_EQ(paint.Width(), 4);
    EXPECT_EQ(paint.Height(), 3);
    EXPECT_EQ(Rgb(paint.Bitmap(), 0, 2), Rgb(Red));
    EXPECT_EQ(Rgb(paint.Bitmap(), 3, 0), Rgb(Red));
    paint.EraseDrawing();
    EXPECT_EQ(Pixels(paint.Bitmap()), Pixels(paint.Background()));
}
