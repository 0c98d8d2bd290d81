// sporalyx-cli calibrate: run as a process on micrometer pictures drawn with a known scale, its table
// on stdout, its exit codes and the lens file it writes.
#include "settings/ini_file32.h"
#include "synthetic_micrometer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Checks the calibrate command from outside: a test saves pictures in a temporary folder, hands
// their paths to RunCalibrate and judges the exit code and the two output streams that come back
// in the struct. The first test also reads the saved lens file through TIniFile32, so the written
// keys are covered as well as the printed table. A picture has to be on disk before the process
// starts, and the folder goes when the test's QTemporaryDir is destroyed.
struct TCalibrateRun {
    int Code = -1;
    QString Out;
    QString Err;
};

TCalibrateRun RunCalibrate(const QStringList &Args)
{
    QProcess p;
    p.start(SPORALYX_CLI_EXE, QStringList { "calibrate" } + Args);
    // EXPECT, because gtest's fatal ASSERT does a plain return and would not compile in a function
    // that returns a value.
    EXPECT_TRUE(p.waitForFinished(60000));
    // A crash gives -1, which matches none of the codes 0 to 3 the tests expect.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromLocal8Bit(p.readAllStandardOutput()),
        QString::fromLocal8Bit(p.readAllStandardError()) };
}

TEST(CalibrateCommand, PrintsTheScaleOfEachPictureAndSavesALens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::TMicrometer m;
    m.UnitsPerPixel = 0.25;
    m.AngleDeg = 30;
    const QString ruler = dir.filePath("ruler.png");
    ASSERT_TRUE(test::DrawMicrometer(m).save(ruler));
    // The same object is reused, so the angle of 30 degrees carries over to this picture.
    m.UnitsPerPixel = 0.1; // a 5-unit micrometer at 50 pixels a division
    m.Spacing = 5;
    m.W = 1280;
    m.H = 960;
    const QString fine = dir.filePath("fine.png");
    ASSERT_TRUE(test::DrawMicrometer(m).save(fine));

    const TCalibrateRun both = RunCalibrate({ ruler });
    ASSERT_EQ(both.Code, 0) << both.Err.toStdString();
    // Without trimmed() the final line break would split off an empty third entry.
    const QStringList lines = both.Out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "file,um_per_px,uncertainty,angle_deg,ticks");
    const QStringList fields = lines[1].split(',');
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[0], ruler);
    // The tolerance is relative: 0.25 * 2e-4 allows 0.00005 either way.
    EXPECT_NEAR(fields[1].toDouble(), 0.25, 0.25 * 2e-4);
    EXPECT_GT(fields[2].toDouble(), 0);
    EXPECT_NEAR(fields[3].toDouble(), 30, 0.5);
    EXPECT_GE(fields[4].toInt(), 8);

    const QString lens = dir.filePath("x40.cam");
    const TCalibrateRun saved = RunCalibrate({ "--spacing", "5", "--save-lens", lens, fine });
    ASSERT_EQ(saved.Code, 0) << saved.Err.toStdString();
    TIniFile32 ini(lens);
    // A missing key reads as the default 0 and so fails this check and the three below.
    EXPECT_NEAR(ini.ReadFloat("Setup", "CircleScaleFactor", 0), 0.1, 0.1 * 2e-4);
    EXPECT_EQ(ini.ReadFloat("Setup", "Magnification", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Setup", "ImageWidth", 0), 1280);
    EXPECT_EQ(ini.ReadInteger("Setup", "ImageHeight", 0), 960);
}

TEST(CalibrateCommand, ExitCodesTellNoRulerFromUnreadablePicturesAndBadCommandLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(QColor(190, 190, 190));
    const QString field = dir.filePath("blank.png");
    ASSERT_TRUE(blank.save(field));
    const TCalibrateRun none = RunCalibrate({ field });
    EXPECT_EQ(none.Code, 3);
    EXPECT_TRUE(none.Err.contains("blank.png")) << none.Err.toStdString();
    EXPECT_EQ(none.Out.trimmed(), "file,um_per_px,uncertainty,angle_deg,ticks");

    const TCalibrateRun missing = RunCalibrate({ dir.filePath("gone.png") });
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(missing.Err.contains("gone.png")) << missing.Err.toStdString();

    // The blank picture is readable and gives 3 when it is processed, so a 2 with it on the line
    // means the command line itself was refused.
    for (const QStringList &bad : { QStringList {},
             QStringList { "--spacing", "-3", field },
             QStringList { "--spacing" },
             QStringList { "--frobnicate", field },
             QStringList { "--save-lens", dir.filePath("a.cam"), field, field } }) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        EXPECT_EQ(RunCalibrate(bad).Code, 2);
    }
}

} // namespace
} // namespace sporalyx
