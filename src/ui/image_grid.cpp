/*
 * Shows a folder's thumbnails as a scrolling grid of cells. The watcher hands file lists to
 * FolderUpdate, which passes them to the model and lays the grid out again; the model supplies the
 * cell geometry, the thumbnails and the hit testing. The scroll bar's value is the only record of
 * the scroll position, so painting and mouse handling both read it from there. Changes that affect
 * the layout go through RearrangeImages, which also brings the scroll range up to date.
 */
#include "ui/image_grid.h"

#include "imaging/thumbnail.h"

#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <thread>

namespace sporalyx
{

TImageGrid::TImageGrid(QWidget *parent, int Threads)
    : QAbstractScrollArea(parent)
{
    if (Threads <= 0)
        Threads = ThumbnailThreads();
    FModel = std::make_unique<TImageGridModel>(&MakeThumbnail, Threads);
    FFolderWatcher = std::make_unique<TFolderWatcher>();
    resize(214, 190);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without tracking, move events come only while a button is held, and mouseMoveEvent could not
    // keep the tooltip current.
    viewport()->setMouseTracking(true);
    // paintEvent fills the background itself, after the thumbnails.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setTracking(true);
    verticalScrollBar()->setSingleStep(FModel->ScrollIncrement());
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));

    FModel->OnThumbnailReady = [this](int) {
        viewport()->update();
        // The hint put up by FolderUpdate stays until the last pending thumbnail is done;
        // FHintShown keeps this from hiding a tooltip that the grid did not raise as its hint.
        if (FHintShown && FModel->PendingCount() == 0) {
            QToolTip::hideText();
            FHintShown = false;
        }
    };
    FFolderWatcher->SetFileFormats(FModel->FileFormats());
    FFolderWatcher->OnUpdate = [this](TFolderWatcher &, const TWatchedFileList &List) {
        FolderUpdate(List);
    };
}

TImageGrid::~TImageGrid()
{
    // The update callback captures this grid, so the watcher is told to end while the grid's
    // members still exist.
    FFolderWatcher->Terminate();
}

void TImageGrid::SetSorted(bool Value)
{
    FModel->SetSorted(Value);
    viewport()->update();
}

void TImageGrid::SetFileFormats(const QStringList &Value)
{
    FModel->SetFileFormats(Value);
    FFolderWatcher->SetFileFormats(Value);
    RearrangeImages();
}

void TImageGrid::SetImageSize(int AColWidth, int ARowHeight)
{
    // The model is asked only when both sizes are positive, and the layout is redone only when it
    // returns true.
    if (AColWidth > 0 && ARowHeight > 0 && FModel->SetImageSize(AColWidth, ARowHeight)) {
        verticalScrollBar()->setSingleStep(FModel->ScrollIncrement());
        RearrangeImages();
    }
}

void TImageGrid::SetImageSpacing(int Value)
{
    FModel->SetImageSpacing(Value);
    verticalScrollBar()->setSingleStep(FModel->ScrollIncrement());
    RearrangeImages();
}

void TImageGrid::SetImageHorzAlign(THorzAlign Value)
{
    FModel->SetImageHorzAlign(Value);
    viewport()->update();
}

void TImageGrid::SetImageVertAlign(TVertAlign Value)
{
    FModel->SetImageVertAlign(Value);
    viewport()->update();
}

void TImageGrid::SetFolder(const QString &Folder)
{
    FFolderWatcher->SetFolder(Folder);
    FFolderWatcher->SetWatching(true);
}

void TImageGrid::Clear()
{
    FModel->Clear();
    RearrangeImages();
}

void TImageGrid::RearrangeImages()
{
    // The model comes first: ApplyScrollRange reads the ScrollRange that belongs to the new
    // layout.
    FModel->RearrangeImages(viewport()->width(), viewport()->height());
    ApplyScrollRange();
    viewport()->update();
}

void TImageGrid::ApplyScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(std::max(1, viewport()->height()));
    // The maximum is the offset that puts the end of the content at the bottom edge: a ScrollRange
    // of 1000 in a viewport 190 high gives 810, and content shorter than the viewport gives 0.
    bar->setRange(0, std::max(0, FModel->ScrollRange() - viewport()->height()));
}

void TImageGrid::FolderUpdate(const TWatchedFileList &List)
{
    bool countChanged = false;
    try {
        countChanged = FModel->Update(List);
    } catch (const std::exception &) {
        // What could be applied stays; the next list brings the rest.
    }
    // Must precede the jump to the end, which needs the maximum of the new layout. If Update
    // threw, countChanged is still false and the view does not jump.
    RearrangeImages();
    // The newest files of a sorted gallery are usually at its end.
    if (countChanged)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (FModel->PendingCount() > 0 && isVisible() && underMouse()) {
        QToolTip::showText(QCursor::pos() + QPoint(20, -10), QStringLiteral("Updating Gallery..."), this);
        FHintShown = true;
    }
    emit Updated();
}

