// The Preview page on the simulated microscope: the tree, connecting a mode, the Video settings.
#include "capture/dx_video_capture.h"
#include "capture/sim/simulated_microscope.h"
#include "imaging/live/capture_thread.h"
#include "settings/ini_file32.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// Compares column 0 exactly and case-sensitively and returns the first match, or null when no
// top-level item has that name. The tree keeps ownership of the item.
QTreeWidgetItem *FindDevice(QTreeWidget *tree, const QString &name)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == name)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

QTreeWidgetItem *FindMode(QTreeWidget *tree, const QString &device, const QString &mode)
{
    QTreeWidgetItem *camera = FindDevice(tree, device);
    // The null test sits in the loop condition, so an unknown device falls through to the null
    // return instead of being dereferenced.
    for (int i = 0; camera && i < camera->childCount(); ++i) {
        if (camera->child(i)->text(0) == mode)
            return camera->child(i);
    }
    return nullptr;
}

// The mode nodes shown bold: the connected one, and only it.
QStringList BoldModes(QTreeWidget *tree)
{
    QStringList bold;
    // Looks at two levels, devices and their modes. The result follows tree order and is empty
    // when no mode is marked.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            if (top->child(j)->font(0).bold())
                bold << top->child(j)->text(0);
        }
    }
    return bold;
}

// Takes the text before the first space and splits it at 'x': "640x480x16b (YUY2)" becomes "640",
// "480" and "16b", so 640 by 480. A missing or non-numeric part counts as 0.
QSize SizeOfMode(const QString &mode)
{
    const QStringList parts = mode.section(' ', 0, 0).split('x');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}

// A window started on the simulated microscope in its first mode, with warnings collected.
class SimulatedPreviewTest : public ::testing::Test
{
protected:
    // The order matters: the simulator is reset and the ini seeded before Start(), because the
    // start itself reconnects the saved mode.
    void SetUp() override
    {
        SimulatedMicroscope().Reset();
        F.SeedIni("[Video]\r\nSimulated=1\r\nDevice=Simulated Microscope\r\nCapMode=640x480x16b (YUY2)\r\n"
                  "VCapMode=0\r\n");
        W = &F.Start();
        W->resize(1400, 1000);
        Page = W->tabPreview;
        // Installed after Start(), so this list holds only warnings raised from here on, not those
        // of the start.
        F.Dialogs.OnWarn = [this](const QString &text) {
            Warnings << text;
        };
        Tree = Page->tvVideoSources;
        Camera = FindDevice(Tree, "Simulated Microscope");
        // A failed ASSERT in SetUp keeps the test body from running, so the tests use Camera
        // without checking it again.
        ASSERT_NE(Camera, nullptr);
        // The tests address modes by child index, up to 5, so a change in the simulator's mode
        // list has to be carried into them.
        ASSERT_EQ(Camera->childCount(), 6);
    }
    // Runs even when a body stops at a failed ASSERT, so a test that ends before its own Plug()
    // still reaches this Reset(). W is set before the first ASSERT in SetUp and is therefore valid
    // here.
    void TearDown() override
    {
        SimulatedMicroscope().Reset();
        W->close();
    }

    // Waits until the preview view shows frames of `mode`.
    bool ShowsFramesOf(const QString &mode)
    {
        return WaitFor(
            [&] {
                // Size is the only criterion. Modes that share a size, such as the two of 640x480,
                // can't be told apart here, and a frame left from one satisfies the wait for the
                // other.
                return Page->dxCap->Frame().size() == SizeOfMode(mode);
            },
            30000);
    }

    // The page shows `mode` as the connected one and the control previews it.
    void ExpectConnected(const QString &mode)
    {
        // These are EXPECTs, so one call reports every mismatch. The state that must be right as
        // soon as the choice returns comes first; the wait for frames, which arrive later, comes
        // last.
        EXPECT_TRUE(W->CaptureControl()->Previewing());
        EXPECT_EQ(Page->edPreviewCamera->text(), "Simulated Microscope, " + mode);
        EXPECT_EQ(BoldModes(Tree), QStringList { mode });
        // Compares item pointers, so the page must hold the very node in the tree and not one with
        // equal text.
        EXPECT_EQ(Page->CurrentModeNode(), FindMode(Tree, "Simulated Microscope", mode));
        EXPECT_TRUE(Page->btnSetUpCapturePin->isEnabled());
        EXPECT_EQ(W->Ini()->ReadString("Video", "CapMode", ""), mode);
        EXPECT_TRUE(ShowsFramesOf(mode))
            << Page->dxCap->Frame().width() << "x" << Page->dxCap->Frame().height();
    }

