#include "settings/safe_write.h"

#include "settings/ini_file32.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSaveFile>

namespace sporalyx
{

QString WriteFileSafely(const QString &FileName, const std::function<bool(QIODevice &)> &Write)
{
    // Encoders write in small pieces; collected in memory first, they reach the file in one write.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Write(buffer))
        return QStringLiteral("The content could not be written");
    return WriteFileSafely(FileName, bytes);
}

QString WriteFileSafely(const QString &FileName, const QByteArray &Bytes)
{
    if (FileName.isEmpty())
        return QStringLiteral("No file name");
    const QFileInfo info(FileName);
    if (info.exists()) {
        if (!info.isFile())
            return QStringLiteral("Not a regular file");
        // A rename would replace a file the user made read-only; honour the protection instead.
        if (!info.isWritable())
            return QStringLiteral("Permission denied");
    }
    QSaveFile file(FileName);
    // Unbuffered: a buffered write that fails at the final flush (a full disk) is not seen by commit,
    // which would then rename a cut-off file over the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(Bytes) != Bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason.isEmpty() ? QStringLiteral("Write failed") : reason;
    }
    if (!file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("Write failed") : file.errorString();
    return QString();
}

void WriteFileSafelyOrThrow(const QString &FileName, const QByteArray &Bytes)
{
    const QString reason = WriteFileSafely(FileName, Bytes);
    if (!reason.isEmpty())
        throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, reason));
}

} // namespace sporalyx
