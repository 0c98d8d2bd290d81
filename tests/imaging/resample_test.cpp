// Resampling against a plain, slow reference of the two-pass integer-weight algorithm, plus hand cases.
#include "imaging/resample.h"
#include "imaging/row_split.h"
#include "test_pictures.h"

#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

using sporalyx::testing_support::RandomBytesPicture;

// ---- Reference: the algorithm written out the plain way, one column (or row) at a time ----------

double RefFilter(TResamplingFilter f, double x)
{
    // All filters but the box are symmetric and use the distance t alone.
    const double t = std::fabs(x);
    switch (f) {
    // The box needs the signed x, because it is open at -0.5 and closed at 0.5. A point halfway
    // between two source pixels is thus counted for one of them, not for both or neither.
    case sfBox:
        return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
    case sfTriangle:
        return t < 1.0 ? 1.0 - t : 0.0;
    case sfHermite:
        return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
    case sfBell:
        if (t < 0.5)
            return 0.75 - t * t;
        if (t < 1.5)
            return 0.5 * ((t - 1.5) * (t - 1.5));
        return 0.0;
    case sfSpline:
        if (t < 1.0)
            return 0.5 * t * t * t - t * t + 2.0 / 3.0;
        if (t < 2.0)
            return (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0;
        return 0.0;
    case sfLanczos3: {
        if (t >= 3.0)
            return 0.0;
        // The case u = 0 is the limit of sin(pi u) / (pi u); computing it would divide zero by
        // zero.
        auto sinc = [](double u) {
            return u == 0.0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
        };
        return sinc(t) * sinc(t / 3.0);
    }
    case sfMitchell:
        if (t < 1.0)
            return (7.0 * t * t * t - 12.0 * t * t + 16.0 / 3.0) / 6.0;
        if (t < 2.0)
            return (-7.0 / 3.0 * t * t * t + 12.0 * t * t - 20.0 * t + 32.0 / 3.0) / 6.0;
        return 0.0;
    }
    return 0.0;
}

// The table is indexed by the enumerator's value, so its order must follow the enumeration: box,
// triangle, Hermite, bell, spline, Lanczos3, Mitchell.
double RefRadius(TResamplingFilter f)
{
    const double radii[] = { 0.5, 1, 1, 1.5, 2, 3, 2 };
    return radii[f];
}

// One source pixel and its share in a destination pixel, in units of 1/256. The same pixel may
// appear several times in a list; its weights then simply add up.
struct RefContributor {
    int pixel;
    int weight;
};

// Lists, for each destination position, the source pixels it is made of. Going from 2 to 3 pixels
// with the triangle, the scale is 2 and the middle position has its centre at 0.5, so pixels 0 and
// 1 get 128 each and those further out get nothing.
std::vector<std::vector<RefContributor>> RefContributors(TResamplingFilter f, double radius, int src, int dst)
{
    // Counting the gaps between pixels puts the first and last destination pixels exactly on the
    // first and last source pixels. With a single pixel on either side that would give zero or
    // divide by zero, so the plain ratio of sizes is used.
    const double scale = (src == 1 || dst == 1) ? double(dst) / src : double(dst - 1) / (src - 1);
    std::vector<std::vector<RefContributor>> list(static_cast<std::size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        const double c = i / scale;
        // When reducing, the filter is widened by 1 / scale so that it reaches the source pixels
        // between two centres. The weights below are multiplied by scale to make up for the larger
        // number of them.
        const double w = scale >= 1 ? radius : radius / scale;
        for (int j = int(std::floor(c - w)); j <= int(std::ceil(c + w)); ++j) {
            const double fw =
                scale >= 1 ? RefFilter(f, c - j) * 256 : RefFilter(f, (c - j) * scale) * scale * 256;
            // Halves go to the even number under the default rounding mode. The tested code has to
            // round the same way to match exactly.
            const int weight = int(std::nearbyint(fw));
            if (weight == 0)
                continue;
            // Mirroring differs at the two ends: -1 becomes 1, while src becomes src - 1, so the
            // last pixel is repeated and the first is not.
            int n = j < 0 ? -j : (j >= src ? 2 * src - 1 - j : j);
            // A mirrored position can still lie outside a small source, for example -1 becomes 1
            // when there is only pixel 0, so it is limited as well.
            n = n < 0 ? 0 : (n >= src ? src - 1 : n);
            list[std::size_t(i)].push_back({ n, weight });
        }
    }
    return list;
}

// Normally the total t is divided by the weight sum s, cutting towards zero, and limited to a
// byte. When s is 0, the low 32 bits of t are shifted as an unsigned number instead: 512 gives 2,
// but -256 becomes 0xFFFFFF and so ends as 255.
std::uint8_t RefChannel(std::int64_t t, std::int64_t s)
{
    std::int64_t v = s != 0 ? t / s : std::int64_t(std::uint32_t(std::int32_t(t)) >> 8);
    return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Pixels as B,G,R triples, row-major.
struct RefPicture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> bgr;
    // Only this non-const form exists, so functions that merely read a picture through it still
    // take a non-const reference.
    std::uint8_t &at(int x, int y, int c)
    {
        return bgr[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c)];
    }
};

