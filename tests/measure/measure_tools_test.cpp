// The measuring tools without a window: drag geometry, sizes through scale and zoom, the set-scale rule,
// the wheel and key bounds, the zoom's picture and bad input.
#include "measure/measure_tools.h"

#include <QImage>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// A W x H picture whose pixel (x, y) holds red x, green y (mod 256), blue 0x40.
QImage CoordinatePicture(int W, int H)
{
    // Red repeats after 256 columns: column 260 holds 260 & 0xFF = 4. A colour therefore names a
    // column or row only up to a multiple of 256, which tests on wide pictures must allow for.
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 0x40));
    return image;
}

// Couples a paint surface with the measuring tools that draw on it, so a test can drive the tools
// through Tools and look at the result through Paint. Tests that need independent cases build a
// new fixture per table row, because diameter, scale, magnification and undo state live on inside
// the tools.
struct ToolsFixture {
    // Must stay declared before Tools: members are built in declaration order, and Tools is
    // constructed from Paint.
    TVazudPaint Paint;
    TMeasureTools Tools { Paint };
    ToolsFixture(int W, int H, bool picture = true)
    {
        // The view gets its size and colours before the picture is handed over. W and H serve for
        // both, so with a picture present one picture pixel falls on one view pixel even though
        // stretching is on.
        Paint.SetSize(W, H);
        Paint.SetStretch(true);
        Paint.SetBackColor(Qt::gray);
        Paint.SetBrushColor(Qt::white);
        Paint.SetFillColor(QColor(0xE0, 0xE0, 0xE0));
        Tools.NewPicture(picture ? CoordinatePicture(W, H) : QImage());
    }
    // Plays a whole left-button drag in drawing coordinates, where y grows upwards. The press and
    // both moves carry no modifiers; releaseMods reaches the release alone, so a test can ask for
    // what Ctrl does at that moment without changing how the line was drawn. The release has no
    // position, so the last move decides where the line ends.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers releaseMods = Qt::NoModifier)
    {
        Tools.MousePress(from, Qt::LeftButton, Qt::NoModifier);
        Tools.MouseMove((from + to) / 2, Qt::NoModifier);
        Tools.MouseMove(to, Qt::NoModifier);
        Tools.MouseRelease(Qt::LeftButton, releaseMods);
    }
    // Pixels of the shown bitmap that differ from the background.
    int DrawnPixels()
    {
        // Paint() gives the picture with the tool drawn on it, and Background() the same view
        // without the tool, so differing pixels belong to the drawing. The mask 0xFFFFFF drops the
        // alpha byte, which says nothing about the visible colour.
        const QImage shown = Paint.Paint().copy();
        const QImage back = Paint.Background().ToImage();
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                n += (shown.pixel(x, y) & 0xFFFFFF) != (back.pixel(x, y) & 0xFFFFFF);
        return n;
    }
};

} // namespace

TEST(MeasureTools, DraggedLineGivesLengthCentreAngleAndSizeThroughTheScale)
{
    // The first row is a 3-4-5 triangle: 30 across and 40 up give a length of 50, an angle of
    // atan(40/30) = 53.13 degrees and, at scale 0.2, the label 10.0. Swapping the ends turns the
    // angle by 180 degrees. A line straight down reads 270, not -90, so angles run from 0 upwards.
    // From x = 7 to x = 4 the centre is 11 / 2 = 5, the half being dropped.
    const struct {
        QPoint from, to;
        double scale;
        double diam;
        QPoint centre;
        double angleDeg;
        QString label;
    } cases[] = {
        { { 10, 10 }, { 40, 50 }, 0.2, 50, { 25, 30 }, 53.130102, "10.0" },
        { { 40, 50 }, { 10, 10 }, 0.2, 50, { 25, 30 }, 233.130102, "10.0" },
        { { 100, 100 }, { 100, 20 }, 0.1, 80, { 100, 60 }, 270, "8.0" },
        { { 7, 3 }, { 4, 3 }, 2.5, 3, { 5, 3 }, 180, "7.5" },
        { { 0, 0 }, { 300, 400 }, 0.05, 500, { 150, 200 }, 53.130102, "25.0" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y());
        // A new fixture per row keeps the scale and line of one row out of the next.
        ToolsFixture f(640, 480);
        f.Tools.SetAnnotationLine(true);
        f.Tools.SetCircleScaleFactor(c.scale);
        f.Drag(c.from, c.to);
        EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), c.diam);
        EXPECT_EQ(f.Tools.LineCenter(), c.centre);
        EXPECT_EQ(f.Tools.LineStart(), c.from);
        EXPECT_EQ(f.Tools.LineEnd(), c.to);
        // LineAngle() is in radians. The expected degrees are written with six decimals, hence the
        // tolerance of 1e-5.
        EXPECT_NEAR(f.Tools.LineAngle() * 180 / std::numbers::pi, c.angleDeg, 1e-5);
        // Without a zoom the magnification is 1, so the size is just the length times the scale.
        EXPECT_NEAR(f.Tools.MeasuredSize(), c.diam * c.scale, 1e-12);
        EXPECT_EQ(f.Tools.LabelText(), c.label);
        // The release ends the drag but leaves the line visible, which is why drawn pixels are
        // still expected after it.
        EXPECT_FALSE(f.Tools.LeftButtonDown());
        EXPECT_GT(f.DrawnPixels(), 0);
    }
}

