#include "ui/window_live_host.h"

#include "imaging/live/capture_thread.h"
#include "ui/main_window.h"

#include <QApplication>

namespace sporalyx
{

void TWindowLiveHost::RunOnHost(const std::function<void()> &step)
{
    // Runs at once on the window's thread; from the worker it waits until the window's thread ran it.
    FMailbox.Call(step);
}

TLiveSnapshot TWindowLiveHost::TakeSnapshot()
{
    TfrmSporalyx5 &w = FWindow;
    TLiveSnapshot s;
    const int page = w.PageControl->currentIndex();
    s.ProcessPageActive = page == piProcessPage;
    s.GalleryLive = page == piGalleryPage && !w.State.PauseGallery;
    // The Measure page would be active while the auto-grab timer runs; no action starts that timer.
    s.Active = (page == piProcessPage && !w.State.Initialising) || page == piGalleryPage;
    if (w.State.BitmapWanted) {
        s.StillPicture = w.StaticPicture();
        w.State.BitmapWanted = false;
    }
    w.tabPreview->TakeLiveSnapshot(s);
    w.tabProcess->TakeLiveSnapshot(s);
    return s;
}

void TWindowLiveHost::ShowFrame(const TVazudBitmap &picture, const TLiveSnapshot &snapshot, bool flatMade)
{
    TfrmSporalyx5 &w = FWindow;
    FLastReport.clear();
    if (snapshot.ProcessPageActive) {
        w.tabProcess->ShowLiveFrame(picture, w.ProcessPicture(), snapshot.Settings.ImageAveraging);
        if (flatMade) {
            w.tabProcess->FlatFieldMade();
            w.AnnounceFlatField();
        }
    } else if (snapshot.GalleryLive && w.PageControl->currentIndex() == piGalleryPage
        && !w.State.PauseGallery) {
        // Live video is read again now, not when the pass began: a thumbnail clicked meanwhile stopped
        // it, and the frame must not cover the picture of the clicked file.
        w.tabGallery->ShowLiveFrame(picture);
    }
}

void TWindowLiveHost::Report(const QString &message)
{
    if (message == FLastReport)
        return;
    FLastReport = message;
    FWindow.Dialogs().Warn(message);
}

} // namespace sporalyx
