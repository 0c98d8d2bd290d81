// The window shell: first start in an empty home, settings round trip, pages, size rules, placement,
// menus and keys.
#include "settings/ini_file32.h"
#include "ui/scroll_box.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// The given lines land in [Preferences] because that section header comes last. Each line passed
// in must end with \r\n; an empty string leaves the section empty.
QByteArray Seed(const char *preferences)
{
    return QByteArray("[Video]\r\nSimulated=1\r\n[Preferences]\r\n") + preferences;
}

} // namespace

// Runs one whole life of the window: files placed in the program folder must turn up in the
// workspace after the start, and the settings must be in the ini file once the window is closed.
// The ini is read back through a separate TIniFile32, so the checks see what was written and not
// what the window holds in memory.
TEST(MainWindow, FirstStartSeedsTheWorkspaceAndWritesTheSettingsOnClose)
{
    TWindowFixture f;
    f.SeedIni(Seed(""));
    // These files have to exist before Start, which is when they are carried over to the
    // workspace.
    WriteText(f.ProgramDir() + "/CamFiles/sample.cam", "[Setup]\r\n");
    WriteText(f.ProgramDir() + "/Lenses/x40.cam", "[Setup]\r\nCircleScaleFactor=0.1\r\n");
    WriteText(f.ProgramDir() + "/Images/slide.jpg", "not really a picture");

    TfrmSporalyx5 &w = f.Start();
    const QString ws = f.Workspace();
    EXPECT_EQ(w.State.SporalyxDir, ws);
    EXPECT_TRUE(ReadText(ws + "/Sporalyx.ini").contains("Simulated=1"));
    EXPECT_TRUE(QFileInfo::exists(ws + "/CamFiles/sample.cam"));
    EXPECT_TRUE(QFileInfo::exists(ws + "/Lenses/x40.cam"));
    EXPECT_TRUE(QFileInfo::exists(ws + "/Images/slide.jpg"));
    // Neither folder was seeded above, yet both must exist after the start.
    EXPECT_TRUE(QDir(ws + "/Images/Stack").exists());
    EXPECT_TRUE(QDir(ws + "/Images/Gallery1").exists());
    EXPECT_EQ(w.State.CamFileDir, ws + "/CamFiles/");
    EXPECT_EQ(w.State.GalleryFileDir, ws + "/Images/Gallery1/");
    // The seed names no picture size, so 640x480 is the default.
    EXPECT_EQ(w.State.PicWidth, 640);
    EXPECT_EQ(w.State.PicHeight, 480);
    EXPECT_EQ(w.size(), QSize(820, 600));
    EXPECT_TRUE(w.windowTitle().endsWith("[Choose lens]"));
    EXPECT_FALSE(w.State.Initialising);

    // The array counts from zero while the ini keys count from one, so edL[2] is read back below
    // as L3.
    w.tabExtras->edL[2]->setText("gimp,%Images%");
    w.tabProcess->chkFlipY->setChecked(true);
    w.close();
    f.Destroy();

    TIniFile32 ini(ws + "/Sporalyx.ini");
    EXPECT_EQ(ini.ReadString("Paths", "CamFiles", ""), ws + "/CamFiles/");
    // No separate folder was chosen for CompFiles, so it is the same as CamFiles.
    EXPECT_EQ(ini.ReadString("Paths", "CompFiles", ""), ws + "/CamFiles/");
    EXPECT_EQ(ini.ReadString("Paths", "Lenses", ""), ws + "/Lenses/");
    EXPECT_EQ(ini.ReadString("Paths", "Images", ""), ws + "/Images/");
    EXPECT_EQ(ini.ReadString("Paths", "Stack", ""), ws + "/Images/Stack/");
    EXPECT_EQ(ini.ReadString("Paths", "Gallery", ""), ws + "/Images/Gallery1/");
    EXPECT_EQ(ini.ReadInteger("Preferences", "Width", 0), 820);
    EXPECT_EQ(ini.ReadInteger("Preferences", "Height", 0), 600);
    EXPECT_EQ(ini.ReadInteger("Preferences", "PicWidth", 0), 640);
    EXPECT_EQ(ini.ReadInteger("Preferences", "PicHeight", 0), 480);
    EXPECT_TRUE(ini.ReadBool("Preferences", "FlipY", false));
    // The fallback is the opposite of the expected value, so a key that was never written fails
    // the check. The same holds for FlipY above.
    EXPECT_FALSE(ini.ReadBool("Preferences", "FlipX", true));
    EXPECT_EQ(ini.ReadString("Launch", "L3", ""), "gimp,%Images%");
    // A value that came from the seed must survive the save.
    EXPECT_EQ(ini.ReadString("Video", "Simulated", ""), "1");
}

