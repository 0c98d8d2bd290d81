// The one-call pass of the processing thread (radial correction, chain and running average) and the
// flat field without the stack colours give what the separate operations give, at sizes that hit
// whole vectors, remainders and the split between two filter threads.
#include "filters_test_support.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/geometry.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
#include "imaging/live/live_chain.h"
#include "imaging/row_split.h"
#include "live_chain_reference.h"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

// Checks ProcessLiveFrame, RadialCorrectFrom and ApplyFlatField against plain references, mostly
// on two sets of pictures made from the same seeds. A frame is radially corrected into Capture,
// the chain then works on Capture with Temp as scratch, and the result is blended into Process;
// Steps does the same one operation at a time. Capture and Process live on between frames, so both
// sides must see the same frames in the same order. The other tests cover extreme amounts, thread
// counts, pictures of unequal size and a flat field that does not keep the stack colours.
std::vector<float> Floats(const TVazudBitmap &B)
{
    const float *f = &B.FloatColors()->fBlue;
    return std::vector<float>(f, f + 3 * B.PixelCount());
}

// Float colours as bit patterns, so that NaN compares equal to the same NaN.
std::vector<std::uint32_t> FloatBits(const TVazudBitmap &B)
{
    // Needed because a colour of 0 times an infinite factor is NaN, which compares unequal even to
    // itself as a float.
    std::vector<std::uint32_t> bits;
    for (float f : Floats(B))
        bits.push_back(std::bit_cast<std::uint32_t>(f));
    return bits;
}

// Radial correction of Src into Dst written out plainly (nearest source, 0 outside).
void PlainRadial(const TVazudBitmap &Src, TVazudBitmap &Dst, long double Amount)
{
    const int w = Src.Width(), h = Src.Height();
    const long double d = std::sqrt(static_cast<long double>(w) * w + static_cast<long double>(h) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const long double dx = x - w / 2, dy = y - h / 2;
            const long double r = std::sqrt(dx * dx + dy * dy);
            // The shift is largest in proportion near the centre and fades to 0 at half the
            // diagonal. For 33 x 17 and amount 0.5, pixel (24, 8) has dx = 8, dy = 0 and d / 2 =
            // 18.56, so b = 0.284, b * dx = 2.28, and the colour comes from (26, 8).
            const long double b = Amount * (1 - r / (d / 2));
            const long double sx = x + std::nearbyint(b * dx), sy = y + std::nearbyint(b * dy);
            std::uint32_t v = 0;
            // The range is tested in long double before the casts, because converting a value
            // outside int is undefined. NaN fails these comparisons and so leaves v at 0.
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                v = At(Src, static_cast<int>(sx), static_cast<int>(sy));
            Dst.GetLine(y)[x].SetColor(v);
        }
}

// The separate steps one by one.
void Steps(const TLiveChainSettings &S,
    long double Amount,
    TVazudBitmap &Frame,
    TVazudBitmap &Capture,
    TVazudBitmap &Temp,
    TVazudBitmap &Process,
    int Frames,
    bool Restart)
{
    // With Mono on, the chain can leave Capture monochrome after a frame, while the corrected
    // picture is in colour again, so the flag has to be reset before the next chain.
    Capture.SetMonochrome(false);
    PlainRadial(Frame, Capture, Amount);
    RefChainSteps(S, Capture, Temp);
    // An average over fewer than two frames is the frame itself; this branch also keeps a count of
    // 0 out of the division below.
    if (Restart || Frames < 2)
        FillFloatColors(Process, Capture, 0, 1);
    else
        FillFloatColors(
            Process, Capture, static_cast<float>(1 - 1.0 / Frames), static_cast<float>(1.0 / Frames));
    // Writes the averaged floats back into the pixels of the same picture, so that both its words
    // and its floats can be compared.
    ShowFloatColors(Process, Process, 1);
}

// One complete set of pictures for a run: the incoming frame, the processed picture, the scratch
// and the running average.
struct TPictures {
    TVazudBitmap Frame, Capture, Temp, Process;
};

