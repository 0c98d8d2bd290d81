// Writes whole files so that a crash, a full disk or a failed write never leaves a half-written one:
// the bytes go to a temporary file in the target's folder, are flushed, and replace the target by a
// rename. Files written together (a specimen's text and picture) are all written to temporaries before
// the first of them replaces its target, so an old set stays whole or becomes entirely new. Every file
// the program writes goes through here; the caller reports a failure with the file's name.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;

namespace sporalyx
{

// Writes the file through Write, which gets the open temporary file and returns false when it could not
// produce the content. Returns an empty string on success, else the reason (the system's own words for
// a system error, such as "No space left on device"). The target is left as it was on any failure; an
// existing target that is not writable (a read-only file) is not replaced. A link in the target's place
// is written through: the file it points to is replaced.
QString WriteFileSafely(const QString &FileName, const std::function<bool(QIODevice &)> &Write);
QString WriteFileSafely(const QString &FileName, const QByteArray &Bytes);

// One file of a group written together.
struct TFileWrite {
    QString FileName;
    QByteArray Bytes;
};

// Writes every file of the group: all temporary files first, and only when every one of them is
// complete are the targets replaced. On failure no target has changed; the result is the reason and
// FailedFile (when given) receives the name of the file it concerns. A process ended while the targets
// are being replaced leaves the remaining complete temporaries, which the next write into that folder
// (or RecoverInterruptedWrites) puts in place, so the group still becomes entirely new.
QString WriteFilesSafely(const QList<TFileWrite> &Files, QString *FailedFile = nullptr);

// The same, raising EFileError ("Cannot write file "<name>". <reason>") on failure.
void WriteFileSafelyOrThrow(const QString &FileName, const QByteArray &Bytes);

// "Cannot write file "<name>". <reason>"
QString CannotWriteMessage(const QString &FileName, const QString &Reason);

// Temporary files are named ".sporalyx-<process id>-<group>-<target name>.part" (".ready" once every
// file of its group is complete). Whether a file name is one of them.
bool IsWriteTemporaryName(const QString &FileName);

// Tidies what writes cut off by an ended process left in Folder: a group whose temporaries were all
// complete replaces its remaining targets, any other temporary is removed. Only names of this helper's
// form are touched, and only those of processes that no longer run. Every write calls it for its
// target's folder first; the program calls it for its data folders at start.
void RecoverInterruptedWrites(const QString &Folder);

// The steps of a write that a test can hook into.
enum class TWriteStep {
    Writing, // the bytes of FileName are about to go to its temporary file
    TemporaryWritten, // FileName's temporary file is complete and flushed
    Renaming, // FileName's temporary file is about to replace FileName
};
// Called at every step with the target's name. A non-zero result at Writing makes that write fail with
// that error number (ENOSPC stands for a full disk); results at the other steps are ignored. Tests use
// it to fail a write or to end a forked process between two steps. An empty hook removes it.
using TWriteFaultHook = std::function<int(TWriteStep Step, const QString &FileName)>;
void SetWriteFaultHook(TWriteFaultHook Hook);

} // namespace sporalyx
