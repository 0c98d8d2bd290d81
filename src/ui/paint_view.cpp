/*
 * Shows the image of a drawing layer and turns mouse, wheel and key input into signals. A change
 * in the layer runs the repaint callback, which hands the dirty rectangle to update(); Qt then
 * calls paintEvent, which draws the layer's image and after it the optional overlay. Widget and
 * layer have to keep the same size, because painting copies the exposed rectangle 1:1 from one to
 * the other.
 */
#include "ui/paint_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

namespace sporalyx
{

TPaintView::TPaintView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover the exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FPaint.SetSize(width(), height());
    FPaint.SetOnRepaint([this] {
        update(FPaint.TakeDirtyRect());
    });
}

void TPaintView::SetPictureSize(int w, int h)
{
    resize(w, h);
    // A hidden widget gets its resize event only when it is shown, so the layer is sized here at
    // once.
    FPaint.SetSize(w, h);
}

bool TPaintView::event(QEvent *event)
{
    // Tab and Backtab would move the focus away; the measuring keys include none of them, but the arrow
    // keys must reach keyPressEvent rather than focus navigation.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The range spans Qt's consecutive codes for Left, Up, Right, Down, PageUp and PageDown.
        if (key->key() >= Qt::Key_Left && key->key() <= Qt::Key_PageDown) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TPaintView::paintEvent(QPaintEvent *event)
{
    const QImage img = FPaint.Paint();
    QPainter painter(this);
    painter.drawImage(event->rect(), img, event->rect());
    if (FOverlay)
        FOverlay(painter, event->rect());
}

void TPaintView::resizeEvent(QResizeEvent *event)
{
    FPaint.SetSize(width(), height());
    QWidget::resizeEvent(event);
}

void TPaintView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    emit MousePressed(event->position().toPoint(), event->button(), event->modifiers());
}

void TPaintView::mouseMoveEvent(QMouseEvent *event)
{
    // The measuring keys reach the view without a click.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    emit MouseMoved(event->position().toPoint(), event->modifiers());
}

void TPaintView::mouseReleaseEvent(QMouseEvent *event)
{
    emit MouseReleased(event->position().toPoint(), event->button(), event->modifiers());
}

void TPaintView::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit DoubleClicked(event->position().toPoint());
}

void TPaintView::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (dy != 0)
        emit WheelTurned(dy > 0, event->modifiers());
    // Accepted even when the turn was purely horizontal, so the event does not go on to scroll a
    // parent.
    event->accept();
}

void TPaintView::keyPressEvent(QKeyEvent *event)
{
    emit KeyPressed(event->key(), event->modifiers());
    event->accept();
}

} // namespace sporalyx
