// TVazudBitmap: memory layout and size rules, fills and copies, monochrome form, Assign/CreateCopy, Render.
#include "imaging/vazud_bitmap.h"
#include "test_pictures.h"

#include <QImage>

#include <cstring>
#include <new>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

using sporalyx::testing_support::NoisePicture;

// The fixed seed makes each run repeat the same pixels. All 32 bits are random, the reserved top
// byte included, so whole-word comparisons also notice a change there.
void FillRandom(TVazudBitmap &b, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < b.PixelCount(); ++i)
        b.Words()[i] = std::uint32_t(rng());
}

// Keeps the last size passed to each callback. A default QSize is invalid, so a callback that was
// never made cannot pass for one with a real size.
struct RecordingParent : TVazudParent {
    QSize autosize, layers;
    void RenderAutosize(int W, int H) override { autosize = QSize(W, H); }
    void RenderResizeLayers(int W, int H) override { layers = QSize(W, H); }
};

} // namespace

TEST(VazudBitmap, StartsOneByOneBlackWithDefaults)
{
    TVazudBitmap b;
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.Height(), 1);
    EXPECT_EQ(b.PixelCount(), 1);
    EXPECT_EQ(b.Size(), 4);
    EXPECT_EQ(b.Words()[0], 0u);
    EXPECT_FALSE(b.BottomUp());
    EXPECT_TRUE(b.Visible());
    EXPECT_EQ(b.ResampleRadius(), 3u);
    EXPECT_EQ(b.ResampleFilter(), sfLanczos3);
    ASSERT_NE(b.FloatColors(), nullptr);
}

TEST(VazudBitmap, SizesBelowOneBecomeOne)
{
    TVazudBitmap b;
    // Starting above 1 in both directions shows that the later 1 comes from the limit and not from
    // the initial size.
    b.SetSize(5, 4);
    b.SetWidth(0);
    EXPECT_EQ(b.Width(), 1);
    b.SetHeight(-7);
    EXPECT_EQ(b.Height(), 1);
    b.SetSize(-1, 3);
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.Height(), 3);
    // Four bytes a pixel: a row of 1 pixel takes 4 bytes, and 3 rows take 12.
    EXPECT_EQ(b.RowInc(), 4);
    EXPECT_EQ(b.Size(), 12);
}

TEST(VazudBitmap, NewSizeFillsWithColourOrItsLuminance)
{
    TVazudBitmap b;
    // TColor keeps red in its low byte while the buffer words keep blue there, so the outer two
    // colour bytes change places on the way in.
    b.SetColor(0x00336699); // TColor: red 0x99, green 0x66, blue 0x33
    b.SetSize(3, 2);
    for (int i = 0; i < b.PixelCount(); ++i)
        ASSERT_EQ(b.Words()[i], 0x00996633u);
    b.SetMonochrome(true);
    // The size must differ from the 3 x 2 above for the buffer to be made and filled anew. This
    // fill stores the bare luminance in the low byte, unlike SetMonochrome, which repeats it in
    // all three colour bytes when it converts existing pixels.
    b.SetSize(4, 2);
    // (30*0x99 + 59*0x66 + 11*0x33) div 100 = (4590 + 6018 + 561) div 100 = 111
    for (int i = 0; i < b.PixelCount(); ++i)
        ASSERT_EQ(b.Words()[i], 111u);
}

