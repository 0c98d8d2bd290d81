// The flat field of the processing thread as one object: measured over ten frames, held, fitted to
// the picture size and applied, against the plain float-colour operations and hand-worked pictures.
#include "filters_test_support.h"
#include "imaging/float_colors.h"
#include "imaging/live/flat_field.h"

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

std::vector<float> Floats(const TVazudBitmap &B)
{
    const float *f = &B.FloatColors()->fBlue;
    return std::vector<float>(f, f + 3 * B.PixelCount());
}

// A frame as the processing thread keeps it: pixels only.
void MakeFrame(TVazudBitmap &frame, int w, int h, unsigned seed)
{
    frame.SetNoFloatColors(true);
    MakeRandom(frame, w, h, seed);
}

void FillFrame(TVazudBitmap &frame, int w, int h, std::uint32_t left, std::uint32_t right)
{
    frame.SetNoFloatColors(true);
    frame.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame.GetLine(y)[x].SetColor(x < w / 2 ? left : right);
}

TEST(FlatField, MeasuresOverTenFramesAndAppliesAsTheFloatOperationsDo)
{
    for (const TSize s : std::vector<TSize> { { 1, 1 }, { 37, 23 }, { 641, 479 } }) {
        SCOPED_TRACE(testing::Message() << s.W << "x" << s.H);
        TFlatField flat;
        const TFloatColor target { 120, 128, 140 };
        // The reference: the per-frame cycle written out in the float-colour operations.
        TVazudBitmap stack, factors;
        stack.SetSize(s.W, s.H);
        factors.SetSize(s.W, s.H);
        int countdown = 0;
        for (int frame = 0; frame < 14; ++frame) {
            if (frame == 0) {
                flat.Start(target);
                countdown = TFlatField::Frames;
            }
            // Ticked during the measurement (ignored until it is made), off on frame 10, on afterwards.
            const bool apply = frame == 3 || frame >= 11;
            flat.Fit(s.W, s.H, apply);
            TVazudBitmap a, b;
            MakeFrame(a, s.W, s.H, 500 + frame);
            MakeFrame(b, s.W, s.H, 500 + frame);
            const bool finished = flat.Process(a, apply);

            ClearFloatColors(stack);
            FillFloatColors(stack, b, 1, 1);
            if (countdown > 0) {
                if (countdown == TFlatField::Frames)
                    ClearFloatColors(factors);
                FillFloatFactors(factors, stack, target, countdown > 1 ? 1.0f : 0.1f);
                --countdown;
            } else if (apply) {
                ApplyFloatFactors(stack, factors);
            }
            ShowFloatColors(stack, b, 1);

            ASSERT_EQ(FirstDifference(Words(a), Words(b)), -1) << "frame " << frame;
            ASSERT_EQ(Floats(flat.Factors()), Floats(factors)) << "frame " << frame;
            EXPECT_EQ(flat.Countdown(), countdown) << "frame " << frame;
            EXPECT_EQ(finished, frame == TFlatField::Frames - 1) << "frame " << frame;
            EXPECT_EQ(flat.Held(), frame >= TFlatField::Frames - 1 && s.W * s.H > 1) << "frame " << frame;
        }
    }
}

