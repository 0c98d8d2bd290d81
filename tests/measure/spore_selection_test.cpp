// The detected spores with their ticks, without a window: which start ticked, what a click hits, the
// rows they make, the scale the finder is given, and the outlines drawn for freezing.
#include "measure/spore_selection.h"
#include "measure/vazud_paint.h"
#include "synthetic_spores.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// A spore whose outline is an ellipse of semi-axes a (along x) and b, measured at UnitsPerPixel.
TDetectedSpore Ellipse(
    double x, double y, double a, double b, TSporeStatus status, double unitsPerPixel = 0.1)
{
    TDetectedSpore s;
    s.Status = status;
    s.X = x;
    s.Y = y;
    s.LengthPx = 2 * a;
    s.WidthPx = 2 * b;
    s.Length = s.LengthPx * unitsPerPixel;
    s.Width = s.WidthPx * unitsPerPixel;
    s.Q = a / b;
    for (int k = 0; k < 96; ++k) {
        const double t = 2 * test::SporePi * k / 96;
        s.Outline.emplace_back(x + a * std::cos(t), y + b * std::sin(t));
    }
    return s;
}

// Three objects on a 100 x 100 picture: an accepted one, a touching one, an accepted one; and a large
// left-out one that overlaps the first.
TSporeDetection Detection()
{
    TSporeDetection d;
    d.UnitsPerPixel = 0.1;
    d.Spores.push_back(Ellipse(30, 30, 12, 7, TSporeStatus::Accepted));
    d.Spores.push_back(Ellipse(70, 30, 10, 6, TSporeStatus::Touching));
    d.Spores.push_back(Ellipse(30, 70, 11, 8, TSporeStatus::Accepted));
    d.Spores.push_back(Ellipse(42, 30, 20, 20, TSporeStatus::OutOfRange));
    return d;
}

} // namespace

TEST(SporeSelection, AcceptedStartTickedLeftOutUnticked)
{
    TSporeSelection sel;
    EXPECT_TRUE(sel.IsEmpty());
    sel.SetDetection(Detection(), QSize(100, 100), 7);
    ASSERT_EQ(sel.Count(), 4);
    EXPECT_EQ(sel.PictureKey(), 7);
    EXPECT_EQ(sel.AcceptedCount(), 2);
    EXPECT_EQ(sel.TickedCount(), 2);
    EXPECT_TRUE(sel.IsTicked(0));
    EXPECT_FALSE(sel.IsTicked(1));
    EXPECT_TRUE(sel.IsTicked(2));
    EXPECT_FALSE(sel.IsTicked(3));
    // Out-of-range indexes are ignored.
    sel.Toggle(-1);
    sel.Toggle(4);
    sel.SetTicked(9, true);
    EXPECT_EQ(sel.TickedCount(), 2);
    sel.Clear();
    EXPECT_TRUE(sel.IsEmpty());
    EXPECT_EQ(sel.PictureKey(), 0);
}

TEST(SporeSelection, HitTestFindsTheObjectUnderTheClick)
{
    TSporeSelection sel;
    sel.SetDetection(Detection(), QSize(100, 100));
    const struct {
        QPointF at;
        int hit;
    } cases[] = {
        { { 70, 30 }, 1 }, // the centre of the touching one
        { { 80.5, 30 }, 1 }, // half a pixel outside its end: within the tolerance
        { { 84, 30 }, -1 }, // 4 px outside, beyond the tolerance
        { { 30, 70 }, 2 },
        { { 28, 30 }, 0 }, // inside the first and the large one: the nearer centre wins
        { { 55, 30 }, 3 }, // inside the large one only
        { { 90, 90 }, -1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(sel.HitTest(c.at), c.hit) << c.at.x() << "," << c.at.y();
}

TEST(SporeSelection, ClicksToggleAndTheTickedBecomeRowsInListOrder)
{
    TSporeSelection sel;
    sel.SetDetection(Detection(), QSize(100, 100));
    EXPECT_EQ(sel.ToggleAt(QPointF(30, 30)), 0); // untick the first accepted one
    EXPECT_EQ(sel.ToggleAt(QPointF(70, 30)), 1); // tick the touching one
    EXPECT_EQ(sel.ToggleAt(QPointF(95, 95)), -1);
    const std::vector<TTableRow> rows = sel.RowsToAdd();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].Length, 2.0);
    EXPECT_DOUBLE_EQ(rows[0].Width, 1.2);
    EXPECT_DOUBLE_EQ(rows[1].Length, 2.2);
    EXPECT_DOUBLE_EQ(rows[1].Width, 1.6);
    for (const TTableRow &r : rows)
        EXPECT_EQ(r.E, "auto");
    // A second click on the same one takes it back.
    sel.ToggleAt(QPointF(70, 30));
    EXPECT_EQ(sel.RowsToAdd().size(), 1u);
}

