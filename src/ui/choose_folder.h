// Modal folder picker: the chosen folder, or empty when cancelled.
#pragma once

#include <QString>

class QWidget;

namespace sporalyx
{

QString ChooseFolder(QWidget *parent, const QString &title, const QString &startFolder);

} // namespace sporalyx
