/*
 * Fills a workspace that has no content yet from seed files and leaves existing content alone.
 * SeedFile and SeedFolder call RecoverInterruptedWrites before they look at the target, so that
 * files completed by an interrupted write are in place when they decide whether to seed. Both read
 * the seeds into memory before writing through the safe writer.
 */
#include "settings/workspace_seed.h"

#include "settings/safe_write.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace sporalyx
{

namespace
{

// Whether Folder holds a file of its own anywhere below it.
bool HoldsAFile(const QString &Folder)
{
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!IsWriteTemporaryName(it.fileName()))
            return true;
    }
    return false;
}

} // namespace

bool SeedFile(const QString &Seed, const QString &Target)
{
    RecoverInterruptedWrites(QFileInfo(Target).absolutePath());
    const QFileInfo target(Target);
    if (target.isFile() && target.size() > 0)
        return true;
    // A folder or other non-file in the target's place is left alone and reported as a failure.
    if (target.exists() && !target.isFile())
        return false;
    QFile seed(Seed);
    if (!seed.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = seed.readAll();
    // An empty seed fails, since its copy would count as missing again at the next call.
    if (seed.error() != QFileDevice::NoError || bytes.isEmpty())
        return false;
    return QDir().mkpath(target.absolutePath()) && WriteFileSafely(Target, bytes).isEmpty();
}

QString SeedsFolder(const QString &ProgramFolder)
{
    const QString settingsSeed = QStringLiteral("/Sporalyx.ini");
    if (QFileInfo(ProgramFolder + settingsSeed).isFile())
        return ProgramFolder;
    const QString installed = QDir::cleanPath(ProgramFolder + QStringLiteral("/../share/sporalyx"));
    if (QFileInfo(installed + settingsSeed).isFile())
        return installed;
    return ProgramFolder;
}

bool SeedFolder(const QString &SeedFolder, const QString &Folder)
{
    QDir().mkpath(Folder);
    RecoverInterruptedWrites(Folder);
    if (HoldsAFile(Folder))
        return true;
    const QDir seedDir(SeedFolder);
    if (!seedDir.exists())
        return true;
    QList<TFileWrite> files;
    QDirIterator it(SeedFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        QFile seed(from);
        if (!seed.open(QIODevice::ReadOnly))
            return false;
        const QString to = QDir(Folder).filePath(seedDir.relativeFilePath(from));
        // Folders made before a later failure do no harm: HoldsAFile counts files only, so the
        // next call seeds again.
        if (!QDir().mkpath(QFileInfo(to).absolutePath()))
            return false;
        files.append(TFileWrite { to, seed.readAll() });
        // One unreadable seed ends the call while the group is still only in memory, before any
        // target is written.
        if (seed.error() != QFileDevice::NoError)
            return false;
    }
    return files.isEmpty() || WriteFilesSafely(files).isEmpty();
}

} // namespace sporalyx