TEST(FiltersLiveFrame, OneCallMatchesTheStepsInOrder)
{
    const std::vector<TSize> sizes = {
        { 1, 1 }, { 2, 3 }, { 3, 4 }, { 63, 2 }, { 64, 3 }, { 65, 4 }, { 130, 1 }, { 17, 33 }, { 641, 479 }
    };
    for (const TSize s : sizes)
        for (int variant = 0; variant < 8; ++variant) {
            const bool big = s.W * s.H > 100000;
            // Only 641 x 479 counts as big; it runs variants 0, 2, 4 and 6 to save time.
            if (big && variant % 2 == 1)
                continue;
            TLiveChainSettings set;
            set.FlipX = variant & 1;
            set.FlipY = (variant & 2) != 0;
            set.Redness = 90 + 20 * variant;
            set.Greenness = 250 - variant;
            set.Blueness = 128;
            set.Brightness = 120 + variant;
            set.Contrast = 60 + 25 * variant;
            set.Mono = variant % 3 != 0 && variant != 7;
            set.Negative = variant % 4 != 1 && variant != 7;
            set.FindEdges = variant == 3 || variant == 4;
            set.Despeckle = set.Sharpen = variant == 4 && !big;
            // Variants 0 and 1 have amount 0, where each pixel reads itself and the correction is
            // a plain copy. Odd variants from 3 on use 0.25, even ones from 2 on about 0.111.
            const long double amount = variant < 2 ? 0.0L : (variant % 2 ? 0.25L : 100.0L / 90 - 1);
            const bool bottomUp = variant == 5;
            // The processing thread's frame is also its edge scratch picture.
            const bool tempIsFrame = variant == 6;
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " variant " << variant);

            TPictures a, b;
            for (TPictures *p : { &a, &b }) {
                for (TVazudBitmap *m : { &p->Capture, &p->Temp, &p->Process }) {
                    m->SetBottomUp(bottomUp);
                    m->SetSize(s.W, s.H);
                }
                // Random words make a pixel that the call fails to write show up as a difference.
                FillRandom(p->Process, 5);
            }
            TVazudBitmap &tempA = tempIsFrame ? a.Frame : a.Temp;
            TVazudBitmap &tempB = tempIsFrame ? b.Frame : b.Temp;
            // Three frames: a restart, then averaging (the form of Capture carries over between them).
            for (int frame = 0; frame < 3; ++frame) {
                // The middle frame has only the channel values 0, 85, 170 and 255, so equal
                // neighbours are common. Variants stay below 10, so the three frames of a variant
                // never share a seed: variant 5 uses 905, 915 and 925.
                MakeRandom(a.Frame, s.W, s.H, 900 + 10 * frame + variant, frame == 1 ? 4 : 0, bottomUp);
                MakeRandom(b.Frame, s.W, s.H, 900 + 10 * frame + variant, frame == 1 ? 4 : 0, bottomUp);
                // With a count of 1 in variant 7, Process must equal the newest frame even without
                // a restart.
                const int frames = variant == 7 ? 1 : 3;
                const TLiveAverage average { &a.Process, frames, frame == 0 };
                ProcessLiveFrame(set, amount, a.Frame, a.Capture, tempA, &average);
                Steps(set, amount, b.Frame, b.Capture, tempB, b.Process, frames, frame == 0);

                ASSERT_EQ(FirstDifference(Words(a.Capture), Words(b.Capture)), -1) << frame;
                ASSERT_EQ(FirstDifference(Words(a.Process), Words(b.Process)), -1) << frame;
                ASSERT_EQ(Floats(a.Process), Floats(b.Process)) << frame;
                EXPECT_EQ(a.Capture.Monochrome(), set.Mono);
                EXPECT_FALSE(tempA.Monochrome());
                if (set.FindEdges) {
                    EXPECT_EQ(Words(tempA), Words(tempB));
                }
            }
        }
}

TEST(FiltersLiveFrame, RadialWithExtremeAmountsMatchesThePlainCorrection)
{
    // At 1e30 nearly every source falls outside and gives 0, but in 6 x 4 the centre (3, 2) and
    // the corner (0, 0) still read themselves, since their shift is 0. With -3 pixels are read
    // from across the centre: (4, 2) takes (2, 2).
    for (const TSize s : { TSize { 6, 4 }, TSize { 33, 17 } })
        for (long double amount : { 1e30L, -3.0L, 0.5L, static_cast<long double>(NAN) }) {
            SCOPED_TRACE(
                testing::Message() << s.W << "x" << s.H << " amount " << static_cast<double>(amount));
            TVazudBitmap src, a, b;
            MakeRandom(src, s.W, s.H, 61);
            a.SetSize(s.W, s.H);
            b.SetSize(s.W, s.H);
            RadialCorrectFrom(src, a, amount);
            PlainRadial(src, b, amount);
            EXPECT_EQ(Words(a), Words(b));
        }
}

