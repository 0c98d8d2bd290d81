// What the live processing thread needs of the program around it: a snapshot of the settings for
// the next pass, a place to show a processed picture, and someone to tell when a pass failed. The
// window implements it on the user-interface thread; tests implement it without a window.
#pragma once

#include "imaging/live/process_settings.h"
#include "imaging/pixel_math.h"

#include <QImage>
#include <QString>

#include <functional>

namespace sporalyx
{

class TVazudBitmap;

// The settings one pass works with, taken in one step on the host's thread. Each page of the host
// fills its own part.
struct TLiveSnapshot {
    bool Active = false; // a page that shows processed frames is up
    bool ProcessPageActive = false;
    bool GalleryLive = false;
    bool UseLiveVideo = true;
    int Width = 640; // size of the picture the host shows
    int Height = 480;
    QImage StillPicture; // a new still picture handed over (null when unchanged)
    bool MakeFlat = false; // start a flat-field measurement with this colour
    TFloatColor FlatFieldColor { 128, 128, 128 }; // blue, green, red
    TProcessSettings Settings;
};

class TLiveHost
{
public:
    virtual ~TLiveHost() = default;
    // Runs step on the host's thread and waits for it. Every call below is made inside such a step. The
    // hand-over goes through a lock of the program's own (a mutex and condition variable), so that the
    // thread sanitizer sees the worker's writes ordered before the step and the step's after it.
    virtual void RunOnHost(const std::function<void()> &step) = 0;
    virtual TLiveSnapshot TakeSnapshot() = 0;
    // A processed picture of the snapshot's size, for the pages the snapshot named; flatMade when a
    // flat-field measurement finished with this frame.
    virtual void ShowFrame(const TVazudBitmap &picture, const TLiveSnapshot &snapshot, bool flatMade) = 0;
    // A pass failed (for example no memory for a picture of a new size); the thread goes on.
    virtual void Report(const QString &message) = 0;
};

} // namespace sporalyx
