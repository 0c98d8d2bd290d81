// TVazud: layer count and new layers, composition against a plain per-pixel reference, fitting, image
// coordinates, background bands and the mouse rules (fit with Ctrl, 1:1 with Alt, drag with Shift).
#include "imaging/vazud.h"

#include <random>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// The reserved byte 2 sets this word apart from black, which is 0, so black can be drawn on a
// layer and still cover those below.
constexpr std::uint32_t Trans = 0x02000000u; // the default transparent colour as a pixel word

// Random words with about a third of the pixels transparent, so every layer shows through somewhere.
void FillPatchy(TVazudBitmap &b, unsigned seed)
{
    // The reserved byte is random too, so composition has to carry it through unchanged to match
    // the reference.
    std::mt19937 rng(seed);
    for (int i = 0; i < b.PixelCount(); ++i)
        b.Words()[i] = rng() % 3 == 0 ? Trans : std::uint32_t(rng());
}

// The top-most visible layer's non-transparent pixel, else the background colour.
std::uint32_t ReferencePixel(TVazud &v, int x, int y)
{
    // Layers are walked from the lowest up and each covering pixel replaces the result, so the
    // last one written is the top-most.
    std::uint32_t result = ColorToPixel(v.Color());
    for (int i = 0; i < v.LayerCount(); ++i) {
        const TVazudBitmap *l = v.Layers(i);
        if (!l->Visible())
            continue;
        const std::uint32_t p = l->GetLine(y)[x].Color();
        // All 32 bits are compared, on the stored word and before any grey is spread: a pixel that
        // differs only in its reserved byte covers.
        if (p == ColorToPixel(v.TransparentColor()))
            continue;
        if (l->Monochrome()) {
            // A monochrome layer counts only by its low byte, which is spread over the three
            // colours while the reserved byte stays: 0x7F00007C gives 0x7F7C7C7C.
            const std::uint32_t g = p & 0xFF;
            result = (p & 0xFF000000u) | (g << 16) | (g << 8) | g;
        } else {
            result = p;
        }
    }
    return result;
}

} // namespace

TEST(Vazud, LayerCountKeepsOneAndNewLayersAreTransparent)
{
    TVazud v;
    EXPECT_EQ(v.LayerCount(), 1);
    EXPECT_EQ(v.Layers(0)->GetLine(0)[0].Color(), 0x00FFFFFFu); // layer 0 in the background colour
    // A count below one is raised to one, so layer 0 always exists after this call.
    v.SetLayerCount(0);
    EXPECT_EQ(v.LayerCount(), 1);
    v.SetLayerCount(3);
    ASSERT_EQ(v.LayerCount(), 3);
    for (int i = 1; i < 3; ++i) {
        const TVazudBitmap *l = v.Layers(i);
        EXPECT_EQ(l->Width(), 100);
        EXPECT_EQ(l->TransparentColor(), TVazud::DefaultTransColor);
        for (int p = 0; p < l->PixelCount(); ++p)
            ASSERT_EQ(l->Words()[p], Trans) << "layer " << i;
    }
    // An index outside the range gives null rather than an exception, so callers with a computed
    // index must check the result.
    EXPECT_EQ(v.Layers(3), nullptr);
    EXPECT_EQ(v.Layers(-1), nullptr);
}

TEST(Vazud, TransparentPixelShowsTheLayerBelowAndBlackCovers)
{
    TVazud v;
    v.SetSize(2, 1);
    v.SetLayerCount(2);
    v.Layers(0)->GetLine(0)[0].SetColor(0x00112233);
    v.Layers(0)->GetLine(0)[1].SetColor(0x00112233);
    v.Layers(1)->GetLine(0)[0].SetColor(Trans);
    v.Layers(1)->GetLine(0)[1].SetColor(0x00000000); // black with reserved 0: not the transparent word
    // The pixels were written straight into the layers; Compose is what brings them together in
    // Bitmap().
    v.Compose();
    EXPECT_EQ(v.Bitmap().GetLine(0)[0].Color(), 0x00112233u);
    EXPECT_EQ(v.Bitmap().GetLine(0)[1].Color(), 0x00000000u);
}