TEST(MeasureTools, MouseCoordinatesCountFromTheBottom)
{
    // In a view 480 high the conversion is y' = 479 - y, so the top row 0 becomes 479 and the
    // bottom row becomes 0. The same formula undoes itself, which the round trip through ToMouse
    // checks.
    ToolsFixture f(640, 480);
    EXPECT_EQ(f.Tools.ToDrawing(QPoint(0, 0)), QPoint(0, 479));
    EXPECT_EQ(f.Tools.ToDrawing(QPoint(10, 479)), QPoint(10, 0));
    EXPECT_EQ(f.Tools.ToMouse(f.Tools.ToDrawing(QPoint(123, 45))), QPoint(123, 45));
}

TEST(MeasureTools, PressReadsTheBackgroundColourUnderTheMouse)
{
    ToolsFixture f(64, 48);
    // Drawing (5, 40) is picture row 48 - 40 - 1 = 7.
    EXPECT_EQ(f.Tools.MousePress(QPoint(5, 40), Qt::LeftButton, Qt::NoModifier), QColor(5, 7, 0x40));
    EXPECT_TRUE(f.Tools.LeftButtonDown());
    // A press of another button returns no colour and also clears the left-button state set by the
    // press before it.
    EXPECT_FALSE(f.Tools.MousePress(QPoint(5, 40), Qt::RightButton, Qt::NoModifier).isValid());
    EXPECT_FALSE(f.Tools.LeftButtonDown());
    // Outside the view: no colour, still a drag start.
    EXPECT_FALSE(f.Tools.MousePress(QPoint(-3, 500), Qt::LeftButton, Qt::NoModifier).isValid());
}

TEST(MeasureTools, MovingWithoutButtonMovesTheCircleOnly)
{
    ToolsFixture f(640, 480);
    // Set before the move to show that a move with no button held changes the centre and leaves
    // the diameter at 30.
    f.Tools.SetCircleDiam(30);
    f.Tools.MouseMove(QPoint(200, 100), Qt::NoModifier);
    EXPECT_EQ(f.Tools.LineCenter(), QPoint(200, 100));
    EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), 30);
}

TEST(MeasureTools, CtrlShowsTheCircleWithoutLabelEvenInLineMode)
{
    ToolsFixture f(640, 480);
    f.Tools.SetAnnotationLine(true);
    f.Tools.SetCircleDiam(40);
    f.Tools.MouseMove(QPoint(300, 200), Qt::NoModifier);
    // Taken first as the yardstick: the same spot drawn without Ctrl includes the label, so the
    // later count has to be smaller.
    const int withLabel = f.DrawnPixels();
    f.Tools.MouseMove(QPoint(300, 200), Qt::ControlModifier);
    const int circleOnly = f.DrawnPixels();
    EXPECT_GT(circleOnly, 0);
    EXPECT_LT(circleOnly, withLabel);
    // Only the circle's ring: nothing drawn farther than its radius + 1 from the centre.
    const QImage shown = f.Paint.Paint().copy();
    const QImage back = f.Paint.Background().ToImage();
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if ((shown.pixel(x, y) & 0xFFFFFF) != (back.pixel(x, y) & 0xFFFFFF)) {
                // A diameter of 40 gives a radius of 20, and the other 1.5 pixels leave room for
                // the pen and for rounding to whole pixels. Image rows count from the top, so 479
                // - y brings them to the drawing coordinates in which the centre (300, 200) was
                // given.
                ASSERT_LE(std::hypot(x - 300.0, (479 - y) - 200.0), 21.5) << x << "," << y;
            }
        }
    }
}