// Starts the window twice on one fixture, so the second start finds the workspace and ini file
// left by the first. Options changed in the first run must come back, and one that was not touched
// must stay off.
TEST(MainWindow, StartsWithoutAnySeedsAndKeepsSavedPreferences)
{
    TWindowFixture f;
    // No seeds at all: empty folders and defaults.
    TfrmSporalyx5 &w = f.Start();
    EXPECT_TRUE(QDir(f.Workspace() + "/CamFiles").exists());
    EXPECT_TRUE(QFileInfo::exists(f.Workspace() + "/Sporalyx.ini"));
    // No saved camera: the field asks for one instead of naming a camera that is not connected.
    EXPECT_EQ(w.tabPreview->edPreviewCamera->text(), "[Choose camera and mode]");
    w.SetAlignControlsRight(true);
    w.miAutoFreeze->setChecked(true);
    w.close();
    f.Destroy();

    // A new window needs a new reference; w belonged to the one destroyed above.
    TfrmSporalyx5 &again = f.Start();
    EXPECT_TRUE(again.miAlignControlsRight->isChecked());
    EXPECT_TRUE(again.tabProcess->AlignRight());
    EXPECT_TRUE(again.miAutoFreeze->isChecked());
    EXPECT_FALSE(again.miAutoSwap->isChecked());
}

TEST(MainWindow, EightPagesInOrderWithTheirFrames)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const QStringList captions = {
        "Preview", "Process", "Stack", "Measure", "Compare", "Statistics", "Gallery", "Extras"
    };
    ASSERT_EQ(w.PageControl->count(), captions.size());
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(w.PageControl->tabText(i), captions[i]);
    // Ties the page constants to the tab order: code that switches pages by constant depends on
    // each index matching its tab.
    EXPECT_EQ(w.PageControl->widget(piMeasurePage), w.tabMeasure);

    const std::pair<TPage *, int> groups[] = { { w.tabPreview, 144 },
        { w.tabProcess, 144 },
        { w.tabFocusStack, 144 },
        { w.tabMeasure, 144 },
        { w.tabCompare, 144 },
        { w.tabStats, 153 },
        { w.tabGallery, 144 } };
    for (auto [page, width] : groups) {
        ASSERT_NE(page->Group(), nullptr);
        // At least the classic width; wider where the controls' texts need it in the fonts in use.
        EXPECT_GE(page->Group()->width(), width);
        EXPECT_EQ(page->Box()->TextBar()->height(), 23);
    }
    // Extras has no control group, which is why it is missing from the list above.
    EXPECT_EQ(w.tabExtras->Group(), nullptr);

    // Docking: the group moves to the right of the box and back.
    w.PageControl->setCurrentIndex(piProcessPage);
    // The layout has to settle before positions are compared, here and again after the trigger.
    QCoreApplication::processEvents();
    EXPECT_LT(w.tabProcess->Group()->x(), w.tabProcess->Box()->x());
    w.miAlignControlsRight->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.miAlignControlsRight->isChecked());
    EXPECT_GT(w.tabProcess->Group()->x(), w.tabProcess->Box()->x());
}

