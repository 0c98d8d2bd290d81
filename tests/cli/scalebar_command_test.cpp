// sporalyx-cli scalebar: run as a process on pictures made here; the bar is measured back in the
// written file at several scales, sizes and corners, and the exit codes tell bad command lines from
// pictures that cannot be read or written.
#include "scale_bar_probe.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

using testing_support::DarkPicture;
using testing_support::FindBar;

// Draws scale bars with the real command and measures them again in the file it wrote. DarkPicture
// supplies the input, RunScaleBar runs the process and returns its exit code and stderr, and
// FindBar locates the bar in the result by its colour. The expected pixel length is the round
// length divided by the scale, so a wrong choice of length and a wrong conversion both show. The
// last test checks that each failure gives the right code with a telling message and leaves no
// output behind.
struct TRun {
    int Code = -1;
    QString Err;
};

TRun RunScaleBar(const QStringList &Args)
{
    QProcess p;
    p.start(SPORALYX_CLI_EXE, QStringList { "scalebar" } + Args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromLocal8Bit(p.readAllStandardError()) };
}

TEST(ScaleBarCommand, WrittenPictureCarriesABarOfTheRoundLengthOverTheScale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        int W, H;
        double Scale;
        const char *Corner;
        double Length; // the round length a fifth of the width calls for, worked out by hand
        const char *Out;
    };
    // The first picture is 640 * 0.2 = 128 um wide; a fifth is 25.6, which becomes 20, and 20 /
    // 0.2 = 100 pixels. The second goes upwards: 1280 * 0.0625 = 80, a fifth is 16, and that also
    // becomes 20.
    const Case cases[] = {
        { 640, 480, 0.2, "bottom-right", 20, "a.png" }, // 100 pixels
        { 1280, 960, 0.0625, "top-left", 20, "b.bmp" }, // 320 pixels
        { 800, 600, 0.173, "bottom-left", 20, "c.png" }, // 115.6 pixels
        { 2592, 1944, 0.2, "top-right", 100, "d.png" }, // 500 pixels
        { 500, 400, 0.0031, "bottom-right", 0.2, "e.png" }, // 64.5 pixels
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Out);
        // The widths in the table all differ, so each case gets an input file of its own.
        const QString in = dir.filePath(QString("in%1.png").arg(c.W));
        ASSERT_TRUE(DarkPicture(c.W, c.H, 5).save(in));
        const QString out = dir.filePath(c.Out);
        const TRun run = RunScaleBar(
            { "--scale", QString::number(c.Scale), "--corner", c.Corner, "--color", "#ffff00", in, out });
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const QImage written(out);
        ASSERT_EQ(written.size(), QSize(c.W, c.H));
        const testing_support::TFoundBar bar = FindBar(written, QColor(255, 255, 0));
        // 20 / 0.173 is 115.6 pixels, not a whole number; half a pixel of tolerance lets a bar of
        // 116 pass but not one of 115.
        EXPECT_LE(std::abs(bar.Length - c.Length / c.Scale), 0.5) << bar.Length << " px";
        const QString corner = c.Corner;
        // Comparing two truth values checks both directions: a left corner needs the bar in the
        // left half, and a right corner needs it outside that half.
        EXPECT_EQ(bar.Box.center().x() < c.W / 2, corner.endsWith("left"));
        EXPECT_EQ(bar.Box.center().y() < c.H / 2, corner.startsWith("top"));
    }
}

TEST(ScaleBarCommand, JpegOutputKeepsTheBarLengthAtTheHalfWayThreshold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.png");
    ASSERT_TRUE(DarkPicture(1280, 960, 9).save(in));
    const QString out = dir.filePath("out.jpg");
    // This also covers the --scale=value spelling and the defaults for colour and corner. A fifth
    // of 1280 * 0.15 = 192 um is 38.4, which becomes 50.
    const TRun run = RunScaleBar({ "--scale=0.15", in, out }); // white, bottom right, 50 um
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // White against a background of at most 100: a pixel above half way (178) belongs to the bar.
    const testing_support::TFoundBar bar = FindBar(QImage(out), Qt::white, 77);
    EXPECT_LE(std::abs(bar.Length - 50 / 0.15), 0.5) << bar.Length << " px";
    // 640 and 480 are half the picture's size; testing the left and top edges puts the whole bar
    // in the bottom right quarter.
    EXPECT_GT(bar.Box.left(), 640);
    EXPECT_GT(bar.Box.top(), 480);
}

TEST(ScaleBarCommand, ExitCodesTellBadCommandLinesFromFailedPictures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.png");
    ASSERT_TRUE(DarkPicture(320, 240, 1).save(in));
    const QString tiny = dir.filePath("tiny.png");
    ASSERT_TRUE(DarkPicture(20, 10, 1).save(tiny));
    const QString out = dir.filePath("out.png");
    struct Case {
        QStringList Args;
        int Code;
        // Text that stderr must contain, so that a case cannot pass with the right code for
        // another reason.
        const char *Says;
    };
    // Faults of the command line give 2. Trouble with the pictures gives 1: an input that is
    // missing or too small for a bar, an output type that is not supported, or a folder that does
    // not exist.
    const Case cases[] = {
        { { in, out }, 2, "no scale" },
        { { "--scale", "0", in, out }, 2, "positive" },
        { { "--scale", "x", in, out }, 2, "positive" },
        { { "--scale", "0.2", "--corner", "middle", in, out }, 2, "corner" },
        { { "--scale", "0.2", "--color", "notacolour", in, out }, 2, "colour" },
        { { "--scale", "0.2", "--bogus", in, out }, 2, "unknown option" },
        { { "--scale", "0.2", in }, 2, "one input and one output" },
        { { "--scale" }, 2, "needs a value" },
        { { "--scale", "0.2", dir.filePath("missing.png"), out }, 1, "missing.png" },
        { { "--scale", "0.2", tiny, out }, 1, "too small" },
        { { "--scale", "0.2", in, dir.filePath("out.xyz") }, 1, ".jpg" },
        { { "--scale", "0.2", in, dir.filePath("no/such/folder/out.png") }, 1, "cannot write" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunScaleBar(c.Args);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_TRUE(run.Err.contains(c.Says)) << run.Err.toStdString();
    }
    // Checked after the whole table, as most cases name this same file: no failed run may have
    // written it.
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(RunScaleBar({ "--help" }).Code, 0);
}

} // namespace
} // namespace sporalyx