TEST(VazudBitmap, RowTableCountsRowsFromTheTopInBothOrders)
{
    for (bool bottomUp : { false, true }) {
        TVazudBitmap b;
        b.SetSize(3, 4);
        b.SetBottomUp(bottomUp);
        b.SetPixel(1, 0, 0x00ABCDEF);
        const auto *memory = reinterpret_cast<const std::uint8_t *>(b.Bits());
        // With 4 rows bottom-up, the top row is the last in memory, so pixel (1, 0) is word 3 * 3
        // + 1 = 10; top-down it is word 1.
        const int memoryRow = bottomUp ? 3 : 0;
        EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(b.Calcs()[0]), memory + memoryRow * b.RowInc());
        EXPECT_EQ(b.Words()[memoryRow * 3 + 1], 0x00EFCDABu);
        EXPECT_EQ(b.GetPixel(1, 0), 0x00ABCDEFu);
        const std::uint32_t line[3] = { 1, 2, 3 };
        // SetLine takes words in buffer form, so no bytes are swapped here as they are by
        // SetPixel.
        b.SetLine(2, line);
        EXPECT_EQ(b.GetLine(2)[2].Color(), 3u);
    }
}

TEST(VazudBitmap, FailedResizeLeavesThePictureWhole)
{
    // Sizes past the memory limit are refused before anything is allocated; the picture must keep its
    // size, pixels, row table and source picture, and stay usable.
    const struct {
        const char *what;
        void (*resize)(TVazudBitmap &);
    } cases[] = {
        { "SetSize",
            [](TVazudBitmap &b) {
                b.SetSize(100000, 100000);
            } },
        { "SetWidth",
            [](TVazudBitmap &b) {
                // The height is 5 here, so the picture would need 2^30 * 5 * 4 bytes. That product
                // wraps to 0 in 32 bits, so the size check has to be made in wider arithmetic; the
                // SetHeight case below wraps in the same way.
                b.SetWidth(1 << 30);
            } },
        { "SetHeight",
            [](TVazudBitmap &b) {
                b.SetHeight(1 << 30);
            } },
    };
    for (const auto &c : cases) {
        for (bool bottomUp : { false, true }) {
            TVazudBitmap b;
            b.SetSize(6, 5);
            b.SetBottomUp(bottomUp);
            FillRandom(b, 11);
            // The pixels are copied out, while the next line keeps only the address: the failed
            // call must leave the contents alone and also the very same buffer in place.
            const std::vector<std::uint32_t> pixels(b.Words(), b.Words() + b.PixelCount());
            const TRGB4 *bits = b.Bits();
            const QSize bmpSize = b.Bitmap().size();
            EXPECT_THROW(c.resize(b), std::bad_alloc) << c.what;
            EXPECT_EQ(b.Width(), 6) << c.what;
            EXPECT_EQ(b.Height(), 5) << c.what;
            EXPECT_EQ(b.PixelCount(), 30) << c.what;
            EXPECT_EQ(b.RowInc(), 24) << c.what;
            EXPECT_EQ(b.Size(), 120) << c.what;
            EXPECT_EQ(b.BottomUp(), bottomUp) << c.what;
            ASSERT_EQ(b.Bits(), bits) << c.what;
            EXPECT_EQ(std::vector<std::uint32_t>(b.Words(), b.Words() + b.PixelCount()), pixels) << c.what;
            EXPECT_EQ(b.Bitmap().size(), bmpSize) << c.what;
            ASSERT_NE(b.FloatColors(), nullptr) << c.what;
            ASSERT_NE(b.Values(), nullptr) << c.what;
            // Bits() points to whole pixels, so a row is a step of 6. Bottom-up, row 0 must be
            // found at 4 * 6 = 24 pixels from the start.
            for (int y = 0; y < 5; ++y)
                EXPECT_EQ(b.GetLine(y), b.Bits() + (bottomUp ? 4 - y : y) * 6) << c.what << " row " << y;
            // Still usable: a later resize works.
            b.SetSize(3, 2);
            EXPECT_EQ(b.PixelCount(), 6) << c.what;
        }
    }
}

