#include "files/gallery_files.h"

#include "files/find_file.h"
#include "settings/shell_helpers.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace sporalyx
{

namespace
{

QStringList GalleryJpegs(const QString &Folder)
{
    TFindFile finder;
    finder.SetRecurse(false);
    finder.SetSorted(true);
    finder.SetFileSpec(QStringLiteral("*.jpg"));
    finder.SetInitialDir(Folder);
    finder.Execute();
    return finder.Matches();
}

} // namespace

int GalleryFileNumber(const QString &FileName)
{
    const QString base = FileBaseName(FileName);
    qsizetype i = 0;
    while (i < base.size() && !(base[i] >= u'0' && base[i] <= u'9'))
        ++i;
    qint64 value = 0;
    for (; i < base.size() && base[i] >= u'0' && base[i] <= u'9'; ++i) {
        value = value * 10 + (base[i].unicode() - u'0');
        if (value >= std::numeric_limits<int>::max())
            return 0;
    }
    return int(value);
}

QString NextGalleryFileName(const QString &Folder)
{
    if (Folder.isEmpty() || !TFindFile::DirExists(Folder))
        return {};
    int n = 0;
    for (const QString &file : GalleryJpegs(Folder))
        n = std::max(n, GalleryFileNumber(file));
    return QStringLiteral("Z%1.jpg").arg(qint64(n) + 1, 4, 10, QChar('0'));
}

QString GalleryCamFile(const QString &CamFileDir, const QString &PictureName)
{
    return CamFileDir + FileBaseName(PictureName) + QStringLiteral(".cam");
}

void DeleteGalleryJpegs(const QString &Folder)
{
    if (Folder.isEmpty() || !TFindFile::DirExists(Folder))
        return;
    const QStringList files = GalleryJpegs(Folder);
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        QFile::remove(files[i]);
}

} // namespace sporalyx
