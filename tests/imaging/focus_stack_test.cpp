// Focus stacking: the winner among equal focus values, the fast selection against the plain quicksort,
// banded stacking against whole-frame stacking on the same files, and the refusals.
#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/float_colors.h"
#include "imaging/focus_stack.h"
#include "imaging/picture_files.h"
#include "imaging/tiff_rows.h"
#include "imaging/vazud_bitmap.h"
#include "picture_fixtures.h"
#include "synthetic_focus_stack.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Pairs a focus value with the frame it came from, so that the sort carries the frame along. The
// sort compares Value alone, which leaves Frame to show which of several equal values ended up
// last.
struct TCandidate {
    std::int32_t Value;
    int Frame; // 1-based
};

// The quicksort as written: both partitions sorted, recursively.
void ReferenceSort(std::vector<TCandidate> &C, int Lo, int Hi)
{
    // Lo and Hi are both inclusive. Which of several equal values comes last depends on how many
    // there are. Four equal values of frames 1 2 3 4 are first swapped to 4 3 2 1, then each half
    // is sorted again, giving 3 4 1 2, so frame 2 wins.
    int i = Lo, j = Hi;
    // The pivot is copied as a value, because the swaps below may move the element it was taken
    // from.
    const std::int32_t pivot = C[static_cast<std::size_t>((Lo + Hi) / 2)].Value;
    do {
        // The strict comparisons here and below make both scans stop at a value equal to the
        // pivot, so equal values do get swapped. Skipping them instead would change the winner
        // among ties and could let a scan run past the range.
        while (C[static_cast<std::size_t>(i)].Value < pivot)
            ++i;
        while (C[static_cast<std::size_t>(j)].Value > pivot)
            --j;
        // Equality is included so that both indices step past an element on which they meet. With
        // a plain less-than, i and j would stay on it and the outer loop would not end.
        if (i <= j) {
            std::swap(C[static_cast<std::size_t>(i)], C[static_cast<std::size_t>(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    // Here j < i: Lo..j holds values up to the pivot and i..Hi values from the pivot up. An
    // element left between the two ranges equals the pivot and is already in its place.
    if (j > Lo)
        ReferenceSort(C, Lo, j);
    if (i < Hi)
        ReferenceSort(C, i, Hi);
}

// 1-based frame number of the candidate sorted last.
int ReferenceWinner(const std::vector<std::int32_t> &Values)
{
    // Values needs at least one entry: the sort reads its pivot before it checks the range, and
    // the winner is the last element.
    std::vector<TCandidate> c;
    for (std::size_t k = 0; k < Values.size(); ++k)
        c.push_back({ Values[k], int(k) + 1 });
    ReferenceSort(c, 0, int(c.size()) - 1);
    // The order is verified with EXPECT because this function returns a value, and googletest's
    // ASSERT macros can be used only in functions that return void.
    for (std::size_t k = 1; k < c.size(); ++k)
        EXPECT_LE(c[k - 1].Value, c[k].Value) << "the reference must sort";
    return c.back().Frame;
}

// Three sources must agree for each n: the plain quicksort, QuicksortLastFrame and AllEqualWinner.
// The latter two return 0-based indices, hence the + 1 before the comparison with the table.
TEST(FocusStackWinner, EqualValuesPickTheFrameOfTheTable)
{
    // Frame numbers for n = 1..12 equal values.
    const int expected[] = { 1, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4 };
    for (int n = 1; n <= 12; ++n) {
        const std::vector<std::int32_t> zeros(static_cast<std::size_t>(n), 0);
        // A second, negative value shows that the winner among ties depends on the number of
        // frames and not on the value they share.
        const std::vector<std::int32_t> negatives(static_cast<std::size_t>(n), -57);
        EXPECT_EQ(ReferenceWinner(zeros), expected[n - 1]) << n;
        EXPECT_EQ(QuicksortLastFrame(zeros.data(), n) + 1, expected[n - 1]) << n;
        EXPECT_EQ(QuicksortLastFrame(negatives.data(), n) + 1, expected[n - 1]) << n;
        EXPECT_EQ(AllEqualWinner(n) + 1, expected[n - 1]) << n;
    }
    // Beyond the table the plain quicksort supplies the expected frame, so the table's pattern
    // need not be extended by hand.
    for (int n : { 13, 40, 64, 65, 200 }) {
        const std::vector<std::int32_t> zeros(static_cast<std::size_t>(n), 0);
        EXPECT_EQ(AllEqualWinner(n) + 1, ReferenceWinner(zeros)) << n;
    }
}

// Each column x is an independent trial: SelectWinners handles the whole row at once, then the
// same column is gathered from the frames and given to the plain quicksort. One round of n
// therefore checks 257 sets of values.
TEST(FocusStackWinner, FastSelectionGivesTheQuicksortWinnerOnEveryValueSet)
{
    // A fixed seed repeats the same values in each run with the same standard library, so a
    // failure reported for a given n and x can be reproduced.
    std::mt19937 rng(15);
    // Low and High are both inclusive, as uniform_int_distribution takes them. Name serves the
    // failure message.
    struct TKind {
        const char *Name;
        std::int32_t Low, High;
    };
    // Few distinct values make ties at the greatest value common; the wide range checks signed order.
    const TKind kinds[] = {
        { "two values", 0, 1 },
        { "three values", 5, 7 },
        { "small", -3, 4 },
        { "wide", INT32_MIN, INT32_MAX },
        { "selector range", -57, 255 },
    };
    // 257 is one more than 256, so a loop that works through the columns in blocks of 2, 4, 8 and
    // so on up to 256 has one column left over, and that remainder is checked too.
    const int width = 257;
    for (const TKind &kind : kinds) {
        std::uniform_int_distribution<std::int32_t> value(kind.Low, kind.High);
        for (int n = 1; n <= 24; ++n) {
            // Indexed by frame first, then by column, which is the layout SelectWinners takes: one
            // pointer to a row of values per frame.
            std::vector<std::vector<std::int32_t>> rows(
                static_cast<std::size_t>(n), std::vector<std::int32_t>(static_cast<std::size_t>(width)));
            for (auto &row : rows)
                for (auto &v : row)
                    v = value(rng);
            // A few positions where all frames agree, and where the greatest value is shared by two.
            for (auto &row : rows)
                row[0] = 9;
            // From three frames on, the first, second and last are different rows. Column 1 then
            // has its maximum shared by the two outermost frames, and column 2 has the lowest
            // possible value in a frame that is not the last.
            if (n >= 3) {
                rows[0][1] = rows[static_cast<std::size_t>(n - 1)][1] = INT32_MAX;
                rows[1][2] = INT32_MIN;
            }
            std::vector<const std::int32_t *> pointers;
            for (const auto &row : rows)
                pointers.push_back(row.data());
            // The rows start at -1, so a column that SelectWinners left unwritten becomes 0 after
            // the + 1 below and cannot match a 1-based frame number.
            std::vector<std::int32_t> winners(static_cast<std::size_t>(width), -1);
            SelectWinners(pointers.data(), n, width, winners.data());
            for (int x = 0; x < width; ++x) {
                std::vector<std::int32_t> column;
                for (const auto &row : rows)
                    column.push_back(row[static_cast<std::size_t>(x)]);
                ASSERT_EQ(winners[static_cast<std::size_t>(x)] + 1, ReferenceWinner(column))
                    << kind.Name << ", n " << n << ", x " << x;
            }
        }
    }
}

// The 5 x 5 weights row by row. The rows add up to 17, 66, 107, 66 and 17, together 273, so the
// factor 1/273 used with them keeps a flat area at its value.
const std::array<long double, 25> SmoothKernel = {
    1,
    4,
    7,
    4,
    1,
    4,
    16,
    26,
    16,
    4,
    7,
    26,
    41,
    26,
    7,
    4,
    16,
    26,
    16,
    4,
    1,
    4,
    7,
    4,
    1,
};
// The negative weights around the centre take 72 from its 92, which leaves a sum of 20. With the
// factor 0.05 that makes 1, so flat areas keep their value and differences from the neighbours are
// amplified.
const std::array<long double, 25> SharpenKernel = {
    -1,
    -2,
    -2,
    -2,
    -1,
    -2,
    -4,
    -7,
    -4,
    -2,
    -2,
    -7,
    92,
    -7,
    -2,
    -2,
    -4,
    -7,
    -4,
    -2,
    -1,
    -2,
    -2,
    -2,
    -1,
};

// Stacking as the whole-frame procedure does it: every frame loaded whole into its own layer,
// despeckled and measured whole, every pixel's candidates sorted by the plain quicksort.
QImage ReferenceStack(const QStringList &Files, const TFocusStackOptions &O)
{
    // Files must name at least one frame, and the frames must share one size: the result takes the
    // size of the first layer and reads the same pixel index in the others. BandRows is not read
    // here, so one reference serves for each band height.
    const int n = int(Files.size());
    std::vector<std::unique_ptr<TVazudBitmap>> layers;
    for (const QString &file : Files) {
        auto layer = std::make_unique<TVazudBitmap>();
        layer->LoadFromFile(file);
        // Despeckling comes before measuring, and the layer keeps the despeckled pixels. Both the
        // focus values and the colours copied into the result are therefore those of the
        // cleaned-up frame.
        if (O.DespeckleFrames)
            Despeckle(*layer);
        if (O.Measure == WideMeasure) {
            // The contrast against the 8 neighbours, summed over the window inside the picture.
            GetValues(*layer, layer->Bits(), 11);
            const int w = layer->Width(), h = layer->Height();
            // The contrasts are copied out because the sums are written back into the same Values
            // array. Without the copy, later windows would add up sums already stored for earlier
            // pixels.
            const std::vector<std::int32_t> contrast(layer->Values(), layer->Values() + layer->PixelCount());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The sum is gathered in 64 bits and narrowed to the 32 bits of Values when it
                    // is stored.
                    std::int64_t sum = 0;
                    // The window is clipped at the borders and the sum is not scaled up for it. At
                    // x = 0 it covers WideRadius + 1 columns instead of 2 * WideRadius + 1, so
                    // values near the edge add up fewer terms.
                    for (int v = std::max(0, y - WideRadius); v <= std::min(h - 1, y + WideRadius); ++v)
                        for (int u = std::max(0, x - WideRadius); u <= std::min(w - 1, x + WideRadius); ++u)
                            sum += contrast[std::size_t(v * w + u)];
                    layer->Values()[y * w + x] = std::int32_t(sum);
                }
        } else {
            GetValues(*layer, layer->Bits(), O.Measure);
        }
        layers.push_back(std::move(layer));
    }
    TVazudBitmap result;
    result.SetSize(layers[0]->Width(), layers[0]->Height());
    std::vector<std::int32_t> column(static_cast<std::size_t>(n));
    // For each pixel the candidates are gathered in frame order, because the order decides which
    // frame wins a tie. The whole pixel word is then taken from the winner, without blending
    // between frames.
    for (int p = 0; p < result.PixelCount(); ++p) {
        for (int k = 0; k < n; ++k)
            column[static_cast<std::size_t>(k)] = layers[static_cast<std::size_t>(k)]->Values()[p];
        result.Words()[p] = layers[static_cast<std::size_t>(ReferenceWinner(column) - 1)]->Words()[p];
    }
    // Smoothing comes first, so when both filters are on, sharpening works on the smoothed
    // picture. Both run on the finished composite and have no influence on which frame is chosen.
    if (O.GaussianSmooth)
        Convolve(result, result, 5, SmoothKernel, 1.0L / 273.0L);
    if (O.GaussianSharpen)
        Convolve(result, result, 5, SharpenKernel, 0.05L);
    return result.ToImage();
}

// Colour bytes of both pictures equal (the reserved byte is not part of the result).
::testing::AssertionResult SameColours(const QImage &A, const QImage &B)
{
    // Checked first because the loops take their bounds from A and read B at the same coordinates.
    if (A.size() != B.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if ((A.pixel(x, y) & 0xFFFFFF) != (B.pixel(x, y) & 0xFFFFFF))
                return ::testing::AssertionFailure()
                    << "pixel " << x << ", " << y << ": " << std::hex << (A.pixel(x, y) & 0xFFFFFF) << " vs "
                    << (B.pixel(x, y) & 0xFFFFFF);
    return ::testing::AssertionSuccess();
}

void SaveJpeg(const QImage &Image, const QString &File, int Quality = 90)
{
    // The file is closed when f goes out of scope, so it is complete once this function returns. A
    // failed ASSERT leaves this function alone: the failure is recorded, but the calling test goes
    // on.
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(EncodeJpeg(Image, Quality, f));
}

// A picture with flat blocks (where frames tie) and noisy blocks whose strength depends on Seed.
QImage TestFrame(int W, int H, unsigned Seed)
{
    QImage image(W, H, QImage::Format_RGB32);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Flatness goes by blocks of 16 pixels and does not depend on Seed, so frames of
            // different seeds are flat in the same places. Blocks (0, 0) and (1, 2) are flat, for
            // example, and block (1, 0) is noisy.
            const bool flat = ((x / 16) + (y / 16)) % 3 == 0;
            // The noise strength changes from one 8 x 8 cell to the next and lies between 20 and
            // 109. With Seed 1 the first cell gets 20 + 37 = 57 and its right neighbour 20 + 48 =
            // 68, so different frames are strongest in different cells.
            const int amount = 20 + int((Seed * 37 + unsigned(x / 8) * 11 + unsigned(y / 8) * 7) % 90);
            const int g =
                flat ? 128 : std::clamp(128 + int(rng() % unsigned(2 * amount + 1)) - amount, 0, 255);
            // Green takes in Seed, so even the flat blocks tell the frames apart: 128, 129, 127
            // for seed 1 and 128, 130, 127 for seed 2. Without that, a wrong winner among tied
            // frames would not show in the colours.
            image.setPixel(x, y, qRgb(g, (g * 3 + int(Seed)) & 0xFF, 255 - g));
        }
    return image;
}

// googletest creates a new fixture object for each test, so each test has a temporary folder of
// its own, and QTemporaryDir removes it with its contents when the object is destroyed. File names
// can thus repeat between tests.
class FocusStackFiles : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Path(const QString &Name) const { return FDir.filePath(Name); }
    QTemporaryDir FDir;
};

TEST_F(FocusStackFiles, BandedResultEqualsTheWholeFrameProcedure)
{
    // 5 frames: JPEGs at two qualities, a repeated frame (ties above 0) and a lossless PNG.
    const int w = 61, h = 47;
    // The order of this list is the frame order and so decides ties. The copy goes in at index 2,
    // apart from its source at index 0, so equal values come from frames that are not neighbours.
    QStringList files;
    for (unsigned k = 0; k < 4; ++k) {
        files << Path(QString("stack%1.jpg").arg(k));
        SaveJpeg(TestFrame(w, h, k + 1), files.back(), k == 2 ? 100 : 90);
    }
    QFile::copy(files[0], Path("copy.jpg"));
    files.insert(2, Path("copy.jpg"));
    ASSERT_TRUE(TestFrame(w, h, 9).save(Path("lossless.png")));
    files << Path("lossless.png");

    // One combination of options. Each of them is run with a series of band heights against a
    // single whole-frame reference.
    struct TCase {
        int Measure;
        bool Despeckle, Smooth, Sharpen;
    };
    const TCase cases[] = {
        { 11, false, false, false },
        { 12, false, false, false },
        { 11, true, false, false },
        { 12, true, true, false },
        { 11, false, false, true },
        { 12, true, true, true },
        { WideMeasure, false, false, false },
        { WideMeasure, true, false, true },
    };
    for (const TCase &c : cases) {
        TFocusStackOptions o;
        o.Measure = c.Measure;
        o.DespeckleFrames = c.Despeckle;
        o.GaussianSmooth = c.Smooth;
        o.GaussianSharpen = c.Sharpen;
        // Computed once per case, outside the band loop, since the reference does not depend on
        // the band height and sorts the candidates of each pixel.
        const QImage expected = ReferenceStack(files, o);
        // The 47 rows are not a multiple of 2, 3, 7 or 16, so the last band may come out short:
        // sevens leave 5 rows and sixteens leave 15. A height of 100 exceeds the picture.
        for (int band : { 1, 2, 3, 7, 16, 0, 100 }) {
            o.BandRows = band;
            const TFocusStackResult r = FocusStack(files, o);
            ASSERT_EQ(r.Outcome, TStackOutcome::Done) << r.Error.toStdString();
            EXPECT_TRUE(SameColours(r.Picture, expected))
                << "measure " << c.Measure << " despeckle " << c.Despeckle << " smooth " << c.Smooth
                << " sharpen " << c.Sharpen << " band " << band;
        }
    }
}

TEST_F(FocusStackFiles, PngFramesOfEveryKindStackAsWhenLoadedWhole)
{
    // Read row by row: RGB, grey and palette PNGs, with transparency, 16-bit.
    const int w = 45, h = 38;
    const QImage base = TestFrame(w, h, 3);
    // One pixel is made half transparent and given its own colour, so the frame is not opaque
    // throughout.
    QImage alpha = TestFrame(w, h, 4).convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(3, 3, qRgba(10, 20, 30, 128));
    // The names also give the file format, since QImage::save is called without one and goes by
    // the suffix.
    const struct {
        const char *Name;
        QImage Picture;
    } kinds[] = {
        { "rgb.png", TestFrame(w, h, 1) },
        { "grey.png", TestFrame(w, h, 2).convertToFormat(QImage::Format_Grayscale8) },
        { "palette.png", base.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither) },
        { "alpha.png", alpha },
        { "deep.png", TestFrame(w, h, 5).convertToFormat(QImage::Format_RGBX64) },
    };
    QStringList files;
    for (const auto &k : kinds) {
        files << Path(k.Name);
        ASSERT_TRUE(k.Picture.save(files.back())) << k.Name;
    }
    // BMP frames: 24-bit rows read row by row (bottom-up as written, and top-down), 8-bit ones whole.
    files << Path("rows.bmp") << Path("palette.bmp");
    // The five PNG frames take indices 0 to 4, so files[5] is rows.bmp and files[6] is
    // palette.bmp. Adding a kind to the table above shifts these indices.
    ASSERT_TRUE(TestFrame(w, h, 6).save(files[5]));
    ASSERT_TRUE(
        TestFrame(w, h, 7).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).save(files[6]));
    {
        // The fields of the BMP header used below are the offset of the pixel data at byte 10, the
        // height at byte 22 and the bits per pixel at byte 28.
        QFile bmp(files[5]);
        ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
        QByteArray bytes = bmp.readAll();
        bmp.close();
        ASSERT_EQ(int(std::uint8_t(bytes[28])), 24) << "a 24-bit BMP, as the row reader takes";
        // The same picture stored top-down: negative height, rows in the other order.
        const std::uint32_t offset = std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8;
        // BMP rows are padded to a multiple of 4 bytes. At 45 pixels a row has 135 bytes of colour
        // and takes (135 + 3) / 4 * 4 = 136 bytes.
        const int stride = (w * 3 + 3) / 4 * 4;
        // Everything before the pixel data is kept as it is. The rows are then appended from last
        // to first, each with its padding.
        QByteArray flipped = bytes.left(offset);
        for (int y = h - 1; y >= 0; --y)
            flipped += bytes.mid(offset + y * stride, stride);
        const std::int32_t negative = -h;
        // The height is a signed 4-byte field, and a negative value, here -38, marks rows stored
        // from the top down. Width and pixel offset stay valid.
        std::memcpy(flipped.data() + 22, &negative, 4);
        QFile out(Path("topdown.bmp"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(flipped);
        out.close();
        files << Path("topdown.bmp");
        QString error;
        const QImage topDown = LoadPictureFile(files.back(), error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // First make sure that the flipped file is a faithful copy according to the loader.
        // Otherwise a difference in the stacked result could come from the test file itself.
        ASSERT_EQ(topDown, LoadPictureFile(files[5], error));
    }
    // Two comparisons are made: measures 11 and 12 are held against the whole-frame reference, and
    // each measure, the wide one included, must give the same colours with bands of 5 rows as with
    // a band height beyond the picture's 38 rows.
    for (int measure : { 11, 12, WideMeasure }) {
        TFocusStackOptions o;
        o.Measure = measure;
        o.BandRows = 5;
        const TFocusStackResult r = FocusStack(files, o);
        ASSERT_EQ(r.Outcome, TStackOutcome::Done) << r.Error.toStdString();
        if (measure != WideMeasure) {
            EXPECT_TRUE(SameColours(r.Picture, ReferenceStack(files, o))) << measure;
        }
        o.BandRows = 1000;
        EXPECT_TRUE(SameColours(r.Picture, FocusStack(files, o).Picture)) << measure;
    }

    // A damaged PNG fails the stacking exactly when the picture loader refuses it, naming the file.
    QFile good(files[0]);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // The cuts drop the end of the file at different depths. The test does not fix which of them
    // must fail: it requires that stacking and loader agree on each.
    for (const double cut : { 0.3, 0.7, 0.98 }) {
        const QString name = Path(QString("cut%1.png").arg(int(cut * 100)));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(qsizetype(bytes.size() * cut)));
        // Closed before it is read again, so that the buffered bytes are in the file by then.
        f.close();
        QString loadError;
        LoadPictureFile(name, loadError);
        // The intact frame comes first, so the damaged one is met as a later frame, after stacking
        // already has a valid picture.
        const TFocusStackResult r = FocusStack({ files[1], name }, {});
        EXPECT_EQ(r.Outcome == TStackOutcome::Failed, !loadError.isEmpty())
            << cut << " " << r.Error.toStdString();
        if (r.Outcome == TStackOutcome::Failed) {
            EXPECT_TRUE(r.Error.contains(name)) << r.Error.toStdString();
        }
    }
}

// The depth map tells which frame each pixel came from, and the 16-bit result is then compared
// with the samples written for that frame. They must match exactly, since nothing in these options
// resamples or filters the pixels.
TEST_F(FocusStackFiles, SixteenBitTiffFramesKeepTheirSamples)
{
    // Samples with detail below the 8-bit steps (v * 257 plus up to 256), so that their precision shows.
    const int w = 40, h = 30;
    QStringList files;
    std::vector<std::vector<std::uint16_t>> samples;
    for (unsigned k = 0; k < 3; ++k) {
        const QImage frame = TestFrame(w, h, k + 1);
        std::vector<std::uint16_t> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = frame.pixel(x, y);
                // An 8-bit value of 100 becomes 25700, and at x = 1, y = 0 in frame 0 the detail
                // adds 37, giving 25737. The share of k shifts the detail by 5 per frame, so
                // frames with equal 8-bit colours still differ in their samples. The minimum is
                // needed because 255 * 257 is already 65535.
                for (int part : { qRed(c), qGreen(c), qBlue(c) })
                    v.push_back(std::uint16_t(
                        std::min(65535, part * 257 + int((x * 37 + y * 11 + int(k) * 5) % 257))));
            }
        files << Path(QString("deep%1.tif").arg(k));
        ASSERT_TRUE(testing_support::WriteTiff16(files.back(), frame, v));
        samples.push_back(std::move(v));
    }
    TFocusStackOptions o;
    o.DepthMap = true;
    for (int measure : { 11, 12, WideMeasure }) {
        o.Measure = measure;
        const TFocusStackResult r = FocusStack(files, o);
        ASSERT_EQ(r.Outcome, TStackOutcome::Done) << r.Error.toStdString();
        ASSERT_EQ(r.Samples16.size(), std::size_t(w * h * 3));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The map spreads the frame indices over 0..255, so for three frames the greys are
                // 0, 128 and 255. Multiplied by 2 / 255 and rounded they give 0, 1 (from 1.004)
                // and 2.
                const int k = int(std::lround(r.DepthMap.constScanLine(y)[x] * 2 / 255.0));
                const std::size_t i = std::size_t(y * w + x) * 3;
                for (std::size_t c = 0; c < 3; ++c)
                    ASSERT_EQ(r.Samples16[i + c], samples[std::size_t(k)][i + c]) << x << ", " << y;
                // The 8-bit picture is the loader's picture of the same frame.
                QString error;
                ASSERT_EQ(r.Picture.pixel(x, y) & 0xFFFFFF,
                    LoadPictureFile(files[k], error).pixel(x, y) & 0xFFFFFF);
            }
    }
    // Changed pixels, or an 8-bit frame among them, give no 16-bit result.
    o.GaussianSmooth = true;
    EXPECT_TRUE(FocusStack(files, o).Samples16.empty());
    // Smoothing is switched off again so that the next check shows the effect of the 8-bit frame
    // alone.
    o.GaussianSmooth = false;
    ASSERT_TRUE(TestFrame(w, h, 9).save(Path("shallow.png")));
    EXPECT_TRUE(FocusStack(files + QStringList { Path("shallow.png") }, o).Samples16.empty());
}

// An 8-bit RGB TIFF of Picture with the given compression and rows per strip.
bool WriteTiff8(const QString &Path,
    const QImage &Picture,
    std::uint16_t Compression,
    std::uint32_t StripRows,
    std::uint16_t Predictor = PREDICTOR_NONE)
{
    // Returns false when the file cannot be created or a row cannot be written, which lets the
    // caller assert with its own context.
    TIFF *tif = TIFFOpen(QFile::encodeName(Path).constData(), "w");
    if (!tif)
        return false;
    // TIFFSetField takes variable arguments and reads them by the type belonging to the tag, so
    // the dimensions are converted to 32-bit unsigned values beforehand.
    const std::uint32_t w = std::uint32_t(Picture.width()), h = std::uint32_t(Picture.height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, Compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, StripRows);
    // The predictor belongs to the codec: libtiff accepts the tag only after a compression that
    // knows it has been set, so this has to follow TIFFTAG_COMPRESSION.
    if (Predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, Predictor);
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    bool ok = true;
    for (std::uint32_t y = 0; y < h && ok; ++y) {
        // The buffer is filled anew for each row. This is also needed for the horizontal
        // predictor, with which libtiff may replace the caller's samples by their differences
        // while encoding.
        for (std::uint32_t x = 0; x < w; ++x) {
            const QRgb c = Picture.pixel(int(x), int(y));
            row[x * 3] = std::uint8_t(qRed(c));
            row[x * 3 + 1] = std::uint8_t(qGreen(c));
            row[x * 3 + 2] = std::uint8_t(qBlue(c));
        }
        // Rows are written in ascending order, as compressed strips require. TIFFWriteScanline
        // returns 1 on success, and the first failure ends the loop.
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    // Also reached after a failed row, so the handle is released either way. Closing writes out
    // the last strip and the directory.
    TIFFClose(tif);
    return ok;
}

// The rows are checked at two levels: first TTiffRows alone against the picture loader, file by
// file, then whole stacks of these files with several band heights.
TEST_F(FocusStackFiles, TiffFramesReadRowByRowEqualThePicturesLoadedWhole)
{
    const int w = 47, h = 36;
    // Detail below the 8-bit steps in the 16-bit frames; one frame that holds 0..255 as they are.
    auto deepSamples = [&](const QImage &Frame, bool Full) {
        // With Full, a part of 100 at x = 1, y = 0 becomes 25700 + 37 = 25737. Without it the
        // sample stays 100, which gives a 16-bit file whose samples use only the lowest 255 steps.
        std::vector<std::uint16_t> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = Frame.pixel(x, y);
                for (int part : { qRed(c), qGreen(c), qBlue(c) })
                    v.push_back(
                        std::uint16_t(Full ? std::min(65535, part * 257 + (x * 37 + y * 11) % 257) : part));
            }
        return v;
    };
    QStringList files;
    std::vector<std::vector<std::uint16_t>> samples;
    const struct {
        const char *Name;
        int Bits; // 8, 16 (full range), -16 (0..255 in 16 bits), 48 (the program's own one LZW strip)
        std::uint16_t Compression;
        // Used by the 8-bit kinds alone, as are Compression and Predictor. With 36 rows, strips of
        // 5 and of 7 both leave a last strip of a single row, while 1000 puts the picture into one
        // strip.
        std::uint32_t StripRows;
        std::uint16_t Predictor = PREDICTOR_NONE;
    } kinds[] = {
        { "lzw.tif", 8, COMPRESSION_LZW, 5 },
        { "plain.tif", 8, COMPRESSION_NONE, 1000 },
        { "deflate.tif", 8, COMPRESSION_ADOBE_DEFLATE, 1 },
        { "deep.tif", 16, COMPRESSION_NONE, 0 },
        { "low.tif", -16, COMPRESSION_NONE, 0 },
        { "own.tif", 48, COMPRESSION_LZW, 0 },
        { "predictor.tif", 8, COMPRESSION_LZW, 7, PREDICTOR_HORIZONTAL },
    };
    for (unsigned k = 0; k < std::size(kinds); ++k) {
        const QImage frame = TestFrame(w, h, k + 1);
        files << Path(kinds[k].Name);
        // The sign of Bits matters in the last branch: 16 asks for samples over the full range and
        // -16 for samples left at 0..255.
        if (kinds[k].Bits == 8) {
            ASSERT_TRUE(WriteTiff8(
                files.back(), frame, kinds[k].Compression, kinds[k].StripRows, kinds[k].Predictor));
        } else if (kinds[k].Bits == 48) {
            QByteArray bytes;
            ASSERT_TRUE(EncodeTiff48(w, h, deepSamples(frame, true), bytes));
            QFile f(files.back());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else {
            ASSERT_TRUE(
                testing_support::WriteTiff16(files.back(), frame, deepSamples(frame, kinds[k].Bits > 0)));
        }
    }
    // Every kind's rows as the loader's picture; also a larger picture in one LZW strip (codes of every
    // width, the table cleared many times).
    const QString large = Path("large.tif");
    ASSERT_TRUE(WriteTiff8(large, TestFrame(300, 200, 11), COMPRESSION_LZW, 200, PREDICTOR_HORIZONTAL));
    for (const QString &file : files + QStringList { large }) {
        // Open has to succeed before the size or the rows are asked for. The rows then come in
        // order from the top, and Read is given an array of row pointers together with their
        // number, here one.
        TTiffRows rows;
        ASSERT_EQ(rows.Open(file), TTiffRows::Opened) << file.toStdString();
        QString error;
        const QImage whole = LoadPictureFile(file, error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(rows.Width(), whole.width());
        ASSERT_EQ(rows.Height(), whole.height());
        std::vector<std::uint32_t> row(static_cast<std::size_t>(whole.width()));
        for (int y = 0; y < whole.height(); ++y) {
            std::uint32_t *out = row.data();
            ASSERT_TRUE(rows.Read(&out, 1)) << rows.Problem().toStdString();
            for (int x = 0; x < whole.width(); ++x)
                ASSERT_EQ(row[std::size_t(x)] & 0xFFFFFF, whole.pixel(x, y) & 0xFFFFFF)
                    << file.toStdString() << " " << x << ", " << y;
        }
        // With the last row taken, a further Read must report failure and not deliver a row again.
        std::uint32_t *out = row.data();
        EXPECT_FALSE(rows.Read(&out, 1));
    }
    // Grey or tiled TIFFs are loaded whole.
    {
        const QString grey = Path("grey.tif");
        ASSERT_TRUE(TestFrame(w, h, 9).convertToFormat(QImage::Format_Grayscale8).save(grey));
        TTiffRows rows;
        EXPECT_EQ(rows.Open(grey), TTiffRows::NotStreamable);
        // The grey frame still joins the stack, so frames read row by row and a frame loaded whole
        // are combined in one run. Added at the end, it leaves the indices of the others
        // unchanged.
        files << grey;
    }
    for (int measure : { 11, 12, WideMeasure }) {
        TFocusStackOptions o;
        o.Measure = measure;
        o.BandRows = 4;
        const TFocusStackResult r = FocusStack(files, o);
        ASSERT_EQ(r.Outcome, TStackOutcome::Done) << r.Error.toStdString();
        if (measure != WideMeasure) {
            EXPECT_TRUE(SameColours(r.Picture, ReferenceStack(files, o))) << measure;
        }
        o.BandRows = 1000;
        EXPECT_TRUE(SameColours(r.Picture, FocusStack(files, o).Picture)) << measure;
    }
    // The 16-bit frames alone keep their samples through small bands as well as through one.
    const QStringList deep = files.mid(3, 3);
    TFocusStackOptions o;
    o.DepthMap = true;
    o.BandRows = 1000;
    // Serves as the reference for the small bands below: samples and colours must match it
    // exactly.
    const TFocusStackResult whole = FocusStack(deep, o);
    ASSERT_EQ(whole.Samples16.size(), std::size_t(w * h * 3));
    for (int band : { 1, 3, 7 }) {
        o.BandRows = band;
        const TFocusStackResult r = FocusStack(deep, o);
        ASSERT_EQ(r.Outcome, TStackOutcome::Done) << r.Error.toStdString();
        EXPECT_EQ(r.Samples16, whole.Samples16) << band;
        EXPECT_TRUE(SameColours(r.Picture, whole.Picture)) << band;
    }

    // A cut-off TIFF fails the stacking exactly when the picture loader refuses it, naming the file.
    for (const QString &source : { files[0], files[3] }) {
        // One source is the LZW file with 8-bit samples, the other the uncompressed one with 16
        // bits, so both kinds of strip data are cut short.
        QFile good(source);
        ASSERT_TRUE(good.open(QIODevice::ReadOnly));
        const QByteArray bytes = good.readAll();
        // The source's name is part of the new one, as in cut30-lzw.tif and cut30-deep.tif, so
        // that the cuts of the two sources do not overwrite each other.
        for (const double cut : { 0.3, 0.8 }) {
            const QString name =
                Path(QString("cut%1-%2").arg(int(cut * 100)).arg(QFileInfo(source).fileName()));
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes.left(qsizetype(bytes.size() * cut)));
            f.close();
            QString loadError;
            LoadPictureFile(name, loadError);
            const TFocusStackResult r = FocusStack({ files[1], name }, {});
            EXPECT_EQ(r.Outcome == TStackOutcome::Failed, !loadError.isEmpty())
                << name.toStdString() << " " << r.Error.toStdString();
            if (r.Outcome == TStackOutcome::Failed) {
                EXPECT_TRUE(r.Error.contains(name)) << r.Error.toStdString();
            }
        }
    }
}

TEST_F(FocusStackFiles, EachHalfComesFromTheFrameSharpThere)
{
    // Frame 1 has texture on the left, frame 2 on the right; the other half is flat grey.
    const int w = 40, h = 20;
    QImage left(w, h, QImage::Format_RGB32), right(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A checkerboard with a strong step between neighbours gives high contrast within the
            // textured half, while the flat half has none.
            const QRgb texture = (x + y) % 2 ? qRgb(200, 180, 160) : qRgb(40, 60, 80);
            // The flat greys differ, 120 here and 110 in the other frame, so a pixel taken from
            // the flat half of the wrong frame fails the comparison.
            left.setPixel(x, y, x < w / 2 ? texture : qRgb(120, 120, 120));
            right.setPixel(x, y, x >= w / 2 ? texture : qRgb(110, 110, 110));
        }
    ASSERT_TRUE(left.save(Path("a.png")));
    ASSERT_TRUE(right.save(Path("b.png")));
    const TFocusStackResult r = FocusStack({ Path("a.png"), Path("b.png") }, {});
    ASSERT_EQ(r.Outcome, TStackOutcome::Done);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // The outer frame's values are all 0: of two equal candidates frame 1 wins.
            const QImage &from = frame || x < w / 2 ? left : right;
            ASSERT_EQ(r.Picture.pixel(x, y) & 0xFFFFFF, from.pixel(x, y) & 0xFFFFFF) << x << ", " << y;
        }
}

TEST_F(FocusStackFiles, BadFramesFailNamingTheFile)
{
    // The second frame is a single pixel wider and otherwise valid, so it can be refused for its
    // size alone.
    SaveJpeg(TestFrame(32, 24, 1), Path("good.jpg"));
    SaveJpeg(TestFrame(33, 24, 2), Path("wider.jpg"));
    QFile good(Path("good.jpg"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // The file is closed when f goes out of scope at the end of the lambda. A failed ASSERT
    // returns from the lambda and not from the test.
    const auto write = [&](const QString &Name, const QByteArray &Data) {
        QFile f(Path(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Data);
    };
    write("truncated.jpg", bytes.left(bytes.size() / 2));
    write("empty.jpg", {});
    write("text.jpg", "not a picture at all");
    write("text.png", "not a picture either");

    // The two names with "missing" and the one without a suffix are not written above, so they
    // stand for files that do not exist. The others exist but are broken or of the wrong size.
    for (const char *bad : { "missing.jpg",
             "wider.jpg",
             "truncated.jpg",
             "empty.jpg",
             "text.jpg",
             "text.png",
             "missing.png",
             "noextension" }) {
        // The good frame comes first, so the error must name the second file and not simply the
        // first in the list.
        const TFocusStackResult r = FocusStack({ Path("good.jpg"), Path(bad) }, {});
        EXPECT_EQ(r.Outcome, TStackOutcome::Failed) << bad;
        EXPECT_TRUE(r.Error.contains(Path(bad))) << bad << ": " << r.Error.toStdString();
        EXPECT_TRUE(r.Picture.isNull()) << bad;
    }
    const TFocusStackResult wider = FocusStack({ Path("good.jpg"), Path("wider.jpg") }, {});
    // The message has to give the size of the frame that does not fit, which is 33 x 24 and not
    // the 32 x 24 of the first.
    EXPECT_TRUE(wider.Error.contains("33 x 24")) << wider.Error.toStdString();

    // An empty list has an outcome of its own, distinct from Failed, and gives no picture.
    const TFocusStackResult none = FocusStack({}, {});
    EXPECT_EQ(none.Outcome, TStackOutcome::NoFrames);
    EXPECT_TRUE(none.Picture.isNull());
}

TEST_F(FocusStackFiles, ProgressRisesToTheTotalAndCanStopTheWork)
{
    QStringList files;
    for (unsigned k = 0; k < 3; ++k) {
        files << Path(QString("f%1.jpg").arg(k));
        SaveJpeg(TestFrame(50, 64, k), files.back());
    }
    TFocusStackOptions o;
    o.BandRows = 8;
    o.GaussianSmooth = true;
    std::vector<int> done;
    int total = 0;
    // The callback receives the work done and the total, and its return value decides whether the
    // work goes on.
    const TFocusStackResult r = FocusStack(files, o, [&](int Done, int Total) {
        done.push_back(Done);
        total = Total;
        return true;
    });
    ASSERT_EQ(r.Outcome, TStackOutcome::Done);
    ASSERT_GE(done.size(), 9u); // 8 bands and the smoothing
    // Equal neighbours are allowed, so progress may stand still between two calls but must not
    // fall back.
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), total);

    int calls = 0;
    // The first two calls return true and the third false. A count of exactly 3 afterwards shows
    // that the callback is not called again once it has asked to stop.
    const TFocusStackResult stopped = FocusStack(files, o, [&](int, int) {
        return ++calls < 3;
    });
    EXPECT_EQ(stopped.Outcome, TStackOutcome::Cancelled);
    EXPECT_TRUE(stopped.Picture.isNull());
    EXPECT_EQ(calls, 3);
}

// The synthetic stack with a known truth, saved lossless (PNG) or as JPEG of quality 90, each frame
// moved by Moves (none when empty).
QStringList SaveStack(const test::TSyntheticFocusStack &Stack,
    const QString &Folder,
    bool Jpeg,
    const std::vector<test::TStackMove> &Moves = {})
{
    // The files are named by frame index, so two stacks saved in the same format need separate
    // folders. Moves, when not empty, must have an entry for each frame of the stack.
    QStringList files;
    for (int k = 0; k < Stack.Frames(); ++k) {
        const QImage frame = Stack.Frame(k, Moves.empty() ? test::TStackMove {} : Moves[std::size_t(k)]);
        files << QDir(Folder).filePath(QString("frame%1.%2").arg(k).arg(Jpeg ? "jpg" : "png"));
        if (Jpeg)
            SaveJpeg(frame, files.back(), 90);
        else
            EXPECT_TRUE(frame.save(files.back()));
    }
    return files;
}

// Moves of up to 20 pixels, 2 % scale and half a degree for every frame but the first.
std::vector<test::TStackMove> StackMoves(int Count)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<test::TStackMove> moves(static_cast<std::size_t>(Count));
    // The first entry keeps its default, as the frame to which the others are aligned. The braces
    // evaluate their elements from left to right, so the four random numbers are drawn in a fixed
    // order.
    for (std::size_t k = 1; k < moves.size(); ++k)
        moves[k] = { 1 + 0.02 * unit(rng), 0.5 * unit(rng), 20 * unit(rng), 20 * unit(rng) };
    // The last frame gets the limits themselves, so the largest shift, scale and angle are covered
    // whatever the generator returns. Count must be at least 2, or this would move the first
    // frame.
    moves.back() = { 0.98, -0.5, 20, -20 };
    return moves;
}

// The mean absolute error against the truth over the pixels that every moved frame shows (and 2 more
// pixels in), where every frame can compete.
double SharedAreaError(const QImage &Picture, const QImage &Truth, const std::vector<test::TStackMove> &Moves)
{
    const int w = Truth.width(), h = Truth.height();
    double sum = 0;
    long long count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each move gives the position at which its frame shows the pixel. A single frame that
            // has it outside, or within 2 pixels of its edge, excludes the pixel: the last column
            // is w - 1, so w - 3 is the limit.
            bool shown = true;
            for (const test::TStackMove &m : Moves) {
                double fx = 0, fy = 0;
                m.Apply(x, y, w, h, fx, fy);
                shown = shown && fx >= 2 && fy >= 2 && fx <= w - 3 && fy <= h - 3;
            }
            if (!shown)
                continue;
            const QRgb p = Picture.pixel(x, y), q = Truth.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            // The count goes by channels, so the result is the mean error of one colour value in
            // 8-bit steps.
            count += 3;
        }
    // Without a shared pixel the result is a huge error, so a check against an upper limit fails
    // instead of dividing by zero.
    return count ? sum / double(count) : 1e9;
}