TEST(MeasureTools, WheelStaysWithinZeroAndWidthMinusOne)
{
    // A wheel step changes the diameter by 1, or by 10 with Shift, and the result is cut off at 0
    // and at the view width minus one. From 635 a Shift step would reach 645 and stops at 639;
    // from 5 it would fall to -5 and stops at 0.
    const struct {
        double start;
        bool up;
        Qt::KeyboardModifiers mods;
        double expected;
    } cases[] = {
        { 638, true, Qt::NoModifier, 639 },
        { 639, true, Qt::NoModifier, 639 },
        { 635, true, Qt::ShiftModifier, 639 },
        { 600, true, Qt::ShiftModifier, 610 },
        { 5, false, Qt::ShiftModifier, 0 },
        { 0, false, Qt::NoModifier, 0 },
        { 12, false, Qt::NoModifier, 11 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.up ? " up" : " down"));
        ToolsFixture f(640, 480);
        f.Tools.SetCircleScaleFactor(0.5);
        f.Tools.SetCircleDiam(c.start);
        f.Tools.Wheel(c.up, c.mods);
        EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), c.expected);
        // The size has to follow the diameter after the cut-off: 639 at scale 0.5 is 319.5.
        EXPECT_DOUBLE_EQ(f.Tools.CircleSize(), c.expected * 0.5);
    }
}

TEST(MeasureTools, ClampKeepsTheDiameterInsideTheView)
{
    // Width and height differ on purpose in this check: the expected limit is 100 - 1 = 99, so it
    // comes from the width and not from the height of 80.
    ToolsFixture f(100, 80);
    f.Tools.SetCircleDiam(500);
    f.Tools.ClampDiameter();
    EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), 99);
    f.Tools.SetCircleDiam(-7);
    f.Tools.ClampDiameter();
    EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), 0);
}

TEST(MeasureTools, KeysMapToTheirCommands)
{
    // Modifiers are part of the lookup. Shift+A still means the same as A, while Ctrl+A is a
    // different command. A Ctrl combination with no command of its own, such as Ctrl+E or Ctrl+L,
    // gives mcNone and does not fall back to the plain letter. Z works the other way round: it has
    // a command with Ctrl and none without.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        TMeasureCommand command;
    } cases[] = {
        { Qt::Key_PageUp, Qt::NoModifier, mcGrow10 },
        { Qt::Key_Right, Qt::NoModifier, mcGrow10 },
        { Qt::Key_PageDown, Qt::NoModifier, mcShrink10 },
        { Qt::Key_Left, Qt::NoModifier, mcShrink10 },
        { Qt::Key_Up, Qt::NoModifier, mcGrow1 },
        { Qt::Key_Down, Qt::NoModifier, mcShrink1 },
        { Qt::Key_Delete, Qt::NoModifier, mcDeleteValues },
        { Qt::Key_Delete, Qt::ControlModifier, mcDeleteAll },
        { Qt::Key_A, Qt::NoModifier, mcToggleType },
        { Qt::Key_A, Qt::ShiftModifier, mcToggleType },
        { Qt::Key_A, Qt::ControlModifier, mcUndoAll },
        { Qt::Key_C, Qt::NoModifier, mcNextColor },
        { Qt::Key_D, Qt::NoModifier, mcSetDepth },
        { Qt::Key_D, Qt::ControlModifier, mcDetectSpores },
        { Qt::Key_E, Qt::NoModifier, mcToggleEdgeSnap },
        { Qt::Key_E, Qt::ControlModifier, mcNone },
        { Qt::Key_F, Qt::NoModifier, mcFreeze },
        { Qt::Key_J, Qt::NoModifier, mcSaveImage },
        { Qt::Key_L, Qt::ShiftModifier, mcSetLength },
        { Qt::Key_M, Qt::NoModifier, mcToggleShow },
        { Qt::Key_N, Qt::NoModifier, mcNewMeasurement },
        { Qt::Key_S, Qt::NoModifier, mcSetScale },
        { Qt::Key_U, Qt::NoModifier, mcUndoMeasurement },
        { Qt::Key_W, Qt::NoModifier, mcSetWidth },
        { Qt::Key_Z, Qt::ControlModifier, mcUndoAnnotation },
        { Qt::Key_Z, Qt::NoModifier, mcNone },
        { Qt::Key_L, Qt::ControlModifier, mcNone },
        { Qt::Key_Q, Qt::NoModifier, mcNone },
    };
    // KeyCommand depends on its two arguments alone, so no fixture is needed.
    for (const auto &c : cases)
        EXPECT_EQ(KeyCommand(c.key, c.mods), c.command) << c.key << " " << int(c.mods);
}

