// Flips, colour point operations and grey conversion against plain per-pixel references.
#include "filters_test_support.h"
#include "imaging/filters/channel_luts.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/measures.h"
#include "imaging/filters/point_ops.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using namespace test;

// MulDiv as defined: exact product, quotient rounded to nearest with halves away from zero.
int RefMulDiv(long long A, long long B, long long C)
{
    // The product is formed in long long before the conversion, so only the quotient is rounded.
    // For example 100 * -5 / 128 is -3.90625 and gives -4, and 1 * 64 / 128 is exactly 0.5 and
    // gives 1.
    return static_cast<int>(std::llround(static_cast<long double>(A * B) / C));
}

// Works on the already rounded int, so a large factor saturates instead of wrapping into the next
// channel: 255 * 20000 / 128 rounds to 39844 and becomes 255.
int RefClamp(int V)
{
    return V < 0 ? 0 : V > 255 ? 255 : V;
}

// A factor of 128 leaves a channel as it is, and the reserved byte passes through from P. With R =
// 131 a red of 200 gives 26200 / 128 = 204.69, so 205.
std::uint32_t RefBalance(std::uint32_t P, int R, int G, int B)
{
    return (P & 0xFF000000u) | std::uint32_t(RefClamp(RefMulDiv(Ch(P, 16), R, 128))) << 16
        | std::uint32_t(RefClamp(RefMulDiv(Ch(P, 8), G, 128))) << 8
        | std::uint32_t(RefClamp(RefMulDiv(Ch(P, 0), B, 128)));
}

// Scales the distance of the channel from mid-grey (0.5) by a squared factor, which is 1 at Amount
// 128. With Amount 64 the factor is 0.75 * 0.75 = 0.5625, so a channel of 200 becomes 168.28 and
// then 168.
int RefContrastChannel(int C, int Amount)
{
    const double f = ((Amount + 128) / 256.0) * ((Amount + 128) / 256.0);
    const double x = ((C / 255.0 - 0.5) * f + 0.5) * 255.0;
    if (x < 0)
        return 0;
    if (x > 255)
        return 255;
    // nearbyint follows the current rounding mode, which by default takes halves to the even
    // neighbour, while RefMulDiv takes them away from zero. The two references are therefore not
    // interchangeable.
    return static_cast<int>(std::nearbyint(x));
}

std::uint32_t RefLuminance(std::uint32_t P)
{
    // The weights add up to 100, so white gives 25500 / 100 = 255 and the result fits a byte. The
    // division truncates: red 10, green 20, blue 30 gives 1810 / 100 = 18.
    return (30u * Ch(P, 16) + 59u * Ch(P, 8) + 11u * Ch(P, 0)) / 100u;
}

TEST(FiltersFlip, MatchReferenceOnOddSizesBothRowOrders)
{
    for (const TSize s : OddSizes)
        for (bool bottomUp : { false, true }) {
            SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " bottomUp " << bottomUp);
            TVazudBitmap a;
            // The same seed, size and row order give both pictures the same words, so orig stands
            // as the untouched copy. At reads through the row table, so the checks hold for
            // picture coordinates in either row order.
            MakeRandom(a, s.W, s.H, 11, 0, bottomUp);
            TVazudBitmap orig;
            MakeRandom(orig, s.W, s.H, 11, 0, bottomUp);

            FlipX(a);
            for (int y = 0; y < s.H; ++y)
                for (int x = 0; x < s.W; ++x)
                    ASSERT_EQ(At(a, x, y), At(orig, s.W - 1 - x, y)) << x << "," << y;
            // This works on the picture already mirrored by FlipX, which is why the expected pixel
            // below is mirrored in both directions.
            FlipY(a);
            for (int y = 0; y < s.H; ++y)
                for (int x = 0; x < s.W; ++x)
                    ASSERT_EQ(At(a, x, y), At(orig, s.W - 1 - x, s.H - 1 - y)) << x << "," << y;

            TVazudBitmap b;
            MakeRandom(b, s.W, s.H, 11, 0, bottomUp);
            // Starting again from the original content, the single call has to match FlipX
            // followed by FlipY in whole words, the reserved byte included.
            FlipXY(b);
            EXPECT_EQ(Words(b), Words(a));
            FlipX(b);
            FlipX(b);
            EXPECT_EQ(Words(b), Words(a)) << "FlipX twice restores";
        }
}

