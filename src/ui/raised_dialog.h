// Modal dialogs of the window shown on top of it: raised and given the focus once they show, so that
// a question asked while the window itself is still appearing (at start) never waits unseen behind it.
#pragma once

#include <QDialog>
#include <QTimer>

namespace sporalyx
{

inline int ExecRaised(QDialog &dialog)
{
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
    return dialog.exec();
}

} // namespace sporalyx
