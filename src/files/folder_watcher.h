// Watches one folder on a thread of its own (inotify) and publishes the list of its files of chosen
// extensions on the user-interface thread, each marked unchanged or new/changed since the list before.
// Bursts of file changes within 10 ms and of setting changes within 100 ms give one scan each; a folder
// that disappears or appears is noticed within about a second.
#pragma once

#include "settings/thread_mailbox.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace sporalyx
{

// One published file: its full path, and whether it is unchanged since the list before (same path,
// same last-write time, size and file identity).
struct TWatchedFile {
    QString Path;
    bool Unchanged = false;
};
using TWatchedFileList = QList<TWatchedFile>;

class TFolderWatcher : public QObject
{
public:
    // Change filter bits (the kinds of change that wake the watcher).
    static constexpr std::uint32_t NotifyFileName = 0x01;
    static constexpr std::uint32_t NotifyDirName = 0x02;
    static constexpr std::uint32_t NotifyAttributes = 0x04;
    static constexpr std::uint32_t NotifySize = 0x08;
    static constexpr std::uint32_t NotifyLastWrite = 0x10;
    static constexpr std::uint32_t DefaultFlags =
        NotifyLastWrite | NotifySize | NotifyAttributes | NotifyDirName | NotifyFileName;

    // Lives on the thread that receives OnUpdate (the user-interface thread); the watching thread starts
    // on the first SetWatching.
    explicit TFolderWatcher(QObject *parent = nullptr);
    ~TFolderWatcher() override;
    TFolderWatcher(const TFolderWatcher &) = delete;
    TFolderWatcher &operator=(const TFolderWatcher &) = delete;

    // True while the watching loop runs.
    bool Active() const { return FActive; }
    // The last published list (read on the receiving thread).
    const TWatchedFileList &FileList() const { return FFileList; }

    // Extensions to list, without dot, any case; "*" lists every file. Default: "*".
    QStringList FileFormats() const;
    void SetFileFormats(const QStringList &Value);
    std::uint32_t Flags() const { return FFlags; }
    void SetFlags(std::uint32_t Value);
    // The watched folder, ending in "/" (an empty folder stays empty and lists nothing).
    QString Folder() const;
    void SetFolder(const QString &Value);
    // Changes in sub folders wake the watcher too; listing never descends into them.
    bool SubFolders() const { return FSubFolders; }
    void SetSubFolders(bool Value);
    // Lists are made and published only while true; turning it on publishes a fresh list. The first
    // write starts the watching thread.
    bool Watching() const { return FWatching; }
    void SetWatching(bool Value);

    // Ends the watching thread and waits for it; a publication waiting to be received is dropped.
    void Terminate();

    // Called on the receiving thread with the new list after each scan; the watcher waits for it.
    std::function<void(TFolderWatcher &Sender, const TWatchedFileList &FileList)> OnUpdate;

    // Scans made since creation (every scan is published).
    int ScanCount() const { return FScanCount; }

private:
    struct TScanItem {
        QString Path;
        std::int64_t Stamp = 0;
        std::int64_t Size = 0;
        std::uint64_t Inode = 0;
    };

    void Execute();
    void Pass(bool &changed);
    void Wake();
    void ReadBreak();
    bool OpenNotification();
    void CloseNotification();
    bool DrainNotification();
    bool FolderExists(const QString &folder) const;
    void Scan(const QString &folder, const QStringList &formats);
    void Publish(const TWatchedFileList &list);

    std::atomic<bool> FActive { false };
    std::atomic<bool> FTerminated { false };
    std::atomic<bool> FWatching { false };
    std::atomic<bool> FSubFolders { false };
    std::atomic<std::uint32_t> FFlags { DefaultFlags };
    std::atomic<int> FScanCount { 0 };
    // Folder and formats are written on the receiving thread and read by the watcher.
    mutable std::mutex FSettingsLock;
    QString FFolder;
    QStringList FFileFormats { QStringLiteral("*") };

    // Watcher-thread state.
    QList<TScanItem> FOldFileList;
    QList<TScanItem> FNewFileList;
    int FBreakEvent = -1; // eventfd: wakes the loop
    int FChangeEvent = -1; // inotify descriptor, or -1
    bool FNotificationOpen = false; // a notification was opened (FChangeEvent may be -1 if that failed)

    TWatchedFileList FFileList;
    TThreadMailbox FMailbox { this }; // hands each list to this object's thread
    std::mutex FStartLock;
    std::condition_variable FStarted;
    std::thread FThread;
};

} // namespace sporalyx
