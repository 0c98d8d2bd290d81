// The common frame of a page: a control group as wide as its controls need on one side and a scroll box with
// its text bar filling the rest.
#pragma once

#include "ui/scroll_box.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QWidget>

namespace sporalyx
{

struct TAppState;
class TDialogs;

// Page indexes of the page control; other code refers to pages by them.
enum TPageIndex : int {
    piPreviewPage = 0,
    piProcessPage = 1,
    piStackPage = 2,
    piMeasurePage = 3,
    piComparePage = 4,
    piStatsPage = 5,
    piGalleryPage = 6,
    piExtrasPage = 7
};

class TPage : public QWidget
{
    Q_OBJECT
public:
    // groupWidth is the group's least width; 0 makes a page without control group and scroll box.
    TPage(TAppState &state, const QString &groupTitle, int groupWidth, QWidget *parent = nullptr);

    QGroupBox *Group() const { return FGroup; }
    TScrollBox *Box() const { return FBox; }
    // Docks the control group right (true) or left (false); the scroll box takes the rest.
    void SetAlignRight(bool right);
    bool AlignRight() const { return FAlignRight; }

protected:
    // The window's dialogs (the window state's).
    TDialogs &Dialogs() const;

    TAppState &State;

private:
    QHBoxLayout *FLayout;
    QGroupBox *FGroup = nullptr;
    TScrollBox *FBox = nullptr;
    bool FAlignRight = false;
};

} // namespace sporalyx
