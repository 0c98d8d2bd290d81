// The window side of a layered image control: shows the composite of a TVazud at its image size and
// offset, fills the bands around it with the background colour and hands mouse input to the core.
#pragma once

#include "imaging/vazud.h"

#include <QWidget>

#include <functional>

namespace sporalyx
{

class TVazudView : public QWidget
{
    Q_OBJECT
public:
    // The view shows Core, which must outlive it, and takes its size.
    explicit TVazudView(TVazud &Core, QWidget *parent = nullptr);

    TVazud &Core() { return FCore; }
    // Composes the layers anew and repaints.
    void Refresh();

    // Called at the start of every paint, before anything is drawn, and at its end with the painter, so
    // that a caller can draw over the shown image.
    std::function<void()> OnBeforePaint;
    std::function<void(QPainter &)> OnAfterPaint;

signals:
    // A press that the control passes on, in composite-picture pixels.
    void MouseDown(QPoint imagePos, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void ShowCursor();

    TVazud &FCore;
};

} // namespace sporalyx