RefPicture RefResample(RefPicture &src, int dw, int dh, TResamplingFilter f, double radius)
{
    // The horizontal pass fills a picture of the new width and the old height. Its values are
    // already cut to bytes when the vertical pass reads them, so the order of the passes affects
    // the result and must be the same in the tested code.
    RefPicture work { dw, src.h, std::vector<std::uint8_t>(std::size_t(dw) * std::size_t(src.h) * 3) };
    RefPicture dst { dw, dh, std::vector<std::uint8_t>(std::size_t(dw) * std::size_t(dh) * 3) };
    // Only when both sides match is the source returned as it is. If just one side matches, both
    // passes run, and a filter such as the spline also blurs along the unchanged side.
    if (src.w == dw && src.h == dh)
        return src;
    // The lists depend on the column only, so one set serves all rows.
    auto hc = RefContributors(f, radius, src.w, dw);
    for (int y = 0; y < src.h; ++y) {
        std::vector<int> r(std::size_t(src.w)), g(std::size_t(src.w)), b(std::size_t(src.w));
        for (int x = 0; x < src.w; ++x) {
            b[std::size_t(x)] = src.at(x, y, 0);
            g[std::size_t(x)] = src.at(x, y, 1);
            r[std::size_t(x)] = src.at(x, y, 2);
        }
        for (int i = 0; i < dw; ++i) {
            std::int64_t s = 0, tr = 0, tg = 0, tb = 0;
            for (auto [n, weight] : hc[std::size_t(i)]) {
                s += weight;
                tr += std::int64_t(weight) * r[std::size_t(n)];
                tg += std::int64_t(weight) * g[std::size_t(n)];
                tb += std::int64_t(weight) * b[std::size_t(n)];
            }
            work.at(i, y, 0) = RefChannel(tb, s);
            work.at(i, y, 1) = RefChannel(tg, s);
            work.at(i, y, 2) = RefChannel(tr, s);
        }
    }
    // The vertical lists are built from the heights and applied to the columns of work, not to the
    // source.
    auto vc = RefContributors(f, radius, src.h, dh);
    for (int x = 0; x < dw; ++x) {
        std::vector<int> r(std::size_t(src.h)), g(std::size_t(src.h)), b(std::size_t(src.h));
        for (int y = 0; y < src.h; ++y) {
            b[std::size_t(y)] = work.at(x, y, 0);
            g[std::size_t(y)] = work.at(x, y, 1);
            r[std::size_t(y)] = work.at(x, y, 2);
        }
        for (int i = 0; i < dh; ++i) {
            std::int64_t s = 0, tr = 0, tg = 0, tb = 0;
            for (auto [n, weight] : vc[std::size_t(i)]) {
                s += weight;
                tr += std::int64_t(weight) * r[std::size_t(n)];
                tg += std::int64_t(weight) * g[std::size_t(n)];
                tb += std::int64_t(weight) * b[std::size_t(n)];
            }
            dst.at(x, i, 0) = RefChannel(tb, s);
            dst.at(x, i, 1) = RefChannel(tg, s);
            dst.at(x, i, 2) = RefChannel(tr, s);
        }
    }
    return dst;
}