// Each side is clamped by itself, without keeping the proportions: 100 is raised to 160 and 5000
// lowered to 1944, giving 160x1944. The image views and both size fields must show the clamped
// numbers, not the saved ones.
TEST(MainWindow, SavedPictureSizeIsClampedToItsLimits)
{
    TWindowFixture f;
    f.SeedIni(Seed("PicWidth=100\r\nPicHeight=5000\r\n"));
    TfrmSporalyx5 &w = f.Start();
    EXPECT_EQ(w.State.PicWidth, 160);
    EXPECT_EQ(w.State.PicHeight, 1944);
    EXPECT_EQ(w.tabProcess->imgProcess->size(), QSize(160, 1944));
    EXPECT_EQ(w.tabMeasure->imgMeasure->size(), QSize(160, 1944));
    EXPECT_EQ(w.tabProcess->ieWidth->Value(), 160);
    EXPECT_EQ(w.tabProcess->ieHeight->Value(), 1944);
}

// The rule works one way: a new width sets the height at 4:3, while a new height leaves the width
// alone. Here 800 gives 600, and the 300 entered afterwards keeps 800.
TEST(MainWindow, SizeFieldsFollowTheWidthRule)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    TIntegerEdit *width = w.tabProcess->ieWidth;
    TIntegerEdit *height = w.tabProcess->ieHeight;
    width->setFocus();
    // Selecting everything makes the typed digits replace the old number instead of being added to
    // it.
    width->selectAll();
    QTest::keyClicks(width, "800");
    EXPECT_EQ(height->Value(), 600);
    EXPECT_EQ(w.State.PicWidth, 800);
    EXPECT_EQ(w.State.PicHeight, 600);
    EXPECT_EQ(w.tabGallery->imgGalleryPic->size(), QSize(800, 600));

    height->setFocus();
    height->selectAll();
    QTest::keyClicks(height, "300");
    EXPECT_EQ(width->Value(), 800);
    EXPECT_EQ(w.State.PicWidth, 800);
    EXPECT_EQ(w.State.PicHeight, 300);

    // Letters do not reach a numeric field; values beyond the limits are clamped for the picture only.
    QTest::keyClicks(width, "x");
    EXPECT_EQ(width->text(), "800");
    width->setText("5000");
    // The height field is worked out from the unclamped width, 5000 * 3 / 4 = 3750, while the
    // picture stops at 2592x1944.
    EXPECT_EQ(height->Value(), 3750);
    EXPECT_EQ(w.State.PicWidth, 2592);
    EXPECT_EQ(w.State.PicHeight, 1944);
    // An empty width gives the smallest picture, 160x120.
    width->setText("");
    EXPECT_EQ(w.State.PicWidth, 160);
    EXPECT_EQ(w.State.PicHeight, 120);
}

// The expected x is (bw - vw) / 2, and y is (bh + 23 - vh) / 2, where 23 is the text bar's height.
// For 800x600 and 640x480 this gives 80 and 143 / 2 = 71. Halves are cut towards zero, also for
// negative values: (200 + 23 - 480) / 2 is -128, not -129. Changing the rounding would break the
// third case.
TEST(MainWindow, PlacementCentresViewsBelowTheTextBar)
{
    struct {
        int bw, bh, vw, vh, x, y;
    } cases[] = {
        { 800, 600, 640, 480, 80, 71 },
        { 641, 500, 640, 480, 0, 21 },
        { 300, 200, 640, 480, -170, -128 }, // larger than the box: negative, shown from the edges
        { 801, 601, 1, 1, 400, 311 },
    };
    for (const auto &c : cases) {
        const QPoint p = PlacementInBox(c.bw, c.bh, c.vw, c.vh);
        EXPECT_EQ(p, QPoint(c.x, c.y)) << c.bw << "x" << c.bh;
    }

    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.resize(1400, 1000);
    w.SetActivePage(piMeasurePage, false);
    // Events are processed after the resize and again after the new picture size, so the box has
    // its final size and the view its final place when they are read.
    QCoreApplication::processEvents();
    w.SetPictureSize(320, 240);
    QCoreApplication::processEvents();
    TScrollBox *box = w.tabMeasure->Box();
    // Uses the box's actual size, so the check does not depend on how much room the window's other
    // parts take.
    const QPoint expected = PlacementInBox(box->BoxSize().width(), box->BoxSize().height(), 320, 240);
    EXPECT_EQ(w.tabMeasure->imgMeasure->pos(), expected);
}

