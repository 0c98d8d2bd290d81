// Float colour accumulation, flat-field factors and per-pixel values against plain references.
#include "filters_test_support.h"
#include "imaging/float_colors.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

int RefMulDiv(long long A, long long B, long long C)
{
    // Halves go away from zero for negative numerators too, which the hue references below rely
    // on: -10 * 85 / 510 is -1.67 and gives -2.
    return static_cast<int>(std::llround(static_cast<long double>(A * B) / C));
}

// The picture must already have its size and a float buffer. The braces evaluate the three draws
// from left to right, so a seed gives the same blue, green and red values on each run.
void FillFloats(TVazudBitmap &B, unsigned Seed, float Low, float High)
{
    std::mt19937 rng(Seed);
    std::uniform_real_distribution<float> dist(Low, High);
    TFloatColor *f = B.FloatColors();
    for (int i = 0; i < B.PixelCount(); ++i)
        f[i] = { dist(rng), dist(rng), dist(rng) };
}

// Flattens the buffer to three floats per pixel with blue first, so entry 3 * i + c belongs to the
// channel that Ch reads at shift 8 * c. It relies on the three members lying next to each other
// without padding.
std::vector<float> Floats(const TVazudBitmap &B)
{
    const float *f = &B.FloatColors()->fBlue;
    return std::vector<float>(f, f + 3 * B.PixelCount());
}

int RefRoundClamp(double X)
{
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also gives 0. The upper limit is tested before the cast because a value such as 1e30 does
    // not fit an int.
    if (!(X >= 0))
        return 0;
    if (X > 255)
        return 255;
    return static_cast<int>(std::nearbyint(X));
}

TEST(FloatColors, FillApplyShowMatchReference)
{
    for (const TSize s : OddSizes) {
        SCOPED_TRACE(testing::Message() << s.W << "x" << s.H);
        TVazudBitmap pic, frame, factors;
        MakeRandom(frame, s.W, s.H, 91);
        pic.SetSize(s.W, s.H);
        factors.SetSize(s.W, s.H);
        // The range goes past both ends of a byte, so ShowFloatColors has to clamp low and high
        // values.
        FillFloats(pic, 92, -50, 400);
        FillFloats(factors, 93, 0, 3);
        const auto px = Words(frame);

        // The pairs weight the old floats and the new frame: (0, 1) replaces, (1, 1) adds, and
        // (2/3, 1/3) mixes in the third frame of a running mean. pic carries its result from one
        // pass into the next.
        for (const auto &[d, sc] :
            { std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 1.0f }, std::pair { 2.0f / 3, 1.0f / 3 } }) {
            // The old floats are copied before the call changes them. The sum is formed in double
            // and rounded to float once, which the exact comparison depends on; rounding each
            // product to float first could differ in the last bit.
            auto f = Floats(pic);
            for (std::size_t i = 0; i < px.size(); ++i)
                for (int c = 0; c < 3; ++c)
                    f[3 * i + c] = static_cast<float>(
                        static_cast<double>(d) * f[3 * i + c] + static_cast<double>(sc) * Ch(px[i], 8 * c));
            FillFloatColors(pic, frame, d, sc);
            ASSERT_EQ(Floats(pic), f);
        }

        auto f = Floats(pic);
        const auto k = Floats(factors);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = f[i] * k[i];
        ApplyFloatFactors(pic, factors);
        ASSERT_EQ(Floats(pic), f);

        for (float mult : { 1.0f, 0.37f }) {
            TVazudBitmap out;
            // The target starts with random words because its reserved bytes must survive. f still
            // mirrors pic after the factors were applied, so it serves as the source of the
            // expected channels.
            MakeRandom(out, s.W, s.H, 94);
            auto expect = Words(out);
            for (std::size_t i = 0; i < expect.size(); ++i) {
                std::uint32_t v = expect[i] & 0xFF000000u;
                for (int c = 0; c < 3; ++c)
                    v |= std::uint32_t(RefRoundClamp(static_cast<double>(mult) * f[3 * i + c])) << (8 * c);
                expect[i] = v;
            }
            ShowFloatColors(pic, out, mult);
            // Comparing through the first differing index makes a failure name one position
            // instead of printing two long vectors.
            ASSERT_EQ(FirstDifference(Words(out), expect), -1) << mult;
        }
    }
}

