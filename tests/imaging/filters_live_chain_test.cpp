// The fused live-chain steps give the same pictures and float colours as the separate operations.
#include "filters_test_support.h"
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/local_contrast.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
#include "imaging/live/live_chain.h"
#include "live_chain_reference.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

// Runs fused live steps and the matching separate operations on twin pictures filled from the same
// seed, then demands exactly equal pixel words and float colours, with no tolerance. In the chain
// and flat field tests the A pictures go through the fused call and the B pictures through the
// reference operations, whose order is part of the expected result. Flat field and running average
// carry state from one frame to the next, so their frames must run in sequence. The last test
// needs no picture: it compares one row function with its formula.
std::vector<float> Floats(const TVazudBitmap &B)
{
    const float *f = &B.FloatColors()->fBlue;
    return std::vector<float>(f, f + 3 * B.PixelCount());
}

TEST(FiltersLiveChain, MatchesTheOperationsInOrder)
{
    for (const TSize s : OddSizes)
        for (int variant = 0; variant < 4; ++variant) {
            TLiveChainSettings set;
            set.FlipX = variant & 1;
            set.FlipY = variant != 2;
            set.Redness = 100 + variant;
            set.Greenness = 140;
            set.Blueness = 255;
            set.Brightness = 132 - variant;
            set.Contrast = 90 + 30 * variant;
            set.Despeckle = variant != 1;
            set.Sharpen = variant != 2;
            // Variant 3 alone looks for edges, and it has every other switch on as well, so the
            // whole chain runs at once there.
            set.FindEdges = variant == 3;
            set.Mono = variant >= 2;
            set.Negative = variant != 0;
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " variant " << variant);

            TVazudBitmap a, tempA, b, tempB;
            MakeRandom(a, s.W, s.H, 200 + variant);
            MakeRandom(b, s.W, s.H, 200 + variant);
            tempA.SetSize(s.W, s.H);
            tempB.SetSize(s.W, s.H);
            tempB.SetMonochrome(true);

            ApplyLiveChain(set, a, tempA);

            RefChainSteps(set, b, tempB);

            EXPECT_EQ(FirstDifference(Words(a), Words(b)), -1);
            EXPECT_EQ(a.Monochrome(), set.Mono);
            EXPECT_FALSE(tempA.Monochrome());
            // The scratch picture is compared only when edges are searched; in the other variants
            // its contents are not part of the contract.
            if (set.FindEdges) {
                EXPECT_EQ(Words(tempA), Words(tempB));
            }
        }
}

TEST(FiltersLiveChain, FlatFieldCycleMatchesTheFloatOperations)
{
    const TSize s { 37, 23 };
    TVazudBitmap frameA, stackA, flatA, frameB, stackB, flatB;
    for (TVazudBitmap *b : { &stackA, &flatA, &stackB, &flatB })
        b->SetSize(s.W, s.H);
    TFlatFieldState state;
    state.FlatFieldColor = { 120, 128, 140 };
    state.MakeFlat = 10;
    int makeFlat = 10;
    for (int frame = 0; frame < 13; ++frame) {
        MakeRandom(frameA, s.W, s.H, 300 + frame);
        MakeRandom(frameB, s.W, s.H, 300 + frame);
        // Frames 0 to 9 measure, frame 10 holds the factors without using them, and frames 11 and
        // 12 apply them.
        state.ApplyFlat = frame >= 11;
        ApplyFlatField(state, frameA, stackA, flatA);

        // The fill below adds the frame to what the stack holds (both weights 1), so without this
        // clearing the previous frame would stay in the sum.
        ClearFloatColors(stackB);
        FillFloatColors(stackB, frameB, 1, 1);
        if (makeFlat > 0) {
            if (makeFlat == 10)
                ClearFloatColors(flatB);
            // Nine frames go in with 1.0 and the tenth, when makeFlat is 1, with 0.1, which turns
            // the sum of ten into a mean.
            FillFloatFactors(flatB, stackB, state.FlatFieldColor, makeFlat > 1 ? 1.0f : 0.1f);
            --makeFlat;
        }
        if (frame >= 11 && makeFlat == 0)
            ApplyFloatFactors(stackB, flatB);
        ShowFloatColors(stackB, frameB, 1);

        ASSERT_EQ(Words(frameA), Words(frameB)) << frame;
        ASSERT_EQ(Floats(stackA), Floats(stackB)) << frame;
        ASSERT_EQ(Floats(flatA), Floats(flatB)) << frame;
        EXPECT_EQ(state.MakeFlat, makeFlat);
        EXPECT_EQ(state.FlatMade, frame >= 9);
    }
}

TEST(FiltersLiveChain, RunningAverageMatchesFillAndShow)
{
    for (const TSize s : OddSizes) {
        TVazudBitmap a, b, capture;
        a.SetSize(s.W, s.H);
        b.SetSize(s.W, s.H);
        for (int frame = 0; frame < 4; ++frame) {
            MakeRandom(capture, s.W, s.H, 400 + frame);
            const bool restart = frame == 0;
            AverageInto(a, capture, 3, restart);
            // The first frame replaces what b holds. Later ones keep 2/3 and add 1/3: 90 followed
            // by 120 gives 60 + 40 = 100.
            if (restart)
                FillFloatColors(b, capture, 0, 1);
            else
                FillFloatColors(b, capture, static_cast<float>(1 - 1.0 / 3), static_cast<float>(1.0 / 3));
            ShowFloatColors(b, b, 1);
            ASSERT_EQ(Words(a), Words(b)) << frame;
            ASSERT_EQ(Floats(a), Floats(b)) << frame;
        }
    }
}

TEST(FiltersLiveChain, EdgeStrengthIsTheRoundedRootForEverySum)
{
    constexpr int count = 1 << 21; // beyond the largest possible sum, 8 * 3 * 255^2
    std::vector<std::int32_t> sums(count);
    for (int i = 0; i < count; ++i)
        sums[i] = i;
    std::vector<std::uint32_t> centre(count, 0), out(count);
    filters_detail::EdgeStrengthRow(sums.data(), centre.data(), out.data(), count, true);
    for (int i = 0; i < count; ++i) {
        // The root of a whole number never ends in exactly .5, so no tie can arise. Sum 6 gives
        // 2.449, hence 2; sum 7 gives 2.646, hence 3 and the word 0x030303. From 65281 on the root
        // rounds to 256 or more and is held at 255.
        const double d = std::nearbyint(std::sqrt(static_cast<double>(i)));
        ASSERT_EQ(out[i], std::uint32_t(std::min(d, 255.0)) * 0x010101u) << i;
    }
}

} // namespace
} // namespace sporalyx