TEST(Vazud, CompositionMatchesPlainReferenceBitForBit)
{
    struct Case {
        int layers;
        bool monoMiddle;
        bool hideTop;
        bool hideBottom = false; // the monochrome layer becomes the lowest one shown
    };
    for (const Case c : { Case { 1, false, false },
             Case { 2, false, false },
             Case { 3, false, false },
             Case { 4, false, true },
             Case { 3, true, false },
             Case { 4, true, true },
             Case { 3, true, false, true } }) {
        // A new control for each case, so hidden or monochrome layers of one case cannot affect
        // the next.
        TVazud v;
        v.SetSize(37, 23); // odd width: no whole vector at the row ends
        v.SetColor(0x00406080);
        v.SetLayerCount(c.layers);
        // Each layer gets its own seed. With equal contents, a wrong layer order would go
        // unnoticed.
        for (int i = 0; i < c.layers; ++i)
            FillPatchy(*v.Layers(i), 11u + unsigned(i));
        if (c.monoMiddle)
            v.Layers(1)->SetMonochrome(true);
        if (c.hideTop)
            v.Layers(c.layers - 1)->SetVisible(false);
        // With layer 0 hidden, transparent pixels of the monochrome layer must show the background
        // colour instead of a layer.
        if (c.hideBottom)
            v.Layers(0)->SetVisible(false);
        v.Compose();
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(v.Bitmap().GetLine(y)[x].Color(), ReferencePixel(v, x, y))
                    << "layers " << c.layers << " at " << x << "," << y;
    }
}

TEST(Vazud, NoVisibleLayerGivesTheBackgroundColour)
{
    TVazud v;
    v.SetSize(4, 4);
    v.SetColor(0x000000FF); // red
    v.Layers(0)->SetVisible(false);
    v.Compose();
    // Red as a TColor, 0x000000FF, becomes the pixel word 0x00FF0000.
    for (int i = 0; i < v.Bitmap().PixelCount(); ++i)
        ASSERT_EQ(v.Bitmap().Words()[i], 0x00FF0000u);
}

TEST(Vazud, NewSizeClearsLayersAndBecomesTheImageSize)
{
    TVazud v;
    v.SetLayerCount(2);
    // A mark that the new size has to wipe: the layer must come back transparent, not with its old
    // pixels.
    v.Layers(1)->GetLine(0)[0].SetColor(0x00ABCDEF);
    v.SetImageOffset(QPoint(5, 5));
    v.SetSize(30, 20);
    EXPECT_EQ(v.Layers(1)->Width(), 30);
    EXPECT_EQ(v.Layers(1)->Height(), 20);
    EXPECT_EQ(v.Layers(1)->GetLine(0)[0].Color(), Trans);
    EXPECT_EQ(v.Bitmap().Width(), 30);
    EXPECT_EQ(v.ImageWidth(), 30);
    EXPECT_EQ(v.ImageHeight(), 20);
}

TEST(Vazud, FitShrinksWithFourPixelBorderAndNeverEnlarges)
{
    TVazud v;
    v.SetSize(408, 408);
    TVazudBitmap big;
    big.SetSize(1000, 500);
    v.SetBitmap(&big);
    v.FitImage();
    // The border leaves 408 - 2 * 4 = 400 each way. The scale is min(400 / 1000, 400 / 500) = 0.4,
    // which gives 400 by 200, centred at ((408 - 400) / 2, (408 - 200) / 2) = (4, 104).
    EXPECT_EQ(v.ImageWidth(), 400);
    EXPECT_EQ(v.ImageHeight(), 200);
    EXPECT_EQ(v.ImageOffset(), QPoint(4, 104));

    TVazudBitmap small;
    small.SetSize(100, 100);
    v.SetBitmap(&small);
    // The shown size is still 400 by 200 from the first fit, so it is set to that of the new
    // picture.
    v.SetImageWidth(100);
    v.SetImageHeight(100);
    v.FitImage();
    EXPECT_EQ(v.ImageWidth(), 100);
    // The picture already fits and keeps its size, so only the centring remains: (408 - 100) / 2 =
    // 154.
    EXPECT_EQ(v.ImageOffset(), QPoint(154, 154));
}

TEST(Vazud, ImageCoordinatesFollowOffsetAndScale)
{
    TVazud v;
    v.SetSize(200, 100);
    v.SetImageWidth(100); // shown at half size
    v.SetImageHeight(50);
    v.SetImageOffset(QPoint(10, 20));
    EXPECT_EQ(v.ImageCoordinates(QPoint(10, 20)), QPoint(0, 0));
    // The offset is taken off first, then the scale undone: (60 - 10) * 200 / 100 = 100 and (45 -
    // 20) * 100 / 50 = 50.
    EXPECT_EQ(v.ImageCoordinates(QPoint(60, 45)), QPoint(100, 50));
}

