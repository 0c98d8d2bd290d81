/*
 * Lays out a page as a titled group of controls beside a scroll box that takes the spare width.
 */
#include "ui/page.h"

#include "ui/app_state.h"

namespace sporalyx
{

TPage::TPage(TAppState &state, const QString &groupTitle, int groupWidth, QWidget *parent)
    : QWidget(parent)
    , State(state)
{
    FLayout = new QHBoxLayout(this);
    FLayout->setContentsMargins(2, 2, 2, 2);
    FLayout->setSpacing(2);
    // Without a group width the page keeps an empty layout, and neither group nor box is made.
    if (groupWidth <= 0)
        return;
    FGroup = new QGroupBox(groupTitle, this);
    // The group takes the width its controls need in the fonts in use, never less than groupWidth.
    FGroup->setMinimumWidth(groupWidth);
    FGroup->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    FBox = new TScrollBox(this);
    FLayout->addWidget(FGroup);
    FLayout->addWidget(FBox, 1);
}

void TPage::SetAlignRight(bool right)
{
    FAlignRight = right;
    if (!FGroup)
        return;
    // The order of adding decides the sides, so both are taken out first; removeWidget does not
    // delete them.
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

TDialogs &TPage::Dialogs() const
{
    return *State.Dialogs;
}

} // namespace sporalyx