TEST(FiltersPoint, NegativeBalanceContrastMatchReference)
{
    // The triples cover the unchanged picture (128), doubling (256), a channel turned off (0), a
    // negative factor that clamps to 0 and one large enough to push any non-zero channel to 255.
    const struct {
        int R, G, B;
    } balances[] = {
        { 128, 128, 128 }, { 131, 131, 131 }, { 256, 0, 77 }, { 508, 1, 300 }, { -5, 20000, 129 }
    };
    for (const TSize s : OddSizes) {
        SCOPED_TRACE(testing::Message() << s.W << "x" << s.H);
        TVazudBitmap src, dst;
        MakeRandom(src, s.W, s.H, 3);
        const auto in = Words(src);

        // The target starts with other random words, so a pixel that a filter fails to write shows
        // up as a mismatch. The XOR expected below also means that the reserved byte comes from
        // the source.
        MakeRandom(dst, s.W, s.H, 4);
        Negative(src, dst);
        auto out = Words(dst);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], in[i] ^ 0x00FFFFFFu) << i;

        for (const auto &bal : balances) {
            ColorBalance(src, bal.R, bal.G, bal.B, dst);
            out = Words(dst);
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(out[i], RefBalance(in[i], bal.R, bal.G, bal.B)) << i << " " << bal.R;
        }
        // Brightness has to equal a colour balance with the same factor in all three channels, so
        // it needs no reference of its own.
        Brightness(src, 200, dst);
        out = Words(dst);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], RefBalance(in[i], 200, 200, 200)) << i;

        for (int amount : { 0, 1, 64, 127, 128, 200, 255 }) {
            // Unlike Negative and ColorBalance, Contrast is expected to keep the target's reserved
            // byte. The target is refilled and copied before each call so that the expected word
            // can take its top byte from there.
            MakeRandom(dst, s.W, s.H, 5);
            const auto before = Words(dst);
            Contrast(src, amount, dst);
            out = Words(dst);
            for (std::size_t i = 0; i < in.size(); ++i) {
                const std::uint32_t expect = (before[i] & 0xFF000000u)
                    | std::uint32_t(RefContrastChannel(Ch(in[i], 16), amount)) << 16
                    | std::uint32_t(RefContrastChannel(Ch(in[i], 8), amount)) << 8
                    | std::uint32_t(RefContrastChannel(Ch(in[i], 0), amount));
                ASSERT_EQ(out[i], expect) << i << " amount " << amount;
            }
        }

        // In place gives the same as into another picture.
        TVazudBitmap self;
        // Seed 3 rebuilds the content of src, so the in-place call and the call into dst start
        // from equal pixels.
        MakeRandom(self, s.W, s.H, 3);
        ColorBalance(self, 90, 160, 250, self);
        ColorBalance(src, 90, 160, 250, dst);
        EXPECT_EQ(Words(self), Words(dst));
    }
}

