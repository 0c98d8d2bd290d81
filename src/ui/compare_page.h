// The Compare page: its control group and the picture view `imgCompare`.
#pragma once

#include "ui/page.h"
#include "ui/picture_view.h"

namespace sporalyx
{

class ComparePage : public TPage
{
    Q_OBJECT
public:
    explicit ComparePage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpCompare() const { return Group(); }
    TScrollBox *boxCompare() const { return Box(); }
    TPictureView *imgCompare = nullptr;
};

} // namespace sporalyx
