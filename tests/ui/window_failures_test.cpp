// The window under failures and awkward timing: settings that cannot be read or written, a close that
// arrives while an action waits for the processing thread, and absurd typed sizes. The program goes on
// and tells the user which file failed.
#include "imaging/live/capture_thread.h"
#include "settings/ini_file32.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// Puts a folder where the settings file is, so that every write of it fails (also for root).
void BlockSettingsFile(const QString &iniName)
{
    QFile::remove(iniName);
    ASSERT_TRUE(QDir().mkpath(iniName));
}

} // namespace

TEST(WindowFailures, SettingsWritesThatFailAreReportedWithTheFileName)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QStringList warnings;
    f.Dialogs.OnWarn = [&](const QString &text) {
        warnings << text;
    };
    const QString iniName = f.Workspace() + "/Sporalyx.ini";
    BlockSettingsFile(iniName);

    // The Paths menu: the folder is still taken for this session.
    f.Dialogs.OnAskFolder = [](const QString &, const QString &) {
        return QString("/data/spores");
    };
    w.smImageFiles->trigger();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(iniName)) << warnings[0].toStdString();
    EXPECT_EQ(w.State.ImageFileDir, "/data/spores/");

    // The camera-mode choice stores its three keys as one write: one message, not three.
    ASSERT_TRUE(w.tabPreview->WriteVideoSettings);
    w.tabPreview->WriteVideoSettings("Cam", "640x480", 2);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[1].contains(iniName));
    EXPECT_EQ(w.Ini()->ReadInteger("Video", "VCapMode", 0), 2);

    // Later actions still write once the file can be written again.
    ASSERT_TRUE(QDir(iniName).removeRecursively());
    w.smStackPath->trigger();
    EXPECT_EQ(warnings.size(), 2);
    EXPECT_TRUE(ReadText(iniName).contains("VCapMode=2"));
    EXPECT_TRUE(ReadText(iniName).contains("Stack=/data/spores/"));
}

TEST(WindowFailures, UnusableSettingsFileAtStartGivesDefaultsAndAMessage)
{
    TWindowFixture f;
    BlockSettingsFile(f.Workspace() + "/Sporalyx.ini");
    TfrmSporalyx5 &w = f.Make();
    ASSERT_EQ(w.StartWarnings().size(), 1);
    EXPECT_TRUE(w.StartWarnings()[0].contains(f.Workspace() + "/Sporalyx.ini"));
    EXPECT_EQ(w.State.PicWidth, 640);
    QStringList shown;
    f.Dialogs.OnWarn = [&](const QString &text) {
        shown << text;
    };
    w.ShowAndStart();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(w.StartWarnings().isEmpty());
    // The window works and closes on defaults without writing over the folder.
    w.tabProcess->ieWidth->setText("800");
    EXPECT_EQ(w.State.PicWidth, 800);
    w.close();
    EXPECT_TRUE(QFileInfo(f.Workspace() + "/Sporalyx.ini").isDir());
}

TEST(WindowFailures, CloseWhileAnActionWaitsForThePauseClosesAfterItResumes)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.SetActivePage(piProcessPage, false);
    // The close arrives from the event loop that the pause's wait runs.
    QTimer::singleShot(0, &w, &QWidget::close);
    w.PauseCapture();
    ASSERT_NE(w.Capture(), nullptr) << "the close ran inside the pause";
    EXPECT_TRUE(w.Capture()->Paused());
    // A nested pause and resume keep the thread paused for the outer action.
    w.PauseCapture();
    w.ResumeCapture();
    EXPECT_TRUE(w.Capture()->Paused());
    EXPECT_TRUE(w.isVisible());
    w.ResumeCapture();
    EXPECT_TRUE(WaitFor([&] {
        return !w.isVisible();
    }));
    EXPECT_EQ(w.Capture(), nullptr);
    // Closing again does nothing.
    w.close();
    EXPECT_TRUE(QFileInfo::exists(f.Workspace() + "/Sporalyx.ini"));
}

TEST(WindowFailures, HugeTypedWidthGivesTheLargestPictureAndTheStackCountLeavesTheSizeAlone)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.tabProcess->ieWidth->setText("2147483647");
    EXPECT_EQ(w.State.PicWidth, MaxPicWidth);
    EXPECT_EQ(w.State.PicHeight, MaxPicHeight);
    EXPECT_GT(w.tabProcess->ieHeight->Value(), 0);

    // A height the user typed survives frames added to the stack (the count field changes).
    w.tabProcess->ieWidth->setText("800");
    w.tabProcess->ieHeight->setText("300");
    ASSERT_EQ(w.State.PicHeight, 300);
    w.SetActivePage(piProcessPage, false);
    w.AddToStack(false);
    ASSERT_EQ(w.tabProcess->ieStackImageCount->Value(), 1);
    EXPECT_EQ(w.tabProcess->ieHeight->Value(), 300);
    EXPECT_EQ(w.State.PicHeight, 300);
}

