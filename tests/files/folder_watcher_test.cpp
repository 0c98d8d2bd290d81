/*
 * Runs a folder watcher against real temporary folders and checks the file lists it publishes,
 * alone and then feeding an image grid that decodes thumbnails. A test changes files on disk, the
 * watcher scans in the background, and its list reaches OnUpdate once the test's own thread
 * processes events. Waiting therefore goes through helpers that run the event loop. Two tests
 * instead sleep on ScanCount without processing events, which holds a finished scan's publication
 * back. Local variables filled by the callbacks need no lock, since the callbacks run in the
 * waiting thread.
 */
#include "files/folder_watcher.h"
#include "files/image_grid_model.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

using sporalyx::testing_support::WriteFileBytes;

// Generous: the suite runs on a loaded machine under sanitizers. Tests wait on conditions, never on time.
constexpr int DeadlineMs = 10000;

// Tests Condition before looking at the clock, so one that already holds returns true without
// processing an event. Otherwise it is tested again after each round of events, because the
// callbacks that make it true run inside processEvents. False means that more than DeadlineMs went
// by.
bool WaitUntil(const std::function<bool()> &Condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!Condition()) {
        if (timer.elapsed() > DeadlineMs)
            return false;
        // processEvents returns at once when nothing is queued, so the sleep below keeps the loop
        // from spinning and leaves the processor to the background work.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop for a while so that anything still on its way arrives.
void Settle(int Ms = 300)
{
    // There is no early exit: this serves tests that expect nothing more to happen, where no
    // condition could be waited for.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Replaces a file in one step, as the program's own writes do.
void ReplaceBytes(const QString &Path, const QByteArray &Bytes)
{
    // The temporary file lies beside its target, so the rename stays within one file system and a
    // reader finds either the old bytes or the new ones, never a half-written file.
    const QString temp = Path + ".part";
    // A failing ASSERT leaves just this helper; the calling test carries on and then fails at its
    // next wait.
    ASSERT_TRUE(WriteFileBytes(temp, Bytes));
    ASSERT_EQ(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(Path).constData()), 0);
}

// File names without their folders, sorted so that comparisons don't depend on the order of the
// list. The sort is case-sensitive: a name starting with "S" comes before "a.jpg".
QStringList Names(const TWatchedFileList &List)
{
    QStringList names;
    for (const TWatchedFile &file : List)
        names << QFileInfo(file.Path).fileName();
    names.sort();
    return names;
}

// A thumbnail whose colour is the file's first byte, so a reload is visible in the picture.
QImage FakeThumbnail(const QString &Path, int ColWidth, int RowHeight, bool)
{
    QFile file(Path);
    // A file that cannot be opened, or is empty, gives a null image, which TWatchedGrid::Loaded
    // counts as not loaded.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(1);
    if (bytes.isEmpty())
        return {};
    QImage image(ColWidth, RowHeight, QImage::Format_RGB32);
    // The cast matters where char is signed: byte 0x80 would otherwise become -128, which is no
    // valid colour component, instead of red 128.
    image.fill(QColor(quint8(bytes[0]), 0, 0));
    return image;
}

// Joins a watcher to a grid model as a gallery would: each published list goes straight into
// Model.Update. The callback keeps the this pointer, so the object must stay where it was built.
struct TWatchedGrid {
    TFolderWatcher Watcher;
    TImageGridModel Model { FakeThumbnail, 2 };
    int Updates = 0;

    explicit TWatchedGrid(const QString &Folder)
    {
        // Sorting ties an index to a name, which the tests rely on: with a.jpg, b.jpg and c.jpg,
        // Images(1) is b.jpg.
        Model.SetSorted(true);
        Watcher.SetFileFormats(Model.FileFormats());
        // Set before watching starts, so that the first list is not missed.
        Watcher.OnUpdate = [this](TFolderWatcher &, const TWatchedFileList &List) {
            ++Updates;
            Model.Update(List);
        };
        Watcher.SetFolder(Folder);
        Watcher.SetWatching(true);
    }
    // True once the model holds exactly Count files, none is pending and each has a picture. The
    // count is compared first, which keeps the index in the loop within range.
    bool Loaded(int Count) const
    {
        if (Model.Count() != Count || Model.PendingCount() != 0)
            return false;
        for (int i = 0; i < Count; ++i) {
            if (Model.Images(i).isNull())
                return false;
        }
        return true;
    }
};

// A watcher set to a fresh temporary folder (not yet watching) that counts its publications and keeps
// the last list.
struct TRecordingWatcher {
    QTemporaryDir Tmp;
    // Initialised from Tmp, so it must be declared after it. The trailing slash lets tests append
    // a bare file name.
    const QString Dir = Tmp.path() + "/";
    TFolderWatcher Watcher;
    int Updates = 0;
    TWatchedFileList Last;

    TRecordingWatcher()
    {
        Watcher.OnUpdate = [this](TFolderWatcher &, const TWatchedFileList &List) {
            ++Updates;
            Last = List;
        };
        Watcher.SetFolder(Dir);
    }
};

} // namespace