TEST(FlatField, BringsTheMeasuredPictureToTheTargetColour)
{
    // Left half (B, G, R) = (64, 100, 0), right half (200, 128, 255), target grey 128: the factors are
    // 2, 1.28 and 1 (a channel that reads 0 counts 1 per frame) on the left, 0.64, 1, 128 / 255 on the
    // right, and the corrected frame is the target wherever the channel was not 0.
    const std::uint32_t left = Rgb(0, 100, 64, 0x11);
    const std::uint32_t right = Rgb(255, 128, 200, 0x22);
    TFlatField flat;
    flat.Start({ 128, 128, 128 });
    TVazudBitmap frame;
    for (int i = 0; i < TFlatField::Frames; ++i) {
        flat.Fit(4, 3, false);
        FillFrame(frame, 4, 3, left, right);
        flat.Process(frame, false);
        EXPECT_EQ(At(frame, 0, 0), left) << "a measured frame is shown as it came";
    }
    ASSERT_TRUE(flat.Held());
    const TFloatColor l = flat.Factors().FloatColors()[0];
    const TFloatColor r = flat.Factors().FloatColors()[3];
    EXPECT_FLOAT_EQ(l.fBlue, 2.0f);
    EXPECT_FLOAT_EQ(l.fGreen, 1.28f);
    EXPECT_FLOAT_EQ(l.fRed, 1.0f);
    EXPECT_FLOAT_EQ(r.fBlue, 0.64f);
    EXPECT_FLOAT_EQ(r.fGreen, 1.0f);
    EXPECT_FLOAT_EQ(r.fRed, 128.0f / 255.0f);

    flat.Fit(4, 3, true);
    FillFrame(frame, 4, 3, left, right);
    EXPECT_FALSE(flat.Process(frame, true));
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(At(frame, 0, y), Rgb(0, 128, 128, 0x11)) << y;
        EXPECT_EQ(At(frame, 3, y), Rgb(128, 128, 128, 0x22)) << y;
    }
    // Unticked, the frame stays as it came.
    flat.Fit(4, 3, false);
    FillFrame(frame, 4, 3, left, right);
    flat.Process(frame, false);
    EXPECT_EQ(At(frame, 3, 2), right);
}

// What the two pictures hold after Fit, by state: nothing, a measurement, or held factors.
TEST(FlatField, FitsThePicturesToTheStateAndSize)
{
    struct TCase {
        const char *Name;
        bool Measure; // a measurement is running (started, no frame yet)
        bool Make; // a measurement has been made at 8 x 6
        bool Apply;
        int W, H; // the size fitted then
        std::int64_t Pixels; // held by the two pictures
        bool Held;
    };
    const TCase cases[] = {
        { "idle", false, false, true, 8, 6, 1 + 1, false },
        { "measuring", true, false, false, 8, 6, 48 + 48, false },
        { "measuring at a new size", true, false, false, 5, 4, 20 + 20, false },
        { "held, not applied", false, true, false, 8, 6, 1 + 48, true },
        { "held and applied", false, true, true, 8, 6, 48 + 48, true },
        { "held, new size", false, true, false, 5, 4, 1 + 20, true },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFlatField flat;
        if (c.Make) {
            flat.Start({ 128, 128, 128 });
            TVazudBitmap frame;
            for (int i = 0; i < TFlatField::Frames; ++i) {
                flat.Fit(8, 6, false);
                FillFrame(frame, 8, 6, Rgb(10, 20, 30), Rgb(40, 50, 60));
                flat.Process(frame, false);
            }
        }
        if (c.Measure)
            flat.Start({ 128, 128, 128 });
        const std::vector<float> before = c.Make ? Floats(flat.Factors()) : std::vector<float>();
        flat.Fit(c.W, c.H, c.Apply);
        EXPECT_EQ(flat.PixelsHeld(), c.Pixels);
        EXPECT_EQ(flat.Held(), c.Held);
        if (c.Make && c.W == 8 && c.H == 6) {
            EXPECT_EQ(Floats(flat.Factors()), before) << "the same size keeps the factors";
        } else if (c.Make) {
            // A new size re-creates the factor picture: the old factors are gone (the window unticks
            // "Apply Flat Field" and asks for a new measurement).
            EXPECT_EQ(Floats(flat.Factors()), std::vector<float>(3 * c.W * c.H, 0.0f));
        }
    }
}