TEST(MainWindow, RestoreSizePositionCentresTheWindowWithTheSavedSize)
{
    TWindowFixture f;
    f.SeedIni(Seed("Left=-5000\r\nTop=10\r\nWidth=900\r\nHeight=650\r\nPicWidth=1280\r\nPicHeight=960\r\n"));
    TfrmSporalyx5 &w = f.Start();
    // A saved place off every screen is brought onto the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(w.x(), area.x());
    // Window and picture are both moved away from the saved sizes, so the restore has something to
    // undo in each.
    w.resize(1000, 700);
    w.SetPictureSize(320, 240);
    w.miRestoreSizePosition->trigger();
    // The saved size, as far as the screen holds it (never below the window's least size), centred.
    const QSize expected(std::clamp(900, w.minimumWidth(), std::max(w.minimumWidth(), area.width())),
        std::clamp(650, w.minimumHeight(), std::max(w.minimumHeight(), area.height())));
    // Centring uses the whole screen, whereas the size limit above uses only the available area.
    // In that limit the upper bound is never below the minimum width or height, because std::clamp
    // requires ordered bounds.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w.size(), expected);
    EXPECT_EQ(w.x(), screen.x() + (screen.width() - expected.width()) / 2);
    EXPECT_EQ(w.y(), screen.y() + (screen.height() - expected.height()) / 2);
    EXPECT_EQ(w.State.PicWidth, 1280);
    EXPECT_EQ(w.State.PicHeight, 960);
    EXPECT_EQ(w.tabProcess->ieWidth->Value(), 1280);
    EXPECT_EQ(w.tabProcess->ieHeight->Value(), 960);
}

TEST(MainWindow, PathsItemsWriteOnlyWhenAFolderIsChosen)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    const QString gallery = w.State.GalleryFileDir;
    QString askedTitle;
    // An empty answer stands for a cancelled dialog: neither the folder in State nor the ini may
    // change.
    f.Dialogs.OnAskFolder = [&](const QString &title, const QString &) {
        askedTitle = title;
        return QString();
    };
    w.smGalleryPath->trigger();
    EXPECT_EQ(askedTitle, "Choose Gallery Folder");
    EXPECT_EQ(w.State.GalleryFileDir, gallery);
    // The fallback "unset" comes back only if the key is absent, which shows that cancelling wrote
    // nothing.
    EXPECT_EQ(w.Ini()->ReadString("Paths", "Gallery", "unset"), "unset");

    // Given a value beforehand so that the check below can see it being cleared when the folder
    // changes.
    w.State.CamFile = "/x/a.cam";
    f.Dialogs.OnAskFolder = [&](const QString &title, const QString &) {
        askedTitle = title;
        return QString("/data/spores");
    };
    w.smCamFiles->trigger();
    EXPECT_EQ(askedTitle, "Choose CamFiles Folder");
    // The chosen folder has no trailing slash; one is added before it is stored. The same choice
    // also sets CompFiles.
    EXPECT_EQ(w.State.CamFileDir, "/data/spores/");
    EXPECT_EQ(w.State.CompFileDir, "/data/spores/");
    EXPECT_TRUE(w.State.CamFile.isEmpty());
    EXPECT_EQ(w.Ini()->ReadString("Paths", "CamFiles", ""), "/data/spores/");
    EXPECT_EQ(w.Ini()->ReadString("Paths", "CompFiles", ""), "/data/spores/");
    // Reaches the disk at once.
    EXPECT_TRUE(ReadText(f.Workspace() + "/Sporalyx.ini").contains("CamFiles=/data/spores/"));

    // "Stack Path", chosen or cancelled, leaves the stack subfolder field at "[Stack Subfolder]" and the
    // count at the frames of the stack folder itself.
    const QString stack = f.Workspace() + "/other stack";
    // Two frames lie in the folder itself and one in a subfolder, so a count of 2 shows that the
    // subfolder is left out.
    for (const char *name : { "stack0001.jpg", "stack0002.jpg", "moss/stack0001.jpg" })
        WriteText(stack + "/" + name, "x");
    // The order matters: the first round chooses the folder, and the second cancels and must still
    // find it in place. The subfolder is set to "moss" each time, so that the reset is visible in
    // both rounds.
    for (const QString &chosen : { stack, QString() }) {
        w.tabProcess->edStackSubfolder->setText("moss");
        f.Dialogs.OnAskFolder = [&](const QString &, const QString &) {
            return chosen;
        };
        w.smStackPath->trigger();
        EXPECT_EQ(w.State.StackFileDir, stack + "/");
        EXPECT_EQ(w.tabProcess->edStackSubfolder->text(), "[Stack Subfolder]");
        EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 2);
    }
}