TEST_F(FocusStackFiles, WideComesClosestToTheTruth)
{
    const test::TSyntheticFocusStack stack({});
    const QImage truth = stack.Truth();
    for (bool jpeg : { false, true }) {
        // Both rounds save into the same folder; the suffix keeps the PNG and JPEG frames apart.
        const QStringList files = SaveStack(stack, FDir.path(), jpeg);
        // In the order of the loop below: measure 11, measure 12, then the wide one. Each is
        // expected to come closer to the truth than the one before it.
        double error[3] = {};
        for (int i = 0; i < 3; ++i) {
            TFocusStackOptions o;
            o.Measure = i == 0 ? 11 : i == 1 ? 12 : WideMeasure;
            const TFocusStackResult r = FocusStack(files, o);
            ASSERT_EQ(r.Outcome, TStackOutcome::Done) << r.Error.toStdString();
            error[i] = test::MeanAbsoluteError(r.Picture, truth);
        }
        const std::string what = std::string(jpeg ? "JPEG" : "lossless") + ": nearest "
            + std::to_string(error[0]) + ", 3x3 " + std::to_string(error[1]) + ", wide "
            + std::to_string(error[2]);
        // The figures go into the test report even when the checks pass, so a slow drift in
        // quality can be followed.
        RecordProperty(jpeg ? "jpeg" : "lossless", what);
        EXPECT_LT(error[2], error[1]) << what;
        EXPECT_LT(error[1], error[0]) << what;
        // The fixed limit holds for lossless frames alone; for JPEG the test asks just for the
        // order of the three measures.
        if (!jpeg) {
            EXPECT_LE(error[2], 1.75) << what;
        }
    }
}

