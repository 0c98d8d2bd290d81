/*
 * Compares two file names by what they reach, and moves a finished capture onto its target. The
 * move asks the comparison first, then tries a rename, and copies block by block through
 * WriteFileSafely when the rename fails. Reasons for failure travel back as text, and an empty
 * string means success.
 */
#include "capture/capture_file.h"

#include "settings/safe_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace sporalyx
{

namespace
{

// encodeName gives the bytes that Qt itself uses for file names, so std::filesystem and QFile
// reach the same file.
std::filesystem::path PathOf(const QString &name)
{
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

} // namespace

bool SameCaptureFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    if (QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath()))
        return true;
    // With an error_code, a name that cannot be resolved counts as different instead of throwing.
    std::error_code ec;
    return std::filesystem::equivalent(PathOf(a), PathOf(b), ec) && !ec;
}

QString MoveCaptureFile(const QString &from, const QString &to)
{
    if (SameCaptureFile(from, to))
        return QString();
    if (!QFileInfo::exists(from))
        return QStringLiteral("The file \"%1\" does not exist.").arg(from);
    std::error_code ec;
    std::filesystem::rename(PathOf(from), PathOf(to), ec);
    if (!ec)
        return QString();
    if (QFileInfo(to).isDir())
        return QStringLiteral("\"%1\" is a folder.").arg(to);
    // A rename cannot cross file systems: copy beside the target, rename over it, then remove the
    // source. The target is untouched until the copy is whole.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    const QString failed = WriteFileSafely(to, [&source](QIODevice &out) {
        char block[1 << 16];
        for (;;) {
            const qint64 n = source.read(block, sizeof block);
            // A negative count is a read error and must not be taken for the end of the file, or a
            // partial copy would replace the target.
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (out.write(block, n) != n)
                return false;
        }
    });
    source.close();
    if (!failed.isEmpty())
        return failed;
    if (!QFile::remove(from))
        return QStringLiteral("The capture was copied but \"%1\" could not be removed.").arg(from);
    return QString();
}

} // namespace sporalyx
