/*
 * Keeps picture files with their thumbnails and computes where each lies in a grid. Update brings
 * the entries in line with a published list and queues jobs for those lacking a thumbnail; worker
 * threads run the decoder and post results through the mailbox to Deliver, which finds the waiting
 * entry by job number. Entries and layout belong to the object's own thread, while the queue and
 * the stop flag are shared with the workers under FQueueLock. Drawing places and hit tests rely on
 * the column count RearrangeImages last stored.
 */
#include "files/image_grid_model.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <exception>

namespace sporalyx
{

int ThumbnailThreads()
{
    // hardware_concurrency may return 0 when the number of cores is unknown; that becomes one
    // thread.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

TImageGridModel::TImageGridModel(TThumbnailDecoder Decoder, int Threads, QObject *parent)
    : QObject(parent)
    , FDecoder(std::move(Decoder))
{
    for (int i = 0; i < std::max(1, Threads); ++i) {
        FWorkers.emplace_back([this] {
            Work();
        });
    }
}

TImageGridModel::~TImageGridModel()
{
    {
        // Set under the lock so that a worker that has just found the queue empty cannot miss the
        // signal and sleep on, which would block the join below.
        std::lock_guard lock(FQueueLock);
        FStopping = true;
        FQueue.clear();
    }
    FQueueSignal.notify_all();
    // Joined before the QObject part goes: results posted until then are dropped with this object.
    for (std::thread &worker : FWorkers)
        worker.join();
}

QString TImageGridModel::FileName(int Index) const
{
    return Index >= 0 && Index < Count() ? FEntries[std::size_t(Index)].Path : QString();
}

QImage TImageGridModel::Images(int Index) const
{
    return Index >= 0 && Index < Count() ? FEntries[std::size_t(Index)].Thumbnail : QImage();
}

QImage TImageGridModel::Images(int Col, int Row) const
{
    return Images(Col + Row * FColCount);
}

QStringList TImageGridModel::FileNames() const
{
    QStringList names;
    for (const TEntry &entry : FEntries)
        names << entry.Path;
    return names;
}

void TImageGridModel::SetSorted(bool Value)
{
    if (FSorted == Value)
        return;
    FSorted = Value;
    if (FSorted) {
        std::stable_sort(FEntries.begin(), FEntries.end(), [](const TEntry &a, const TEntry &b) {
            return a.Path.compare(b.Path, Qt::CaseInsensitive) < 0;
        });
    }
}

void TImageGridModel::SetFileFormats(const QStringList &Value)
{
    FFileFormats = Value;
    // Runs from last to first, so that erasing an entry does not shift those still to be checked.
    for (int i = Count() - 1; i >= 0; --i) {
        const QString ext = QFileInfo(FEntries[std::size_t(i)].Path).suffix();
        const bool accepted = std::any_of(Value.begin(), Value.end(), [&](const QString &format) {
            return format.compare(ext, Qt::CaseInsensitive) == 0;
        });
        if (!accepted) {
            CancelJob(FEntries[std::size_t(i)]);
            FEntries.erase(FEntries.begin() + i);
        }
    }
    RearrangeImages();
}

void TImageGridModel::Clear()
{
    for (TEntry &entry : FEntries)
        CancelJob(entry);
    FEntries.clear();
    RearrangeImages();
}

int TImageGridModel::IndexOfPath(const QString &Path) const
{
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (FEntries[i].Path == Path)
            return int(i);
    }
    return -1;
}

int TImageGridModel::SortedPlace(const QString &Path) const
{
    // Needs FEntries in sorted order already. The place found lies after entries that compare
    // equal, so paths differing just in case keep their order of arrival.
    const auto at =
        std::upper_bound(FEntries.begin(), FEntries.end(), Path, [](const QString &p, const TEntry &e) {
            return p.compare(e.Path, Qt::CaseInsensitive) < 0;
        });
    return int(at - FEntries.begin());
}

// Drops entries missing from List, adds new ones and empties changed ones, then queues what has no
// thumbnail. The result compares counts alone: one file replaced by another gives false.
bool TImageGridModel::Update(const TWatchedFileList &List)
{
    const int oldCount = Count();
    QHash<QString, bool> published;
    published.reserve(List.size());
    for (const TWatchedFile &file : List)
        published.insert(file.Path, file.Unchanged);

    for (int i = Count() - 1; i >= 0; --i) {
        if (!published.contains(FEntries[std::size_t(i)].Path)) {
            CancelJob(FEntries[std::size_t(i)]);
            FEntries.erase(FEntries.begin() + i);
        }
    }
    for (const TWatchedFile &file : List) {
        const int index = IndexOfPath(file.Path);
        if (index < 0) {
            TEntry entry;
            entry.Path = file.Path;
            const int place = FSorted ? SortedPlace(file.Path) : Count();
            FEntries.insert(FEntries.begin() + place, std::move(entry));
        } else if (!file.Unchanged) {
            TEntry &entry = FEntries[std::size_t(index)];
            // The old job may be decoding the former content; once its number is cleared, that
            // result finds no entry, and the loop below can queue a new job.
            CancelJob(entry);
            entry.Thumbnail = QImage();
        }
    }
    // Files without a thumbnail (new, changed, or not decodable last time) are tried again.
    for (TEntry &entry : FEntries) {
        if (entry.Thumbnail.isNull() && entry.Job == 0)
            Queue(entry);
    }
    RearrangeImages();
    return Count() != oldCount;
}

void TImageGridModel::Queue(TEntry &Entry)
{
    // Numbers start at 1, since 0 marks an entry without a job, and they are not reused, so a late
    // result cannot land on another entry.
    Entry.Job = ++FNextJob;
    ++FPending;
    {
        std::lock_guard lock(FQueueLock);
        // The job carries copies of the path and cell size, so a worker need not read entries or
        // settings this thread may change meanwhile.
        FQueue.push_back({ Entry.Job, Entry.Path, FColWidth, FRowHeight, FKeepAspectRatio });
    }
    FQueueSignal.notify_one();
}

void TImageGridModel::CancelJob(TEntry &Entry)
{
    if (Entry.Job == 0)
        return;
    {
        std::lock_guard lock(FQueueLock);
        const auto at = std::find_if(FQueue.begin(), FQueue.end(), [&](const TJob &job) {
            return job.Id == Entry.Job;
        });
        // A job still queued stops counting as pending here. One already taken by a worker keeps
        // its count until Deliver subtracts it, so no job is subtracted twice.
        if (at != FQueue.end()) {
            FQueue.erase(at);
            --FPending;
        }
        // A job already running delivers later and finds no entry waiting for it.
    }
    Entry.Job = 0;
}

void TImageGridModel::Deliver(std::uint64_t Id, const QImage &Thumbnail)
{
    --FPending;
    // Searches by number, not index, as entries may have moved or gone since queueing. A null
    // thumbnail also clears Job, so the next Update tries the file again.
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (FEntries[i].Job == Id) {
            FEntries[i].Job = 0;
            FEntries[i].Thumbnail = Thumbnail;
            if (OnThumbnailReady)
                OnThumbnailReady(int(i));
            return;
        }
    }
}

