// Scale bars: the round length chosen for a picture, its label in the locale, and the bar as drawn and
// measured back in the picture (straight into a picture, and frozen into the Measure view's picture),
// at several scales, picture sizes and corners; refused without a scale.
#include "measure/measure_tools.h"
#include "measure/scale_bar.h"
#include "numeric_locale.h"
#include "scale_bar_probe.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

using namespace sporalyx;
using testing_support::DarkPicture;
using testing_support::FindBar;

namespace
{

TEST(ScaleBar, LengthIsTheRoundValueNearestAFifthOfTheWidth)
{
    struct Case {
        int Width;
        double Scale;
        double Length;
    };
    const Case cases[] = {
        { 640, 0.2, 20 }, // a fifth is 25.6: 20 is nearer than 50 by ratio
        { 2592, 0.2, 100 }, // 103.7
        { 1000, 1, 200 }, // exactly a round value
        { 1000, 0.35, 50 }, // 70: 50 (ratio 1.40) beats 100 (1.43)
        { 1000, 0.37, 100 }, // 74: 100 (1.35) beats 50 (1.48)
        { 640, 3, 500 }, // 384
        { 640, 0.01, 1 }, // 1.28
        { 640, 0.002, 0.2 }, // 0.256, below one unit
        { 1280, 0.75, 200 }, // 192
        { 100, 0, 0 },
        { 100, -0.5, 0 },
        { 0, 0.2, 0 },
        { 100, NAN, 0 },
        { 100, INFINITY, 0 },
    };
    for (const Case &c : cases)
        EXPECT_NEAR(ScaleBarLength(c.Width, c.Scale), c.Length, c.Length * 1e-12)
            << c.Width << " px at " << c.Scale;
}

TEST(ScaleBar, LabelWritesTheRoundNumberWithTheLocalesSeparator)
{
    EXPECT_EQ(ScaleBarLabel(20, QStringLiteral("\u00b5m")), QStringLiteral("20 \u00b5m"));
    EXPECT_EQ(ScaleBarLabel(100, "mm"), "100 mm");
    EXPECT_EQ(ScaleBarLabel(1, ""), "1");
    EXPECT_EQ(ScaleBarLabel(0.1 + 0.2 - 0.1, "um"), "0.2 um"); // binary rounding never shows
    EXPECT_EQ(ScaleBarLabel(0.005, "um"), "0.005 um");
    EXPECT_EQ(ScaleBarLabel(0, "um"), "");
    TNumericLocale german("de_DE.UTF-8");
    if (!german.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    EXPECT_EQ(ScaleBarLabel(0.05, "um"), "0,05 um");
    EXPECT_EQ(ScaleBarLabel(50, "um"), "50 um");
}

TEST(ScaleBar, CornerNamesRoundTrip)
{
    for (const TScaleBarCorner c : { sbBottomRight, sbBottomLeft, sbTopLeft, sbTopRight }) {
        TScaleBarCorner back = c == sbTopRight ? sbBottomRight : sbTopRight;
        ASSERT_TRUE(ScaleBarCornerFromName(ScaleBarCornerName(c).toUpper(), back));
        EXPECT_EQ(back, c);
    }
    TScaleBarCorner untouched = sbTopLeft;
    EXPECT_FALSE(ScaleBarCornerFromName("middle", untouched));
    EXPECT_EQ(untouched, sbTopLeft);
}

struct TBarCase {
    int W;
    int H;
    double Scale;
    TScaleBarCorner Corner;
};

const TBarCase BarCases[] = {
    { 640, 480, 0.2, sbBottomRight },
    { 640, 480, 0.37, sbTopLeft },
    { 1280, 960, 0.0625, sbBottomLeft },
    { 2592, 1944, 0.2, sbTopRight },
    { 800, 600, 0.173, sbBottomRight }, // 20 units are 115.6 pixels: the bar rounds up
    { 333, 250, 1.7, sbBottomLeft },
    { 200, 120, 0.013, sbBottomRight },
};

// The bar found in Picture is Length / Scale long within half a pixel, sits in the layout's place in
// the chosen corner, and the label's ink is there above it.
void ExpectBarDrawn(const QImage &Picture, const TBarCase &c, const QColor &Color, const char *Where)
{
    SCOPED_TRACE(testing::Message() << Where << ": " << c.W << "x" << c.H << " at " << c.Scale << " "
                                    << ScaleBarCornerName(c.Corner).toStdString());
    const TScaleBarLayout layout = ScaleBarLayout(c.W, c.H, c.Scale, c.Corner, "um");
    ASSERT_TRUE(layout.Valid);
    const testing_support::TFoundBar bar = FindBar(Picture, Color);
    EXPECT_LE(std::abs(bar.Length - layout.Length / c.Scale), 0.5)
        << "bar of " << bar.Length << " px for " << layout.Length << " units";
    EXPECT_EQ(bar.Box, layout.Bar);
    const bool left = c.Corner == sbBottomLeft || c.Corner == sbTopLeft;
    const bool top = c.Corner == sbTopLeft || c.Corner == sbTopRight;
    EXPECT_EQ(bar.Box.center().x() < c.W / 2, left);
    EXPECT_EQ(bar.Box.center().y() < c.H / 2, top);
    int ink = 0;
    for (int y = layout.Area.top(); y < layout.Bar.top(); ++y)
        for (int x = 0; x < c.W; ++x)
            ink += (Picture.pixel(x, y) & 0xFFFFFF) == (Color.rgb() & 0xFFFFFF);
    EXPECT_GT(ink, 20) << "no label above the bar";
}

TEST(ScaleBar, DrawnBarMeasuresItsLengthOverTheScaleAtEverySize)
{
    for (const TBarCase &c : BarCases) {
        QImage picture = DarkPicture(c.W, c.H, 7);
        const TScaleBarLayout layout = ScaleBarLayout(c.W, c.H, c.Scale, c.Corner, "um");
        DrawScaleBar(picture, layout, Qt::white);
        ExpectBarDrawn(picture, c, Qt::white, "picture");
    }
}

TEST(ScaleBar, RefusedWithoutScaleOrRoom)
{
    EXPECT_FALSE(ScaleBarLayout(640, 480, 0, sbBottomRight, "um").Valid);
    EXPECT_FALSE(ScaleBarLayout(640, 480, NAN, sbBottomRight, "um").Valid);
    EXPECT_FALSE(ScaleBarLayout(30, 12, 0.2, sbBottomRight, "um").Valid);
    // An invalid layout draws nothing.
    QImage picture = DarkPicture(30, 12, 3);
    const QImage before = picture.copy();
    DrawScaleBar(picture, ScaleBarLayout(30, 12, 0.2, sbBottomRight, "um"), Qt::white);
    EXPECT_EQ(picture, before);
}

struct ToolsFixture {
    TVazudPaint Paint;
    TMeasureTools Tools { Paint };
    ToolsFixture(int W, int H)
    {
        Paint.SetSize(W, H);
        Paint.SetStretch(true);
        Paint.SetBackColor(Qt::gray);
        Paint.SetBrushColor(Qt::white);
        Tools.NewPicture(DarkPicture(W, H, 11));
    }
};

TEST(ScaleBar, MeasureViewFreezesTheBarIntoTheSavedPicture)
{
    for (const TBarCase &c : BarCases) {
        ToolsFixture f(c.W, c.H);
        // The view's scale is the lens's scale times the zoom's magnification.
        f.Tools.SetCircleScaleFactor(c.Scale / 2);
        f.Tools.SetMagnification(2);
        const QColor yellow(255, 255, 0);
        ASSERT_EQ(f.Tools.DrawScaleBar(c.Corner, yellow, "um"), sbrDrawn);
        ExpectBarDrawn(f.Paint.SavedPicture(), c, yellow, "saved picture");
        // Frozen: the next tool drawing erases only itself, and the last annotation's undo takes it away.
        f.Tools.DrawAnnotation();
        f.Paint.EraseDrawing();
        ExpectBarDrawn(f.Paint.SavedPicture(), c, yellow, "after the tool was redrawn");
        EXPECT_TRUE(f.Tools.CanUndoLast());
        f.Tools.UndoLastAnnotation();
        f.Paint.EraseDrawing();
        EXPECT_EQ(FindBar(f.Paint.SavedPicture(), yellow).Length, 0);
    }
}

TEST(ScaleBar, MeasureViewRefusesWithoutScaleOrPicture)
{
    ToolsFixture f(640, 480);
    f.Paint.EraseDrawing();
    const QImage before = f.Paint.SavedPicture();
    EXPECT_EQ(f.Tools.DrawScaleBar(sbBottomRight, Qt::white), sbrNoScale);
    EXPECT_EQ(TMeasureTools::ScaleBarMessage(sbrNoScale), ScaleBarNoScaleMessage);
    f.Paint.EraseDrawing();
    EXPECT_EQ(f.Paint.SavedPicture(), before);
    EXPECT_FALSE(f.Tools.CanUndoLast());

    f.Tools.SetCircleScaleFactor(0.2);
    f.Tools.NewPicture(QImage());
    EXPECT_EQ(f.Tools.DrawScaleBar(sbBottomRight, Qt::white), sbrNoPicture);

    ToolsFixture tiny(24, 16);
    tiny.Tools.SetCircleScaleFactor(0.2);
    EXPECT_EQ(tiny.Tools.DrawScaleBar(sbBottomRight, Qt::white), sbrTooSmall);
    EXPECT_EQ(KeyCommand(Qt::Key_B, Qt::NoModifier), mcScaleBar);
    EXPECT_EQ(KeyCommand(Qt::Key_B, Qt::ControlModifier), mcNone);
}

} // namespace