// ---- Helpers ---------------------------------------------------------------------------------

RefPicture ToRef(const QImage &image)
{
    // Copies raw bytes, so the image must be in BGR888. It goes row by row because QImage pads its
    // rows to four bytes: 7 pixels take 21 bytes in a row of 24.
    RefPicture p { image.width(), image.height(), {} };
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t *line = image.constScanLine(y);
        p.bgr.insert(p.bgr.end(), line, line + image.width() * 3);
    }
    return p;
}

// First differing position as text, or empty when equal.
std::string Compare(const QImage &actual, RefPicture &expected)
{
    // The size is checked first to keep the reads below inside the image, which must also have
    // three bytes per pixel.
    if (actual.width() != expected.w || actual.height() != expected.h)
        return "size differs";
    for (int y = 0; y < expected.h; ++y)
        for (int x = 0; x < expected.w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int a = actual.constScanLine(y)[x * 3 + c];
                if (a != expected.at(x, y, c))
                    return "at " + std::to_string(x) + "," + std::to_string(y) + " channel "
                        + std::to_string(c) + ": " + std::to_string(a) + " expected "
                        + std::to_string(expected.at(x, y, c));
            }
    return {};
}

const TResamplingFilter kFilters[] = {
    sfBox, sfTriangle, sfHermite, sfBell, sfSpline, sfLanczos3, sfMitchell
};

} // namespace

// Every comparison runs with the vector code and with the plain loops.
class ResampleBothPaths : public ::testing::TestWithParam<bool>
{
protected:
    // The switch is not part of the fixture and outlives the test, so TearDown turns the vector
    // code back on for the tests that follow.
    void SetUp() override { SetResampleVectorCode(GetParam()); }
    void TearDown() override { SetResampleVectorCode(true); }
};

INSTANTIATE_TEST_SUITE_P(VectorAndPlain, ResampleBothPaths, ::testing::Bool());

TEST_P(ResampleBothPaths, MatchesReferenceOnRandomPicturesForEveryFilter)
{
    struct Case {
        int sw, sh, dw, dh;
    };
    // Covers single pixels, enlarging, reducing, both at once in different directions, and sizes
    // where only one side changes.
    const Case cases[] = { { 1, 1, 3, 2 },
        { 2, 3, 1, 1 },
        { 2, 3, 5, 7 },
        { 2, 3, 1, 9 },
        { 7, 5, 3, 2 },
        { 7, 5, 16, 11 },
        { 7, 5, 7, 2 },
        { 7, 5, 1, 5 },
        { 41, 29, 13, 60 },
        { 40, 3, 13, 3 },
        { 3, 40, 3, 97 } };
    unsigned seed = 1;
    for (TResamplingFilter f : kFilters)
        for (const Case &c : cases)
            for (double radius : { 0.0, 1.0, 2.5 }) {
                QImage src = RandomBytesPicture(c.sw, c.sh, seed++);
                // The reference copy is taken before ResampleTo, which receives src by reference
                // and may convert it.
                RefPicture ref = ToRef(src);
                QImage dst;
                ResampleTo(c.dw, c.dh, f, dst, src, radius);
                // Radius 0 asks ResampleTo for the filter's default, so the reference has to be
                // given that radius explicitly.
                RefPicture expected = RefResample(ref, c.dw, c.dh, f, radius == 0 ? RefRadius(f) : radius);
                EXPECT_EQ(Compare(dst, expected), "") << "filter " << f << " radius " << radius << " " << c.sw
                                                      << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
            }
}

TEST_P(ResampleBothPaths, MatchesReferenceOnALargeOddPicture)
{
    QImage src = RandomBytesPicture(641, 479, 7);
    RefPicture ref = ToRef(src);
    const struct {
        TResamplingFilter f;
        int dw, dh;
    } cases[] = { { sfLanczos3, 320, 239 },
        { sfLanczos3, 801, 601 },
        { sfMitchell, 640, 481 },
        { sfBox, 97, 1000 },
        // contributors spread over more than 16 source pixels
        { sfLanczos3, 100, 70 } };
    for (const auto &c : cases) {
        // The slow reference is computed once and serves both thread counts, which must therefore
        // also agree with each other.
        RefPicture expected = RefResample(ref, c.dw, c.dh, c.f, RefRadius(c.f));
        for (int threads : { 1, 2 }) {
            SetImagingThreads(threads);
            QImage dst;
            // Each run gets its own image, since ResampleTo may change its source.
            QImage copy = src;
            ResampleTo(c.dw, c.dh, c.f, dst, copy, 0);
            EXPECT_EQ(Compare(dst, expected), "")
                << "filter " << c.f << " -> " << c.dw << "x" << c.dh << " threads " << threads;
        }
    }
    SetImagingThreads(2);
}

