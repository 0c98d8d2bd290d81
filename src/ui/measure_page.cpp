#include "ui/measure_page.h"

namespace sporalyx
{

MeasurePage::MeasurePage(TAppState &state, QWidget *parent)
    : TPage(state, "Measure", 144, parent)
{
    imgMeasure = new TPictureView(Box()->Content());
    imgMeasure->setObjectName("imgMeasure");
    Group()->setObjectName("grpMeasure");
    Box()->setObjectName("boxMeasure");
}

} // namespace sporalyx