// Follows Enter through the pages: Preview leads to Process, Process to Measure, and Measure back
// to Process. Key_Return and Key_Enter are both used, as Qt reports the main key and the keypad
// key separately.
TEST(MainWindow, KeyHookSwitchesPagesExceptInPlainTextFields)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QApplication::setActiveWindow(&w);
    w.SetActivePage(piPreviewPage, false);
    w.tabPreview->tvVideoSources->setFocus();
    QTest::keyClick(w.tabPreview->tvVideoSources, Qt::Key_Return);
    EXPECT_EQ(w.PageControl->currentIndex(), piProcessPage);

    // Enter on the Process page hands the picture to the Measure page (also from a numeric field).
    w.tabProcess->imgProcess->Picture().fill(QColor(10, 20, 30));
    w.tabProcess->ieWidth->setFocus();
    QTest::keyClick(w.tabProcess->ieWidth, Qt::Key_Enter);
    EXPECT_EQ(w.PageControl->currentIndex(), piMeasurePage);
    // The test colour must arrive too, which shows that the picture itself was handed over and not
    // just the page changed.
    EXPECT_EQ(w.tabMeasure->imgMeasure->Picture().pixelColor(5, 5), QColor(10, 20, 30));
    EXPECT_EQ(w.tabMeasure->imgMeasure->size(), w.tabProcess->imgProcess->size());

    w.tabMeasure->Box()->setFocus();
    QTest::keyClick(w.tabMeasure->Box(), Qt::Key_Return);
    EXPECT_EQ(w.PageControl->currentIndex(), piProcessPage);

    // A plain text field keeps its Enter.
    w.SetActivePage(piPreviewPage, false);
    // This is a plain QLineEdit, unlike the numeric ieWidth above, so Enter must not change the
    // page.
    QLineEdit *plain = w.tabPreview->edPreviewCamera;
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(w.PageControl->currentIndex(), piPreviewPage);
}

// The second argument of SetActivePage decides the outcome: false leaves AverageChanged alone,
// true sets it. A change made through the tab bar counts as the user's and sets it as well.
TEST(MainWindow, UserPageChangeRestartsTheAverageButProgramSwitchesDoNot)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.State.AverageChanged = false;
    w.SetActivePage(piGalleryPage, false);
    EXPECT_FALSE(w.State.AverageChanged);
    w.SetActivePage(piProcessPage, true);
    EXPECT_TRUE(w.State.AverageChanged);
    // Cleared again, otherwise the flag left by the previous step would satisfy the last check.
    w.State.AverageChanged = false;
    w.PageControl->tabBar()->setCurrentIndex(piStatsPage);
    EXPECT_TRUE(w.State.AverageChanged);
}