TEST(WindowFailures, StackCountAtStartCountsTheFramesAlreadyThere)
{
    TWindowFixture f;
    TfrmSporalyx5 &first = f.Start();
    const QString stack = first.State.StackFileDir;
    f.Destroy();
    WriteText(stack + "stack0001.jpg", "frame");
    WriteText(stack + "stack0002.jpg", "frame");
    TfrmSporalyx5 &w = f.Start();
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 2);

    // Another stack folder chosen through "Paths": its frames are counted.
    const QString other = f.Workspace() + "/OtherStack/";
    WriteText(other + "stack0001.jpg", "frame");
    f.Dialogs.OnAskFolder = [&](const QString &, const QString &) {
        return other;
    };
    w.smStackPath->trigger();
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 1);
}

TEST(WindowFailures, StillPicturesGoThroughTheGuardedLoader)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const QString broken = f.Workspace() + "/broken.png";
    WriteText(broken, "not a picture at all");
    QString error;
    EXPECT_FALSE(w.OpenStillImage(broken, &error));
    EXPECT_TRUE(error.contains(broken)) << error.toStdString();
    EXPECT_TRUE(w.tabPreview->chkLiveVideo->isChecked());

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString jpeg = f.Workspace() + "/still.JPEG";
    ASSERT_TRUE(picture.save(jpeg, "JPEG"));
    EXPECT_TRUE(w.OpenStillImage(jpeg, &error)) << error.toStdString();
    EXPECT_EQ(w.StaticPicture().size(), QSize(40, 30));
    EXPECT_FALSE(w.tabPreview->chkLiveVideo->isChecked());
}

TEST(WindowFailures, HelpWithoutAWebPageViewerOpensTheProgramsHelpWindow)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    WriteText(w.ProgramDir() + "/sx5help.htm", "<html><body><h1>Measuring spores</h1></body></html>");
    QString asked;
    w.HtmlViewer = [&](const QString &path) {
        asked = path;
        return false;
    };
    w.miHowTo->trigger();
    EXPECT_EQ(asked, w.ProgramDir() + "/sx5help.htm");
    auto *browser = w.findChild<QTextBrowser *>("HelpBrowser");
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->window()->isVisible());
    EXPECT_TRUE(browser->toPlainText().contains("Measuring spores"));

    // With a viewer, the program's window is not shown again.
    browser->window()->hide();
    w.HtmlViewer = [](const QString &) {
        return true;
    };
    w.miHowTo->trigger();
    EXPECT_FALSE(browser->window()->isVisible());
}

TEST(WindowFailures, ASavedCameraThatIsGoneIsToldAtStart)
{
    TWindowFixture f;
    f.SeedIni("[Video]\r\nSimulated=0\r\nDevice=Simulated Microscope\r\nCapMode=640x480x24b (RGB24)\r\n"
              "VCapMode=1\r\n");
    TfrmSporalyx5 &w = f.Make();
    ASSERT_EQ(w.StartWarnings().size(), 1);
    EXPECT_TRUE(
        w.StartWarnings()[0].startsWith("Cannot connect \"Simulated Microscope, 640x480x24b (RGB24)\": "))
        << w.StartWarnings()[0].toStdString();
    EXPECT_EQ(w.tabPreview->edPreviewCamera->text(), "[Choose camera and mode]");
}

TEST(WindowFailures, CraftedWindowGeometryIsFittedToTheScreens)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const char *cases[] = { "Width=2147483647\r\nHeight=2147483647\r\n",
        "Width=-5\r\nHeight=0\r\nLeft=-2147483648\r\nTop=2147483647\r\n",
        "Width=900\r\nHeight=700\r\nLeft=100000\r\nTop=-100000\r\n" };
    for (const char *settings : cases) {
        SCOPED_TRACE(settings);
        TWindowFixture f;
        f.SeedIni(QByteArray("[Preferences]\r\n") + settings);
        TfrmSporalyx5 &w = f.Start();
        const QRect placed = w.geometry();
        EXPECT_LE(placed.width(), std::max(area.width(), w.minimumWidth()));
        EXPECT_LE(placed.height(), std::max(area.height(), w.minimumHeight()));
        EXPECT_GE(placed.width(), w.minimumWidth());
        EXPECT_TRUE(area.intersects(w.frameGeometry())) << placed.x() << "," << placed.y();
    }
}