TEST(FolderWatcherTest, ListsNewFilesOfItsFormatsOnlyWithTheirFullPaths)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/";
    TFolderWatcher watcher;
    watcher.SetFileFormats({ "jpg", "png" });
    TWatchedFileList last;
    watcher.OnUpdate = [&](TFolderWatcher &, const TWatchedFileList &List) {
        last = List;
    };
    watcher.SetFolder(tmp.path());
    // The folder was given without a trailing slash and is reported with one.
    EXPECT_EQ(watcher.Folder(), dir);
    watcher.SetWatching(true);
    ASSERT_TRUE(watcher.Active());
    // Waiting for the first scan makes a.jpg a change that the watcher has to notice, not part of
    // its starting list.
    ASSERT_TRUE(WaitUntil([&] {
        return watcher.ScanCount() >= 1;
    }));

    // Spaces, non-ASCII letters and an upper-case extension in one name: it must match the format
    // "jpg" and come back as a path that exists.
    const QString odd = QString::fromUtf8("Spore à été ß 1.JPG");
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(WriteFileBytes(dir + "a.jpg", "x"));
    ASSERT_TRUE(WaitUntil([&] {
        return Names(last) == QStringList { "a.jpg" };
    }));
    std::printf("a new file was listed after %lld ms\n", static_cast<long long>(timer.elapsed()));

    ASSERT_TRUE(WriteFileBytes(dir + odd, "x"));
    ASSERT_TRUE(WriteFileBytes(dir + "b.png", "x"));
    // From here on nothing may be listed: a foreign extension, a hidden file, a folder named like
    // a picture and a file inside that folder.
    ASSERT_TRUE(WriteFileBytes(dir + "notes.txt", "x"));
    ASSERT_TRUE(WriteFileBytes(dir + ".hidden.jpg", "x"));
    QDir(dir).mkdir("sub.jpg");
    ASSERT_TRUE(WriteFileBytes(dir + "sub.jpg/c.jpg", "x"));
    ASSERT_TRUE(WaitUntil([&] {
        return last.size() == 3;
    }));
    EXPECT_EQ(Names(last), (QStringList { odd, "a.jpg", "b.png" }));
    for (const TWatchedFile &file : last)
        EXPECT_TRUE(QFileInfo::exists(file.Path)) << file.Path.toStdString();
    EXPECT_EQ(watcher.FileList().size(), 3);
}