TEST_F(FocusStackFiles, AlignedFramesStackAsWellAsUnmovedOnes)
{
    const test::TSyntheticFocusStack stack({});
    const QImage truth = stack.Truth();
    const std::vector<test::TStackMove> moves = StackMoves(stack.Frames());
    for (bool jpeg : { false, true }) {
        const QDir folder(FDir.filePath(jpeg ? "jpeg" : "lossless"));
        // The still and the moved frames have the same file names, hence two folders. mkpath also
        // creates their parent folder.
        ASSERT_TRUE(folder.mkpath("still") && folder.mkpath("moved"));
        const QStringList still = SaveStack(stack, folder.filePath("still"), jpeg);
        const QStringList moved = SaveStack(stack, folder.filePath("moved"), jpeg, moves);
        TFocusStackOptions o;
        o.Measure = WideMeasure;
        // The first two runs have to come before AlignFrames is set: they give the error that
        // stacking has without any movement, and the result of the moved frames when nothing is
        // aligned.
        const TFocusStackResult unmoved = FocusStack(still, o);
        const TFocusStackResult unaligned = FocusStack(moved, o);
        o.AlignFrames = true;
        o.DepthMap = true;
        const TFocusStackResult aligned = FocusStack(moved, o);
        ASSERT_EQ(aligned.Outcome, TStackOutcome::Done) << aligned.Error.toStdString();
        // Measured over the same shared area as the aligned result, so that both errors cover the
        // same pixels and the strips at the edges do not count.
        const double reference = SharedAreaError(unmoved.Picture, truth, moves);
        const double error = SharedAreaError(aligned.Picture, truth, moves);
        const std::string what = std::string(jpeg ? "JPEG" : "lossless") + ": unmoved "
            + std::to_string(reference) + ", aligned " + std::to_string(error) + ", moved without aligning "
            + std::to_string(SharedAreaError(unaligned.Picture, truth, moves)) + ", whole picture aligned "
            + std::to_string(test::MeanAbsoluteError(aligned.Picture, truth));
        RecordProperty(jpeg ? "jpeg" : "lossless", what);
        EXPECT_LE(error, 1.15 * reference) << what;
        // Shows that the moves do harm the stack when they are left in. Without this the limit
        // above could be met without any aligning.
        EXPECT_GT(SharedAreaError(unaligned.Picture, truth, moves), 2 * reference) << what;

        // No pixel comes from a frame that does not show it.
        const int w = truth.width(), h = truth.height(), n = stack.Frames();
        ASSERT_FALSE(aligned.DepthMap.isNull());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Turns the grey back into the frame index: the last frame, n - 1, is stored as
                // 255 and the first as 0.
                const int k = int(std::lround(aligned.DepthMap.constScanLine(y)[x] * (n - 1) / 255.0));
                double fx = 0, fy = 0;
                // A pixel covers half a unit around its centre, so a frame shows the position from
                // -0.5 up to w - 0.5, and likewise for the rows.
                moves[std::size_t(k)].Apply(x, y, w, h, fx, fy);
                ASSERT_TRUE(fx > -0.5 && fy > -0.5 && fx < w - 0.5 && fy < h - 0.5)
                    << "pixel " << x << ", " << y << " from frame " << k << ", which shows it at " << fx
                    << ", " << fy;
            }
    }
}

