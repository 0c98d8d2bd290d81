#include "settings/safe_write.h"

#include "settings/ini_file32.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sporalyx
{

namespace
{

const QString TemporaryPrefix = QStringLiteral(".sporalyx-");
const QString PartSuffix = QStringLiteral(".part");
const QString ReadySuffix = QStringLiteral(".ready");
// Target names longer than this are not carried in the temporary's name (the whole name must stay
// within the system's 255 bytes); such a temporary is only ever removed, never put in place.
constexpr qsizetype MaxCarriedNameBytes = 200;

std::atomic<unsigned> gNextGroup { 0 };
std::mutex gHookLock;
TWriteFaultHook gHook;

int CallHook(TWriteStep Step, const QString &FileName)
{
    TWriteFaultHook hook;
    {
        const std::lock_guard<std::mutex> lock(gHookLock);
        hook = gHook;
    }
    return hook ? hook(Step, FileName) : 0;
}

QString SystemReason(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

QByteArray Native(const QString &Path)
{
    return QFile::encodeName(Path);
}

// A temporary's name split into its parts; Valid is false for every other name.
struct TTemporaryName {
    bool Valid = false;
    qint64 Process = 0;
    qint64 Group = 0;
    QString Target; // empty when the name was too long to carry
    bool Ready = false;
};

bool ParseNumber(const QString &Text, qint64 &Value)
{
    if (Text.isEmpty() || Text.size() > 18)
        return false;
    for (const QChar c : Text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    Value = Text.toLongLong();
    return true;
}

TTemporaryName ParseTemporaryName(const QString &Name)
{
    TTemporaryName t;
    if (!Name.startsWith(TemporaryPrefix))
        return t;
    QString rest = Name.mid(TemporaryPrefix.size());
    if (rest.endsWith(PartSuffix)) {
        rest.chop(PartSuffix.size());
    } else if (rest.endsWith(ReadySuffix)) {
        rest.chop(ReadySuffix.size());
        t.Ready = true;
    } else {
        return t;
    }
    const qsizetype first = rest.indexOf(QLatin1Char('-'));
    const qsizetype second = first < 0 ? -1 : rest.indexOf(QLatin1Char('-'), first + 1);
    if (second < 0 || !ParseNumber(rest.left(first), t.Process)
        || !ParseNumber(rest.mid(first + 1, second - first - 1), t.Group) || t.Process <= 0)
        return t;
    t.Target = rest.mid(second + 1);
    if (t.Target == QLatin1String(".") || t.Target == QLatin1String("..")
        || t.Target.contains(QLatin1Char('/')))
        return t;
    t.Valid = true;
    return t;
}

bool ProcessRuns(qint64 Process)
{
    if (Process == qint64(::getpid()))
        return true; // another thread of this process may be writing it now
    if (Process > qint64(INT32_MAX))
        return false;
    return ::kill(pid_t(Process), 0) == 0 || errno == EPERM;
}

void SyncFolder(const QString &Folder)
{
    const int fd = ::open(Native(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// One file of a write in progress.
struct TPendingFile {
    QString Name; // as the caller gave it, for messages
    QString Target; // the file that is replaced (a link's own target)
    QString Folder;
    QString Temporary;
    bool Created = false;
    bool Ready = false;
};

QString TemporaryPath(const TPendingFile &File, unsigned Group, bool Ready)
{
    QString carried = QFileInfo(File.Target).fileName();
    if (Native(carried).size() > MaxCarriedNameBytes)
        carried.clear();
    return File.Folder + QLatin1Char('/') + TemporaryPrefix + QString::number(qint64(::getpid()))
        + QLatin1Char('-') + QString::number(Group) + QLatin1Char('-') + carried
        + (Ready ? ReadySuffix : PartSuffix);
}

// Checks the target and finds the file that is really replaced. Empty on success, else the reason.
QString PrepareTarget(TPendingFile &File)
{
    if (File.Name.isEmpty())
        return QStringLiteral("No file name");
    QFileInfo info(File.Name);
    File.Target = info.absoluteFilePath();
    if (info.isSymLink()) {
        File.Target = QFileInfo(info.symLinkTarget()).absoluteFilePath();
        info = QFileInfo(File.Target);
    }
    if (info.exists()) {
        if (!info.isFile())
            return QStringLiteral("Not a regular file");
        // A rename would replace a file the user made read-only; honour the protection instead.
        if (!info.isWritable())
            return QStringLiteral("Permission denied");
    }
    File.Folder = info.absolutePath();
    const QFileInfo folder(File.Folder);
    if (!folder.exists())
        return SystemReason(ENOENT);
    if (!folder.isDir())
        return SystemReason(ENOTDIR);
    return QString();
}

// Writes Bytes to File's new temporary; empty on success, else the reason. Keeps the target's
// permissions.
QString WriteTemporary(TPendingFile &File, unsigned Group, const QByteArray &Bytes)
{
    File.Temporary = TemporaryPath(File, Group, false);
    const QByteArray path = Native(File.Temporary);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return SystemReason(errno);
    File.Created = true;
    struct stat old {
    };
    if (::stat(Native(File.Target).constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    int error = CallHook(TWriteStep::Writing, File.Name);
    const char *data = Bytes.constData();
    qint64 left = Bytes.size();
    while (error == 0 && left > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(std::min<qint64>(left, 1 << 30)));
        if (n < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        // A write that takes nothing would loop for ever; the system gives no reason for it.
        if (n == 0)
            error = EIO;
        data += n;
        left -= n;
    }
    // Data that only the flush finds no room for (some file systems) must fail here, not after the
    // rename.
    if (error == 0 && ::fdatasync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        return SystemReason(error);
    CallHook(TWriteStep::TemporaryWritten, File.Name);
    return QString();
}

void RemoveTemporaries(const std::vector<TPendingFile> &Files)
{
    for (const TPendingFile &f : Files)
        if (f.Created)
            ::unlink(Native(f.Temporary).constData());
}

} // namespace

bool IsWriteTemporaryName(const QString &FileName)
{
    return ParseTemporaryName(QFileInfo(FileName).fileName()).Valid;
}

void RecoverInterruptedWrites(const QString &Folder)
{
    const QString folder = Folder.isEmpty() ? QStringLiteral(".") : Folder;
    DIR *dir = ::opendir(Native(folder).constData());
    if (!dir)
        return;
    struct TGroup {
        std::vector<std::pair<QString, TTemporaryName>> Files;
        bool Incomplete = false;
    };
    std::map<std::pair<qint64, qint64>, TGroup> groups;
    const QByteArray prefix = Native(TemporaryPrefix);
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) != 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        const TTemporaryName t = ParseTemporaryName(name);
        if (!t.Valid)
            continue;
        TGroup &g = groups[{ t.Process, t.Group }];
        g.Files.emplace_back(name, t);
        // A part file means the group never got as far as replacing its targets.
        if (!t.Ready || t.Target.isEmpty())
            g.Incomplete = true;
    }
    ::closedir(dir);
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    bool renamed = false;
    for (const auto &[key, group] : groups) {
        if (ProcessRuns(key.first))
            continue;
        for (const auto &[name, t] : group.Files) {
            const QByteArray path = Native(base + name);
            struct stat st {
            };
            // Only plain files of this form are touched; anything else of the name is not ours.
            if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (group.Incomplete) {
                ::unlink(path.constData());
            } else if (::rename(path.constData(), Native(base + t.Target).constData()) == 0) {
                renamed = true;
            }
        }
    }
    if (renamed)
        SyncFolder(folder);
}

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
    return WriteFilesSafely({ TFileWrite { FileName, Bytes } });
}

QString WriteFilesSafely(const QList<TFileWrite> &Files, QString *FailedFile)
{
    std::vector<TPendingFile> pending(std::size_t(Files.size()));
    const auto fail = [&](std::size_t Index, const QString &Reason) {
        RemoveTemporaries(pending);
        if (FailedFile)
            *FailedFile = Files[qsizetype(Index)].FileName;
        return Reason;
    };
    std::set<QString> folders;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        pending[i].Name = Files[qsizetype(i)].FileName;
        const QString reason = PrepareTarget(pending[i]);
        if (!reason.isEmpty())
            return fail(i, reason);
        folders.insert(pending[i].Folder);
    }
    for (const QString &folder : folders)
        RecoverInterruptedWrites(folder);

    const unsigned group = gNextGroup.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const QString reason = WriteTemporary(pending[i], group, Files[qsizetype(i)].Bytes);
        if (!reason.isEmpty())
            return fail(i, reason);
    }
    // Several files: all are marked complete before the first target is replaced, so that a process
    // ended between two replacements leaves a group that the next write finishes.
    if (pending.size() > 1) {
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const QString ready = TemporaryPath(pending[i], group, true);
            if (::rename(Native(pending[i].Temporary).constData(), Native(ready).constData()) != 0)
                return fail(i, SystemReason(errno));
            pending[i].Temporary = ready;
        }
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        CallHook(TWriteStep::Renaming, pending[i].Name);
        if (::rename(Native(pending[i].Temporary).constData(), Native(pending[i].Target).constData()) != 0) {
            const int error = errno;
            // Targets already replaced cannot be taken back; the rest are not replaced either.
            for (std::size_t k = i; k < pending.size(); ++k)
                ::unlink(Native(pending[k].Temporary).constData());
            if (FailedFile)
                *FailedFile = pending[i].Name;
            return SystemReason(error);
        }
        pending[i].Created = false;
    }
    for (const QString &folder : folders)
        SyncFolder(folder);
    return QString();
}

void WriteFileSafelyOrThrow(const QString &FileName, const QByteArray &Bytes)
{
    const QString reason = WriteFileSafely(FileName, Bytes);
    if (!reason.isEmpty())
        throw EFileError(CannotWriteMessage(FileName, reason));
}

QString CannotWriteMessage(const QString &FileName, const QString &Reason)
{
    return QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, Reason);
}

void SetWriteFaultHook(TWriteFaultHook Hook)
{
    const std::lock_guard<std::mutex> lock(gHookLock);
    gHook = std::move(Hook);
}

} // namespace sporalyx