// Arbitrary tables (random, so every entry differs from its neighbours and from the other channels)
// at counts around the vector widths and the 4096-word blocks, into another buffer with either source
// of the reserved byte, and in place.
TEST(FiltersPoint, ChannelTablesMatchAPlainLookupForEveryEntry)
{
    std::mt19937 rng(11);
    TChannelLuts luts;
    for (int v = 0; v < 256; ++v) {
        luts.Blue[v] = static_cast<std::uint8_t>(rng());
        luts.Green[v] = static_cast<std::uint8_t>(rng());
        luts.Red[v] = static_cast<std::uint8_t>(rng());
    }
    // The counts leave different remainders: 95 is 64 + 31, 4096 + 63 ends in a partial block, and
    // 3 * 4096 + 1 leaves a single word after whole blocks.
    for (const std::size_t n : { 1u, 31u, 32u, 33u, 95u, 4096u + 63u, 3u * 4096u + 1u }) {
        SCOPED_TRACE(n);
        std::vector<std::uint32_t> src(n), dst(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Every byte value in every channel within the first 256 words, then random words.
            src[i] = i < 256 ? std::uint32_t((i * 0x01010101u) ^ 0x00A5005Au ^ (i << 24)) : rng();
            // In the first 256 source words i << 24 cancels the top byte of the product, leaving a
            // reserved byte of 0. A random target byte therefore tells the two keepDst modes apart
            // wherever it is not 0.
            dst[i] = rng();
        }
        for (const bool keepDst : { false, true }) {
            // The call overwrites a copy, because the expected value below still needs the
            // original dst words when keepDst is set.
            std::vector<std::uint32_t> out = dst;
            ApplyChannelLuts(luts, src.data(), out.data(), n, keepDst);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t p = src[i];
                const std::uint32_t expect = ((keepDst ? dst[i] : p) & 0xFF000000u)
                    | std::uint32_t(luts.Red[Ch(p, 16)]) << 16 | std::uint32_t(luts.Green[Ch(p, 8)]) << 8
                    | luts.Blue[Ch(p, 0)];
                ASSERT_EQ(out[i], expect) << i << (keepDst ? " keeping" : " taking") << " the reserved byte";
            }
        }
        // In place, both choices of the reserved byte would read the same word, so one value of
        // keepDst is enough here.
        std::vector<std::uint32_t> self = src, other(n);
        ApplyChannelLuts(luts, self.data(), self.data(), n, false);
        ApplyChannelLuts(luts, src.data(), other.data(), n, false);
        EXPECT_EQ(self, other) << "in place";
    }
}

TEST(FiltersPoint, EdgeCasesOfTheBalanceAndContrast)
{
    TVazudBitmap b;
    b.SetSize(3, 1);
    b.Words()[0] = Rgb(200, 100, 0, 0x5A);
    b.Words()[1] = Rgb(255, 0, 255, 0);
    b.Words()[2] = Rgb(1, 2, 3, 0xFF);
    const auto in = Words(b);
    // c * 128 / 128 is c, so the neutral balance must return the exact words, including the three
    // different reserved bytes.
    ColorBalance(b, 128, 128, 128, b);
    EXPECT_EQ(Words(b), in);
    // Red 200 * 256 / 128 is 400 and clamps to 255, while the other two channels keep the neutral
    // factor.
    ColorBalance(b, 256, 128, 128, b);
    EXPECT_EQ(b.Words()[0], Rgb(255, 100, 0, 0x5A));

    TVazudBitmap c;
    c.SetSize(2, 1);
    c.Words()[0] = Rgb(255, 255, 255, 7);
    c.Words()[1] = Rgb(0, 0, 0, 9);
    Contrast(c, 128, c);
    EXPECT_EQ(c.Words()[0], Rgb(255, 255, 255, 7));
    // Amount 0 gives a factor of 0.25: white becomes (0.5 * 0.25 + 0.5) * 255 = 159.375, so 159,
    // and black becomes 95.625, so 96. The amount of 128 before it left the picture unchanged, so
    // these start from pure white and black.
    Contrast(c, 0, c);
    EXPECT_EQ(c.Words()[0], Rgb(159, 159, 159, 7));
    EXPECT_EQ(c.Words()[1], Rgb(96, 96, 96, 9));

    TVazudBitmap n;
    n.SetSize(1, 1);
    n.Words()[0] = 0xAB000000u;
    Negative(n, n);
    EXPECT_EQ(n.Words()[0], 0xABFFFFFFu) << "black becomes white, reserved byte kept";

    TVazudBitmap other;
    other.SetSize(2, 1);
    const auto otherBefore = Words(other);
    Negative(n, other);
    ColorBalance(n, 1, 1, 1, other);
    EXPECT_EQ(Words(other), otherBefore) << "size mismatch does nothing";
}

TEST(FiltersPoint, NormalizeMatchesReference)
{
    TVazudBitmap b;
    MakeRandom(b, 641, 479, 8);
    const auto in = Words(b);
    Normalize(b, 1.0, 0.5, 1.7);
    const auto out = Words(b);
    // The factors are fixed point with 8 fraction bits, stored blue first to match the shift 8 *
    // c, while the call takes red first. For blue, 1.7 * 256 rounds to 435; a blue of 100 gives
    // 43500 >> 8 = 169, and 200 gives 339, limited to 255.
    const int k[3] = {
        static_cast<int>(std::nearbyint(1.7 * 256)), static_cast<int>(std::nearbyint(0.5 * 256)), 256
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::uint32_t e = in[i] & 0xFF000000u;
        for (int c = 0; c < 3; ++c)
            e |= std::uint32_t(std::min(255, (k[c] * Ch(in[i], 8 * c)) >> 8)) << (8 * c);
        ASSERT_EQ(out[i], e) << i;
    }
}

