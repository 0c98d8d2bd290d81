// The logic of the thumbnail grid without a window: the shown files with their thumbnails, the update
// rule that follows a folder watcher's lists (reloading only new or changed files), thumbnails decoded on
// worker threads, and the layout (columns, rows, cell places, scroll range, hit test).
#pragma once

#include "files/folder_watcher.h"
#include "settings/thread_mailbox.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sporalyx
{

enum class THorzAlign { Left, Right, Center };

// The decoding threads of a thumbnail grid: one per core of the machine (at least one).
int ThumbnailThreads();
enum class TVertAlign { Top, Center, Bottom };

class TImageGridModel : public QObject
{
public:
    // Makes the thumbnail of one picture file for cells of ColWidth x RowHeight; a null image when the
    // file cannot be decoded or the picture is 10 pixels or less wide or high. Runs on worker threads.
    using TThumbnailDecoder =
        std::function<QImage(const QString &Path, int ColWidth, int RowHeight, bool KeepAspectRatio)>;

    // Threads: the number of decoding threads (at least 1).
    explicit TImageGridModel(TThumbnailDecoder Decoder, int Threads = 1, QObject *parent = nullptr);
    ~TImageGridModel() override;
    TImageGridModel(const TImageGridModel &) = delete;
    TImageGridModel &operator=(const TImageGridModel &) = delete;

    // ---- Files -----------------------------------------------------------------------------------
    int Count() const { return int(FEntries.size()); }
    QString FileName(int Index) const;
    // The thumbnail; null past the end or while not (yet) decoded.
    QImage Images(int Index) const;
    QImage Images(int Col, int Row) const;
    QStringList FileNames() const;
    // Sorted by path without regard to case (new files go to their sorted place).
    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    bool KeepAspectRatio() const { return FKeepAspectRatio; }
    void SetKeepAspectRatio(bool Value) { FKeepAspectRatio = Value; }
    // Accepted extensions without dot; files of other extensions are removed at once.
    QStringList FileFormats() const { return FFileFormats; }
    void SetFileFormats(const QStringList &Value);
    void Clear();
    // The update rule for a published list: files gone are dropped, new files added without thumbnail,
    // changed files lose theirs; then every file without thumbnail is queued for decoding in list order.
    // True when the number of files changed.
    bool Update(const TWatchedFileList &List);
    // Decodes queued or running.
    int PendingCount() const { return FPending; }
    // Decodes started since creation.
    int DecodeCount() const { return FDecodeCount; }
    // Called on this object's thread when a decode of the file at Index finished (thumbnail or not).
    std::function<void(int Index)> OnThumbnailReady;

    // ---- Layout ------------------------------------------------------------------------------------
    int ColWidth() const { return FColWidth; }
    int RowHeight() const { return FRowHeight; }
    void SetColWidth(int Value);
    void SetRowHeight(int Value);
    // Nothing when both are unchanged; else stores them and rearranges. False when nothing changed.
    bool SetImageSize(int AColWidth, int ARowHeight);
    int ImageSpacing() const { return FImageSpacing; }
    void SetImageSpacing(int Value);
    THorzAlign ImageHorzAlign() const { return FHorzAlign; }
    void SetImageHorzAlign(THorzAlign Value) { FHorzAlign = Value; }
    TVertAlign ImageVertAlign() const { return FVertAlign; }
    void SetImageVertAlign(TVertAlign Value) { FVertAlign = Value; }
    int LeftMargin() const { return FLeftMargin; }
    int TopMargin() const { return FTopMargin; }
    void SetMargins(int Left, int Top);

    // Lays the cells out for a client area of the given size (kept for later rearranging).
    void RearrangeImages(int ClientWidth, int ClientHeight);
    void RearrangeImages() { RearrangeImages(FClientWidth, FClientHeight); }
    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    // Height of the drawing surface: the client height or all rows, whichever is larger.
    int PainterHeight() const { return FPainterHeight; }
    // The vertical scroll range: all rows and the top margin.
    int ScrollRange() const { return FScrollRange; }
    // Vertical scroll step: a row and its spacing.
    int ScrollIncrement() const { return FRowHeight + FImageSpacing; }

    // The cell of (Col, Row) on the drawing surface.
    QRect CellRect(int Col, int Row) const;
    // Where the thumbnail of Index is drawn on the drawing surface (empty without thumbnail).
    QRect ThumbnailRect(int Index) const;
    // Rows that reach into surface rows Top..Bottom (inclusive); Last < First when none.
    void RowsIn(int Top, int Bottom, int &First, int &Last) const;
    // The file under a point of the client area (scrolled by ScrollPos), or -1 for a gap, a point past
    // the last file or outside the client area.
    int HitTest(QPoint ClientPoint, int ScrollPos) const;

private:
    struct TEntry {
        QString Path;
        QImage Thumbnail;
        std::uint64_t Job = 0; // decode in flight, 0 when none
    };
    struct TJob {
        std::uint64_t Id;
        QString Path;
        int ColWidth;
        int RowHeight;
        bool KeepAspectRatio;
    };

    int IndexOfPath(const QString &Path) const;
    int SortedPlace(const QString &Path) const;
    void CancelJob(TEntry &Entry);
    void Queue(TEntry &Entry);
    void Deliver(std::uint64_t Id, const QImage &Thumbnail);
    void Work();

    TThumbnailDecoder FDecoder;
    std::vector<TEntry> FEntries;
    bool FSorted = false;
    bool FKeepAspectRatio = false;
    QStringList FFileFormats { "bmp", "jpg", "jpeg", "gif", "png" };

    int FColWidth = 96;
    int FRowHeight = 60;
    int FImageSpacing = 5;
    int FLeftMargin = 0;
    int FTopMargin = 0;
    THorzAlign FHorzAlign = THorzAlign::Center;
    TVertAlign FVertAlign = TVertAlign::Center;
    int FClientWidth = 0;
    int FClientHeight = 0;
    int FColCount = 1;
    int FRowCount = 0;
    int FPainterHeight = 0;
    int FScrollRange = 0;

    std::uint64_t FNextJob = 0;
    int FPending = 0;
    std::atomic<int> FDecodeCount { 0 };
    std::mutex FQueueLock;
    std::condition_variable FQueueSignal;
    std::deque<TJob> FQueue;
    bool FStopping = false;
    TThreadMailbox FMailbox { this }; // hands finished thumbnails to this object's thread
    std::vector<std::thread> FWorkers;
};

} // namespace sporalyx
