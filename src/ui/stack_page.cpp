#include "ui/stack_page.h"

namespace sporalyx
{

StackPage::StackPage(TAppState &state, QWidget *parent)
    : TPage(state, "Focus Stack", 144, parent)
{
    imgFocusStack = new TPictureView(Box()->Content());
    imgFocusStack->setObjectName("imgFocusStack");
    Group()->setObjectName("grpFocusStack");
    Box()->setObjectName("boxFocusStack");
}

} // namespace sporalyx