TEST(MeasureTools, SetScaleTakesAnswerOverDiameterAndRefusesNoToolOrNonNumbers)
{
    // Fixes the decimal point as separator, so that answers such as "8.0" read the same whatever
    // the machine's settings are. The default is process-wide and is not put back at the end of
    // the test.
    QLocale::setDefault(QLocale::c());
    // The new factor is the answer divided by the diameter: 10 / 50 = 0.2 and, with the blanks
    // around it ignored, 8.0 / 80 = 0.1. A diameter of 0 would mean dividing by zero and is
    // refused as srNoTool. Zero and negative answers are refused in the same way as text, since a
    // scale has to be positive.
    const struct {
        double diam;
        QString answer;
        TScaleResult result;
        double factor; // expected afterwards (starting from 0.3)
    } cases[] = {
        { 50, "10", srDone, 0.2 },
        { 80, " 8.0 ", srDone, 0.1 },
        { 0, "10", srNoTool, 0.3 },
        { 50, "ten", srNotANumber, 0.3 },
        { 50, "", srNotANumber, 0.3 },
        { 50, "0", srNotANumber, 0.3 },
        { 50, "-4", srNotANumber, 0.3 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        ToolsFixture f(640, 480);
        // No accepted row ends at 0.3, so finding 0.3 afterwards proves that a refused answer left
        // the factor alone.
        f.Tools.SetCircleScaleFactor(0.3);
        f.Tools.SetCircleDiam(c.diam);
        EXPECT_EQ(f.Tools.SetScale(c.answer), c.result);
        EXPECT_DOUBLE_EQ(f.Tools.CircleScaleFactor(), c.factor);
        // A message exists exactly for the refusals; success yields an empty text.
        EXPECT_EQ(f.Tools.ScaleMessage(c.result).isEmpty(), c.result == srDone);
    }
}

TEST(MeasureTools, ScaleQuestionFollowsTheToolType)
{
    ToolsFixture f(640, 480);
    f.Tools.SetCircleScaleFactor(0.25);
    f.Tools.SetCircleDiam(50);
    f.Tools.SetAnnotationLine(true);
    EXPECT_EQ(f.Tools.ScaleCaption(), "Set Line Scale");
    EXPECT_EQ(f.Tools.ScalePrompt(), "Actual size represented by current line");
    // The tool type changes the wording while scale and diameter stay as set, so the preset below
    // is still 50 * 0.25 = 12.5.
    f.Tools.SetAnnotationLine(false);
    EXPECT_EQ(f.Tools.ScaleCaption(), "Set Circle Scale");
    EXPECT_EQ(f.Tools.ScalePrompt(), "Actual size represented by current circle");
    EXPECT_EQ(f.Tools.ScalePreset(), "12.5");
}

TEST(MeasureTools, CalibrationThenDrawingMeasuresInRealUnits)
{
    ToolsFixture f(640, 480);
    f.Tools.SetAnnotationLine(true);
    f.Drag(QPoint(100, 100), QPoint(100 + 120, 100));
    // A line of 120 pixels declared to be 30 units long gives 0.25 units per pixel, so the next
    // line of 40 pixels measures 10. The check is an ASSERT because the second measurement means
    // nothing without the new scale.
    ASSERT_EQ(f.Tools.SetScale("30"), srDone);
    f.Drag(QPoint(10, 300), QPoint(10, 300 + 40));
    EXPECT_NEAR(f.Tools.MeasuredSize(), 40 * 30.0 / 120, 1e-12);
}

TEST(MeasureTools, ZoomMultipliesTheMagnificationAndKeepsSizesInRealUnits)
{
    ToolsFixture f(640, 480);
    f.Tools.SetCircleScaleFactor(0.2);
    f.Tools.SetCircleDiam(120);
    // Puts the circle in the middle of the view before zooming. The zoom takes its area from the
    // circle's current centre and diameter.
    f.Tools.MouseMove(QPoint(320, 240), Qt::NoModifier);
    ASSERT_EQ(f.Tools.Zoom(), zrDone);
    // The magnification is the circle's diameter over the view height, 120 / 480 = 0.25: one view
    // pixel now stands for a quarter of a pixel before the zoom.
    EXPECT_DOUBLE_EQ(f.Tools.Magnification(), 0.25);
    // The circle is used up by the zoom: the diameter returns to 0 and the centre to the middle of
    // the view.
    EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), 0);
    EXPECT_EQ(f.Tools.LineCenter(), QPoint(320, 240));
    EXPECT_TRUE(f.Tools.CanUndoAll());
    // A zoom counts as a change of the picture, not as an annotation, so it can be undone with
    // undo-all but not with undo-last.
    EXPECT_FALSE(f.Tools.CanUndoLast());
    f.Tools.SetCircleDiam(100);
    // The diameter is counted in view pixels, so 100 of them stand for 100 * 0.25 = 25 pixels of
    // the unzoomed view, and the scale of 0.2 makes that 5 units.
    EXPECT_DOUBLE_EQ(f.Tools.MeasuredSize(), 25 * 0.2);
    // A second zoom multiplies again.
    f.Tools.SetCircleDiam(240);
    // This circle covers half the view height, 240 / 480 = 0.5, and the factor is applied to the
    // one already present: 0.25 * 0.5 = 0.125.
    ASSERT_EQ(f.Tools.Zoom(), zrDone);
    EXPECT_DOUBLE_EQ(f.Tools.Magnification(), 0.125);
    // Undo all restores the picture and magnification 1.
    f.Tools.UndoAllPictureChanges();
    EXPECT_DOUBLE_EQ(f.Tools.Magnification(), 1.0);
    // Compared pixel by pixel with a newly made picture, so a restored picture that had been
    // resampled on the way would fail.
    EXPECT_EQ(f.Paint.Picture(), CoordinatePicture(640, 480));
    EXPECT_FALSE(f.Tools.CanUndoAll());
}