TEST(SporeSelection, LabelAndToolTipTellSizeAndReason)
{
    TSporeSelection sel;
    sel.SetDetection(Detection(), QSize(100, 100));
    EXPECT_EQ(sel.LabelText(0), QString::fromUtf8("2.4 \u00d7 1.4"));
    EXPECT_TRUE(sel.ToolTip(0).startsWith("Accepted (ticked)")) << sel.ToolTip(0).toStdString();
    const QString tip = sel.ToolTip(1);
    EXPECT_TRUE(tip.startsWith("Left out: " + SporeStatusText(TSporeStatus::Touching) + " (not ticked)"))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains("L 2.0, W 1.2, Q 1.67")) << tip.toStdString();
}

TEST(SporeSelection, DetectionScaleIsPerPicturePixel)
{
    const struct {
        double factor, magnification;
        int view, picture;
        double expected;
    } cases[] = {
        { 0.125, 1, 640, 640, 0.125 },
        { 0.125, 1, 640, 2592, 0.125 * 640 / 2592 }, // a large picture shown in a small view
        { 0.2, 0.25, 640, 640, 0.05 }, // zoomed in 4 times
        { 0, 1, 640, 640, 0 }, // no scale
        { -1, 1, 640, 640, 0 },
        { 0.1, 1, 640, 0, 0 }, // no picture
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(DetectionScale(c.factor, c.magnification, c.view, c.picture), c.expected)
            << c.factor << " " << c.view << " " << c.picture;
}

TEST(SporeSelection, TickedOutlinesAreDrawnIntoTheLayerAtTheViewsScale)
{
    // The view is twice the picture's size: the outline of the spore at (30, 30) lies around (60, 60).
    TVazudPaint paint;
    paint.SetSize(200, 200);
    paint.SetStretch(true);
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    paint.SetPicture(white);
    TSporeSelection sel;
    sel.SetDetection(Detection(), QSize(100, 100));
    sel.SetTicked(2, false); // only the first is ticked
    sel.DrawTicked(paint, Qt::red);
    const QImage shown = paint.Paint().copy();
    auto red = [&](int x, int y, int r) {
        int n = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                n += shown.pixelColor(x + dx, y + dy) == QColor(Qt::red);
        return n;
    };
    // The ends of the first spore's length, (18, 30) and (42, 30) in the picture.
    EXPECT_GT(red(36, 60, 1), 0);
    EXPECT_GT(red(84, 60, 1), 0);
    EXPECT_EQ(red(60, 60, 3), 0); // its inside stays clear
    // The unticked ones are not drawn: the spore at (30, 70) and the touching one at (70, 30).
    EXPECT_EQ(red(60 - 22, 140, 2), 0);
    EXPECT_EQ(red(140 - 20, 60, 2), 0);
    // Erased like any drawing until it is committed.
    paint.EraseDrawing();
    EXPECT_EQ(paint.Paint().pixelColor(36, 60), QColor(Qt::white));
}

TEST(SporeSelection, EveryAcceptedSporeOfASlideIsHitAtItsCentre)
{
    test::TSporeSlideSpec spec;
    spec.PxPerUm = 6;
    spec.Columns = 3;
    spec.Rows = 3;
    spec.Seed = 11;
    const test::TSporeSlide slide = test::DrawSporeSlide(spec);
    const TSporeDetection d = DetectSpores(slide.Picture, 1 / spec.PxPerUm);
    ASSERT_GT(d.Accepted(), 3);
    TSporeSelection sel;
    sel.SetDetection(d, slide.Picture.size());
    EXPECT_EQ(sel.TickedCount(), d.Accepted());
    std::size_t row = 0;
    const std::vector<TTableRow> rows = sel.RowsToAdd();
    for (int i = 0; i < sel.Count(); ++i) {
        const TDetectedSpore &s = sel.Spore(i);
        if (s.Status != TSporeStatus::Accepted)
            continue;
        EXPECT_EQ(sel.HitTest(QPointF(s.X, s.Y)), i);
        ASSERT_LT(row, rows.size());
        EXPECT_DOUBLE_EQ(rows[row].Length, s.Length);
        EXPECT_DOUBLE_EQ(rows[row].Width, s.Width);
        ++row;
    }
    EXPECT_EQ(row, rows.size());
}