TEST_F(FocusStackFiles, WideAndAlignedResultsDoNotDependOnTheBands)
{
    test::TSyntheticFocusStack::TSpec spec;
    spec.Width = 96;
    spec.Height = 90;
    spec.Frames = 4;
    const test::TSyntheticFocusStack stack(spec);
    // The first and last frames stay in place while the two between them are scaled, turned and
    // shifted by fractions of a pixel, so rows of the result need not fall on rows of those
    // frames.
    const QStringList files =
        SaveStack(stack, FDir.path(), true, { {}, { 1.01, 0.3, 3.5, -2.25 }, { 0.99, -0.2, -4, 1 }, {} });
    for (bool align : { false, true })
        for (bool despeckle : { false, true }) {
            TFocusStackOptions o;
            o.Measure = WideMeasure;
            o.AlignFrames = align;
            o.DespeckleFrames = despeckle;
            o.DepthMap = true;
            o.BandRows = 1000; // one band: the whole frames
            const TFocusStackResult whole = FocusStack(files, o);
            ASSERT_EQ(whole.Outcome, TStackOutcome::Done) << whole.Error.toStdString();
            // Bands of 7 do not divide the 90 rows: twelve of them leave 6. The depth map is
            // compared as well, since two frames with the same colour would hide a different
            // choice.
            for (int band : { 1, 2, 7, 0 }) {
                o.BandRows = band;
                const TFocusStackResult r = FocusStack(files, o);
                ASSERT_EQ(r.Outcome, TStackOutcome::Done);
                EXPECT_TRUE(SameColours(r.Picture, whole.Picture)) << "align " << align << " band " << band;
                EXPECT_EQ(r.DepthMap, whole.DepthMap) << "align " << align << " band " << band;
            }
        }
}