TEST(VazudBitmap, FillsAndClear)
{
    TVazudBitmap b;
    b.SetSize(4, 3);
    // Pure red as a TColor; word 11 is the last of the 4 * 3, so the fill must reach the end.
    b.Fill(0x000000FF);
    EXPECT_EQ(b.Words()[11], 0x00FF0000u);
    // The top byte 01 stays where it is and only the three colour bytes turn round: 02 03 04
    // becomes 04 03 02.
    b.SetTransparentColor(0x01020304);
    b.FillTransparent();
    EXPECT_EQ(b.Words()[5], 0x01040302u);
    b.Clear();
    for (int i = 0; i < b.PixelCount(); ++i)
        ASSERT_EQ(b.Words()[i], 0u);
    // Color fills only when it changes.
    b.SetColor(0x00FFFFFF);
    EXPECT_EQ(b.Words()[0], 0x00FFFFFFu);
    // Clear wipes the pixels but not the stored colour, so setting the same colour again counts as
    // no change and the zeros stay.
    b.Clear();
    b.SetColor(0x00FFFFFF);
    EXPECT_EQ(b.Words()[0], 0u);
}

TEST(VazudBitmap, CopyRectPixelsWholeAndCut)
{
    TVazudBitmap src, dst;
    src.SetSize(5, 4);
    FillRandom(src, 3);
    dst.SetSize(5, 4);
    // The target position comes before the source position, then width and height.
    src.CopyRectPixels(dst, 0, 0, 0, 0, 5, 4);
    EXPECT_EQ(std::memcmp(src.Bits(), dst.Bits(), std::size_t(src.Size())), 0);

    // Different row order, block cut to both pictures.
    TVazudBitmap small;
    small.SetSize(3, 3);
    small.SetBottomUp(true);
    // Target (1, 1) and source (3, 2) differ, and 10 x 10 runs past both pictures, so a swapped
    // pair of positions or a missing cut would show.
    src.CopyRectPixels(small, 1, 1, 3, 2, 10, 10);
    // W = min(10, 5 - 3, 3 - 1) = 2, H = min(10, 4 - 2, 3 - 1) = 2.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // The 2 x 2 block fills the lower right corner of the 3 x 3 target; row 0 and column 0
            // must keep their initial zeros.
            const bool inside = x >= 1 && y >= 1;
            const TColor expected = inside ? src.GetPixel(3 + x - 1, 2 + y - 1) : 0;
            EXPECT_EQ(small.GetPixel(x, y), expected) << x << "," << y;
        }
}

TEST(VazudBitmap, MonochromeFormAndCheckMono)
{
    TVazudBitmap b;
    b.SetSize(2, 1);
    // (30 * 0xC8 + 59 * 0x64 + 11 * 0x32) div 100 = (6000 + 5900 + 550) div 100 = 124. The
    // conversion in SetMonochrome clears the reserved byte, while CheckMono further down keeps it.
    b.Words()[0] = 0x7FC86432; // reserved 0x7F, luminance 124
    b.Words()[1] = 0x00FFFFFF;
    b.SetMonochrome(true);
    EXPECT_EQ(b.Words()[0], 124u * 0x010101u);
    EXPECT_EQ(b.Words()[1], 0x00FFFFFFu);
    // Back to colour leaves the pixels.
    b.Words()[0] = 0x05000042;
    b.SetMonochrome(false);
    EXPECT_EQ(b.Words()[0], 0x05000042u);
    // CheckMono: luminance in the low byte, reserved byte kept; nothing in colour form.
    b.Words()[0] = 0x7FC86432;
    b.CheckMono();
    EXPECT_EQ(b.Words()[0], 0x7FC86432u);
    b.SetMonochrome(true);
    // Writing through Words() bypasses any conversion, so a coloured word can stand in a
    // monochrome picture until CheckMono turns it into its luminance, 0x7C = 124.
    b.Words()[0] = 0x7FC86432;
    b.CheckMono();
    EXPECT_EQ(b.Words()[0], 0x7F00007Cu);
}