TEST(MeasureTools, ZoomedPictureShowsTheCircleBoxAcrossTheView)
{
    // A 640 x 480 view, circle of 120 at (320, 240): the box is 160 x 120 from column 260, row 179.
    ToolsFixture f(640, 480);
    f.Tools.SetCircleDiam(120);
    f.Tools.MouseMove(QPoint(320, 240), Qt::NoModifier);
    ASSERT_EQ(f.Tools.Zoom(), zrDone);
    const QImage zoomed = f.Paint.Picture();
    // The zoomed picture has the size of the view, not of the cut-out box.
    ASSERT_EQ(zoomed.size(), QSize(640, 480));
    // Each box pixel spans 4 view pixels: view (4k + 2, 4j + 2) lies near box pixel (k, j), whose red is
    // 260 + k (mod 256) and green 179 + j. Compare away from the wrap of red at 256.
    for (const QPoint p : { QPoint(20, 20), QPoint(100, 200), QPoint(300, 460) }) {
        // For view pixel (100, 200) this gives k = 25 and j = 50, so red should be (260 + 25) &
        // 0xFF = 29 and green 179 + 50 = 229. The tolerance of 2 allows for colours blended
        // between neighbouring pixels while enlarging.
        const int k = p.x() / 4, j = p.y() / 4;
        const QColor c = zoomed.pixelColor(p);
        EXPECT_NEAR(c.red(), (260 + k) & 0xFF, 2) << p.x() << "," << p.y();
        EXPECT_NEAR(c.green(), (179 + j) & 0xFF, 2) << p.x() << "," << p.y();
        EXPECT_NEAR(c.blue(), 0x40, 2);
    }
}

TEST(MeasureTools, CtrlReleaseZoomsOnlyAboveTenPixels)
{
    // The two lengths sit on either side of the limit: 10 must not zoom and 11 must. A Ctrl-click
    // with a slight slip of the hand therefore leaves the picture alone.
    for (const int length : { 10, 11 }) {
        ToolsFixture f(640, 480);
        f.Tools.SetAnnotationLine(true);
        f.Drag(QPoint(300, 200), QPoint(300 + length, 200), Qt::ControlModifier);
        const bool zoomed = length > 10;
        EXPECT_EQ(f.Tools.Magnification() != 1.0, zoomed) << length;
        EXPECT_EQ(f.Tools.CanUndoAll(), zoomed) << length;
    }
}

