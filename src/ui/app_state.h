// Window state that several pages read and write: folders, open files, picture size and the flags
// that keep handlers from reacting to changes the program makes itself. Owned by the main window.
#pragma once

#include <QString>

namespace sporalyx
{

class TDialogs;

// Limits of the picture size that every picture view uses.
constexpr int MinPicWidth = 160;
constexpr int MaxPicWidth = 2592;
constexpr int MinPicHeight = 120;
constexpr int MaxPicHeight = 1944;

// Height of the text bar along the top of every scroll box; picture views sit below it.
constexpr int TextBarHeight = 23;

struct TAppState {
    QString SporalyxDir; // workspace folder, no trailing "/"
    QString CamFileDir; // every folder setting ends in "/"
    QString CompFileDir;
    QString LensFileDir;
    QString ImageFileDir;
    QString StackFileDir;
    QString GalleryFileDir;
    QString CamFile;
    QString CompFile;
    int PicWidth = 640;
    int PicHeight = 480;
    bool Initialising = false;
    bool Changing = false;
    bool PauseGallery = true;
    // Requests that the processing thread picks up in its next pass (read on the user-interface thread).
    bool AverageChanged = true;
    bool MakeFlat = false;
    bool BitmapWanted = false;
    // The questions, notices and file dialogs that pages put to the user; never null in a window. Read at
    // each use, so that a test may hand the window another set.
    TDialogs *Dialogs = nullptr;
};

// Width limited to 160..2592 (lower bound first, then upper bound).
inline int ClampPicWidth(int w)
{
    return w < MinPicWidth ? MinPicWidth : (w > MaxPicWidth ? MaxPicWidth : w);
}
inline int ClampPicHeight(int h)
{
    return h < MinPicHeight ? MinPicHeight : (h > MaxPicHeight ? MaxPicHeight : h);
}

} // namespace sporalyx
