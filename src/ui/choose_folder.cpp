/*
 * Wraps Qt's modal directory dialog, which blocks until the user answers and lists folders only.
 */
#include "ui/choose_folder.h"

#include <QFileDialog>

namespace sporalyx
{

QString ChooseFolder(QWidget *parent, const QString &title, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}

} // namespace sporalyx
