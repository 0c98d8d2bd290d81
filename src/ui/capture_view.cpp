/*
 * Each new frame replaces the stored one and schedules a repaint, which fills the view black and
 * then draws the frame unscaled from the top left corner.
 */
#include "ui/capture_view.h"

#include <QPainter>

namespace sporalyx
{

TCaptureView::TCaptureView(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent covers the whole rectangle, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(640, 480);
}

void TCaptureView::SetFrame(const QImage &frame)
{
    FFrame = frame;
    if (FAutoSize && !frame.isNull() && frame.size() != size()) {
        setFixedSize(frame.size());
        emit Resized();
    }
    update();
}

void TCaptureView::ClearFrame()
{
    FFrame = QImage();
    update();
}

void TCaptureView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!FFrame.isNull())
        painter.drawImage(0, 0, FFrame);
}

} // namespace sporalyx