TEST_P(ResampleBothPaths, ThirtyTwoBitViewsGiveTheSameColoursWithReservedZero)
{
    QImage src = RandomBytesPicture(37, 23, 11);
    QImage src32 = src.convertToFormat(QImage::Format_RGB32);
    QImage dst24(50, 17, QImage::Format_BGR888);
    QImage dst32(50, 17, QImage::Format_RGB32);
    StretchFiltered(FilterFunction(sfLanczos3), src, dst24, 3);
    StretchFiltered(FilterFunction(sfLanczos3), src32, dst32, 3);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 50; ++x) {
            const std::uint8_t *p24 = dst24.constScanLine(y) + x * 3;
            const std::uint8_t *p32 = dst32.constScanLine(y) + x * 4;
            ASSERT_EQ(p24[0], p32[0]);
            ASSERT_EQ(p24[1], p32[1]);
            ASSERT_EQ(p24[2], p32[2]);
            // Qt sets the fourth byte of the converted source to 0xFF. The destination must hold 0
            // there, so the byte is written and not carried over.
            ASSERT_EQ(p32[3], 0);
        }
}

// The vertical pass works a destination row in chunks; 32-bit destinations are written chunk by
// chunk, so columns on both sides of every chunk edge must come out whole and in channel order.
TEST_P(ResampleBothPaths, ThirtyTwoBitRowsAreWholeAroundEveryChunkEdge)
{
    // Chunk edges of the plain loops fall near columns 170, 341 and 512 (170, 340, 510 when the
    // chunk holds whole pixels); the widths cover both.
    const int widths[] = { 169, 170, 171, 172, 173, 339, 340, 341, 342, 343, 509, 510, 511, 512, 513, 514 };
    unsigned seed = 100;
    for (TResamplingFilter f : { sfBox, sfTriangle })
        for (int sw : { 1, 3 })
            for (int dw : widths) {
                SCOPED_TRACE(testing::Message() << "filter " << f << " " << sw << "x1 -> " << dw << "x2");
                QImage src = RandomBytesPicture(sw, 1, seed++);
                // A single white pixel makes both rows white throughout, so any byte left
                // unwritten or put in the wrong place stands out.
                if (sw == 1)
                    src.setPixel(0, 0, 0x00FFFFFF);
                RefPicture ref = ToRef(src);
                const RefPicture expected = RefResample(ref, dw, 2, f, RefRadius(f));
                QImage src32 = src.convertToFormat(QImage::Format_RGB32);
                // Stale bytes in the destination show any pixel the pass leaves unwritten.
                QImage dst32(dw, 2, QImage::Format_RGB32);
                dst32.fill(0xA5A5A5A5);
                StretchFiltered(FilterFunction(f), src32, dst32, RefRadius(f));
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < dw; ++x) {
                        const std::size_t at = (std::size_t(y) * std::size_t(dw) + std::size_t(x)) * 3;
                        // The expected word has blue in the low byte and zero in the high byte.
                        // Comparing whole words thus checks the channel order and the reserved
                        // byte together.
                        const std::uint32_t want = std::uint32_t(expected.bgr[at])
                            | std::uint32_t(expected.bgr[at + 1]) << 8
                            | std::uint32_t(expected.bgr[at + 2]) << 16;
                        const auto got = reinterpret_cast<const std::uint32_t *>(dst32.constScanLine(y))[x];
                        ASSERT_EQ(got, want) << "at " << x << "," << y;
                    }
            }
}