TEST(VazudBitmap, AssignAndCreateCopy)
{
    // Declared before the bitmaps, so it is destroyed after them and the pointer they hold stays
    // valid for their whole life.
    RecordingParent parent;
    TVazudBitmap a;
    a.SetSize(6, 5);
    a.SetBottomUp(true);
    a.SetColor(0x00112233);
    a.SetPictureAngle(0); // unchanged: no render
    a.SetResampleRadius(5);
    a.SetParent(&parent);
    a.SetRadialCorrection(0.25);
    // The noise comes after SetColor, which would otherwise fill over it.
    FillRandom(a, 9);
    a.FloatColors()[7].fGreen = 42.5f;
    a.SetMonochrome(true); // after the fill: pixels become grey

    TVazudBitmap b;
    b.Assign(&a);
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Height(), 5);
    EXPECT_TRUE(b.BottomUp());
    EXPECT_EQ(b.Color(), 0x00112233u);
    EXPECT_EQ(b.ResampleRadius(), 5u);
    EXPECT_EQ(b.Parent(), &parent);
    EXPECT_TRUE(b.Monochrome());
    // The source has 0.25 here: Assign does not carry the radial correction over, so the target
    // keeps its default.
    EXPECT_EQ(b.RadialCorrection(), 0.0);
    // Comparing raw memory works only because the row order was taken over too; in the other order
    // the same picture would lie in different bytes.
    EXPECT_EQ(std::memcmp(a.Bits(), b.Bits(), std::size_t(a.Size())), 0);
    EXPECT_EQ(b.FloatColors()[7].fGreen, 42.5f);
    EXPECT_EQ(b.BMP().size(), QSize(6, 5));

    auto c = a.CreateCopy();
    // CreateCopy differs from Assign in two ways: the copy has no parent, and its float colours
    // start at zero instead of taking the 42.5 set above.
    EXPECT_EQ(c->Parent(), nullptr);
    EXPECT_TRUE(c->Monochrome());
    EXPECT_TRUE(c->BottomUp());
    EXPECT_EQ(std::memcmp(a.Bits(), c->Bits(), std::size_t(a.Size())), 0);
    ASSERT_NE(c->FloatColors(), nullptr);
    EXPECT_EQ(c->FloatColors()[7].fGreen, 0.0f);

    b.Assign(nullptr); // nothing happens
    EXPECT_EQ(b.Width(), 6);
}

TEST(VazudBitmap, NoFloatColorsTakesEffectAtTheNextRecreation)
{
    TVazudBitmap b;
    b.SetNoFloatColors(true);
    // The flag alone frees nothing. The existing float buffer remains until SetSize rebuilds the
    // buffers, and from then on callers get null.
    EXPECT_NE(b.FloatColors(), nullptr);
    b.SetSize(3, 3);
    EXPECT_EQ(b.FloatColors(), nullptr);
}

