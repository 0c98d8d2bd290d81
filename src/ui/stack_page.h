// The Stack page: its control group and the picture view `imgFocusStack`.
#pragma once

#include "ui/page.h"
#include "ui/picture_view.h"

namespace sporalyx
{

class StackPage : public TPage
{
    Q_OBJECT
public:
    explicit StackPage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpFocusStack() const { return Group(); }
    TScrollBox *boxFocusStack() const { return Box(); }
    TPictureView *imgFocusStack = nullptr;
};

} // namespace sporalyx
