/*
 * Names, pairs and deletes the JPEGs of a picture folder. Naming and deleting both test the folder
 * first, then work on a list read afresh from the disk at each call.
 */
#include "files/gallery_files.h"

#include "files/find_file.h"
#include "settings/shell_helpers.h"

#include <QFile>

namespace sporalyx
{

namespace
{

QStringList GalleryJpegs(const QString &Folder)
{
    TFindFile finder;
    // TFindFile recurses by default; without this line pictures in sub folders would be counted
    // for the next name and deleted too.
    finder.SetRecurse(false);
    finder.SetSorted(true);
    finder.SetFileSpec(QStringLiteral("*.jpg"));
    finder.SetInitialDir(Folder);
    finder.Execute();
    return finder.Matches();
}

} // namespace

QString NextGalleryFileName(const QString &Folder)
{
    if (Folder.isEmpty() || !TFindFile::DirExists(Folder))
        return {};
    return NextNumberedFileName(QStringLiteral("Z"), GalleryJpegs(Folder));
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
