// The Statistics page: its control group and the picture view `ctStats`.
#pragma once

#include "ui/page.h"
#include "ui/picture_view.h"

namespace sporalyx
{

class StatsPage : public TPage
{
    Q_OBJECT
public:
    explicit StatsPage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpStatsControls() const { return Group(); }
    TScrollBox *boxStats() const { return Box(); }
    TPictureView *ctStats = nullptr;
};

} // namespace sporalyx