TEST_F(FocusStackFiles, DepthMapNamesTheChosenFrame)
{
    // Three frames, each with texture in its own third.
    const int w = 60, h = 12;
    QStringList files;
    // Outside its own third each frame is the same flat grey as the others, and inside it just
    // half of the pixels differ. The colours would often not tell the frames apart, so the map is
    // checked itself.
    for (int k = 0; k < 3; ++k) {
        QImage frame(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame.setPixel(x, y, x / 20 == k && (x + y) % 2 ? qRgb(220, 200, 180) : qRgb(90, 90, 90));
        files << Path(QString("third%1.png").arg(k));
        ASSERT_TRUE(frame.save(files.back()));
    }
    TFocusStackOptions o;
    o.DepthMap = true;
    const TFocusStackResult r = FocusStack(files, o);
    ASSERT_EQ(r.Outcome, TStackOutcome::Done);
    ASSERT_EQ(r.DepthMap.format(), QImage::Format_Grayscale8);
    // Away from the thirds' borders and the picture's outer frame: 0, 128 (127.5 rounded), 255.
    for (int x : { 5, 30, 52 })
        EXPECT_EQ(r.DepthMap.constScanLine(6)[x], (x / 20) * 255 / 2 + (x / 20 == 1 ? 1 : 0)) << x;
    // The map must stay null unless it is asked for.
    EXPECT_TRUE(FocusStack(files, {}).DepthMap.isNull());
}

TEST_F(FocusStackFiles, AlignedSixteenBitTiffFramesKeepTheirSamplesResampled)
{
    test::TSyntheticFocusStack::TSpec spec;
    spec.Width = 128;
    spec.Height = 96;
    spec.Frames = 4;
    const test::TSyntheticFocusStack stack(spec);
    spec.BlurPerDepth = 0;
    spec.Noise = 0.5;
    // A second stack of the same size and number of frames, used for the moves by whole pixels.
    const test::TSyntheticFocusStack sharp(spec);
    const int w = stack.Width(), h = stack.Height(), n = stack.Frames();
    struct TCase {
        const char *Name;
        std::vector<test::TStackMove> Moves;
        // Selects the sharp stack and the exact comparison with the source samples. The moves must
        // then be pure shifts by integers, as the checks below convert them to int.
        bool WholePixels;
    };
    const TCase cases[] = {
        { "whole", { {}, { 1, 0, 3, -2 }, { 1, 0, -4, 5 }, { 1, 0, 6, 1 } }, true },
        { "fractional",
            { {}, { 1.01, 0.3, 3.5, -2.25 }, { 0.99, -0.2, -4, 1 }, { 1, 0, 2.5, 1.75 } },
            false },
    };
    for (const TCase &c : cases) {
        // Each frame as a 48-bit TIFF with detail below the 8-bit steps (up to 40 either way) and as the
        // PNG of the 8-bit picture that the TIFF's readers make of it. The frames moved by whole pixels
        // are all sharp, told apart by their noise.
        const QDir folder(FDir.filePath(c.Name));
        // Creates the case's own folder, so that the two cases can use the same file names.
        ASSERT_TRUE(folder.mkpath("."));
        QStringList tiffs, pngs;
        std::vector<std::vector<std::uint16_t>> samples;
        for (int k = 0; k < n; ++k) {
            const QImage frame = (c.WholePixels ? sharp : stack).Frame(k, c.Moves[std::size_t(k)]);
            // The frame index goes in as the last argument, so the frames do not share one pattern
            // of fine detail.
            samples.push_back(testing_support::DeepSamples(frame, 40, unsigned(k + 1)));
            tiffs << folder.filePath(QString("deep%1.tif").arg(k));
            pngs << folder.filePath(QString("shallow%1.png").arg(k));
            ASSERT_TRUE(testing_support::WriteTiff16(tiffs.back(), frame, samples.back()));
            ASSERT_TRUE(frame.save(pngs.back()));
        }
        TFocusStackOptions o;
        o.Measure = WideMeasure;
        o.AlignFrames = true;
        o.DepthMap = true;
        if (c.WholePixels) {
            // The exact comparison below needs moves found within half the filter's phase step (1/128
            // pixel) of the whole shifts: sharp frames with little noise register far closer than that.
            std::vector<TFrameMove> found;
            QString error;
            ASSERT_TRUE(FindFrameMoves(tiffs, found, error)) << error.toStdString();
            for (int k = 0; k < n; ++k) {
                // Two opposite corners are compared, because a wrong scale or angle could agree
                // with the expected shift at one point. A pure shift must move (0, 0) and (127,
                // 95) by the same amount.
                double fx = 0, fy = 0, gx = 0, gy = 0;
                found[std::size_t(k)].Apply(0, 0, fx, fy);
                found[std::size_t(k)].Apply(w - 1, h - 1, gx, gy);
                const test::TStackMove &m = c.Moves[std::size_t(k)];
                ASSERT_LT(std::max({ std::abs(fx - m.Dx),
                              std::abs(fy - m.Dy),
                              std::abs(gx - (w - 1) - m.Dx),
                              std::abs(gy - (h - 1) - m.Dy) }),
                    0.005)
                    << "frame " << k;
            }
        }
        const TFocusStackResult deep = FocusStack(tiffs, o);
        const TFocusStackResult shallow = FocusStack(pngs, o);
        ASSERT_EQ(deep.Outcome, TStackOutcome::Done) << deep.Error.toStdString();
        ASSERT_EQ(shallow.Outcome, TStackOutcome::Done) << shallow.Error.toStdString();
        // The frames are chosen on the 8-bit pictures as before.
        EXPECT_TRUE(SameColours(deep.Picture, shallow.Picture)) << c.Name;
        EXPECT_EQ(deep.DepthMap, shallow.DepthMap) << c.Name;
        EXPECT_TRUE(shallow.Samples16.empty());
        ASSERT_EQ(deep.Samples16.size(), std::size_t(w * h * 3)) << c.Name;
        long long belowTheStep = 0;
        std::vector<int> chosen(std::size_t(n), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y * w + x) * 3;
                const QRgb p = deep.Picture.pixel(x, y);
                // A sample v * 257 divided by 256 gives v again, but detail can push it over a
                // step: 10 * 257 - 40 = 2530 gives 9. That is why a difference of 1 is accepted.
                const int eight[3] = { qRed(p), qGreen(p), qBlue(p) };
                for (std::size_t k = 0; k < 3; ++k) {
                    // With detail below 48 either way, the top byte stays within 1 of the 8-bit result
                    // (frame_align_test derives the bound).
                    ASSERT_LE(std::abs(deep.Samples16[i + k] / 256 - eight[k]), 1)
                        << c.Name << ": " << x << ", " << y << " channel " << k;
                    // Widening an 8-bit value gives an exact multiple of 257, so a remainder
                    // proves detail that an 8-bit picture cannot hold.
                    belowTheStep += deep.Samples16[i + k] % 257 != 0 ? 1 : 0;
                }
                if (c.WholePixels) {
                    // The chosen frame's own samples, where that frame shows the pixel.
                    const int k = int(std::lround(deep.DepthMap.constScanLine(y)[x] * (n - 1) / 255.0));
                    ++chosen[std::size_t(k)];
                    const test::TStackMove &m = c.Moves[std::size_t(k)];
                    // The move leads from a pixel of the result to its place in the frame. With
                    // the shift 3, -2 the pixel (10, 10) is read at (13, 8).
                    const int fx = x + int(m.Dx), fy = y + int(m.Dy);
                    ASSERT_TRUE(fx >= 0 && fy >= 0 && fx < w && fy < h) << x << ", " << y;
                    const std::uint16_t *source = samples[std::size_t(k)].data()
                        + (std::size_t(fy) * std::size_t(w) + std::size_t(fx)) * 3;
                    // The three channels must match bit for bit: at a whole shift, resampling may
                    // not change a sample.
                    ASSERT_TRUE(std::equal(source, source + 3, deep.Samples16.begin() + std::ptrdiff_t(i)))
                        << c.Name << ": " << x << ", " << y << " from frame " << k;
                }
            }
        // Every moved frame gives a good share of the pixels compared.
        if (c.WholePixels) {
            // Frame 0 is left out because it is not moved and so shows nothing about aligning.
            // Each of the others must win more than 1536 of the 12288 pixels.
            for (int k = 1; k < n; ++k) {
                EXPECT_GT(chosen[std::size_t(k)], w * h / 8) << "frame " << k;
            }
        }
        // Not the 8-bit result times 257: the detail below the steps is there.
        EXPECT_GT(belowTheStep, std::ssize(deep.Samples16) * 9 / 10) << c.Name;
        // The resampled rows stream through the bands as the 8-bit ones do.
        for (int band : { 1, 7, 1000 }) {
            o.BandRows = band;
            const TFocusStackResult banded = FocusStack(tiffs, o);
            ASSERT_EQ(banded.Outcome, TStackOutcome::Done) << banded.Error.toStdString();
            EXPECT_EQ(banded.Samples16, deep.Samples16) << c.Name << " band " << band;
        }
    }
}

