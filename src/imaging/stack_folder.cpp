/*
 * Stateless helpers that turn a field's text into a folder path, list its frames, and name the
 * next frame from a list the caller supplies.
 */
#include "imaging/stack_folder.h"

#include "settings/shell_helpers.h"

#include <QDir>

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
    QDir dir(Folder);
    // QDir takes an empty path as the working directory, which exists, so without the first test
    // its pictures would be returned.
    if (Folder.isEmpty() || !dir.exists())
        return {};
    // Name filters ignore case unless QDir::CaseSensitive is set, so "A.JPG" matches.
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
    return NextNumberedFileName(Ref ? QStringLiteral("ref") : QStringLiteral("stack"), Files);
}

} // namespace sporalyx