    TWindowFixture F;
    // W, Page, Tree and Camera are borrowed pointers, filled in SetUp and never deleted here.
    // GoogleTest builds a new fixture object for each test.
    TfrmSporalyx5 *W = nullptr;
    PreviewPage *Page = nullptr;
    QTreeWidget *Tree = nullptr;
    QTreeWidgetItem *Camera = nullptr;
    QStringList Warnings;
};

} // namespace

TEST_F(SimulatedPreviewTest, ChoosingModesInTheTreeSwitchesEveryTimeAfterTheStart)
{
    // The start reconnected the saved mode; every later choice must switch as well.
    ExpectConnected("640x480x16b (YUY2)");
    Camera->setExpanded(true);
    const int count = Camera->childCount();
    std::vector<int> path;
    // With six modes the path begins 1, 0, 2, 2, 1, 3, 3, 2, 4 and has 18 steps. It mixes steps
    // forward, steps back, jumps of two and the same mode twice running, and wraps round at the
    // end.
    for (int a = 0; a < count; ++a)
        for (int next : { (a + 1) % count, a, (a + 2) % count })
            path.push_back(next);
    for (int index : path) {
        QTreeWidgetItem *node = Camera->child(index);
        SCOPED_TRACE(node->text(0).toStdString());
        // Where the path repeats an index, Qt reports no change of the current item; the
        // connection must then simply still stand.
        Tree->setCurrentItem(node);
        ExpectConnected(node->text(0));
        // The ini keeps the mode twice: its text in CapMode and its position among the camera's
        // children in VCapMode.
        EXPECT_EQ(W->Ini()->ReadInteger("Video", "VCapMode", -1), index);
    }
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join('\n').toStdString();
}

TEST_F(SimulatedPreviewTest, AFormatChosenInTheSettingsDialogsBecomesTheConnectedMode)
{
    ExpectConnected("640x480x16b (YUY2)");
    // The dialog's OK with another format does what the format chooser does.
    int chosen = 0;
    // Stands in for the dialog. It captures `chosen` by reference, so each click applies the value
    // set just before it.
    W->CaptureControl()->SetDialogHandler([&](TDXVideoCapture &control, TCaptureDialog) {
        return control.SetVCapMode(chosen);
    });
    // Starting from mode 0, the steps go to 3, 0, 1 and 2. Each differs from the mode before it,
    // so a click that did nothing would fail.
    const struct {
        QPushButton *button;
        int mode;
    } steps[] = {
        { Page->btnSetUpCapturePin, 3 },
        { Page->btnSetUpPreviewPin, 0 },
        { Page->btnSetUpCapturePin, 1 },
        { Page->btnSetUpPreviewPin, 2 },
    };
    for (const auto &step : steps) {
        chosen = step.mode;
        const QString mode = Camera->child(step.mode)->text(0);
        SCOPED_TRACE(mode.toStdString());
        // Checked on each round because click() on a disabled button does nothing.
        ASSERT_TRUE(step.button->isEnabled());
        step.button->click();
        ExpectConnected(mode);
    }
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join('\n').toStdString();
}

