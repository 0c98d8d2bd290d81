/*
 * Watches one folder from a background thread and hands its file list to the object's own thread,
 * each file marked as unchanged or not since the last scan. Setters store a value and signal an
 * eventfd; the thread's loop waits on that and on an inotify descriptor, merges bursts, reopens
 * the notification when needed, then scans, compares and publishes. The lists and the inotify
 * descriptor belong to the loop, while the settings are shared through a lock or atomic exchanges.
 * The first SetWatching call starts the thread, and Terminate stops and joins it.
 */
#include "files/folder_watcher.h"

#include "settings/shell_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <exception>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sporalyx
{

namespace
{

constexpr int IdleWaitMs = 1000; // a folder that appears or vanishes is noticed within this
constexpr int ChangeBurstMs = 10; // file changes closer than this count once
constexpr int SettingBurstMs = 100; // setting changes closer than this count once
constexpr int PassRestMs = 10;

// False on a timeout, an error or a negative descriptor. A signal restarts the full timeout, so
// the wait can last longer than timeoutMs.
bool WaitReadable(int fd, int timeoutMs)
{
    if (fd < 0)
        return false;
    pollfd p { fd, POLLIN, 0 };
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

std::uint32_t InotifyMask(std::uint32_t flags)
{
    // The folder itself going away always ends the notification, so that a folder deleted and made
    // again is watched anew.
    std::uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF;
    // The name flags for files and folders select the same events, so either one reports both
    // kinds.
    if (flags & (TFolderWatcher::NotifyFileName | TFolderWatcher::NotifyDirName))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (flags & TFolderWatcher::NotifyAttributes)
        mask |= IN_ATTRIB;
    if (flags & (TFolderWatcher::NotifySize | TFolderWatcher::NotifyLastWrite))
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    return mask;
}

} // namespace

TFolderWatcher::TFolderWatcher(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so that ReadBreak returns at once when nothing is pending.
    FBreakEvent = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TFolderWatcher::~TFolderWatcher()
{
    // The thread polls FBreakEvent, so it must be joined before the descriptor is closed.
    Terminate();
    if (FBreakEvent >= 0)
        ::close(FBreakEvent);
}

QStringList TFolderWatcher::FileFormats() const
{
    std::lock_guard lock(FSettingsLock);
    return FFileFormats;
}

void TFolderWatcher::SetFileFormats(const QStringList &Value)
{
    {
        std::lock_guard lock(FSettingsLock);
        FFileFormats = Value;
    }
    Wake();
}

void TFolderWatcher::SetFlags(std::uint32_t Value)
{
    // Wakes the loop only on a real change; SetFolder and SetFileFormats wake it even for an equal
    // value, which forces a new scan while watching.
    if (FFlags.exchange(Value) != Value)
        Wake();
}

QString TFolderWatcher::Folder() const
{
    std::lock_guard lock(FSettingsLock);
    return FFolder;
}

void TFolderWatcher::SetFolder(const QString &Value)
{
    QString folder = Value;
    // Scan appends file names directly, so a stored folder ends in "/": "/a/b" becomes "/a/b/". An
    // empty one stays empty and means no folder.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    {
        std::lock_guard lock(FSettingsLock);
        FFolder = folder;
    }
    Wake();
}

void TFolderWatcher::SetSubFolders(bool Value)
{
    if (FSubFolders.exchange(Value) != Value)
        Wake();
}

void TFolderWatcher::SetWatching(bool Value)
{
    // The first call starts the thread even when Value is false. Waiting for FActive matters
    // because Wake does nothing before it is set. After Terminate no thread is started again.
    if (!FThread.joinable() && !FTerminated) {
        FThread = std::thread([this] {
            Execute();
        });
        std::unique_lock lock(FStartLock);
        FStarted.wait(lock, [this] {
            return FActive.load();
        });
    }
    if (FWatching.exchange(Value) != Value)
        Wake();
}

void TFolderWatcher::Wake()
{
    // Settings changes wake a running loop only; the first pass reads them anyway.
    if (!FActive || FBreakEvent < 0)
        return;
    // The eventfd adds up writes, so several wakes before the loop looks are cleared by a single
    // read.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(FBreakEvent, &one, sizeof one);
}

void TFolderWatcher::ReadBreak()
{
    std::uint64_t value;
    [[maybe_unused]] const auto read = ::read(FBreakEvent, &value, sizeof value);
}

void TFolderWatcher::Terminate()
{
    // Set before the write, so that the woken loop sees it. The event is written directly because
    // Wake would skip it while the loop is not yet active.
    FTerminated = true;
    if (FBreakEvent >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(FBreakEvent, &one, sizeof one);
    }
    // A publication waiting for this object's thread returns.
    FMailbox.Close();
    // Joining comes after closing the mailbox; otherwise the thread could wait in Publish for the
    // very thread that waits here.
    if (FThread.joinable())
        FThread.join();
}

bool TFolderWatcher::FolderExists(const QString &folder) const
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

bool TFolderWatcher::OpenNotification()
{
    CloseNotification();
    // Set before the calls that can fail. Open with FChangeEvent at -1 means that the system
    // refused, and Pass then rescans on its timeout instead of trying to open again each time.
    FNotificationOpen = true;
    const QString folder = Folder();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    const std::uint32_t mask = InotifyMask(FFlags);
    // The folder must be the first watch added: it gets descriptor 1, by which DrainNotification
    // recognises it.
    if (::inotify_add_watch(fd, QFile::encodeName(folder).constData(), mask) < 0) {
        ::close(fd);
        return false;
    }
    // An inotify watch covers one folder only, so each sub folder needs its own. Scan lists just
    // the main folder; an event below it merely triggers a new scan.
    if (FSubFolders) {
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            ::inotify_add_watch(fd, QFile::encodeName(it.next()).constData(), mask);
    }
    FChangeEvent = fd;
    return true;
}

void TFolderWatcher::CloseNotification()
{
    if (FChangeEvent >= 0)
        ::close(FChangeEvent);
    FChangeEvent = -1;
    FNotificationOpen = false;
}

bool TFolderWatcher::DrainNotification()
{
    // Reads every queued event; true when the watched folder itself is gone (deleted, moved away or its
    // watch dropped).
    bool gone = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // The descriptor is non-blocking, so an empty queue gives -1 and ends the loop.
        const ssize_t n = ::read(FChangeEvent, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->wd == 1 && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
                gone = true;
            // Events vary in length: a 16-byte header with a 16-byte name field moves on by 32.
            at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
        }
    }
    return gone;
}

void TFolderWatcher::Execute()
{
    {
        // Changing FActive under the lock keeps SetWatching from missing the notification between
        // its test and its wait.
        std::lock_guard lock(FStartLock);
        FActive = true;
        FStarted.notify_all();
    }
    // Kept across passes, so a change seen while watching is off is still scanned once it is
    // turned on.
    bool changed = false;
    while (!FTerminated) {
        try {
            Pass(changed);
        } catch (const std::exception &) {
            // A failed pass (out of memory while listing) is tried again on the next change.
            changed = false;
        }
        // Rests between passes on the break event, so a setting change or Terminate cuts the rest
        // short.
        if (!FTerminated)
            WaitReadable(FBreakEvent, PassRestMs);
    }
    CloseNotification();
    FActive = false;
}

void TFolderWatcher::Pass(bool &changed)
{
    pollfd waits[2] = { { FBreakEvent, POLLIN, 0 }, { FChangeEvent, POLLIN, 0 } };
    const int count = FChangeEvent >= 0 ? 2 : 1;
    int r;
    do {
        r = ::poll(waits, nfds_t(count), IdleWaitMs);
    } while (r < 0 && errno == EINTR);
    const bool breakSignalled = r > 0 && (waits[0].revents & POLLIN);
    const bool changeSignalled = r > 0 && count == 2 && (waits[1].revents & POLLIN);

    if (changeSignalled) {
        bool gone = DrainNotification();
        // Collects events until 10 ms pass without one: changes at 0, 6 and 12 ms lead to one scan
        // at about 22 ms. The drain call stands before "|| gone" so that it runs even when gone is
        // already true.
        while (!FTerminated && WaitReadable(FChangeEvent, ChangeBurstMs))
            gone = DrainNotification() || gone;
        if (FTerminated)
            return;
        if (gone)
            CloseNotification(); // opened again below once the folder exists
        changed = true;
    }
    if (breakSignalled) {
        ReadBreak();
        while (!FTerminated && WaitReadable(FBreakEvent, SettingBurstMs))
            ReadBreak();
        // Folder, flags or the sub folder setting may have changed, so the old watches are dropped
        // and made anew.
        CloseNotification();
        if (FTerminated)
            return;
        if (FolderExists(Folder())) {
            OpenNotification();
        } else {
            // A folder that does not exist (or no folder) shows an empty list, not the last folder's.
            FNewFileList.clear();
        }
        changed = true;
    }
    if (!changeSignalled && !breakSignalled && FNotificationOpen && FChangeEvent < 0) {
        // The system gave no notification (its limits reached): look again every second instead.
        changed = true;
    }

    const QString folder = Folder();
    const bool exists = FolderExists(folder);
    // Compares the folder's existence with the notification's state to catch it vanishing or
    // appearing. Clearing the list makes every file of a folder that came back count as new.
    if (!exists && FNotificationOpen) {
        CloseNotification();
        FNewFileList.clear();
        changed = true;
    } else if (exists && !FNotificationOpen) {
        OpenNotification();
        FNewFileList.clear();
        changed = true;
    }

    if (changed && FWatching && !FTerminated) {
        FOldFileList = FNewFileList;
        // The notification is opened before this scan, so a file arriving meanwhile is either
        // listed or raises an event for the next pass.
        Scan(exists ? folder : QString(), FileFormats());
        TWatchedFileList list;
        list.reserve(FNewFileList.size());
        for (const TScanItem &item : FNewFileList) {
            bool same = false;
            for (const TScanItem &old : FOldFileList) {
                if (old.Path.compare(item.Path, Qt::CaseInsensitive) == 0) {
                    // A file is the same only if all three agree; the inode catches a replacement
                    // with equal time and size. A deleted file is simply absent from the new list.
                    same = old.Stamp == item.Stamp && old.Size == item.Size && old.Inode == item.Inode;
                    break;
                }
            }
            list.append({ item.Path, same });
        }
        ++FScanCount;
        Publish(list);
        changed = false;
    }
}

void TFolderWatcher::Scan(const QString &folder, const QStringList &formats)
{
    FNewFileList.clear();
    if (folder.isEmpty())
        return;
    // Ordinary, visible files only, in the order the system lists them.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
    // Formats form the outer loop, so the list is grouped by them: with "jpg" before "png", all
    // jpg files come first.
    for (const QString &format : formats) {
        const QString pattern = QStringLiteral("*.") + format;
        for (const QString &name : names) {
            if (!MatchesFilePattern(name, pattern))
                continue;
            TScanItem item;
            item.Path = folder + name;
            struct stat st;
            if (::stat(QFile::encodeName(item.Path).constData(), &st) != 0)
                continue; // gone since the listing
            // Nanoseconds tell apart two writes within one second: 5 s and 20 ns give 5000000020.
            item.Stamp = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            item.Size = std::int64_t(st.st_size);
            item.Inode = std::uint64_t(st.st_ino);
            FNewFileList.append(item);
        }
    }
}

void TFolderWatcher::Publish(const TWatchedFileList &list)
{
    // Waits until this object's thread has taken the list; Terminate ends the wait.
    FMailbox.Call([this, &list] {
        try {
            // Runs on the object's own thread while Publish waits, so the reference to list stays
            // valid and FFileList is not written by the watcher thread.
            FFileList = list;
            if (OnUpdate)
                OnUpdate(*this, FFileList);
        } catch (...) {
            // The receiver's failure must not leave the watcher waiting.
        }
    });
}

} // namespace sporalyx