TEST_F(FocusStackFiles, AligningReportsEveryPairOfFramesAndCanBeCancelled)
{
    test::TSyntheticFocusStack::TSpec spec;
    spec.Width = 128;
    spec.Height = 96;
    spec.Frames = 5;
    const test::TSyntheticFocusStack stack(spec);
    const QStringList files = SaveStack(
        stack, FDir.path(), true, { {}, { 1.01, 0.2, 3, -4 }, { 1, 0, 5, 2 }, { 0.99, -0.3, -2, 6 }, {} });
    TFocusStackOptions o;
    o.AlignFrames = true;
    o.BandRows = 32;
    std::vector<int> done;
    int total = 0;
    // The return values of the callback let this run finish, and the recorded calls are then
    // compared as a complete list, so an additional or a lost call fails the test.
    ASSERT_EQ(FocusStack(files,
                  o,
                  [&](int Done, int Total) {
                      done.push_back(Done);
                      total = Total;
                      return true;
                  })
                  .Outcome,
        TStackOutcome::Done);
    // The start, two pairs of frames registered, then three bands (each giving 32 rows and the halo).
    EXPECT_EQ(done, (std::vector<int> { 0, 96 * 3 / 5, 96, 96 + 33, 96 + 65, 96 + 96 }));
    // Aligning and stacking each count for the picture's 96 rows. Aligning goes from 0 through 96
    // * 3 / 5 = 57 to 96; the bands then end at rows 32, 64 and 96, with one more row read after
    // the first two: 33, 65 and 96.
    EXPECT_EQ(total, 2 * 96);

    int calls = 0;
    // The second call returns false. In the list above that is the one at 57, so this run is
    // stopped while the frames are still being aligned.
    const TFocusStackResult stopped = FocusStack(files, o, [&](int, int) {
        return ++calls < 2;
    });
    EXPECT_EQ(stopped.Outcome, TStackOutcome::Cancelled);
    EXPECT_TRUE(stopped.Picture.isNull());
    EXPECT_EQ(calls, 2);
}