TEST(FolderWatcherTest, FlagsOnlyNewOrChangedFilesAndDropsDeletedOnes)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/";
    ASSERT_TRUE(WriteFileBytes(dir + "a.jpg", "a"));
    ASSERT_TRUE(WriteFileBytes(dir + "b.jpg", "b"));
    TFolderWatcher watcher;
    TWatchedFileList last;
    int updates = 0;
    watcher.OnUpdate = [&](TFolderWatcher &, const TWatchedFileList &List) {
        last = List;
        ++updates;
    };
    watcher.SetFolder(dir);
    watcher.SetWatching(true);
    ASSERT_TRUE(WaitUntil([&] {
        return last.size() == 2;
    }));
    for (const TWatchedFile &file : last)
        EXPECT_FALSE(file.Unchanged);

    // Same size, same second: the change must still be seen.
    ReplaceBytes(dir + "b.jpg", "c");
    // The first list already had b.jpg flagged as new, so without the updates >= 2 test this would
    // hold at once and prove nothing about the replacement.
    ASSERT_TRUE(WaitUntil([&] {
        for (const TWatchedFile &file : last) {
            if (file.Path.endsWith("b.jpg") && !file.Unchanged)
                return updates >= 2;
        }
        return false;
    }));
    for (const TWatchedFile &file : last)
        EXPECT_EQ(file.Unchanged, file.Path.endsWith("a.jpg")) << file.Path.toStdString();

    QFile::remove(dir + "a.jpg");
    ASSERT_TRUE(WaitUntil([&] {
        return Names(last) == QStringList { "b.jpg" };
    }));
}

TEST(FolderWatcherTest, BurstOfHundredFilesGivesOneScan)
{
    TRecordingWatcher w;
    const QString &dir = w.Dir;
    TFolderWatcher &watcher = w.Watcher;
    const int &updates = w.Updates;
    const TWatchedFileList &last = w.Last;
    watcher.SetWatching(true);
    ASSERT_TRUE(WaitUntil([&] {
        return updates == 1;
    }));

    // The scan after this file waits for this thread to receive it; everything written meanwhile is
    // one burst of changes for the watcher, however slowly this thread writes.
    ASSERT_TRUE(WriteFileBytes(dir + "first.jpg", "x"));
    QElapsedTimer timer;
    timer.start();
    // Events are deliberately not processed here: receiving the second list would let the watcher
    // scan again in the middle of the burst.
    while (watcher.ScanCount() < 2 && timer.elapsed() < DeadlineMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(watcher.ScanCount(), 2);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(WriteFileBytes(dir + QString("burst%1.jpg").arg(i, 3, 10, QChar('0')), "x"));

    ASSERT_TRUE(WaitUntil([&] {
        return last.size() == 101;
    }));
    // Gives a surplus scan time to show up. The three expected are the empty folder, first.jpg,
    // and the hundred files together, which makes 101 names in the last list.
    Settle();
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(watcher.ScanCount(), 3);
}

TEST(FolderWatcherTest, PublishesNothingWhileNotWatchingAndAFreshListWhenTurnedOn)
{
    TRecordingWatcher w;
    const QString &dir = w.Dir;
    TFolderWatcher &watcher = w.Watcher;
    const int &updates = w.Updates;
    const TWatchedFileList &last = w.Last;
    watcher.SetWatching(false);
    // Active stays true with watching off; what stops is the publishing, and a.jpg, written
    // meanwhile, must be in the first list after turning it on.
    ASSERT_TRUE(watcher.Active());
    ASSERT_TRUE(WriteFileBytes(dir + "a.jpg", "x"));
    Settle();
    EXPECT_EQ(updates, 0);
    watcher.SetWatching(true);
    ASSERT_TRUE(WaitUntil([&] {
        return updates == 1;
    }));
    EXPECT_EQ(Names(last), QStringList { "a.jpg" });
}

TEST(FolderWatcherTest, MissingFolderListsNothingUntilItAppears)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/later/";
    TFolderWatcher watcher;
    int updates = 0;
    // Starts with a made-up entry, so that an empty list afterwards shows that the callback really
    // delivered one.
    TWatchedFileList last { { "stale", true } };
    watcher.OnUpdate = [&](TFolderWatcher &, const TWatchedFileList &List) {
        ++updates;
        last = List;
    };
    watcher.SetFolder(dir);
    watcher.SetWatching(true);
    ASSERT_TRUE(WaitUntil([&] {
        return updates >= 1;
    }));
    EXPECT_TRUE(last.isEmpty());
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(WriteFileBytes(dir + "a.jpg", "x"));
    ASSERT_TRUE(WaitUntil([&] {
        return Names(last) == QStringList { "a.jpg" };
    }));
}