TEST(Vazud, BackgroundBandsSurroundTheImage)
{
    TVazud v;
    v.SetSize(100, 100);
    v.SetImageWidth(50);
    v.SetImageHeight(40);
    v.SetImageOffset(QPoint(10, 20));
    QRegion covered;
    for (const QRect &r : v.BackgroundBands())
        covered += r;
    // The two checks belong together: the union shows that no part of the control is left
    // unpainted, the loop below that no band paints over the image.
    covered += v.ImageRect();
    EXPECT_EQ(covered, QRegion(0, 0, 100, 100));
    for (const QRect &r : v.BackgroundBands())
        EXPECT_FALSE(r.intersects(v.ImageRect()));

    // The last column of the control is 99, so an offset of 100 shows nothing of the image and one
    // band takes the whole area.
    v.SetImageOffset(QPoint(100, 0)); // wholly right of the control
    ASSERT_EQ(v.BackgroundBands().size(), 1u);
    EXPECT_EQ(v.BackgroundBands()[0], QRect(0, 0, 100, 100));
}

TEST(Vazud, CtrlClickFitsAltClickShowsOneToOneAndNeitherIsPassedOn)
{
    TVazud v;
    v.SetSize(408, 408);
    TVazudBitmap big;
    big.SetSize(1000, 500);
    v.SetBitmap(&big);
    // False means the control used the press itself; true means the caller should pass it on.
    EXPECT_FALSE(v.MouseDown({ .Left = true, .Ctrl = true }, 50, 50));
    EXPECT_EQ(v.ImageWidth(), 400);
    EXPECT_EQ(v.MouseDistance(), QPoint(4, 104));

    // Alt at (204, 204): the picture pixel under the mouse, (500, 250), stays under it at 1:1.
    EXPECT_FALSE(v.MouseDown({ .Left = true, .Alt = true }, 204, 204));
    // From the fitted state, (204 - 4) * 1000 / 400 = 500 and (204 - 104) * 500 / 200 = 250. The
    // offset is therefore negative, (-296, -46), and the image starts outside the control.
    EXPECT_EQ(v.ImageWidth(), 1000);
    EXPECT_EQ(v.ImageOffset(), QPoint(204 - 500, 204 - 250));

    EXPECT_TRUE(v.MouseDown({ .Left = true }, 10, 10)); // a plain press reaches the page
    EXPECT_EQ(v.Cursor(), TVazudCursor::Cross);
}

TEST(Vazud, ShiftDragMovesTheImage)
{
    TVazud v;
    v.SetSize(100, 100);
    ASSERT_FALSE(v.MouseDown({ .Left = true, .Shift = true }, 10, 10));
    EXPECT_TRUE(v.DraggingImage());
    EXPECT_FALSE(v.MouseMove({ .Left = true, .Shift = true }, true, 30, 25));
    // The offset moves by the distance from the press: (30 - 10, 25 - 10) = (20, 15).
    EXPECT_EQ(v.ImageOffset(), QPoint(20, 15));
    EXPECT_TRUE(v.MouseUp(true, 30, 25));
    EXPECT_FALSE(v.DraggingImage());
    // The next drag goes on from where this one left the image.
    v.MouseDown({ .Left = true, .Shift = true }, 50, 50);
    v.MouseMove({ .Left = true, .Shift = true }, true, 40, 50);
    // The move is added to the offset left by the first drag: (20 + 40 - 50, 15 + 50 - 50) = (10,
    // 15).
    EXPECT_EQ(v.ImageOffset(), QPoint(10, 15));

    v.SetAllowDragImage(false);
    // With dragging not allowed, a Shift press is treated as a plain one and passed on.
    EXPECT_TRUE(v.MouseDown({ .Left = true, .Shift = true }, 50, 50));
    EXPECT_FALSE(v.DraggingImage());
}

TEST(Vazud, PressOutsideClearsDragAndExchangeSwapsPictures)
{
    TVazud v;
    v.SetLayerCount(2);
    v.MouseDown({ .Left = true, .Shift = true }, 10, 10);
    // The control is 100 wide by default, so x = 500 is outside. No MouseUp came after the Shift
    // press, so this press has to end the drag.
    EXPECT_TRUE(v.MouseDown({ .Left = true }, 500, 10));
    EXPECT_FALSE(v.Dragging());

    v.Layers(0)->GetLine(0)[0].SetColor(0x00010203);
    v.Layers(1)->GetLine(0)[0].SetColor(0x00040506);
    v.Exchange(v.Layers(0), v.Layers(1));
    EXPECT_EQ(v.Layers(0)->GetLine(0)[0].Color(), 0x00040506u);
    EXPECT_EQ(v.Layers(1)->GetLine(0)[0].Color(), 0x00010203u);
    v.Exchange(v.Layers(0), nullptr); // nothing happens
}
