#include "ui/picture_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace sporalyx
{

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
    if (FPicture.width() != w || FPicture.height() != h) {
        FPicture = QImage(w, h, QImage::Format_RGB32);
        FPicture.fill(Qt::black);
    }
    update();
}

void TPictureView::SetPicture(const QImage &picture)
{
    FPicture = picture.convertToFormat(QImage::Format_RGB32);
    setFixedSize(std::max(FPicture.width(), 1), std::max(FPicture.height(), 1));
    update();
}

void TPictureView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, FPicture);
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