void TImageGrid::DoBeforeDrawImage(QPainter &Canvas, int Col, int Row, QRect Rect)
{
    if (OnBeforeDrawImage)
        OnBeforeDrawImage(*this, Canvas, Col, Row, Rect);
}

void TImageGrid::DoAfterDrawImage(QPainter &Canvas, int Col, int Row, QRect Rect)
{
    if (OnAfterDrawImage)
        OnAfterDrawImage(*this, Canvas, Col, Row, Rect);
}

void TImageGrid::DoImageClick(int Index)
{
    if (Index >= 0 && OnClick)
        OnClick(*this, Index);
}

void TImageGrid::paintEvent(QPaintEvent *event)
{
    QPainter canvas(viewport());
    const QColor fill = palette().color(QPalette::Base);
    const int scroll = verticalScrollBar()->value();
    const QRect area = event->rect();
    // From here on drawing uses content coordinates: with a scroll value of 300, an exposed area
    // from 0 to 189 becomes the surface from 300 to 489.
    canvas.translate(0, -scroll);
    const QRect surface = area.translated(0, scroll);
    QRegion rest(surface);
    // An empty range, so that no row is drawn unless RowsIn sets one.
    int first = 0, last = -1;
    FModel->RowsIn(surface.top(), surface.bottom(), first, last);
    const int cols = FModel->ColCount();
    for (int row = first; row <= last; ++row) {
        for (int col = 0; col < cols; ++col) {
            // The last row may be partly filled: with 4 columns and 10 images, row 2 stops at
            // column 2, where the index reaches 10.
            const int index = col + row * cols;
            if (index >= FModel->Count())
                break;
            const QRect cell = FModel->CellRect(col, row);
            DoBeforeDrawImage(canvas, col, row, cell);
            const QImage thumbnail = FModel->Images(index);
            if (!thumbnail.isNull()) {
                const QRect place = FModel->ThumbnailRect(index);
                canvas.drawImage(place.topLeft(), thumbnail);
                // Only the thumbnail's own rectangle is taken out, so the final fill covers the
                // rest of the cell.
                rest -= place;
            } else {
                // Not decoded (yet): an empty cell.
                const QRect box(cell.left(), cell.top(), FModel->ColWidth(), FModel->RowHeight());
                canvas.setPen(Qt::black);
                canvas.setBrush(fill);
                // A one-pixel outline extends one pixel beyond the rectangle's width and height;
                // the adjustment keeps it inside the box.
                canvas.drawRect(box.adjusted(0, 0, -1, -1));
                rest -= box;
            }
            DoAfterDrawImage(canvas, col, row, cell);
        }
    }
    // The background around the thumbnails only, so that they do not flicker.
    canvas.setClipRegion(rest);
    canvas.fillRect(surface, fill);
}

void TImageGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    RearrangeImages();
}

void TImageGrid::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    FPressed = event->button() == Qt::LeftButton;
    QAbstractScrollArea::mousePressEvent(event);
}

void TImageGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press followed by a left release in the grid; the release position
    // decides which image was clicked.
    const bool clicked = FPressed && event->button() == Qt::LeftButton;
    FPressed = false;
    if (clicked) {
        const int index = FModel->HitTest(event->position().toPoint(), verticalScrollBar()->value());
        if (index >= 0)
            DoImageClick(index);
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TImageGrid::mouseMoveEvent(QMouseEvent *event)
{
    const int index = FModel->HitTest(event->position().toPoint(), verticalScrollBar()->value());
    setToolTip(index >= 0 ? QFileInfo(FModel->FileName(index)).fileName() : QString());
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TImageGrid::wheelEvent(QWheelEvent *event)
{
    // One notch (120) moves 120 pixels.
    QScrollBar *bar = verticalScrollBar();
    // Turning the wheel away from the user gives a positive delta and scrolls up, hence the
    // subtraction; setValue keeps the result within the range.
    bar->setValue(bar->value() - event->angleDelta().y());
    event->accept();
}

void TImageGrid::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageUp:
        // The page step is the viewport height set in ApplyScrollRange.
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        bar->setValue(bar->minimum());
        break;
    case Qt::Key_End:
        bar->setValue(bar->maximum());
        break;
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        // Returns without accepting, so the base class decides whether the key goes on to the
        // parent.
        return;
    }
    event->accept();
}

void TImageGrid::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        RearrangeImages();
}

} // namespace sporalyx
