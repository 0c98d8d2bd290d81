// The Measure page: its control group and the picture view `imgMeasure`.
#pragma once

#include "ui/page.h"
#include "ui/picture_view.h"

namespace sporalyx
{

class MeasurePage : public TPage
{
    Q_OBJECT
public:
    explicit MeasurePage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpMeasure() const { return Group(); }
    TScrollBox *boxMeasure() const { return Box(); }
    TPictureView *imgMeasure = nullptr;
};

} // namespace sporalyx
