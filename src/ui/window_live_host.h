// The window's side of the live processing thread: gathers the settings snapshot from the window's
// state and the parts the Preview and Process pages fill in, hands processed pictures to the Process
// page (running average) or the Gallery page, and tells the user when a pass failed. Every call runs
// on the user-interface thread.
#pragma once

#include "imaging/live/live_host.h"
#include "settings/thread_mailbox.h"

namespace sporalyx
{

class TfrmSporalyx5;

class TWindowLiveHost : public TLiveHost
{
public:
    explicit TWindowLiveHost(TfrmSporalyx5 &window)
        : FWindow(window)
    {
    }
    void RunOnHost(const std::function<void()> &step) override;
    TLiveSnapshot TakeSnapshot() override;
    void ShowFrame(const TVazudBitmap &picture, const TLiveSnapshot &snapshot, bool flatMade) override;
    void Report(const QString &message) override;

private:
    TfrmSporalyx5 &FWindow;
    TThreadMailbox FMailbox; // created on, and runs steps on, the window's thread
    // The last failure told; the same one is not told again until a frame got through.
    QString FLastReport;
};

} // namespace sporalyx
