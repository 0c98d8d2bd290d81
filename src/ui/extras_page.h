// The Extras page: the "Quick Launch" group with its ten command-line fields edL1..edL10, which the
// window reads from and writes to the settings ("Launch"/"L1".."L10").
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
};

} // namespace sporalyx
