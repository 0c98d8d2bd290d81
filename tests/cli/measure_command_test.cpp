// sporalyx-cli measure: run as a process on a slide drawn with a known truth, its CSV on stdout (with
// and without the left-out objects), the scale from a lens file and its exit codes.
#include "synthetic_spores.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Runs the measure command as a child process and compares its rows with the objects that were
// drawn. RunMeasure waits for the process and returns its exit code, its stdout cut into lines and
// its stderr. The first test measures one slide twice, with the scale given directly and then
// through a lens file with the left-out objects listed, and the accepted rows of the second run
// must repeat those of the first. The second test separates an empty result, a file that cannot be
// read and a bad command line by exit code.
struct TMeasureRun {
    int Code = -1;
    QStringList Lines;
    QString Err;
};

TMeasureRun RunMeasure(const QStringList &Args)
{
    QProcess p;
    p.start(SPORALYX_CLI_EXE, QStringList { "measure" } + Args);
    EXPECT_TRUE(p.waitForFinished(60000));
    // Splitting an empty output still yields one empty string, so Lines[0] exists even when
    // nothing was printed.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split('\n'),
        QString::fromLocal8Bit(p.readAllStandardError()) };
}

TEST(MeasureCommand, PrintsEachAcceptedSporeAndWithAllTheLeftOutOnesWithTheirReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::TSporeSlideSpec spec;
    // 5 pixels per um is 1 / 5 = 0.2 um per pixel, the value passed to --scale below; the two have
    // to change together.
    spec.PxPerUm = 5;
    spec.Columns = 3;
    spec.Rows = 3;
    spec.Seed = 4;
    const test::TSporeSlide slide = test::DrawSporeSlide(spec);
    const QString file = dir.filePath("slide.png");
    ASSERT_TRUE(slide.Picture.save(file));

    const TMeasureRun run = RunMeasure({ "--scale", "0.2", file });
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    ASSERT_GE(run.Lines.size(), 2);
    EXPECT_EQ(run.Lines[0], "file,x_px,y_px,L_um,W_um,Q,angle_deg");
    int matched = 0;
    for (qsizetype i = 1; i < run.Lines.size(); ++i) {
        const QStringList f = run.Lines[i].split(',');
        ASSERT_EQ(f.size(), 7) << run.Lines[i].toStdString();
        EXPECT_EQ(f[0], file);
        const double x = f[1].toDouble(), y = f[2].toDouble(), l = f[3].toDouble(), w = f[4].toDouble();
        // L, W and Q are each read back from printed text, so Q can differ from l / w by rounding.
        EXPECT_NEAR(f[5].toDouble(), l / w, 0.01);
        const double angle = f[6].toDouble();
        EXPECT_TRUE(angle >= 0 && angle < 180);
        // A row belongs to a drawn spore when their centres lie less than 2 pixels apart. The
        // allowed size error of 0.2 um is one pixel at this scale.
        for (const test::TTrueObject &o : slide.Objects)
            if (o.Kind == test::TTrueKind::Isolated && std::hypot(o.X - x, o.Y - y) < 2) {
                ++matched;
                EXPECT_NEAR(l, o.LengthPx * 0.2, 0.2);
                EXPECT_NEAR(w, o.WidthPx * 0.2, 0.2);
            }
    }
    const int isolated = int(std::count_if(slide.Objects.begin(), slide.Objects.end(), [](const auto &o) {
        return o.Kind == test::TTrueKind::Isolated;
    }));
    // The header is not counted. Equality means the rows and the matches with isolated spores
    // balance, so a row for a touching or cut object would fail here.
    EXPECT_EQ(matched, int(run.Lines.size()) - 1);
    // One isolated spore may be missed, but a measured row without a partner may not occur.
    EXPECT_GE(matched, isolated - 1);

    // The same scale from a lens made at twice the picture's size: converted by the ratio of the widths.
    const QString lens = dir.filePath("x40.cam");
    QFile text(lens);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // At twice the width a pixel covers 0.1 um; the slide has half as many pixels across, so its
    // scale is 0.1 * 2 = 0.2, as in the first run.
    text.write(
        QString("[Setup]\r\nCircleScaleFactor=0.1\r\nMagnification=1\r\nImageWidth=%1\r\nImageHeight=%2\r\n")
            .arg(2 * slide.Picture.width())
            .arg(2 * slide.Picture.height())
            .toLatin1());
    // Closing flushes the text to disk before the child process opens the file.
    text.close();
    const TMeasureRun withLens = RunMeasure({ "--all", "--lens", lens, file });
    ASSERT_EQ(withLens.Code, 0) << withLens.Err.toStdString();
    EXPECT_EQ(withLens.Lines[0], "file,x_px,y_px,L_um,W_um,Q,angle_deg,status");
    QStringList statuses, accepted;
    for (qsizetype i = 1; i < withLens.Lines.size(); ++i) {
        const QStringList f = withLens.Lines[i].split(',');
        ASSERT_EQ(f.size(), 8);
        statuses << f[7];
        // Dropping the eighth column, the status, leaves a row in the format of the run without
        // --all.
        if (f[7] == "accepted")
            accepted << QStringList(f.mid(0, 7)).join(',');
    }
    // Compared as text and in order, so --all may add rows but not change or reorder the accepted
    // ones.
    EXPECT_EQ(accepted, run.Lines.mid(1));
    EXPECT_TRUE(statuses.contains("edge-cut"));
    EXPECT_TRUE(statuses.contains("touching"));
    EXPECT_TRUE(statuses.contains("out-of-focus"));
}

TEST(MeasureCommand, ExitCodesTellUnreadablePicturesFromBadCommandLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage blank(320, 240, QImage::Format_RGB32);
    blank.fill(QColor(200, 200, 200));
    const QString field = dir.filePath("blank.png");
    ASSERT_TRUE(blank.save(field));
    // Finding no spores is a success: code 0 and the header alone.
    const TMeasureRun empty = RunMeasure({ "--scale", "0.1", field });
    EXPECT_EQ(empty.Code, 0);
    EXPECT_EQ(empty.Lines, QStringList { "file,x_px,y_px,L_um,W_um,Q,angle_deg" });

    // One unreadable picture makes the whole run return 1, even with a readable one before it.
    const TMeasureRun missing = RunMeasure({ "--scale", "0.1", field, dir.filePath("gone.png") });
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(missing.Err.contains("gone.png")) << missing.Err.toStdString();
    EXPECT_EQ(RunMeasure({ "--lens", dir.filePath("none.cam"), field }).Code, 1);

    // a.cam is not created by this test, and a lens that cannot be read gives 1 above; the 2 for
    // --scale together with --lens therefore comes from the conflict, not from opening the file.
    for (const QStringList &bad : { QStringList {},
             QStringList { field },
             QStringList { "--scale", "-1", field },
             QStringList { "--scale", "x", field },
             QStringList { "--scale" },
             QStringList { "--scale", "0.1", "--lens", "a.cam", field },
             QStringList { "--scale", "0.1", "--frobnicate", field } }) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        EXPECT_EQ(RunMeasure(bad).Code, 2);
    }
}

} // namespace
} // namespace sporalyx