TEST(MeasureTools, BadPicturesNeverCrash)
{
    // No picture, a zero-size picture: zoom refuses with a message, drawing still works.
    for (const QImage &bad : { QImage(), QImage(0, 0, QImage::Format_RGB32) }) {
        ToolsFixture f(640, 480, false);
        f.Tools.NewPicture(bad);
        f.Tools.SetCircleDiam(100);
        // The refusal has to come before any state changes, so the magnification stays at 1.
        EXPECT_EQ(f.Tools.Zoom(), zrNoPicture);
        EXPECT_DOUBLE_EQ(f.Tools.Magnification(), 1.0);
        f.Drag(QPoint(1, 1), QPoint(50, 50));
        EXPECT_GT(f.Tools.CircleDiam(), 0);
        // Undoing with nothing stored must leave the picture null and not invent one.
        f.Tools.UndoAllPictureChanges();
        EXPECT_TRUE(f.Paint.Picture().isNull());
    }
    // A 1 x 1 picture stretched over the view zooms to one colour.
    {
        // Starts without a picture so that the single pixel is the first one the tools see;
        // stretching spreads it over the full 640 x 480 view.
        ToolsFixture f(640, 480, false);
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(qRgb(10, 200, 30));
        f.Tools.NewPicture(one);
        f.Tools.SetCircleDiam(100);
        f.Tools.MouseMove(QPoint(320, 240), Qt::NoModifier);
        ASSERT_EQ(f.Tools.Zoom(), zrDone);
        EXPECT_EQ(f.Paint.Picture().pixelColor(320, 240), QColor(10, 200, 30));
    }
    // A 1 x 1 view: the circle cannot grow and zoom does nothing.
    {
        // The upper limit for the diameter is the width minus one, here 0, so even a step of 10
        // leaves the circle at 0.
        ToolsFixture f(1, 1);
        f.Tools.Wheel(true, Qt::ShiftModifier);
        EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), 0);
        f.Tools.SetCircleDiam(30);
        // A picture is present this time, so the answer differs from zrNoPicture: the request was
        // understood but nothing was enlarged.
        EXPECT_EQ(f.Tools.Zoom(), zrNotZoomed);
        EXPECT_DOUBLE_EQ(f.Tools.Magnification(), 1.0);
    }
    // A circle whose box runs off the view zooms with black beyond the edge.
    {
        ToolsFixture f(640, 480);
        f.Tools.SetCircleDiam(200);
        f.Tools.MouseMove(QPoint(0, 0), Qt::NoModifier);
        ASSERT_EQ(f.Tools.Zoom(), zrDone);
        // The circle is centred on the lower left corner, so the box begins 100 columns left of
        // the picture and its left part has no source pixels. Black cannot come from the picture
        // itself, whose blue is 0x40 throughout.
        EXPECT_EQ(f.Paint.Picture().pixelColor(5, 5), QColor(0, 0, 0));
    }
}

TEST(MeasureTools, NewPictureDuringADragEndsTheDragAndResets)
{
    ToolsFixture f(640, 480);
    f.Tools.SetCircleScaleFactor(0.2);
    // The button is pressed and deliberately not released, so the new picture arrives in the
    // middle of a drag.
    f.Tools.MousePress(QPoint(10, 10), Qt::LeftButton, Qt::NoModifier);
    f.Tools.MouseMove(QPoint(100, 10), Qt::NoModifier);
    f.Tools.SetCircleDiam(120);
    f.Tools.MouseMove(QPoint(320, 240), Qt::NoModifier);
    f.Tools.NewPicture(CoordinatePicture(320, 240));
    EXPECT_FALSE(f.Tools.LeftButtonDown());
    EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), 0);
    EXPECT_DOUBLE_EQ(f.Tools.Magnification(), 1.0);
    // This is the middle of the 640 x 480 view, not of the 320 x 240 picture. It is not left over
    // from the drag either: a line from (10, 10) to (320, 240) would have its centre at (165,
    // 125).
    EXPECT_EQ(f.Tools.LineCenter(), QPoint(320, 240));
    // A later move only moves the circle; it does not stretch a line from the old start.
    f.Tools.MouseMove(QPoint(400, 300), Qt::NoModifier);
    EXPECT_DOUBLE_EQ(f.Tools.CircleDiam(), 0);
    EXPECT_EQ(f.Tools.LineCenter(), QPoint(400, 300));
}

TEST(MeasureTools, FreezeKeepsTheToolAndUndoLastDropsIt)
{
    ToolsFixture f(640, 480);
    f.Tools.SetAnnotationLine(true);
    // Taken before anything is drawn, as the reference for both the frozen state and the state
    // after undo.
    const QImage bare = f.Paint.Background().ToImage();
    f.Drag(QPoint(100, 100), QPoint(200, 150));
    f.Tools.Freeze();
    EXPECT_TRUE(f.Tools.CanUndoAll());
    // Unlike a zoom, a frozen tool is a single annotation, so both kinds of undo become available.
    EXPECT_TRUE(f.Tools.CanUndoLast());
    // The frozen line stays after the next tool drawing is erased.
    f.Tools.MouseMove(QPoint(500, 400), Qt::NoModifier);
    // Removes the tool drawn at the new position, so whatever still differs from bare is the
    // frozen line.
    f.Paint.EraseDrawing();
    const QImage frozen = f.Paint.Background().ToImage();
    EXPECT_NE(frozen, bare);
    f.Tools.UndoLastAnnotation();
    EXPECT_FALSE(f.Tools.CanUndoLast());
    f.Paint.EraseDrawing();
    EXPECT_EQ(f.Paint.Background().ToImage(), bare);
}