TEST(FlatField, LeavesTheFrameAloneWhereThereIsNothingToDo)
{
    const std::uint32_t colour = Rgb(30, 60, 90, 0x7F);
    TVazudBitmap frame;
    {
        SCOPED_TRACE("applied before any measurement");
        TFlatField flat;
        flat.Fit(6, 4, true);
        FillFrame(frame, 6, 4, colour, colour);
        EXPECT_FALSE(flat.Process(frame, true));
        EXPECT_EQ(At(frame, 5, 3), colour);
        EXPECT_FALSE(flat.Held());
    }
    {
        SCOPED_TRACE("a frame of another size than the fitted one");
        TFlatField flat;
        flat.Start({ 1, 2, 3 });
        flat.Fit(6, 4, false);
        FillFrame(frame, 7, 4, colour, colour);
        EXPECT_FALSE(flat.Process(frame, false));
        EXPECT_EQ(flat.Countdown(), TFlatField::Frames) << "the measurement waits for a fitting frame";
        EXPECT_EQ(At(frame, 6, 3), colour);
    }
    {
        SCOPED_TRACE("never fitted, and after Free");
        TFlatField flat;
        flat.Start({ 1, 2, 3 });
        FillFrame(frame, 6, 4, colour, colour);
        EXPECT_FALSE(flat.Process(frame, true));
        EXPECT_EQ(flat.Countdown(), TFlatField::Frames);
        flat.Fit(6, 4, true);
        EXPECT_EQ(flat.PixelsHeld(), 2 * 24);
        flat.Free();
        EXPECT_EQ(flat.PixelsHeld(), 2) << "the smallest pictures there are";
        EXPECT_FALSE(flat.Held());
        EXPECT_FALSE(flat.Process(frame, true));
        EXPECT_EQ(At(frame, 0, 0), colour);
        EXPECT_EQ(flat.Countdown(), TFlatField::Frames);
    }
}

TEST(FlatField, StartsOverOnASecondRequestAndAnnouncesOnceWhenAllowed)
{
    TFlatField flat;
    TVazudBitmap frame;
    const auto measure = [&](int frames) {
        bool finished = false;
        for (int i = 0; i < frames; ++i) {
            flat.Fit(4, 2, false);
            FillFrame(frame, 4, 2, Rgb(50, 50, 50), Rgb(100, 100, 100));
            finished = flat.Process(frame, false);
        }
        return finished;
    };
    flat.Start({ 100, 100, 100 });
    EXPECT_FALSE(measure(4));
    EXPECT_EQ(flat.Countdown(), TFlatField::Frames - 4);
    flat.Start({ 200, 200, 200 });
    EXPECT_EQ(flat.Countdown(), TFlatField::Frames);
    EXPECT_EQ(flat.Target().fRed, 200.0f);
    EXPECT_FALSE(measure(TFlatField::Frames - 1));
    EXPECT_FALSE(flat.TakeFinished(true));
    EXPECT_TRUE(measure(1));
    // Ten frames of the second request alone: factor 200 / 50 on the left.
    EXPECT_FLOAT_EQ(flat.Factors().FloatColors()[0].fGreen, 4.0f);
    EXPECT_FALSE(flat.TakeFinished(false)) << "waits until the announcing page shows";
    EXPECT_FALSE(flat.TakeFinished(false));
    EXPECT_TRUE(flat.TakeFinished(true));
    EXPECT_FALSE(flat.TakeFinished(true)) << "announced once";
}

TEST(FlatField, ASizeChangeDuringAMeasurementStartsItsTenFramesOver)
{
    TFlatField flat;
    TVazudBitmap frame;
    const auto measure = [&](int w, int h, int frames) {
        bool finished = false;
        for (int i = 0; i < frames; ++i) {
            flat.Fit(w, h, false);
            FillFrame(frame, w, h, Rgb(50, 50, 50), Rgb(100, 100, 100));
            finished = flat.Process(frame, false);
        }
        return finished;
    };
    flat.Start({ 200, 200, 200 });
    EXPECT_FALSE(measure(8, 6, 4));
    flat.Fit(6, 4, false);
    EXPECT_EQ(flat.Countdown(), TFlatField::Frames);
    EXPECT_FALSE(measure(6, 4, TFlatField::Frames - 1)) << "six more frames would have ended it";
    EXPECT_TRUE(measure(6, 4, 1));
    // Ten frames summed and divided by ten: 200 / 50 on the left, 200 / 100 on the right.
    EXPECT_FLOAT_EQ(flat.Factors().FloatColors()[0].fGreen, 4.0f);
    EXPECT_FLOAT_EQ(flat.Factors().FloatColors()[5].fGreen, 2.0f);
}

} // namespace
} // namespace sporalyx
