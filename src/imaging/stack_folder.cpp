/*
 * Turns a subfolder field into a folder path, lists the JPEG frames there and derives the next
 * frame's name from such a list, with no state kept between calls.
 */
#include "imaging/stack_folder.h"

#include "settings/shell_helpers.h"

#include <QDir>

#include <algorithm>

namespace sporalyx
{

QString StackFolderOf(const QString &StackFileDir, const QString &FieldText)
{
    if (FieldText == NoStackSubfolder)
        return StackFileDir;
    return StackFileDir + FieldText + "/";
}

QStringList ListStackFrames(const QString &Folder)
{
    // QDir takes an empty path as the working directory, hence the separate test for an empty
    // Folder.
    QDir dir(Folder);
    if (Folder.isEmpty() || !dir.exists())
        return {};
    const QStringList names =
        dir.entryList({ QStringLiteral("*.jpg") }, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : names)
        paths << dir.filePath(name);
    return paths;
}

QString NextStackFrameName(const QStringList &Files, bool Ref)
{
    int n = 0;
    for (const QString &file : Files)
        n = std::max(n, FileNumber(file));
    // Widened first so that adding 1 cannot overflow int. A greatest number of 41 gives
    // stack0042.jpg.
    const qint64 next = qint64(n) + 1;
    return (Ref ? QStringLiteral("ref") : QStringLiteral("stack"))
        + QStringLiteral("%1").arg(next, 4, 10, QChar('0')) + QStringLiteral(".jpg");
}

} // namespace sporalyx
