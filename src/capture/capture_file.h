// The capture's files: whether two names reach the same file, and moving a finished capture from
// its temporary file onto the target without ever losing it.
#pragma once

#include <QString>

namespace sporalyx
{

// True when both names reach one file: the same absolute path, or (when both exist) the same file
// through links. Two empty names are the same; one empty name is never the same as another.
bool SameCaptureFile(const QString &a, const QString &b);

// Moves the file `from` onto `to`, replacing `to`: a rename, or across file systems a copy written
// beside `to` and renamed over it, after which `from` is removed. On failure both files stay as they
// were and the reason is returned; "" on success (also when both names are one file). When only the
// removal of `from` fails, the capture is already at `to` and the reason says so.
QString MoveCaptureFile(const QString &from, const QString &to);

} // namespace sporalyx