TEST(FloatColors, CopyRoundTripAndShowRounding)
{
    TVazudBitmap frame, pic;
    MakeRandom(frame, 7, 5, 95);
    pic.SetSize(7, 5);
    FillFloatColors(pic, frame, 0, 1);
    // Random words are put into pic so that the later colour match cannot come from what was there
    // before. The fill after it gives the old floats a weight of 0 and takes the frame's bytes.
    MakeRandom(pic, 7, 5, 96);
    FillFloatColors(pic, frame, 0, 1);
    // Source and target are the same picture: the floats are read and the words are written.
    ShowFloatColors(pic, pic, 1);
    const auto a = Words(pic), b = Words(frame);
    // The reserved byte is masked off because that of pic comes from its own random fill and not
    // from frame.
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i] & 0xFFFFFF, b[i] & 0xFFFFFF);

    TVazudBitmap one;
    one.SetSize(4, 1);
    // The rows are in blue, green, red order, while Rgb below takes red first. They cover both
    // clamps, NaN and ties: 0.5, 1.5, 2.5 and 3.5 go to the even neighbours 0, 2, 2 and 4, and
    // 254.5 goes to 254.
    const float values[4][3] = {
        { -3.2f, 300, 2.5f }, { 3.5f, 0.5f, 1.5f }, { 254.5f, 255.49f, NAN }, { 1e30f, -1e30f, 0 }
    };
    for (int i = 0; i < 4; ++i)
        one.FloatColors()[i] = { values[i][0], values[i][1], values[i][2] };
    one.Words()[0] = 0x7F000000u;
    ShowFloatColors(one, one, 1);
    EXPECT_EQ(one.Words()[0], Rgb(2, 255, 0, 0x7F));
    EXPECT_EQ(one.Words()[1] & 0xFFFFFF, Rgb(2, 0, 4));
    EXPECT_EQ(one.Words()[2] & 0xFFFFFF, Rgb(0, 255, 254));
    EXPECT_EQ(one.Words()[3] & 0xFFFFFF, Rgb(0, 0, 255));
}

TEST(FloatColors, FlatFieldFactorsOverTenFrames)
{
    TVazudBitmap stack, flat;
    stack.SetSize(5, 3);
    flat.SetSize(5, 3);
    FillFloats(stack, 97, 1, 255);
    // The random values start at 1, so the zero needed for the division case is set by hand. Green
    // 64 makes a round factor of 128 / 64 = 2.
    stack.FloatColors()[0] = { 0, 64, 200 };
    const TFloatColor target { 128, 128, 128 };
    ClearFloatColors(flat);
    auto expect = Floats(flat);
    const auto s = Floats(stack);
    for (int frame = 0; frame < 10; ++frame) {
        // The last frame multiplies the accumulated sum by 0.1, which turns the sum of ten frames
        // into their mean: 10 * 2 * 0.1 = 2 for the green of pixel 0.
        const float mult = frame == 9 ? 0.1f : 1.0f;
        FillFloatFactors(flat, stack, target, mult);
        for (std::size_t i = 0; i < expect.size(); ++i) {
            // The quotient stays in long double until it is added, and the sum is rounded to float
            // before the multiplication. The exact comparison after the loop depends on this order
            // of roundings.
            const long double q = s[i] != 0 ? 128.0L / s[i] : 1.0L;
            expect[i] = static_cast<float>(expect[i] + q);
            if (mult != 1.0f)
                expect[i] *= mult;
        }
    }
    EXPECT_EQ(Floats(flat), expect);
    EXPECT_FLOAT_EQ(flat.FloatColors()[0].fBlue, 1.0f) << "a zero source counts 1 per frame";
    EXPECT_FLOAT_EQ(flat.FloatColors()[0].fGreen, 2.0f);

    // Applying the factors to the same observed colours gives the target.
    ApplyFloatFactors(stack, flat);
    TVazudBitmap shown;
    shown.SetSize(5, 3);
    ShowFloatColors(stack, shown, 1);
    // Word 7 is the middle of the 5 x 3 picture and has no zero source. Pixel 0 would not do,
    // since its blue is 0 and stays 0 under the factor 1.
    EXPECT_EQ(shown.Words()[7] & 0xFFFFFF, Rgb(128, 128, 128));
}

TEST(FloatColors, MissingBuffersAndMismatchesDoNothing)
{
    TVazudBitmap none, with, small;
    // The flag is set before the size, and the assertion below confirms that the sized picture
    // then has no float buffer.
    none.SetNoFloatColors(true);
    none.SetSize(3, 3);
    with.SetSize(3, 3);
    small.SetSize(2, 2);
    ASSERT_EQ(none.FloatColors(), nullptr);
    FillFloats(with, 98, 0, 9);
    const auto before = Floats(with);
    // Each of the five calls meets either a missing float buffer or a size mismatch. Three of them
    // target with, whose floats are compared afterwards; the two that target none have to return
    // without touching a buffer.
    ApplyFloatFactors(with, none);
    FillFloatFactors(with, none, { 1, 1, 1 }, 1);
    FillFloatColors(with, small, 1, 1);
    ClearFloatColors(none);
    FillFloatColors(none, with, 1, 1);
    EXPECT_EQ(Floats(with), before);
    const TFloatColor zero = AverageFloatColors(none);
    EXPECT_EQ(zero.fRed, 0.0f);

    with.FloatColors()[0] = { 1, 2, 3 };
    // Red adds up to 3 + 8 * 6 = 51 over nine pixels, while blue and green are constant.
    for (int i = 1; i < 9; ++i)
        with.FloatColors()[i] = { 1, 2, 6 };
    const TFloatColor avg = AverageFloatColors(with);
    EXPECT_FLOAT_EQ(avg.fBlue, 1);
    EXPECT_FLOAT_EQ(avg.fGreen, 2);
    EXPECT_FLOAT_EQ(avg.fRed, 51.0f / 9);
}

