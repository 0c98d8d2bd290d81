// sporalyx-cli stack: run as a process, its exit codes, messages and written pictures.
#include "imaging/focus_stack.h"
#include "imaging/picture_files.h"
#include "picture_fixtures.h"
#include "synthetic_focus_stack.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Err holds what a run printed on stderr, which carries the progress and the report of a finished
// run as well as errors. Code is the process's exit code, or -1 after a crash, a value that no
// test expects.
struct TRun {
    int Code = -1;
    QString Err;
};

// Blocks until the program ends, for 60 seconds at most. The wait is checked with EXPECT because a
// fatal ASSERT works only in functions that return void; the caller still gets its TRun and goes
// on to its own checks.
TRun RunCli(const QStringList &Args)
{
    QProcess p;
    p.start(SPORALYX_CLI_EXE, Args);
    EXPECT_TRUE(p.waitForFinished(60000));
    // An exit code means something only after a normal exit, so a crash is turned into -1 and
    // cannot pass for one of the codes 0, 1 or 2.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromLocal8Bit(p.readAllStandardError()) };
}

// GoogleTest builds a new fixture for every test, so each test has its own folder and names such
// as out.png can be used again without meeting another test's files.
class StackCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here or inside SaveFrame keeps the test body from running, so no test
        // starts with its input frames missing.
        ASSERT_TRUE(FDir.isValid());
        for (int k = 0; k < 3; ++k)
            SaveFrame(Path(QString("stack%1.jpg").arg(k)), 48, 36, k);
        // Two pixels wider than the other frames, for the case of sizes that do not match;
        // Frames() leaves it out.
        SaveFrame(Path("wide.jpg"), 50, 36, 7);
    }
    QString Path(const QString &Name) const { return FDir.filePath(Name); }
    QStringList Frames() const { return { Path("stack0.jpg"), Path("stack1.jpg"), Path("stack2.jpg") }; }
    // Returns void because it uses ASSERT_TRUE. Seed moves the sharp blocks, so that seeds 0, 1
    // and 2 together form a stack in which every place is sharp in exactly one frame.
    static void SaveFrame(const QString &File, int W, int H, int Seed)
    {
        QImage image(W, H, QImage::Format_RGB32);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Integer division makes blocks of 8 x 8 pixels, a third of them sharp along
                // diagonals. The block at (0, 0) is sharp for seed 0, the one at (8, 0) for seed 2
                // and the one at (16, 0) for seed 1.
                const bool sharp = (x / 8 + y / 8 + Seed) % 3 == 0;
                // The remainder depends only on whether x + y + Seed is odd, so a sharp block is a
                // one-pixel checkerboard of 20 and 220 while the other blocks are flat at 110.
                const int g = sharp ? ((x * 7 + y * 13 + Seed * 5) % 2) * 200 + 20 : 110;
                // The mask wraps blue into a byte: seed 1 with g = 220 gives 260, stored as 4.
                image.setPixel(x, y, qRgb(g, 255 - g, (g + Seed * 40) & 0xFF));
            }
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(EncodeJpeg(image, 95, f));
    }
    // Deletes the folder and the files in it when the fixture is destroyed.
    QTemporaryDir FDir;
};

