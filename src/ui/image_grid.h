// The thumbnail grid control: shows the pictures of one folder as a scrolling grid of thumbnails and
// follows the folder on disk through its own folder watcher; thumbnails are decoded on worker threads
// and a cell stays empty until its thumbnail is ready.
#pragma once

#include "files/folder_watcher.h"
#include "files/image_grid_model.h"

#include <QAbstractScrollArea>

#include <functional>
#include <memory>

namespace sporalyx
{

class TImageGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Threads: decoding threads (0: one per core of the machine).
    explicit TImageGrid(QWidget *parent = nullptr, int Threads = 0);
    ~TImageGrid() override;

    TImageGridModel &Model() { return *FModel; }
    const TImageGridModel &Model() const { return *FModel; }
    TFolderWatcher &FolderWatcher() { return *FFolderWatcher; }

    int Count() const { return FModel->Count(); }
    QStringList FileNames() const { return FModel->FileNames(); }
    QImage Images(int Index) const { return FModel->Images(Index); }
    bool Sorted() const { return FModel->Sorted(); }
    void SetSorted(bool Value);
    bool KeepAspectRatio() const { return FModel->KeepAspectRatio(); }
    void SetKeepAspectRatio(bool Value) { FModel->SetKeepAspectRatio(Value); }
    // Accepted extensions; the watcher lists the same.
    void SetFileFormats(const QStringList &Value);
    void SetImageSize(int AColWidth, int ARowHeight);
    void SetImageSpacing(int Value);
    void SetImageHorzAlign(THorzAlign Value);
    void SetImageVertAlign(TVertAlign Value);
    // Watches Folder (empty: nothing) and publishes its lists from now on.
    void SetFolder(const QString &Folder);
    void Clear();
    void RearrangeImages();

    // A thumbnail was clicked (OnClick).
    std::function<void(TImageGrid &Sender, int Index)> OnClick;
    // Events around the drawing of each cell.
    std::function<void(TImageGrid &Sender, QPainter &Canvas, int Col, int Row, QRect Rect)> OnBeforeDrawImage;
    std::function<void(TImageGrid &Sender, QPainter &Canvas, int Col, int Row, QRect Rect)> OnAfterDrawImage;

signals:
    // After each list from the watcher was applied.
    void Updated();

protected:
    virtual void DoBeforeDrawImage(QPainter &Canvas, int Col, int Row, QRect Rect);
    virtual void DoAfterDrawImage(QPainter &Canvas, int Col, int Row, QRect Rect);
    virtual void DoImageClick(int Index);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FolderUpdate(const TWatchedFileList &List);
    void ApplyScrollRange();

    // The watcher goes first when the grid is destroyed: it calls into the model.
    std::unique_ptr<TImageGridModel> FModel;
    std::unique_ptr<TFolderWatcher> FFolderWatcher;
    bool FPressed = false;
    bool FHintShown = false;
};

} // namespace sporalyx