TEST(VazudBitmap, RenderPlainCentredStretchedAndResampled)
{
    const QImage source = NoisePicture(3, 2, 5);
    auto pixel = [&](int x, int y) {
        // QImage::pixel returns an opaque alpha of 0xFF for pictures without alpha, so the top
        // byte is masked off before comparing.
        return source.pixel(x, y) & 0xFFFFFFu;
    };

    TVazudBitmap plain;
    plain.SetSize(5, 4);
    plain.Fill(0x00FFFFFF);
    // The 3 x 2 source lands at the top left of the 5 x 4 buffer, with no explicit Render call.
    // Row 1, column 2 is its last pixel; row 3, column 4 lies outside it.
    plain.SetBMP(source);
    EXPECT_EQ(plain.Words()[0], pixel(0, 0));
    EXPECT_EQ(plain.GetLine(1)[2].Color(), pixel(2, 1));
    EXPECT_EQ(plain.GetLine(3)[4].Color(), 0x00FFFFFFu); // rest keeps its contents

    TVazudBitmap centred;
    centred.SetSize(7, 6);
    centred.SetColor(0x000000FF);
    centred.SetCenter(true);
    centred.SetBMP(source);
    // Placed at ((7 - 3) div 2, (6 - 2) div 2) = (2, 2); the rest is Color.
    EXPECT_EQ(centred.GetLine(2)[2].Color(), pixel(0, 0));
    // The source's last pixel (2, 1), moved by the offset (2, 2), lands at column 4 of row 3.
    EXPECT_EQ(centred.GetLine(3)[4].Color(), pixel(2, 1));
    EXPECT_EQ(centred.GetLine(0)[0].Color(), 0x00FF0000u);

    // Every blend of equal pixels gives the same colour, so this checks that stretching reaches
    // the far corner without depending on how it interpolates: 10, 200, 30 is 0x0AC81E.
    QImage uniform(4, 4, QImage::Format_RGB32);
    uniform.fill(QColor(10, 200, 30));
    TVazudBitmap stretched;
    stretched.SetSize(9, 7);
    stretched.SetStretch(true);
    stretched.SetBMP(uniform);
    EXPECT_EQ(stretched.GetLine(6)[8].Color(), 0x000AC81Eu);

    TVazudBitmap resampled;
    resampled.SetSize(8, 5);
    resampled.SetResample(true);
    QImage big = NoisePicture(16, 10, 2);
    resampled.SetBMP(big);
    QImage expected;
    QImage copy = big;
    // The same filter and radius that a new bitmap starts with, so rendering must match a direct
    // call of the resampler pixel for pixel.
    ResampleTo(8, 5, sfLanczos3, expected, copy, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(resampled.GetLine(y)[x].Color(), expected.pixel(x, y) & 0xFFFFFFu);
    EXPECT_FALSE(resampled.IsBMPChanged());
}

TEST(VazudBitmap, RenderRotatesCorrectsAndKeepsMonochrome)
{
    QImage source = NoisePicture(5, 5, 4);
    TVazudBitmap b;
    b.SetSize(5, 5);
    b.SetBMP(source);
    // Angle 0 and correction 0: the plain copy.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(b.GetLine(y)[x].Color(), source.pixel(x, y) & 0xFFFFFFu);
    // 180 degrees about (2, 2) reflects through the centre.
    b.SetPictureAngle(180);
    // With 5 x 5 pixels the centre falls on a pixel and each one maps exactly onto another, (0, 0)
    // onto (4, 4), so an exact comparison is possible.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(b.GetLine(y)[x].Color(), source.pixel(4 - x, 4 - y) & 0xFFFFFFu);
    // Back to no rotation first, so that pixel (1, 1) is again compared with source pixel (1, 1).
    b.SetPictureAngle(0);
    b.SetMonochrome(true);
    // Rendering reads the coloured source again, so the result must be brought to monochrome form
    // once more.
    b.Render();
    EXPECT_EQ(b.GetLine(1)[1].Color(), Luminance(source.pixel(1, 1) & 0xFFFFFFu));
}

TEST(VazudBitmap, RenderAsksTheParentToFollowTheSize)
{
    RecordingParent parent;
    TVazudBitmap b;
    b.SetSize(7, 3);
    b.SetParent(&parent);
    b.Render();
    EXPECT_EQ(parent.layers, QSize(7, 3));
    // Turning autosize on must inform the parent by itself, as no Render call follows here.
    b.SetAutosize(true);
    EXPECT_EQ(parent.autosize, QSize(7, 3));
}

TEST(VazudBitmap, BmpSnapshotFollowsTheBuffer)
{
    TVazudBitmap b;
    b.SetSize(4, 2);
    b.SetBottomUp(true);
    // In a bottom-up buffer this top row is the second row in memory. Both images must still show
    // it as row 0, with the TColor's red 0x80 in QImage's red byte.
    b.SetPixel(3, 0, 0x00000080);
    const QImage &snapshot = b.BMP();
    EXPECT_EQ(snapshot.size(), QSize(4, 2));
    EXPECT_EQ(snapshot.pixel(3, 0) & 0xFFFFFFu, 0x00800000u);
    EXPECT_EQ(b.ToImage().pixel(3, 0) & 0xFFFFFFu, 0x00800000u);
}