TEST_F(StackCommand, WritesThePictureOfTheCoreByExtension)
{
    // The expected picture comes from calling FocusStack in this process on the same files. These
    // options must stay in step with the switches --matrix 3x3, --despeckle and --sharpen passed
    // below.
    TFocusStackOptions o;
    o.Measure = 12;
    o.DespeckleFrames = true;
    o.GaussianSharpen = true;
    const TFocusStackResult expected = FocusStack(Frames(), o);
    ASSERT_EQ(expected.Outcome, TStackOutcome::Done);

    const TRun png =
        RunCli(QStringList { "stack", "--matrix", "3x3", "--despeckle", "--sharpen", "-o", Path("out.png") }
            + Frames());
    ASSERT_EQ(png.Code, 0) << png.Err.toStdString();
    EXPECT_TRUE(png.Err.contains("progress 100%")) << png.Err.toStdString();
    QImage written(Path("out.png"));
    ASSERT_EQ(written.size(), QSize(48, 36));
    // QImage's comparison takes the pixel format into account, so the loaded file is first brought
    // to RGB32. PNG is lossless, which allows an exact match.
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), expected.Picture);

    // Covers an extension in capitals and the other spellings of the options, --matrix=VALUE and
    // --output. Only the size is compared, since JPEG does not keep exact pixels.
    for (const char *name : { "out.jpg", "out.JPEG", "out.bmp", "out.tif" }) {
        const TRun r = RunCli(QStringList { "stack", "--matrix=nearest", "--output", Path(name) } + Frames());
        EXPECT_EQ(r.Code, 0) << name << r.Err.toStdString();
        QString error;
        EXPECT_EQ(LoadPictureFile(Path(name), error).size(), QSize(48, 36)) << name << error.toStdString();
    }
}

TEST_F(StackCommand, WideAlignedStackingAndItsDepthMap)
{
    test::TSyntheticFocusStack::TSpec spec;
    spec.Width = 128;
    spec.Height = 96;
    spec.Frames = 5;
    const test::TSyntheticFocusStack stack(spec);
    QStringList moved;
    // One move per frame, as scale, angle in degrees, and shift right and down: the second frame
    // is 1% larger, turned by 0.3 degrees and shifted 4 pixels right and 3 up. The first stays
    // unmoved. The length must match spec.Frames and the loop below.
    const test::TStackMove moves[] = {
        {}, { 1.01, 0.3, 4, -3 }, { 0.99, -0.2, -5, 2 }, { 1, 0.1, 2, 5 }, { 1.005, 0, -3, -4 }
    };
    for (int k = 0; k < 5; ++k) {
        moved << Path(QString("moved%1.png").arg(k));
        ASSERT_TRUE(stack.Frame(k, moves[k]).save(moved.back()));
    }
    TFocusStackOptions o;
    o.Measure = WideMeasure;
    o.AlignFrames = true;
    o.DepthMap = true;
    const TFocusStackResult expected = FocusStack(moved, o);
    ASSERT_EQ(expected.Outcome, TStackOutcome::Done) << expected.Error.toStdString();

    const TRun r = RunCli(
        QStringList {
            "stack", "--matrix", "wide", "--align", "--depth-map", Path("depth.png"), "-o", Path("out.png") }
        + moved);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(QImage(Path("out.png")).convertToFormat(QImage::Format_RGB32), expected.Picture);
    const QImage depth = QImage(Path("depth.png")).convertToFormat(QImage::Format_Grayscale8);
    EXPECT_EQ(depth, expected.DepthMap);

    // A depth map that cannot be written fails the run after the picture.
    const TRun bad =
        RunCli(QStringList { "stack", "--depth-map", Path("no/such/folder/d.png"), "-o", Path("out2.png") }
            + Frames());
    EXPECT_EQ(bad.Code, 1) << bad.Err.toStdString();
    EXPECT_TRUE(bad.Err.contains("no/such/folder/d.png")) << bad.Err.toStdString();
}