void TImageGridModel::Work()
{
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FQueueLock);
            FQueueSignal.wait(lock, [this] {
                return FStopping || !FQueue.empty();
            });
            if (FStopping)
                return;
            job = std::move(FQueue.front());
            FQueue.pop_front();
        }
        ++FDecodeCount;
        QImage thumbnail;
        // An exception leaving the thread function would end the whole program. A null image is
        // posted instead, so the pending count still comes down.
        try {
            thumbnail = FDecoder(job.Path, job.ColWidth, job.RowHeight, job.KeepAspectRatio);
        } catch (const std::exception &) {
            thumbnail = QImage(); // an undecodable file shows as an empty cell
        } catch (...) {
            thumbnail = QImage();
        }
        const std::uint64_t id = job.Id;
        FMailbox.Post([this, id, thumbnail] {
            Deliver(id, thumbnail);
        });
    }
}

void TImageGridModel::SetColWidth(int Value)
{
    if (Value > 0)
        SetImageSize(Value, FRowHeight);
}

void TImageGridModel::SetRowHeight(int Value)
{
    if (Value > 0)
        SetImageSize(FColWidth, Value);
}

bool TImageGridModel::SetImageSize(int AColWidth, int ARowHeight)
{
    if (AColWidth == FColWidth && ARowHeight == FRowHeight)
        return false;
    FColWidth = AColWidth;
    FRowHeight = ARowHeight;
    RearrangeImages();
    return true;
}