TEST(FiltersLiveFrame, SameResultsOnOneAndTwoThreads)
{
    // The thread count outlives this test, so it is put back before the results are compared.
    const int old = ImagingThreads();
    std::vector<std::uint32_t> capture[2], process[2];
    for (int threads = 1; threads <= 2; ++threads) {
        SetImagingThreads(threads);
        TPictures p;
        MakeRandom(p.Frame, 700, 400, 31);
        for (TVazudBitmap *m : { &p.Capture, &p.Temp, &p.Process })
            m->SetSize(700, 400);
        TLiveChainSettings set;
        set.FlipX = set.FlipY = set.Mono = set.Negative = true;
        // Without a restart the frame is blended into the zero colours of a new Process, which
        // exercises the averaging path instead of the plain fill.
        const TLiveAverage average { &p.Process, 3, false };
        ProcessLiveFrame(set, 0.25L, p.Frame, p.Capture, p.Temp, &average);
        capture[threads - 1] = Words(p.Capture);
        process[threads - 1] = Words(p.Process);
    }
    SetImagingThreads(old);
    EXPECT_EQ(capture[0], capture[1]);
    EXPECT_EQ(process[0], process[1]);
}

TEST(FiltersLiveFrame, WithoutAverageAndWithMismatchedPictures)
{
    TLiveChainSettings set;
    set.FlipY = set.Negative = true;
    // No average target, and a target of another size: Capture alone is processed.
    TPictures a, b;
    MakeRandom(a.Frame, 65, 3, 41);
    MakeRandom(b.Frame, 65, 3, 41);
    for (TPictures *p : { &a, &b }) {
        p->Capture.SetSize(65, 3);
        p->Temp.SetSize(65, 3);
        p->Process.SetSize(64, 3);
    }
    ProcessLiveFrame(set, 0.1L, a.Frame, a.Capture, a.Temp);
    const TLiveAverage wrongSize { &a.Process, 3, false };
    TVazudBitmap again;
    again.SetSize(65, 3);
    // This call reads a.Frame a second time, so the equality below also requires the first call to
    // have left the frame unchanged.
    ProcessLiveFrame(set, 0.1L, a.Frame, again, a.Temp, &wrongSize);
    TVazudBitmap process;
    process.SetSize(65, 3);
    Steps(set, 0.1L, b.Frame, b.Capture, b.Temp, process, 1, true);
    EXPECT_EQ(Words(a.Capture), Words(b.Capture));
    EXPECT_EQ(Words(again), Words(b.Capture));
    // The 64 x 3 target must keep its initial zeros: 576 floats, three per pixel.
    EXPECT_EQ(Floats(a.Process), std::vector<float>(3 * 64 * 3, 0.0f));

    // A frame of another size is not corrected; the chain still runs on Capture as it is.
    TVazudBitmap small, c, d, temp;
    MakeRandom(small, 10, 10, 42);
    MakeRandom(c, 65, 3, 43);
    MakeRandom(d, 65, 3, 43);
    temp.SetSize(65, 3);
    ProcessLiveFrame(set, 0.1L, small, c, temp);
    ApplyLiveChain(set, d, temp);
    EXPECT_EQ(Words(c), Words(d));
}

TEST(FiltersLiveFrame, FlatFieldWithoutStackColoursLeavesThemAndMatchesTheFrame)
{
    for (const TSize s : { TSize { 3, 1 }, TSize { 65, 4 }, TSize { 641, 479 } })
        for (bool apply : { false, true }) {
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " apply " << apply);
            TVazudBitmap frameA, frameB, stackA, stackB, flat;
            MakeRandom(frameA, s.W, s.H, 51);
            MakeRandom(frameB, s.W, s.H, 51);
            stackA.SetSize(s.W, s.H);
            stackB.SetSize(s.W, s.H);
            flat.SetSize(s.W, s.H);
            // The factors run from 0.5 to 2, include a negative one, and are infinite in every
            // fifth pixel, so values outside the displayable range and NaN pass through both
            // paths.
            for (int i = 0; i < flat.PixelCount(); ++i)
                flat.FloatColors()[i] = { 0.5f + (i % 7) * 0.25f, -0.5f, i % 5 == 0 ? INFINITY : 1.1f };
            TFlatFieldState state;
            state.ApplyFlat = apply;
            ApplyFlatField(state, frameA, stackA, flat, false);
            ApplyFlatField(state, frameB, stackB, flat);
            EXPECT_EQ(Words(frameA), Words(frameB));
            EXPECT_EQ(Floats(stackA), std::vector<float>(3 * static_cast<std::size_t>(s.W) * s.H, 0.0f));

            // The kept stack colours are the frame's values times the factors.
            TVazudBitmap frameC, stackC;
            // A third copy of the frame is made because ApplyFlatField writes its result into the
            // frame it is given.
            MakeRandom(frameC, s.W, s.H, 51);
            stackC.SetSize(s.W, s.H);
            FillFloatColors(stackC, frameC, 1, 1);
            if (apply)
                ApplyFloatFactors(stackC, flat);
            ShowFloatColors(stackC, frameC, 1);
            EXPECT_EQ(FloatBits(stackB), FloatBits(stackC));
            EXPECT_EQ(Words(frameB), Words(frameC));
        }
}

} // namespace
} // namespace sporalyx
