#include "ui/page.h"

namespace sporalyx
{

TPage::TPage(TAppState &state, const QString &groupTitle, int groupWidth, QWidget *parent)
    : QWidget(parent)
    , State(state)
{
    FLayout = new QHBoxLayout(this);
    FLayout->setContentsMargins(2, 2, 2, 2);
    FLayout->setSpacing(2);
    if (groupWidth <= 0)
        return;
    FGroup = new QGroupBox(groupTitle, this);
    FGroup->setFixedWidth(groupWidth);
    FBox = new TScrollBox(this);
    FLayout->addWidget(FGroup);
    FLayout->addWidget(FBox, 1);
}

void TPage::SetAlignRight(bool right)
{
    FAlignRight = right;
    if (!FGroup)
        return;
    FLayout->removeWidget(FGroup);
    FLayout->removeWidget(FBox);
    if (right) {
        FLayout->addWidget(FBox, 1);
        FLayout->addWidget(FGroup);
    } else {
        FLayout->addWidget(FGroup);
        FLayout->addWidget(FBox, 1);
    }
}

} // namespace sporalyx
