// TPaintView: a focusable picture view that shows a TVazudPaint drawing layer (picture with committed and
// uncommitted drawing) and forwards mouse, wheel and key input to its owner. The layer's size is the
// view's size; the picture is stretched over it.
#pragma once

#include "measure/vazud_paint.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace sporalyx
{

class TPaintView : public QWidget
{
    Q_OBJECT
public:
    explicit TPaintView(QWidget *parent = nullptr);

    TVazudPaint &Paint() { return FPaint; }
    // The view and its drawing layer take this size.
    void SetPictureSize(int w, int h);
    // The source picture (null when there is none).
    const QImage &Picture() const { return FPaint.Picture(); }
    // Drawn over the layer at every repaint, in view pixels, clipped to the repainted area: marks that
    // are shown but never become part of the picture (the layer's drawing can be erased, this cannot
    // be frozen). Call update() when what it draws changes.
    void SetOverlay(std::function<void(QPainter &, const QRect &)> Overlay) { FOverlay = std::move(Overlay); }

signals:
    // Positions are in view pixels counted from the top-left corner.
    void MousePressed(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void MouseMoved(QPoint pos, Qt::KeyboardModifiers mods);
    void MouseReleased(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void WheelTurned(bool up, Qt::KeyboardModifiers mods);
    void DoubleClicked(QPoint pos);
    void KeyPressed(int key, Qt::KeyboardModifiers mods);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TVazudPaint FPaint;
    std::function<void(QPainter &, const QRect &)> FOverlay;
};

} // namespace sporalyx