// Code 2 stands for a command line that cannot be accepted, code 1 for a valid command whose files
// could not be read, stacked or written. Each case also looks for a piece of the message, so that
// failing for another reason does not pass.
TEST_F(StackCommand, ExitCodesTellUsageErrorsFromFailedWork)
{
    const QString out = Path("result.jpg");
    const struct {
        QStringList Args;
        int Code;
        const char *Said; // part of the message on stderr
    } cases[] = {
        { {}, 2, "Usage" },
        { { "unstack" }, 2, "unknown command" },
        { QStringList { "stack", "--frobnicate", "-o", out } + Frames(), 2, "--frobnicate" },
        { QStringList { "stack", "--matrix", "5x5", "-o", out } + Frames(), 2, "5x5" },
        { QStringList { "stack", "--align=yes", "-o", out } + Frames(), 2, "--align" },
        { QStringList { "stack", "--depth-map", Path("depth.gif"), "-o", out } + Frames(), 2, "depth.gif" },
        { QStringList { "stack", "-o", out, "--depth-map" }, 2, "--depth-map" },
        { QStringList { "stack", "--quality", "0", "-o", out } + Frames(), 2, "--quality" },
        { QStringList { "stack", "--smooth=yes", "-o", out } + Frames(), 2, "--smooth" },
        { QStringList { "stack" } + Frames(), 2, "-o OUT" },
        { { "stack", "-o", out }, 2, "no frames" },
        { QStringList { "stack", "-o" }, 2, "-o" },
        { QStringList { "stack", "-o", Path("result.gif") } + Frames(), 2, "result.gif" },
        { QStringList { "stack", "-o", out, Path("stack0.jpg"), Path("missing.jpg") }, 1, "missing.jpg" },
        { QStringList { "stack", "-o", out, Path("stack0.jpg"), Path("wide.jpg") }, 1, "wide.jpg" },
        { QStringList { "stack", "-o", Path("no/such/folder/r.png") } + Frames(), 1, "no/such/folder/r.png" },
    };
    for (const auto &c : cases) {
        const TRun r = RunCli(c.Args);
        // EXPECT lets the loop go on after a failed case, and the printed arguments tell which
        // case it was.
        EXPECT_EQ(r.Code, c.Code) << c.Args.join(' ').toStdString() << "\n" << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(c.Said)) << c.Args.join(' ').toStdString() << "\n" << r.Err.toStdString();
    }
    // Nearly all the cases name this same output file, so one check after the loop covers them
    // together.
    EXPECT_FALSE(QFile::exists(out)) << "failed runs write nothing";
    // Help that was asked for is a success, while an empty command line, the first case above,
    // prints the usage and ends with 2.
    EXPECT_EQ(RunCli({ "stack", "--help" }).Code, 0);
    EXPECT_EQ(RunCli({ "--help" }).Code, 0);
}

