// The Extras page: the "Quick Launch" group with its ten command-line fields edL1..edL10, which the
// window reads from and writes to the settings ("Launch"/"L1".."L10"), and their launch buttons
// btnL1..btnL10, whose tags 1..10 name the field to launch.
#pragma once

#include "ui/page.h"

#include <QLineEdit>
#include <QPushButton>

#include <array>

namespace sporalyx
{

class ExtrasPage : public TPage
{
    Q_OBJECT
public:
    explicit ExtrasPage(TAppState &state, QWidget *parent = nullptr);

    // edL[0] is edL1.
    std::array<QLineEdit *, 10> edL {};
    std::array<QPushButton *, 10> btnL {};

    // The text of the field that the button of this tag (1..10) launches; empty for another tag.
    QString LaunchLine(int tag) const;

signals:
    // A launch button was pressed; the window expands the line's macros and launches it.
    void LaunchClicked(int tag);
};

} // namespace sporalyx
