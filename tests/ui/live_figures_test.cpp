// Figures of the whole window on the simulated microscope, printed for the record: resident memory
// with full-size live video and every filter on, after going back to a small size, and the time a
// close takes. The checks only make sure each figure was taken over real work.
#include "capture/dx_video_capture.h"
#include "imaging/live/capture_thread.h"
#include "ui_test_support.h"

#include <QElapsedTimer>
#include <QFile>

#include <iostream>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// Resident memory comes from the second field of /proc/self/statm, which counts pages, so it is
// multiplied by the page size: 51200 pages of 4096 bytes give 200 MB. The result is -1 when the
// file cannot be opened or has fewer than two fields.
double ResidentMegabytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

// Walks the top-level devices and returns the first mode of the simulated one whose text starts
// with the given size. The prefix match lets any further text follow the size. Callers must check
// for nullptr, which means that the device or the mode is not listed.
QTreeWidgetItem *ModeNode(TfrmSporalyx5 &w, const QString &mode)
{
    QTreeWidget *tree = w.tabPreview->tvVideoSources;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *device = tree->topLevelItem(i);
        if (device->text(0) != "Simulated Microscope")
            continue;
        for (int j = 0; j < device->childCount(); ++j) {
            if (device->child(j)->text(0).startsWith(mode))
                return device->child(j);
        }
    }
    return nullptr;
}

void EveryFilterOn(TfrmSporalyx5 &w)
{
    for (QCheckBox *box : { w.tabProcess->chkDespeckle,
             w.tabProcess->chkSharpen,
             w.tabProcess->chkFindEdges,
             w.tabProcess->chkMono,
             w.tabProcess->chkNegative,
             w.tabProcess->chkFlipX,
             w.tabProcess->chkFlipY })
        box->setChecked(true);
    w.tabProcess->tbDistortion->setValue(110);
    w.tabProcess->ieImageAveraging->setText("10");
}

} // namespace

TEST(LiveFigures, MemoryAtFullSizeAndBackAndTheCloseTime)
{
    TWindowFixture f;
    f.SeedIni("[Video]\r\nSimulated=1\r\n");
    TfrmSporalyx5 &w = f.Start();
    w.Capture()->SetCaptureRate(0);
    QTreeWidgetItem *large = ModeNode(w, "2592x1944");
    // Stops here if the mode is missing, because the pointer is handed to the tree below.
    ASSERT_NE(large, nullptr);
    const double atStart = ResidentMegabytes();

    // The target is relative to the frames already processed: with 7 done, a count of 4 waits for
    // 11. Frames from before the call therefore never satisfy the wait.
    auto runFrames = [&](int count) {
        const int target = w.Capture()->ProcessedCount() + count;
        return WaitFor(
            [&] {
                return w.Capture()->ProcessedCount() >= target;
            },
            120000);
    };

    w.tabPreview->tvVideoSources->setCurrentItem(large);
    ASSERT_TRUE(w.CaptureControl()->Previewing()) << w.CaptureControl()->LastCaptureMessage().toStdString();
    w.tabProcess->ieWidth->setText("2592");
    // Only the width was entered; the height has to follow at 4:3, 2592 * 3 / 4 = 1944.
    ASSERT_EQ(w.State.PicHeight, 1944);
    // Filters go on before the frames are counted, so the memory reading that follows includes
    // their work.
    EveryFilterOn(w);
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(runFrames(4));
    const double full = ResidentMegabytes();
    // The full-size picture measured on the Measure page.
    w.ImageToMeasure();
    ASSERT_EQ(w.tabMeasure->imgMeasure->size(), QSize(2592, 1944));
    // Pending events are handled first, so that work queued by the page change is part of the
    // reading.
    QCoreApplication::processEvents();
    const double measuring = ResidentMegabytes();

    w.SetActivePage(piPreviewPage, true);
    w.tabPreview->btnRefreshVideoDevices->click();
    // The mode is looked up afresh after the refresh instead of reusing an earlier item.
    QTreeWidgetItem *small = ModeNode(w, "640x480");
    ASSERT_NE(small, nullptr);
    w.tabPreview->tvVideoSources->setCurrentItem(small);
    ASSERT_TRUE(w.CaptureControl()->Previewing()) << w.CaptureControl()->LastCaptureMessage().toStdString();
    w.tabProcess->ieWidth->setText("640");
    ASSERT_EQ(w.State.PicHeight, 480);
    w.SetActivePage(piProcessPage, true);
    ASSERT_TRUE(runFrames(4));
    const double back = ResidentMegabytes();
    w.SetActivePage(piMeasurePage, true);
    const double measureBack = ResidentMegabytes();

    // The close is timed from the Process page, so the page has to be changed back before the
    // timer starts.
    w.SetActivePage(piProcessPage, true);
    QElapsedTimer closing;
    closing.start();
    w.close();
    const qint64 closeMs = closing.elapsed();
    EXPECT_FALSE(w.isVisible());
    f.Destroy();
    // Same timer, not restarted: this figure includes the time of the close itself.
    const qint64 goneMs = closing.elapsed();
    std::cout << "[ figure ] resident memory: " << atStart << " MB at start, " << full
              << " MB with 2592x1944 live video and every filter on, " << measuring
              << " MB with that picture on the Measure page, " << back
              << " MB back at 640x480 on the Process page, " << measureBack << " MB on the Measure page\n"
              << "[ figure ] close with live video on the Process page: " << closeMs
              << " ms, window gone after " << goneMs << " ms\n";
}
