// The Preview page on the simulated microscope: the tree, connecting a mode, the Video settings.
#include "capture/dx_video_capture.h"
#include "imaging/live/capture_thread.h"
#include "settings/ini_file32.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

QTreeWidgetItem *FindDevice(QTreeWidget *tree, const QString &name)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == name)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

} // namespace

TEST(PreviewPage, SimulatedMicroscopeModeConnectsAndIsRememberedButItsCameraNodeIsNot)
{
    TWindowFixture f;
    f.SeedIni("[Video]\r\nSimulated=1\r\n");
    TfrmSporalyx5 &w = f.Start();
    QTreeWidget *tree = w.tabPreview->tvVideoSources;
    QTreeWidgetItem *camera = FindDevice(tree, "Simulated Microscope");
    ASSERT_NE(camera, nullptr);
    ASSERT_GT(camera->childCount(), 0);
    EXPECT_FALSE(w.tabPreview->btnSetUpCaptureDevice->isEnabled());

    // The camera node: nothing connects, nothing is written.
    tree->setCurrentItem(camera);
    EXPECT_FALSE(w.CaptureControl()->Previewing());
    EXPECT_EQ(w.Ini()->ReadString("Video", "Device", "none"), "none");

    int index = -1;
    for (int i = 0; i < camera->childCount(); ++i) {
        if (camera->child(i)->text(0) == "640x480x24b (RGB24)")
            index = i;
    }
    ASSERT_GE(index, 0);
    tree->setCurrentItem(camera->child(index));
    EXPECT_TRUE(w.CaptureControl()->Previewing()) << w.CaptureControl()->LastCaptureMessage().toStdString();
    EXPECT_EQ(w.tabPreview->edPreviewCamera->text(), "Simulated Microscope, 640x480x24b (RGB24)");
    EXPECT_EQ(w.Ini()->ReadString("Video", "Device", ""), "Simulated Microscope");
    EXPECT_EQ(w.Ini()->ReadString("Video", "CapMode", ""), "640x480x24b (RGB24)");
    EXPECT_EQ(w.Ini()->ReadInteger("Video", "VCapMode", -1), index);
    EXPECT_TRUE(ReadText(f.Workspace() + "/Sporalyx.ini").contains("CapMode=640x480x24b (RGB24)"));
    // The simulated device offers its controls dialog.
    EXPECT_TRUE(w.tabPreview->btnSetUpCaptureDevice->isEnabled());

    // Frames reach the preview view, which takes the video's size.
    ASSERT_TRUE(WaitFor([&] {
        return !w.tabPreview->dxCap->Frame().isNull();
    }));
    EXPECT_EQ(w.tabPreview->dxCap->size(), QSize(640, 480));

    // Refresh lists the devices again and leaves nothing connected.
    w.tabPreview->btnRefreshVideoDevices->click();
    EXPECT_NE(FindDevice(tree, "Simulated Microscope"), nullptr);
    EXPECT_FALSE(w.tabPreview->btnSetUpCaptureDevice->isEnabled());
    EXPECT_EQ(w.tabPreview->edPreviewCamera->text(), "[Choose camera and mode]");
    w.close();
}

TEST(PreviewPage, LastModeIsReconnectedAtStartAndLiveFramesReachTheProcessPage)
{
    TWindowFixture f;
    f.SeedIni("[Video]\r\nSimulated=1\r\nDevice=Simulated Microscope\r\nCapMode=640x480x24b (RGB24)\r\n"
              "VCapMode=1\r\n");
    TfrmSporalyx5 &w = f.Make();
    ASSERT_NE(w.CaptureControl(), nullptr);
    w.ShowAndStart();
    EXPECT_TRUE(w.CaptureControl()->Previewing());
    w.Capture()->SetCaptureRate(0);
    w.SetActivePage(piProcessPage, true);
    const int before = w.Capture()->ProcessedCount();
    ASSERT_TRUE(WaitFor(
        [&] {
            return w.Capture()->ProcessedCount() >= before + 2;
        },
        20000));
    w.close();
}

TEST(PreviewPage, NoSimulatedMicroscopeWithoutItsSetting)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    EXPECT_EQ(FindDevice(w.tabPreview->tvVideoSources, "Simulated Microscope"), nullptr);
    EXPECT_FALSE(w.CaptureControl()->Previewing());
}
