// sporalyx-cli stack: run as a process, its exit codes, messages and written pictures.
#include "imaging/focus_stack.h"
#include "imaging/picture_files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Code stays -1 for a process that did not exit normally, a value that none of the expected exit
// codes uses.
struct TRun {
    int Code = -1;
    QString Err;
};

TRun RunCli(const QStringList &Args)
{
    // Waits up to a minute for the process to end; its messages are read from stderr after that.
    QProcess p;
    p.start(SPORALYX_CLI_EXE, Args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromLocal8Bit(p.readAllStandardError()) };
}

// Gives every test a fresh temporary folder with three frames of 48 x 36 and one of 50 x 36, whose
// other width makes it unfit to be stacked with them. The folder goes away with the fixture.
class StackCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (int k = 0; k < 3; ++k)
            SaveFrame(Path(QString("stack%1.jpg").arg(k)), 48, 36, k);
        SaveFrame(Path("wide.jpg"), 50, 36, 7);
    }
    QString Path(const QString &Name) const { return FDir.filePath(Name); }
    QStringList Frames() const { return { Path("stack0.jpg"), Path("stack1.jpg"), Path("stack2.jpg") }; }
    static void SaveFrame(const QString &File, int W, int H, int Seed)
    {
        QImage image(W, H, QImage::Format_RGB32);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The picture is split into blocks of 8 pixels, and the seed shifts which third of
                // them is textured. With seeds 0, 1 and 2 each block is sharp in exactly one
                // frame, so the stack has to draw on all three.
                const bool sharp = (x / 8 + y / 8 + Seed) % 3 == 0;
                // Sharp blocks alternate between 20 and 220 like a chessboard; the others are a
                // flat 110.
                const int g = sharp ? ((x * 7 + y * 13 + Seed * 5) % 2) * 200 + 20 : 110;
                image.setPixel(x, y, qRgb(g, 255 - g, (g + Seed * 40) & 0xFF));
            }
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(EncodeJpeg(image, 95, f));
    }
    QTemporaryDir FDir;
};

TEST_F(StackCommand, WritesThePictureOfTheCoreByExtension)
{
    // These options must match the command line below, where 3x3 stands for measure 12, or the
    // pictures cannot be equal.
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
    // PNG loses nothing, so the pixels must equal the core's result exactly; the conversion evens
    // out the format the file is loaded in.
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), expected.Picture);

    // These runs check that each extension, in capitals too, gives a readable file of the right
    // size. They also use the long option name and the form with an equals sign.
    for (const char *name : { "out.jpg", "out.JPEG", "out.bmp", "out.tif" }) {
        const TRun r = RunCli(QStringList { "stack", "--matrix=nearest", "--output", Path(name) } + Frames());
        EXPECT_EQ(r.Code, 0) << name << r.Err.toStdString();
        QString error;
        EXPECT_EQ(LoadPictureFile(Path(name), error).size(), QSize(48, 36)) << name << error.toStdString();
    }
}

TEST_F(StackCommand, ExitCodesTellUsageErrorsFromFailedWork)
{
    const QString out = Path("result.jpg");
    // Code 2 means the command line itself was wrong, code 1 that the work failed on a file. In
    // most rows the message must name the argument or file at fault.
    const struct {
        QStringList Args;
        int Code;
        const char *Said; // part of the message on stderr
    } cases[] = {
        { {}, 2, "Usage" },
        { { "unstack" }, 2, "unknown command" },
        { QStringList { "stack", "--frobnicate", "-o", out } + Frames(), 2, "--frobnicate" },
        { QStringList { "stack", "--matrix", "5x5", "-o", out } + Frames(), 2, "5x5" },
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
        EXPECT_EQ(r.Code, c.Code) << c.Args.join(' ').toStdString() << "\n" << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(c.Said)) << c.Args.join(' ').toStdString() << "\n" << r.Err.toStdString();
    }
    // Checked after the loop, so one run that left a result behind is enough to fail.
    EXPECT_FALSE(QFile::exists(out)) << "failed runs write nothing";
    EXPECT_EQ(RunCli({ "stack", "--help" }).Code, 0);
    EXPECT_EQ(RunCli({ "--help" }).Code, 0);
}

} // namespace
} // namespace sporalyx