void TImageGridModel::SetImageSpacing(int Value)
{
    if (Value == FImageSpacing)
        return;
    FImageSpacing = Value;
    RearrangeImages();
}

void TImageGridModel::SetMargins(int Left, int Top)
{
    FLeftMargin = Left;
    FTopMargin = Top;
    RearrangeImages();
}

void TImageGridModel::RearrangeImages(int ClientWidth, int ClientHeight)
{
    FClientWidth = ClientWidth;
    FClientHeight = ClientHeight;
    // One spacing is added because the last column needs no gap after it: 500 pixels with cells of
    // 96 and spacing 5 give 505 / 101 = 5 columns. At least 1 is kept, as the row count divides by
    // it; 11 files then take (11 + 4) / 5 = 3 rows.
    FColCount = std::max(1, (ClientWidth + FImageSpacing) / (FColWidth + FImageSpacing));
    FRowCount = (Count() + FColCount - 1) / FColCount;
    FPainterHeight = std::max(ClientHeight, FRowCount * (FRowHeight + FImageSpacing) - FImageSpacing);
    FScrollRange = FRowCount * (FRowHeight + FImageSpacing) + FTopMargin;
}

QRect TImageGridModel::CellRect(int Col, int Row) const
{
    return QRect(FLeftMargin + Col * (FColWidth + FImageSpacing),
        FTopMargin + Row * (FRowHeight + FImageSpacing),
        FColWidth + FLeftMargin,
        FRowHeight + FTopMargin);
}

QRect TImageGridModel::ThumbnailRect(int Index) const
{
    const QImage thumbnail = Images(Index);
    if (thumbnail.isNull() || Index < 0)
        return {};
    const QRect cell = CellRect(Index % FColCount, Index / FColCount);
    const int w = thumbnail.width();
    const int h = thumbnail.height();
    int dx = 0;
    if (FHorzAlign == THorzAlign::Right)
        dx = FColWidth - w;
    else if (FHorzAlign == THorzAlign::Center)
        dx = (FColWidth + FLeftMargin - w) / 2;
    int dy = 0;
    if (FVertAlign == TVertAlign::Center)
        dy = (FRowHeight + FTopMargin - h) / 2;
    else if (FVertAlign == TVertAlign::Bottom)
        dy = FRowHeight - h;
    return QRect(cell.left() + dx, cell.top() + dy, w, h);
}

void TImageGridModel::RowsIn(int Top, int Bottom, int &First, int &Last) const
{
    const int pitch = FRowHeight + FImageSpacing;
    First = std::max(0, (Top - FTopMargin) / pitch);
    // Without files FRowCount - 1 is -1, so Last stays below First and a loop over the rows does
    // nothing.
    Last = std::min(FRowCount - 1, std::max(-1, (Bottom - FTopMargin) / pitch));
}

int TImageGridModel::HitTest(QPoint ClientPoint, int ScrollPos) const
{
    if (ClientPoint.x() < 0 || ClientPoint.y() < 0 || ClientPoint.x() >= FClientWidth
        || ClientPoint.y() >= FClientHeight)
        return -1;
    const int x = ClientPoint.x() - FLeftMargin;
    const int y = ClientPoint.y() + ScrollPos - FTopMargin;
    if (x < 0 || y < 0)
        return -1;
    // With cells of 96 and spacing 5, x = 98 gives column 0 but lies beyond its 96 pixels, so the
    // test below takes it as a gap.
    const int col = x / (FColWidth + FImageSpacing);
    const int row = y / (FRowHeight + FImageSpacing);
    // Gaps after a cell, and anything right of the last column, hit nothing.
    if (x >= col * (FColWidth + FImageSpacing) + FColWidth
        || y >= row * (FRowHeight + FImageSpacing) + FRowHeight || col >= FColCount)
        return -1;
    const int index = col + row * FColCount;
    return index < Count() ? index : -1;
}

} // namespace sporalyx
