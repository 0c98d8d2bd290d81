#include "imaging/stack_folder.h"

#include "settings/shell_helpers.h"

#include <QDir>

#include <algorithm>
#include <limits>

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

int StackFrameNumber(const QString &FileName)
{
    const QString base = FileBaseName(FileName);
    qsizetype i = 0;
    while (i < base.size() && !(base[i] >= u'0' && base[i] <= u'9'))
        ++i;
    qint64 value = 0;
    for (; i < base.size() && base[i] >= u'0' && base[i] <= u'9'; ++i) {
        value = value * 10 + (base[i].unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return static_cast<int>(value);
}

QString NextStackFrameName(const QStringList &Files, bool Ref)
{
    int n = 0;
    for (const QString &file : Files)
        n = std::max(n, StackFrameNumber(file));
    const qint64 next = qint64(n) + 1;
    return (Ref ? QStringLiteral("ref") : QStringLiteral("stack"))
        + QStringLiteral("%1").arg(next, 4, 10, QChar('0')) + QStringLiteral(".jpg");
}

} // namespace sporalyx