TEST(FloatColors, IntegrateMatchesReference)
{
    // With 1 frame the new picture replaces the old one. With -2 the weights are 1.5 and -0.5, so
    // results can leave the byte range: 240 and 20 give 350, which is limited to 255.
    for (int frames : { 1, 3, 10, -2 }) {
        TVazudBitmap a, b;
        MakeRandom(a, 7, 5, 99);
        MakeRandom(b, 7, 5, 100);
        const auto pa = Words(a), pb = Words(b);
        Integrate(a, b, frames);
        const auto out = Words(a);
        for (std::size_t i = 0; i < pa.size(); ++i) {
            std::uint32_t e = pa[i] & 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const long double v = std::nearbyint(
                    (1 - 1.0L / frames) * Ch(pa[i], 8 * c) + (1.0L / frames) * Ch(pb[i], 8 * c));
                e |= std::uint32_t(std::clamp(static_cast<int>(v), 0, 255)) << (8 * c);
            }
            ASSERT_EQ(out[i], e) << i << " frames " << frames;
        }
    }
    TVazudBitmap a, b;
    MakeRandom(a, 3, 3, 1);
    MakeRandom(b, 3, 3, 2);
    const auto before = Words(a);
    // A count of 0 has no weight 1 / frames, so the call must leave the picture as it was.
    Integrate(a, b, 0);
    EXPECT_EQ(Words(a), before);
}

// Values written straight from the table of indexes.
std::int32_t RefHsvWord(int R, int G, int B)
{
    const int mx = std::max({ R, G, B }), mn = std::min({ R, G, B });
    // Black is handled apart because it would divide by a maximum of 0. Any other spread of at
    // least 1 gives a saturation of at least 1, so a saturation of 0 means a grey and the hue
    // below does not divide by 0.
    const int sat = mx == 0 ? 0 : RefMulDiv(mx - mn, 255, mx);
    int hue = 0;
    if (sat != 0) {
        // Doubling the spread gives each hue sector a half width of 42.5 around 0, 85 and 170. For
        // (255, 0, 10) the offset is -10 * 85 / 510, rounded to -2, which the mask below turns
        // into 254.
        const int d = 2 * (mx - mn);
        hue = R == mx ? RefMulDiv(G - B, 85, d)
            : G == mx ? 85 + RefMulDiv(B - R, 85, d)
                      : 170 + RefMulDiv(R - G, 85, d);
    }
    return mx | (sat & 0xFF) << 8 | (hue & 0xFF) << 16 | ((R + G + B) / 3) << 24;
}

std::int32_t RefValue(std::uint32_t P, int Index)
{
    const int b = Ch(P, 0), g = Ch(P, 8), r = Ch(P, 16);
    const int mx = std::max({ r, g, b }), mn = std::min({ r, g, b });
    const int sat = mx == 0 ? 0 : RefMulDiv(mx - mn, 255, mx);
    const std::uint32_t hsv = static_cast<std::uint32_t>(RefHsvWord(r, g, b));
    const int hv = hsv & 0xFF, hs = (hsv >> 8) & 0xFF, hh = (hsv >> 16) & 0xFF;
    switch (Index) {
    case 0:
        return r;
    case 1:
        return g;
    case 2:
        return b;
    case 3:
        // The weights add up to 256, so the shift by 8 maps white to 255 and truncates the rest.
        return (77 * r + 150 * g + 29 * b) >> 8;
    case 4:
        return (r + g + b) / 3;
    case 5: {
        if (sat == 0)
            return 0;
        // This hue uses 42 over the plain spread instead of 85 over the doubled one, so it can
        // differ by one from the hue in the HSV word: for (255, 255, 0) it is 42 here and 43
        // there.
        const int d = mx - mn;
        const int h = r == mx ? RefMulDiv(g - b, 42, d)
            : g == mx         ? 85 + RefMulDiv(b - r, 42, d)
                              : 170 + RefMulDiv(r - g, 42, d);
        return h & 0xFF;
    }
    case 6:
        return sat;
    case 7:
        return mx;
    case 8:
        // The window around red wraps through 0, so the distance is hh on one side and 256 - hh on
        // the other. Each step costs 8: hue 254 gives 239, and the edges at 217 and 39 give 255 -
        // 312 = -57, which is not clamped.
        return (hh >= 217 || hh <= 39) && hv > 64 && hs > 128 ? 255 - 8 * (hh <= 216 ? hh : 256 - hh) : 0;
    case 9:
        // The window reaches 40 steps to each side of 85, so its edges give 255 - 320 = -65.
        return hh >= 45 && hh <= 125 && hv > 16 && hs > 128 ? 255 - 8 * std::abs(hh - 85) : 0;
    default:
        return hh >= 130 && hh <= 210 && hv > 128 && hs > 128 ? 255 - 8 * std::abs(hh - 170) : 0;
    }
}