TEST_F(FocusStackFiles, AFrameThatCannotBeAlignedFailsNamingIt)
{
    test::TSyntheticFocusStack::TSpec spec;
    spec.Width = 128;
    spec.Height = 96;
    spec.Frames = 3;
    const test::TSyntheticFocusStack stack(spec);
    QStringList files = SaveStack(stack, FDir.path(), false);
    // The frame has the size of the others, so its size gives no reason to refuse it. It is one
    // colour throughout and offers no detail by which its position could be found.
    QImage flat(128, 96, QImage::Format_RGB32);
    flat.fill(qRgb(100, 110, 120));
    ASSERT_TRUE(flat.save(Path("flat.png")));
    // Put in second place, since the first frame is the one the others are aligned to.
    files.insert(1, Path("flat.png"));
    TFocusStackOptions o;
    o.AlignFrames = true;
    const TFocusStackResult r = FocusStack(files, o);
    EXPECT_EQ(r.Outcome, TStackOutcome::Failed);
    EXPECT_TRUE(
        r.Error.startsWith(QString("Cannot align frame \"%1\" to the first frame:").arg(Path("flat.png"))))
        << r.Error.toStdString();
    // Without aligning the same frames stack.
    EXPECT_EQ(FocusStack(files, {}).Outcome, TStackOutcome::Done);
}

} // namespace
} // namespace sporalyx
