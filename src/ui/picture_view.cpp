#include "ui/picture_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace sporalyx
{

namespace
{

// Views that show nothing yet share one black picture of their size (some 20 MB at full size); a view
// that is drawn into gets its own copy on its first write.
QImage BlackPicture(int w, int h)
{
    static QImage shared;
    if (shared.width() != w || shared.height() != h) {
        shared = QImage(w, h, QImage::Format_RGB32);
        shared.fill(Qt::black);
    }
    return shared;
}

} // namespace

TPictureView::TPictureView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetPictureSize(640, 480);
}

void TPictureView::SetPictureSize(int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    setFixedSize(w, h);
    if (FPicture.width() != w || FPicture.height() != h)
        FPicture = BlackPicture(w, h);
    update();
}

void TPictureView::SetPicture(const QImage &picture)
{
    FPicture = picture.convertToFormat(QImage::Format_RGB32);
    setFixedSize(std::max(FPicture.width(), 1), std::max(FPicture.height(), 1));
    update();
}

void TPictureView::paintEvent(QPaintEvent *event)
{
    // Only the exposed part: a full-size camera picture is some 20 MB.
    QPainter painter(this);
    const QRect exposed = event->rect();
    const QRect picture = exposed & FPicture.rect();
    const QRegion background = QRegion(exposed) - QRegion(picture);
    for (const QRect &r : background)
        painter.fillRect(r, Qt::black);
    if (!picture.isEmpty())
        painter.drawImage(picture.topLeft(), FPicture, picture);
}

void TPictureView::mousePressEvent(QMouseEvent *event)
{
    emit MouseDown(event->position().toPoint(), event->button());
    QWidget::mousePressEvent(event);
}

void TPictureView::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit DoubleClicked(event->position().toPoint());
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace sporalyx