TEST(MeasureTools, ColourSchemesCycleAndLabelFollowsShowMeasurement)
{
    ToolsFixture f(640, 480);
    const QColor pens[] = { Qt::black, Qt::white, Qt::red, Qt::cyan, Qt::yellow };
    // Seven steps over five schemes run past the end: at i = 5 the pen must be black again and at
    // i = 6 white.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(AnnotationScheme(f.Tools.AnnotationColor()).Pen, pens[i % 5]);
        f.Tools.NextColorScheme();
    }
    f.Tools.SetNotes("spore 3");
    // With the measurement hidden the label consists of the notes alone.
    f.Tools.SetShowMeasurement(false);
    EXPECT_EQ(f.Tools.LabelText(), "spore 3");
}

TEST(MeasureTools, LabelBoxSitsOnTheSideTheToolForm)
{
    // Scheme 0 puts the label on a white box; the picture holds no white, so white pixels are the box.
    const struct {
        bool line;
        // Given to the last move, because the modifiers of that move decide on which side the
        // label is drawn.
        Qt::KeyboardModifiers mods;
        QPoint from, to; // drag for the line form; for the circle, from is the centre and the diameter 60
        bool left; // box left of the tool's centre
    } cases[] = {
        { false, Qt::NoModifier, { 320, 240 }, {}, false },
        { false, Qt::ShiftModifier, { 320, 240 }, {}, true },
        // The label follows E1, the end the drag went to.
        { true, Qt::NoModifier, { 200, 240 }, { 300, 240 }, false },
        { true, Qt::NoModifier, { 300, 240 }, { 200, 240 }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " " << int(c.mods) << " " << c.from.x());
        ToolsFixture f(640, 480);
        f.Tools.SetAnnotationLine(c.line);
        if (c.line) {
            // The drag is left without a release; the label is already drawn while the button is
            // held.
            f.Tools.MousePress(c.from, Qt::LeftButton, Qt::NoModifier);
            f.Tools.MouseMove(c.to, c.mods);
        } else {
            // The diameter is set before the move so that the move draws the circle at its full
            // size of 60.
            f.Tools.SetCircleDiam(60);
            f.Tools.MouseMove(c.from, c.mods);
        }
        const QImage shown = f.Paint.Paint().copy();
        int white = 0;
        long sumX = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if ((shown.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                    ++white;
                    sumX += x;
                }
            }
        }
        // Asks for more than a few stray pixels, so that their mean column is a fair position for
        // the box, and keeps the division below from meeting a zero count.
        ASSERT_GT(white, 20);
        // For both line rows the centre is at x = 250, so only the direction of the drag can move
        // the box from one side to the other.
        const int centreX = f.Tools.LineCenter().x();
        if (c.left)
            EXPECT_LT(sumX / white, centreX);
        else
            EXPECT_GT(sumX / white, centreX);
    }
}

namespace
{

// A dark disc of radius R centred on (Cx, Cy) (picture coordinates) on a bright mount, its edge
// anti-aliased over one pixel.
QImage DiscPicture(int W, int H, double Cx, double Cy, double R)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Distances are taken from the middle of the pixel, hence the 0.5. A centre of 60.5
            // thus falls on the middle of column 60.
            const double d = std::hypot(x + 0.5 - Cx, y + 0.5 - Cy);
            // The share of the pixel covered by the disc: 1 well inside, 0 well outside and 0.5
            // where d equals R. The grey value runs from 220 on the mount through 135 on the edge
            // to 50 in the disc, which lets an edge be located to a fraction of a pixel.
            const double cover = std::clamp(R - d + 0.5, 0.0, 1.0);
            const int g = int(std::lround(220 - 170 * cover));
            image.setPixel(x, y, qRgb(g, g, g));
        }
    return image;
}

} // namespace