TEST_F(StackCommand, DamagedFramesAreRefusedNamingTheFile)
{
    using namespace testing_support;
    const QImage picture = DetailedPicture(200, 150, 4);
    QByteArray jpg, bmp, gif;
    {
        // The buffers write straight into the byte arrays and live only in this block, so they are
        // gone before the arrays are damaged below.
        QBuffer j(&jpg), b(&bmp), g(&gif);
        j.open(QIODevice::WriteOnly);
        b.open(QIODevice::WriteOnly);
        g.open(QIODevice::WriteOnly);
        ASSERT_TRUE(EncodeJpeg(picture, 90, j));
        ASSERT_TRUE(QImageWriter(&b, "bmp").write(picture));
        ASSERT_TRUE(EncodeGif(picture, g));
    }
    // The good frame is the same picture at the same size, so damage is the only difference that
    // can get the pair refused.
    ASSERT_TRUE(QImageWriter(Path("good.png")).write(picture));
    // The damage is repeatable: 50 bit flips at places fixed by seed 11, and cuts by fraction. A
    // 24-bit BMP of 200 x 150 has 54 + 600 * 150 = 90054 bytes, so 0.001 of it keeps 90: the
    // headers and 12 pixels.
    const struct {
        const char *Name;
        QByteArray Bytes;
    } damaged[] = {
        { "flipped.jpg", FlipJpegBits(jpg, 50, 11) },
        { "cut.bmp", CutFile(bmp, 0.001) },
        { "half.gif", CutFile(gif, 0.5) },
    };
    const QString out = Path("out.png");
    for (const auto &d : damaged) {
        QFile f(Path(d.Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(d.Bytes);
        // Closing flushes QFile's buffer; without it the child process could read an incomplete
        // file.
        f.close();
        // First and last frame alike.
        for (const QStringList &frames : { QStringList { Path("good.png"), Path(d.Name) },
                 QStringList { Path(d.Name), Path("good.png") } }) {
            const TRun r = RunCli(QStringList { "stack", "-o", out } + frames);
            EXPECT_EQ(r.Code, 1) << d.Name << "\n" << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains(Path(d.Name))) << r.Err.toStdString();
            EXPECT_FALSE(r.Err.contains("Wrote")) << r.Err.toStdString();
            EXPECT_FALSE(QFile::exists(out)) << d.Name;
        }
    }
}

TEST_F(StackCommand, SixteenBitTiffsStackLikeTheirEightBitPictures)
{
    using namespace testing_support;
    QStringList tiffs, pngs;
    for (int k = 0; k < 3; ++k) {
        const QImage frame = DetailedPicture(64, 48, 20 + k);
        tiffs << Path(QString("frame%1.tif").arg(k));
        pngs << Path(QString("frame%1.png").arg(k));
        // Without explicit values WriteTiff16 stores each 8-bit value times 257, so both sets of
        // files hold the same pictures.
        ASSERT_TRUE(WriteTiff16(tiffs.back(), frame));
        ASSERT_TRUE(QImageWriter(pngs.back()).write(frame));
    }
    const TRun fromTiff = RunCli(QStringList { "stack", "-o", Path("from_tiff.png") } + tiffs);
    const TRun fromPng = RunCli(QStringList { "stack", "-o", Path("from_png.png") } + pngs);
    ASSERT_EQ(fromTiff.Code, 0) << fromTiff.Err.toStdString();
    ASSERT_EQ(fromPng.Code, 0) << fromPng.Err.toStdString();
    const QImage a = QImage(Path("from_tiff.png")).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(Path("from_png.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(a.size(), QSize(64, 48));
    ASSERT_EQ(b.size(), a.size());
    // Largest difference in a single channel over the whole picture; the shifts 0, 8 and 16 pick
    // blue, green and red. One grey level is tolerated.
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int shift : { 0, 8, 16 })
                worst = std::max(worst,
                    std::abs(int((a.pixel(x, y) >> shift) & 255) - int((b.pixel(x, y) >> shift) & 255)));
    EXPECT_LE(worst, 1);

    // The TIFF it writes holds the picture's values times 257, as other programs read them.
    const TRun tif = RunCli(QStringList { "stack", "-o", Path("out.tif") } + pngs);
    ASSERT_EQ(tif.Code, 0) << tif.Err.toStdString();
    const std::vector<std::uint16_t> samples = ReadTiff16Samples(Path("out.tif"));
    // ReadTiff16Samples returns an empty vector on failure, so this catches an unreadable file and
    // also keeps the indexing below in range.
    ASSERT_EQ(samples.size(), std::size_t(64 * 48 * 3));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Three samples per pixel, row by row: pixel (2, 1) starts at (64 + 2) * 3 = 198.
            const std::size_t i = std::size_t(y * 64 + x) * 3;
            const QRgb c = b.pixel(x, y);
            ASSERT_EQ(samples[i], qRed(c) * 257) << x << "," << y;
            ASSERT_EQ(samples[i + 1], qGreen(c) * 257) << x << "," << y;
            ASSERT_EQ(samples[i + 2], qBlue(c) * 257) << x << "," << y;
        }
}

TEST_F(StackCommand, SixteenBitTiffFramesGiveASixteenBitTiff)
{
    using namespace testing_support;
    QStringList tiffs;
    for (int k = 0; k < 3; ++k) {
        const QImage frame = DetailedPicture(64, 48, 30 + k);
        std::vector<std::uint16_t> v;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb c = frame.pixel(x, y);
                // Adds 0 to 249 below the 8-bit step, so 100 at x = 1, y = 0, k = 0 becomes 25700
                // + 13 = 25713. The limit matters for 255, which is already 65535 and would wrap
                // round to a dark value.
                for (int part : { qRed(c), qGreen(c), qBlue(c) })
                    v.push_back(std::uint16_t(std::min(65535, part * 257 + (x * 13 + y * 7 + k) % 250)));
            }
        tiffs << Path(QString("deep%1.tif").arg(k));
        ASSERT_TRUE(WriteTiff16(tiffs.back(), frame, v));
    }
    const TFocusStackResult expected = FocusStack(tiffs, {});
    // Must come before the comparison: two empty vectors would be equal, and a run without 16-bit
    // samples would pass.
    ASSERT_EQ(expected.Samples16.size(), std::size_t(64 * 48 * 3));
    const TRun r = RunCli(QStringList { "stack", "-o", Path("deep.tif") } + tiffs);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(ReadTiff16Samples(Path("deep.tif")), expected.Samples16);
    // With sharpening the pixels change, and the TIFF holds the 8-bit result times 257.
    const TRun sharpened = RunCli(QStringList { "stack", "--sharpen", "-o", Path("sharp.tif") } + tiffs);
    ASSERT_EQ(sharpened.Code, 0) << sharpened.Err.toStdString();
    const std::vector<std::uint16_t> s = ReadTiff16Samples(Path("sharp.tif"));
    // all_of is true for an empty range, so a file that could not be read has to be caught first.
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::uint16_t v) {
        return v % 257 == 0;
    }));
}