TEST_F(SimulatedPreviewTest, AModeThatCannotStartSaysWhy)
{
    ExpectConnected("640x480x16b (YUY2)");
    SimulatedMicroscope().Unplug();
    Tree->setCurrentItem(Camera->child(1));
    EXPECT_FALSE(W->CaptureControl()->Previewing());
    // The failed choice doesn't fall back to the earlier mode: the field shows its prompt and no
    // node stays bold.
    EXPECT_EQ(Page->edPreviewCamera->text(), "[Choose camera and mode]");
    EXPECT_TRUE(BoldModes(Tree).isEmpty());
    // Fatal, because the next lines index the list.
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].contains("640x480x24b (RGB24)")) << Warnings[0].toStdString();
    EXPECT_TRUE(Warnings[0].contains("Can not run preview setup")) << Warnings[0].toStdString();
    // Plugged in again, the same choice works.
    SimulatedMicroscope().Plug();
    // Child 2 is a different node from the failed child 1, so Qt reports a change of the current
    // item.
    Tree->setCurrentItem(Camera->child(2));
    ExpectConnected("1280x960x16b (YUY2)");
    // Still the one warning from the failure: the successful connection adds none.
    EXPECT_EQ(Warnings.size(), 1);
}

TEST_F(SimulatedPreviewTest, ModeNamesControlsAndDialogTitlesAreNotCutOff)
{
    QApplication::processEvents();
    // Every mode text fits the tree beside its indentation, and its tool tip holds it in full.
    QFont bold = Tree->font();
    // Measured in bold because the connected mode is drawn bold, and each mode can become the
    // connected one.
    bold.setBold(true);
    Camera->setExpanded(true);
    QApplication::processEvents();
    for (int i = 0; i < Camera->childCount(); ++i) {
        QTreeWidgetItem *node = Camera->child(i);
        SCOPED_TRACE(node->text(0).toStdString());
        // The left edge of the item's rectangle already includes the indentation, so left edge
        // plus text width is where the text ends.
        EXPECT_LE(Tree->visualItemRect(node).left() + QFontMetrics(bold).horizontalAdvance(node->text(0)),
            Tree->viewport()->width());
        EXPECT_TRUE(node->toolTip(0).endsWith(node->text(0)));
    }
    // Every button and check box of every page's control group gets the width its caption needs.
    for (TPage *page : W->findChildren<TPage *>()) {
        if (!page->Group())
            continue;
        // Each page is made current and its events run before measuring, so that its layout has
        // real sizes.
        W->PageControl->setCurrentWidget(page);
        QApplication::processEvents();
        EXPECT_GE(page->Group()->width(), 144) << page->objectName().toStdString();
        for (QAbstractButton *b : page->Group()->findChildren<QAbstractButton *>()) {
            // isVisibleTo() leaves out buttons hidden on purpose within the group, whose width
            // means nothing.
            if (b->isVisibleTo(page->Group())) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
            }
        }
    }
    W->PageControl->setCurrentWidget(Page);
    // The format chooser is wide enough for its title beside the title bar's buttons.
    for (QPushButton *button : { Page->btnSetUpCapturePin, Page->btnSetUpPreviewPin }) {
        int width = 0, titleWidth = 0;
        // Other events may run before the dialog opens: look for it until it is there.
        QTimer look;
        // click() below doesn't return while the modal dialog is open, so the measuring happens in
        // this timer, inside the dialog's own event loop. reject() closes the dialog and lets
        // click() return.
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
                QFont font = dialog->font();
                font.setBold(true);
                titleWidth = QFontMetrics(font).horizontalAdvance(dialog->windowTitle());
                width = dialog->width();
                dialog->reject();
            }
        });
        // Must start before the click, or nothing would close the dialog.
        look.start(20);
        button->click();
        // Stays 0 if no input dialog was ever found, so this also proves that the chooser opened.
        EXPECT_GT(titleWidth, 0);
        // The extra 100 pixels are for the title bar's buttons: a title 150 pixels wide needs a
        // dialog of at least 250.
        EXPECT_GE(width, titleWidth + 100);
    }
    // Rejecting both dialogs must leave the connected mode as it was.
    ExpectConnected("640x480x16b (YUY2)");
}