// Filters whose weight sums come out negative or zero (the sum then divides by its absolute value with
// the sign moved to the total, or gives way to a shift): the vector passes must give exactly what the
// plain loops give.
TEST(Resample, VectorAndPlainAgreeWhenWeightSumsAreNegativeOrZero)
{
    // The first filter is negative over its whole width, which gives negative sums. The second is
    // odd, so weights on both sides of a centre cancel and sums reach zero. The third changes sign
    // within its width.
    const TFilterFunction filters[] = {
        [](double x) {
            return x > -1.5 && x < 1.5 ? -1.0 + 0.3 * x : 0.0;
        },
        [](double x) {
            return x;
        },
        [](double x) {
            return std::cos(3.0 * x);
        },
    };
    const struct {
        int sw, sh, dw, dh;
    } sizes[] = { { 37, 23, 50, 17 }, { 37, 23, 13, 9 }, { 640, 8, 319, 5 } };
    unsigned seed = 500;
    for (std::size_t f = 0; f < std::size(filters); ++f)
        for (const auto &z : sizes)
            for (double radius : { 2.0, 3.0 }) {
                SCOPED_TRACE(testing::Message() << "filter " << f << " radius " << radius << " " << z.sw
                                                << "x" << z.sh << " -> " << z.dw << "x" << z.dh);
                QImage src = RandomBytesPicture(z.sw, z.sh, seed++);
                QImage plain(z.dw, z.dh, QImage::Format_BGR888), vector(z.dw, z.dh, QImage::Format_BGR888);
                SetResampleVectorCode(false);
                StretchFiltered(filters[f], src, plain, radius);
                SetResampleVectorCode(true);
                StretchFiltered(filters[f], src, vector, radius);
                // Compared row by row over the pixel bytes only, because the padding at the end of
                // a row has no defined contents: 50 pixels use 150 of 152 bytes.
                for (int y = 0; y < z.dh; ++y)
                    ASSERT_EQ(
                        std::memcmp(plain.constScanLine(y), vector.constScanLine(y), std::size_t(z.dw) * 3),
                        0)
                        << "row " << y;
            }
}

TEST(Resample, EqualSizesCopyTheSource)
{
    // At equal size both filters would still blur, as they give weight to neighbours one pixel
    // away (1/6 and 1/18). An unchanged picture therefore shows that no filtering took place.
    for (TResamplingFilter f : { sfSpline, sfMitchell }) {
        QImage src = RandomBytesPicture(9, 4, 3);
        const QImage before = src.copy();
        QImage dst;
        ResampleTo(9, 4, f, dst, src, 0);
        EXPECT_EQ(dst, before);
    }
}