TEST(FolderWatcherTest, DestroyedWhilePublicationWaitsForTheReceiver)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(WriteFileBytes(tmp.path() + "/a.jpg", "x"));
    bool called = false;
    {
        // The inner block destroys the watcher while its list is still undelivered, as the loop
        // below processes no events. The flag lives outside the block, so a late call from
        // processEvents would still be recorded there.
        TFolderWatcher watcher;
        watcher.OnUpdate = [&](TFolderWatcher &, const TWatchedFileList &) {
            called = true;
        };
        watcher.SetFolder(tmp.path());
        watcher.SetWatching(true);
        QElapsedTimer timer;
        timer.start();
        while (watcher.ScanCount() < 1 && timer.elapsed() < DeadlineMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(watcher.ScanCount(), 1);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(WatchedGridTest, OverwritingOneFileReloadsOnlyItsThumbnail)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/";
    for (const char *name : { "a.jpg", "b.jpg", "c.jpg" })
        ASSERT_TRUE(WriteFileBytes(dir + name, "\x10"));
    TWatchedGrid grid(dir);
    ASSERT_TRUE(WaitUntil([&] {
        return grid.Loaded(3);
    }));
    ASSERT_EQ(grid.Model.DecodeCount(), 3);
    // A QImage's cache key changes when its contents are replaced, so an equal key later shows
    // that the picture was kept and not decoded again.
    const qint64 keyA = grid.Model.Images(0).cacheKey();
    const qint64 keyC = grid.Model.Images(2).cacheKey();

    ReplaceBytes(dir + "b.jpg", "\x80");
    ASSERT_TRUE(WaitUntil([&] {
        // Loaded(3) may still hold with the old pictures, so the new colour is needed to tell that
        // the reload is done.
        return grid.Loaded(3) && grid.Model.Images(1).pixelColor(0, 0).red() == 0x80;
    }));
    Settle();
    // Three decodes at the start plus one for b.jpg; settling first lets any needless decode be
    // counted as well.
    EXPECT_EQ(grid.Model.DecodeCount(), 4);
    EXPECT_EQ(grid.Model.Images(0).cacheKey(), keyA);
    EXPECT_EQ(grid.Model.Images(2).cacheKey(), keyC);
}

TEST(WatchedGridTest, DeletingAndRecreatingTheFolderEmptiesAndRefillsTheGrid)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/gallery/";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const char *name : { "a.jpg", "b.png", "c.gif" })
        ASSERT_TRUE(WriteFileBytes(dir + name, "\x10"));
    TWatchedGrid grid(dir);
    ASSERT_TRUE(WaitUntil([&] {
        return grid.Loaded(3);
    }));

    ASSERT_TRUE(QDir(dir).removeRecursively());
    // The grid must be seen empty before the folder returns, or the deletion and the re-creation
    // could pass as a single change.
    ASSERT_TRUE(WaitUntil([&] {
        return grid.Model.Count() == 0;
    }));

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(WriteFileBytes(dir + "d.jpg", "\x20"));
    ASSERT_TRUE(WriteFileBytes(dir + "e.bmp", "\x20"));
    ASSERT_TRUE(WaitUntil([&] {
        return grid.Loaded(2);
    }));
    std::printf(
        "the re-created folder was shown again after %lld ms\n", static_cast<long long>(timer.elapsed()));
    EXPECT_TRUE(grid.Model.FileName(0).endsWith("/gallery/d.jpg"));
    EXPECT_TRUE(grid.Model.FileName(1).endsWith("/gallery/e.bmp"));
}