TEST_F(SimulatedPreviewTest, TheCameraBarStaysInViewWhileALargeFrameScrolls)
{
    // At 2592x1944 the frame is larger than the 1400x1000 window, so it has to scroll both ways.
    Tree->setCurrentItem(Camera->child(5));
    ExpectConnected("2592x1944x24b (RGB24)");
    TScrollBox *box = Page->boxPreview();
    QApplication::processEvents();
    for (QScrollBar *bar : { box->verticalScrollBar(), box->horizontalScrollBar() }) {
        // Without a scroll range, setValue(0) would move nothing and the checks below would prove
        // nothing.
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum() / 2);
    }
    QApplication::processEvents();
    QLabel *textBar = box->TextBar();
    EXPECT_EQ(textBar->mapTo(box->viewport(), QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(textBar->width(), box->viewport()->width());
    // Nothing covers it: the camera field is what lies under its top line.
    QWidget *top = box->viewport()->childAt(Page->edPreviewCamera->mapTo(box->viewport(), QPoint(4, 4)));
    // childAt() returns the visible child at that point, so another widget lying over the field
    // would be found instead.
    EXPECT_EQ(top, Page->edPreviewCamera);
}

TEST_F(SimulatedPreviewTest, TheCrosshairIsDrawnOnceIntoThePreviewedFrame)
{
    ExpectConnected("640x480x16b (YUY2)");
    W->CaptureControl()->SetCrosshairSize(40);
    // Holding this copy keeps its pixel buffer referenced, so a different constBits() address
    // below means another image has arrived.
    const QImage before = Page->dxCap->Frame();
    ASSERT_TRUE(WaitFor([&] {
        return Page->dxCap->Frame().constBits() != before.constBits();
    }));
    // Both pictures are converted to one format so that their pixel values compare directly.
    const QImage frame = Page->dxCap->Frame().convertToFormat(QImage::Format_RGB32);
    const QImage shown = Page->dxCap->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Fatal, because a scaled view would make the same coordinates mean different points.
    ASSERT_EQ(shown.size(), frame.size());
    // Along both arms the view shows exactly the frame's pixels: the crosshair in the frame, no second one.
    const int cx = frame.width() / 2, cy = frame.height() / 2;
    // At 640x480 the centre is (320, 240), so this walks x from 280 to 360 and y from 200 to 280.
    for (int d = -40; d <= 40; ++d) {
        EXPECT_EQ(shown.pixel(cx + d, cy), frame.pixel(cx + d, cy)) << d;
        EXPECT_EQ(shown.pixel(cx, cy + d), frame.pixel(cx, cy + d)) << d;
    }
    W->CaptureControl()->SetCrosshairSize(0);
}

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
    // The default "none" comes back only while the key is absent, which shows that nothing was
    // stored.
    EXPECT_EQ(w.Ini()->ReadString("Video", "Device", "none"), "none");

    int index = -1;
    // Looks the mode up by its text, so this test doesn't depend on its position; the position
    // found is what VCapMode must hold.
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
    // Reads the file itself while the window is still open: the choice must reach the disk at
    // once, not at closing.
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
    // Looks the device up again instead of using `camera`, since listing the devices anew may
    // replace the items.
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
    // Make() and ShowAndStart() are called separately here, to check that the capture control
    // exists before the start.
    TfrmSporalyx5 &w = f.Make();
    ASSERT_NE(w.CaptureControl(), nullptr);
    w.ShowAndStart();
    EXPECT_TRUE(w.CaptureControl()->Previewing());
    // The reconnected mode is in sight: its camera is open and the mode is marked.
    QTreeWidgetItem *camera = FindDevice(w.tabPreview->tvVideoSources, "Simulated Microscope");
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isExpanded());
    ASSERT_GT(camera->childCount(), 1);
    EXPECT_TRUE(camera->child(1)->font(0).bold());
    w.Capture()->SetCaptureRate(0);
    w.SetActivePage(piProcessPage, true);
    // The count is taken after the page change and the wait is relative to it, so earlier frames
    // don't satisfy it: from 5 it must reach 7.
    const int before = w.Capture()->ProcessedCount();
    ASSERT_TRUE(WaitFor(
        [&] {
            return w.Capture()->ProcessedCount() >= before + 2;
        },
        20000));
    w.close();
}

// No ini is seeded here, so the Simulated=1 entry that the other tests write is absent.
TEST(PreviewPage, NoSimulatedMicroscopeWithoutItsSetting)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    EXPECT_EQ(FindDevice(w.tabPreview->tvVideoSources, "Simulated Microscope"), nullptr);
    EXPECT_FALSE(w.CaptureControl()->Previewing());
}