TEST(MeasureTools, SnappedLineMeasuresTheObjectsExtent)
{
    // A disc 40 px across; lines dropped about 4 px outside its edges, in views of the picture's size and
    // of twice its size (the length is in view pixels, so the latter measures 80).
    const struct {
        // View size divided by picture size. The disc spans columns 40.5 to 80.5 of the picture,
        // so at scale 2 its edges lie at 81 and 161 in the view.
        int scale;
        QPoint from, to;
    } cases[] = {
        { 1, { 36, 40 }, { 84, 40 } },
        { 2, { 74, 81 }, { 168, 81 } },
    };
    for (const auto &c : cases) {
        TVazudPaint paint;
        paint.SetSize(120 * c.scale, 80 * c.scale);
        paint.SetStretch(true);
        TMeasureTools tools(paint);
        tools.NewPicture(DiscPicture(120, 80, 60.5, 39.5, 20));
        tools.SetAnnotationLine(true);
        // Dividing by the view scale cancels the larger view: 40 * 0.1 and 80 * 0.05 both give
        // 4.0, so one expected label serves both rows.
        tools.SetCircleScaleFactor(0.1 / c.scale);
        // Leaves the button down so that the snapped line can be examined while the drag is still
        // going on; each use needs its own release afterwards.
        auto drag = [&] {
            tools.MousePress(c.from, Qt::LeftButton, Qt::NoModifier);
            tools.MouseMove(c.to, Qt::NoModifier);
        };
        drag();
        EXPECT_FALSE(tools.LineSnapped());
        EXPECT_NEAR(tools.CircleDiam(), c.to.x() - c.from.x(), 1e-9) << "snapping is off by default";
        tools.MouseRelease(Qt::LeftButton, Qt::NoModifier);

        tools.SetEdgeSnap(true);
        drag();
        EXPECT_TRUE(tools.LineSnapped());
        // The unsnapped line was 48 pixels long at scale 1, so a result near 40 shows that both
        // ends moved in to the edges. The tolerance is 0.3 of a picture pixel, in view pixels.
        EXPECT_NEAR(tools.CircleDiam(), 40.0 * c.scale, 0.3 * c.scale) << c.scale;
        EXPECT_NEAR(tools.SnappedStart().x(), 40.5 * c.scale, 0.3 * c.scale);
        EXPECT_NEAR(tools.SnappedEnd().x(), 80.5 * c.scale, 0.3 * c.scale);
        EXPECT_EQ(tools.LabelText(), "4.0") << "the label shows the snapped length";
        // The centre is kept in whole pixels, so it may be off by up to one.
        EXPECT_NEAR(tools.LineCenter().x(), 60.5 * c.scale, 1);
        // The ends stay on the line: its direction does not change.
        EXPECT_NEAR(tools.LineAngle(), 0, 1e-9);
        tools.MouseRelease(Qt::LeftButton, Qt::NoModifier);
        // The snapped length has to survive the release. The tolerance is the same 0.3 pixel
        // turned into units: 0.3 * 0.1 = 0.03.
        EXPECT_NEAR(tools.MeasuredSize(), 4.0, 0.03);

        // The circle tool and a drag with Ctrl are not snapped.
        tools.MousePress(c.from, Qt::LeftButton, Qt::NoModifier);
        // Edge snapping is still switched on here, so the full length between the dropped ends is
        // due to Ctrl.
        tools.MouseMove(c.to, Qt::ControlModifier);
        EXPECT_NEAR(tools.CircleDiam(), c.to.x() - c.from.x(), 1e-9);
        tools.MouseRelease(Qt::LeftButton, Qt::NoModifier);
    }
}

TEST(MeasureTools, SnappingOverPlainMountOrNoPictureLeavesTheLine)
{
    TVazudPaint paint;
    paint.SetSize(100, 60);
    // No picture is handed over before the first drag, so snapping is asked for with no pixels to
    // search.
    TMeasureTools tools(paint);
    tools.SetAnnotationLine(true);
    tools.SetEdgeSnap(true);
    // No picture: nothing to snap to.
    tools.MousePress(QPoint(10, 30), Qt::LeftButton, Qt::NoModifier);
    tools.MouseMove(QPoint(60, 30), Qt::NoModifier);
    EXPECT_DOUBLE_EQ(tools.CircleDiam(), 50);
    tools.MouseRelease(Qt::LeftButton, Qt::NoModifier);
    // A plain picture: no edge, the ends stay where they were dropped.
    QImage plain(100, 60, QImage::Format_RGB32);
    // One grey value throughout means no step in brightness, so no place qualifies as an edge.
    plain.fill(QColor(200, 200, 200));
    tools.NewPicture(plain);
    tools.MousePress(QPoint(10, 30), Qt::LeftButton, Qt::NoModifier);
    tools.MouseMove(QPoint(60, 30), Qt::NoModifier);
    // Snapping is on, yet the line must not report itself as snapped when no edge was found.
    EXPECT_FALSE(tools.LineSnapped());
    EXPECT_NEAR(tools.CircleDiam(), 50, 1e-9);
    tools.MouseRelease(Qt::LeftButton, Qt::NoModifier);
}
