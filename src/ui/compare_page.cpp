#include "ui/compare_page.h"

namespace sporalyx
{

ComparePage::ComparePage(TAppState &state, QWidget *parent)
    : TPage(state, "Compare", 144, parent)
{
    imgCompare = new TPictureView(Box()->Content());
    imgCompare->setObjectName("imgCompare");
    Group()->setObjectName("grpCompare");
    Box()->setObjectName("boxCompare");
}

} // namespace sporalyx