TEST(FiltersPoint, GrayScaleFollowsTheMonochromeFlags)
{
    for (const TSize s : OddSizes) {
        SCOPED_TRACE(testing::Message() << s.W << "x" << s.H);
        TVazudBitmap src, dst;
        MakeRandom(src, s.W, s.H, 21);
        MakeRandom(dst, s.W, s.H, 22);
        const auto in = Words(src);

        GrayScale(src, dst); // colour -> colour
        // Multiplying by 0x010101 copies the grey byte into three channels, 18 becoming 0x121212,
        // and leaves the reserved byte 0 whatever the source held.
        auto out = Words(dst);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], RefLuminance(in[i]) * 0x010101u) << i;

        // From here dst holds one plain number per word, so the grey value is expected without
        // being spread over the channels. The flag stays set for the copy at the end of the loop.
        dst.SetMonochrome(true);
        GrayScale(src, dst); // colour -> monochrome
        out = Words(dst);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], RefLuminance(in[i])) << i;

        TVazudBitmap mono;
        mono.SetSize(s.W, s.H);
        mono.SetMonochrome(true);
        // This fills whole 32-bit words, not just a grey byte, so the colour words expected below
        // are products modulo 2^32.
        FillRandom(mono, 23);
        const auto monoIn = Words(mono);
        TVazudBitmap colour;
        colour.SetSize(s.W, s.H);
        GrayScale(mono, colour); // monochrome -> colour
        out = Words(colour);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], monoIn[i] * 0x010101u) << i;

        GrayScale(mono, dst); // both monochrome: a copy
        EXPECT_EQ(Words(dst), monoIn);
    }
}

TEST(FiltersMeasures, AverageColorIsTheTruncatedMean)
{
    TVazudBitmap b;
    b.SetSize(3, 1);
    b.Words()[0] = Rgb(10, 0, 255, 0xFF);
    b.Words()[1] = Rgb(11, 1, 255, 0xFF);
    b.Words()[2] = Rgb(11, 255, 254, 0xFF);
    // The sums are 32, 256 and 764; divided by 3 and cut off they give 10, 85 and 254. The
    // reserved byte is 0 in the result although it is 0xFF in the pixels.
    const TRGB4 avg = AverageColor(b);
    EXPECT_EQ(avg.Color(), Rgb(10, 85, 254, 0));
}

TEST(FiltersMeasures, FindColoredObjectLocatesAColouredBlob)
{
    TVazudBitmap b;
    b.SetSize(40, 30);
    b.Fill(0x00202020);
    for (int y = 10; y < 14; ++y)
        for (int x = 20; x < 24; ++x)
            b.SetPixel(x, y, 0x000000F0); // red in TColor order
    // The blob covers x 20 to 23 and y 10 to 13, so its centre is (21.5, 11.5) and the tolerance
    // of 1 around (22, 12) allows for either rounding.
    const TPointProb hit = FindColoredObject(b, 0, 0, 40, 30, 0x000000F0, 2.0L);
    EXPECT_GT(hit.Prob, 0.0L);
    EXPECT_NEAR(hit.X, 22, 1);
    EXPECT_NEAR(hit.Y, 12, 1);
    EXPECT_EQ(hit.Color, 0x000000F0u);
    EXPECT_EQ(hit.Diff, 2);

    // A search without a match reports itself through a probability of exactly 0, a position of -1
    // and a Diff of 65536.
    const TPointProb miss = FindColoredObject(b, 0, 0, 40, 30, 0x00FFFFFF, 2.0L);
    EXPECT_EQ(miss.Prob, 0.0L) << "nothing is near white";
    EXPECT_EQ(miss.X, -1);
    EXPECT_EQ(miss.Diff, 65536);
}

} // namespace
} // namespace sporalyx