TEST(FloatColorsValues, EveryIndexMatchesReference)
{
    for (const TSize s : OddSizes) {
        SCOPED_TRACE(testing::Message() << s.W << "x" << s.H);
        TVazudBitmap b;
        MakeRandom(b, s.W, s.H, 101);
        const auto px = Words(b);
        const int w = s.W, h = s.H;
        for (int index = 0; index <= 10; ++index) {
            GetValues(b, b.Bits(), index);
            for (std::size_t i = 0; i < px.size(); ++i)
                ASSERT_EQ(b.Values()[i], RefValue(px[i], index)) << "index " << index << " pixel " << i;
        }
        // The border stays 0, as its pixels lack a full 3 x 3 neighbourhood; pictures under three
        // pixels wide or high are therefore all 0. Inside, the squared differences of eight
        // neighbours in three channels reach at most 8 * 3 * 65025 = 1560600, which fits an int.
        std::vector<std::int32_t> lc(px.size(), 0);
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        for (int c = 0; c < 24; c += 8) {
                            const int d = Ch(px[(y + dy) * w + x + dx], c) - Ch(px[y * w + x], c);
                            sum += d * d;
                        }
                lc[y * w + x] = sum;
            }
        // Filled with a value that is not expected, so the call has to write the zeros of the
        // border itself.
        std::fill(b.Values(), b.Values() + b.PixelCount(), 12345);
        GetValues(b, b.Bits(), 11);
        ASSERT_TRUE(std::equal(lc.begin(), lc.end(), b.Values()));
        // Index 12 adds up the index 11 values over 3 x 3 pixels, so a result depends on pixels up
        // to two rows and columns away. The zero border of lc takes part in the sums next to it.
        std::vector<std::int32_t> summed(px.size(), 0);
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        summed[y * w + x] += lc[(y + dy) * w + x + dx];
        std::fill(b.Values(), b.Values() + b.PixelCount(), -7);
        GetValues(b, b.Bits(), 12);
        ASSERT_TRUE(std::equal(summed.begin(), summed.end(), b.Values()));
    }
}

TEST(FloatColorsValues, HueCasesUniformContrastAndUnknownIndex)
{
    TVazudBitmap b;
    b.SetSize(4, 1);
    b.Words()[0] = Rgb(0, 255, 0);
    b.Words()[1] = Rgb(0, 0, 255);
    b.Words()[2] = Rgb(90, 90, 90);
    b.Words()[3] = Rgb(255, 0, 10);
    GetValues(b, b.Bits(), 5);
    EXPECT_EQ(b.Values()[0], 85);
    EXPECT_EQ(b.Values()[1], 170);
    EXPECT_EQ(b.Values()[2], 0);
    EXPECT_EQ(b.Values()[3], 254) << "reddish hue below 0 wraps to the top";
    GetValues(b, b.Bits(), 8);
    EXPECT_EQ(b.Values()[3], 255 - 8 * 2) << "hue 254 is 2 below red";

    GetValues(b, b.Bits(), 13);
    EXPECT_EQ(b.Values()[3], 239) << "index 13 leaves the buffer";
    GetValues(b, b.Bits(), -1);
    EXPECT_EQ(b.Values()[3], 239);

    TVazudBitmap u;
    u.SetSize(6, 5);
    u.Fill(0x00808080);
    GetValues(u, u.Bits(), 11);
    EXPECT_TRUE(std::all_of(u.Values(), u.Values() + 30, [](std::int32_t v) {
        return v == 0;
    }));

    // The reference is cast to unsigned because its top byte holds the mean of the channels and
    // can make the signed word negative. Here the mean is 265 / 3 = 88.
    EXPECT_EQ(RGBToHSV(Rgb(255, 0, 10)), static_cast<std::uint32_t>(RefHsvWord(255, 0, 10)));
    TVazudBitmap show;
    show.SetSize(6, 5);
    // The uniform picture left all values at 0, so this one is the only value that shows as
    // something other than black.
    u.Values()[3] = 200;
    ShowValues(u, show);
    EXPECT_EQ(show.Words()[3], 200u * 0x010101u);
    EXPECT_EQ(show.Words()[0], 0u);
}

} // namespace
} // namespace sporalyx