TEST_F(StackCommand, AlignedSixteenBitTiffFramesGiveASixteenBitTiff)
{
    using namespace testing_support;
    test::TSyntheticFocusStack::TSpec spec;
    spec.Width = 96;
    spec.Height = 72;
    spec.Frames = 3;
    const test::TSyntheticFocusStack stack(spec);
    const test::TStackMove moves[] = { {}, { 1.01, 0.3, 3.5, -2 }, { 1, 0, -4, 3 } };
    QStringList tiffs;
    for (int k = 0; k < 3; ++k) {
        const QImage frame = stack.Frame(k, moves[k]);
        tiffs << Path(QString("moved%1.tif").arg(k));
        // Detail of at most 40 either way stays within the 8-bit step: 100 becomes 25660 to 25740,
        // which still reads as 100 in 8 bits. The seed differs per frame, so the frames do not
        // share their detail.
        ASSERT_TRUE(WriteTiff16(tiffs.back(), frame, DeepSamples(frame, 40, unsigned(k + 1))));
    }
    TFocusStackOptions o;
    o.AlignFrames = true;
    const TFocusStackResult expected = FocusStack(tiffs, o);
    ASSERT_EQ(expected.Outcome, TStackOutcome::Done) << expected.Error.toStdString();
    ASSERT_EQ(expected.Samples16.size(), std::size_t(96 * 72 * 3));
    const TRun r = RunCli(QStringList { "stack", "--align", "-o", Path("aligned.tif") } + tiffs);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const std::vector<std::uint16_t> written = ReadTiff16Samples(Path("aligned.tif"));
    EXPECT_EQ(written, expected.Samples16);
    // Samples between the 8-bit steps, not the 8-bit picture times 257.
    EXPECT_GT(std::count_if(written.begin(),
                  written.end(),
                  [](std::uint16_t v) {
                      return v % 257 != 0;
                  }),
        std::ssize(written) / 2);
}

TEST_F(StackCommand, StacksAPictureOfThirtySixMillionPixels)
{
    // At 4 bytes a pixel this picture takes 144,000,000 bytes in memory.
    QImage big(6000, 6000, QImage::Format_RGB32);
    big.fill(QColor(40, 80, 120));
    // Only the lower half gets detail, a bright pixel in every seventh column moved by one per
    // row: row 3000 starts at x = 4, row 3001 at x = 5. The upper half stays flat.
    for (int y = 3000; y < 6000; ++y)
        for (int x = y % 7; x < 6000; x += 7)
            big.setPixel(x, y, qRgb(250, 250, 250));
    ASSERT_TRUE(QImageWriter(Path("big.png")).write(big));
    // A single frame is accepted as a stack, which keeps this test to one large input.
    const TRun r = RunCli({ "stack", "-o", Path("big_out.jpg"), Path("big.png") });
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("6000 x 6000")) << r.Err.toStdString();
    QString error;
    EXPECT_EQ(LoadPictureFile(Path("big_out.jpg"), error).size(), QSize(6000, 6000)) << error.toStdString();
}

} // namespace
} // namespace sporalyx