TEST(Resample, EnlargingBlackWhiteWithTriangleGivesMidGrey)
{
    QImage src(2, 1, QImage::Format_BGR888);
    src.setPixel(0, 0, qRgb(0, 0, 0));
    src.setPixel(1, 0, qRgb(255, 255, 255));
    QImage dst;
    ResampleTo(3, 1, sfTriangle, dst, src, 1);
    // Weights for the middle column at c = 0.5: 128 and 128; T = 128 * 255, T div 256 = 127.
    EXPECT_EQ(dst.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(dst.pixel(1, 0), qRgb(127, 127, 127));
    EXPECT_EQ(dst.pixel(2, 0), qRgb(255, 255, 255));
}

// The rounded weights need not add up to 256. Dividing by their actual sum is what keeps a flat
// colour exact, also for filters with negative weights.
TEST(Resample, ReducingAUniformPictureKeepsItsColour)
{
    for (TResamplingFilter f : kFilters) {
        QImage src(53, 31, QImage::Format_BGR888);
        src.fill(QColor(200, 17, 96));
        QImage dst;
        ResampleTo(20, 9, f, dst, src, 0);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(dst.pixel(x, y), qRgb(200, 17, 96)) << "filter " << f << " at " << x << "," << y;
    }
}

TEST(Resample, OnePixelWideDestinationScalesByWidthRatio)
{
    // xscale = 1/4 (not (1-1)/(4-1) = 0): triangle weights 64, 48, 32, 16 mirrored about column 0 give
    // columns 0..3 the weights 64, 96, 64, 32; T = 100*96 + 200*64 + 40*32 = 23680, div 256 = 92.
    QImage src(4, 1, QImage::Format_BGR888);
    const int values[] = { 0, 100, 200, 40 };
    for (int x = 0; x < 4; ++x)
        src.setPixel(x, 0, qRgb(values[x], values[x], values[x]));
    QImage dst;
    // The height stays 1, so the vertical pass has a single weight of 256 and passes the 92 on
    // unchanged.
    ResampleTo(1, 1, sfTriangle, dst, src, 1);
    EXPECT_EQ(dst.pixel(0, 0), qRgb(92, 92, 92));
}

TEST(Resample, SupportWiderThanTheSourceStaysInside)
{
    // Mirrored positions of a one-pixel source fall outside again; they must be brought back inside.
    for (TResamplingFilter f : kFilters) {
        QImage src(1, 1, QImage::Format_BGR888);
        src.setPixel(0, 0, qRgb(10, 20, 30));
        QImage dst;
        ResampleTo(7, 5, f, dst, src, 0);
        // All contributors come down to pixel 0, and the weighted mean of one colour is that
        // colour.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(dst.pixel(x, y), qRgb(10, 20, 30)) << "filter " << f;
    }
}

TEST(Resample, AllWeightsRoundingToZeroGiveBlack)
{
    // 600 -> 1 with the box filter: every weight is Round(256 / 600) = 0, so S = T = 0.
    QImage src(600, 1, QImage::Format_BGR888);
    src.fill(QColor(255, 255, 255));
    QImage dst;
    // No contributor is left, so the result comes from the branch for a zero sum and nothing is
    // divided by zero.
    ResampleTo(1, 1, sfBox, dst, src, 0);
    EXPECT_EQ(dst.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(Resample, ZeroSizesAndFormats)
{
    // The source starts with 32 bits so that the change of its format can be seen.
    QImage src = RandomBytesPicture(5, 5, 2).convertToFormat(QImage::Format_RGB32);
    QImage dst;
    // The call gives no picture for a zero width, yet the source is still converted.
    ResampleTo(0, 4, sfLanczos3, dst, src, 0);
    EXPECT_TRUE(dst.isNull());
    // The source is switched to 24 bits as a side effect.
    EXPECT_EQ(src.format(), QImage::Format_BGR888);
    // Here the result replaces src itself, so its new size and format are what is checked.
    ResampleInPlace(3, 2, sfBell, src, 0);
    EXPECT_EQ(src.size(), QSize(3, 2));
    EXPECT_EQ(src.format(), QImage::Format_BGR888);
}

TEST(Resample, FilterFunctionsAndRadii)
{
    const struct {
        TResamplingFilter f;
        double x, value, radius;
    } cases[] = {
        { sfBox, 0.5, 1, 0.5 },
        { sfBox, -0.5, 0, 0.5 },
        { sfTriangle, 0.25, 0.75, 1 },
        { sfHermite, 0.5, 0.5, 1 },
        { sfBell, 1.0, 0.125, 1.5 },
        { sfSpline, 0.0, 2.0 / 3.0, 2 },
        { sfSpline, 1.0, 1.0 / 6.0, 2 },
        { sfLanczos3, 0.0, 1, 3 },
        { sfLanczos3, 3.0, 0, 3 },
        { sfMitchell, 0.0, 16.0 / 18.0, 2 },
        { sfMitchell, 1.0, 1.0 / 18.0, 2 },
    };
    // Several points lie where a filter's formula changes, for example the spline at 1: 1/2 - 1 +
    // 2/3 and 1/6 must agree there. The box at 0.5 and -0.5 fixes which of its edges is included.
    for (const auto &c : cases) {
        EXPECT_NEAR(FilterFunction(c.f)(c.x), c.value, 1e-12) << "filter " << c.f << " x " << c.x;
        EXPECT_EQ(DefaultFilterRadius(c.f), c.radius);
    }
    // sinc(1.5) * sinc(0.5) = (-1 / (1.5 pi)) * (1 / (0.5 pi))
    EXPECT_NEAR(FilterFunction(sfLanczos3)(1.5), -1.0 / (0.75 * std::numbers::pi * std::numbers::pi), 1e-12);
}
