// Writes whole files so that a crash, a full disk or a failed write never leaves a half-written one:
// the bytes go to a temporary file in the target's folder, are flushed, and replace the target by a
// rename. Every file the program writes goes through here; the caller reports a failure with the
// file's name.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace sporalyx
{

// Writes the file through Write, which gets the open temporary file and returns false when it could not
// produce the content. Returns an empty string on success, else the reason. The target is left as it
// was on any failure; an existing target that is not writable (a read-only file) is not replaced.
QString WriteFileSafely(const QString &FileName, const std::function<bool(QIODevice &)> &Write);
QString WriteFileSafely(const QString &FileName, const QByteArray &Bytes);

// The same, raising EFileError ("Cannot write file "<name>". <reason>") on failure.
void WriteFileSafelyOrThrow(const QString &FileName, const QByteArray &Bytes);

} // namespace sporalyx
