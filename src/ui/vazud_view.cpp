/*
 * Shows the composite picture of a core object in a widget and feeds mouse events back to it.
 * Refresh composes and schedules a paint; paintEvent then only draws what the core holds. Each
 * mouse handler passes the event on first and then takes over the cursor the core asks for.
 */
#include "ui/vazud_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace sporalyx
{

namespace
{

// Uses buttons(), the set held down, because button() is empty for move events and a drag would
// look like a move without the left button.
TVazudMouse MouseOf(const QMouseEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    return { (event->buttons() & Qt::LeftButton) != 0,
        (mods & Qt::ShiftModifier) != 0,
        (mods & Qt::ControlModifier) != 0,
        (mods & Qt::AltModifier) != 0 };
}

} // namespace

TVazudView::TVazudView(TVazud &Core, QWidget *parent)
    : QWidget(parent)
    , FCore(Core)
{
    // Qt no longer clears the widget, so the bands and the picture in paintEvent must together
    // cover its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(false);
    setFixedSize(FCore.Width(), FCore.Height());
    // A core has one such hook, so a second view on the same core would take the repaints away
    // from the first.
    FCore.OnRepaint = [this] {
        update();
    };
}

void TVazudView::Refresh()
{
    FCore.Compose();
    // Read after Compose, so that a size changed by it is taken over before the paint.
    if (size() != QSize(FCore.Width(), FCore.Height()))
        setFixedSize(FCore.Width(), FCore.Height());
    update();
}

void TVazudView::paintEvent(QPaintEvent *)
{
    // Runs before the core's colour, bands and bitmap are read, so changes it makes to them still
    // show in this paint.
    if (OnBeforePaint)
        OnBeforePaint();
    QPainter painter(this);
    const QColor back = ColorToQColor(FCore.Color());
    for (const QRect &band : FCore.BackgroundBands())
        painter.fillRect(band, back);
    TVazudBitmap &bitmap = FCore.Bitmap();
    const QImage image = bitmap.WrapImage();
    const QRect target = FCore.ImageRect();
    // Equal sizes are drawn pixel for pixel; otherwise the picture is scaled, so 200 x 100 pixels
    // in a 100 x 50 target come out halved.
    if (image.size() == target.size()) {
        painter.drawImage(target.topLeft(), image);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    if (OnAfterPaint)
        OnAfterPaint(painter);
}

void TVazudView::ShowCursor()
{
    switch (FCore.Cursor()) {
    case TVazudCursor::Default:
        unsetCursor();
        break;
    case TVazudCursor::Cross:
        setCursor(Qt::CrossCursor);
        break;
    case TVazudCursor::Hand:
        setCursor(Qt::OpenHandCursor);
        break;
    }
}

void TVazudView::mousePressEvent(QMouseEvent *event)
{
    // Taken first, because the move and release handlers report hasFocus() to the core.
    setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    const bool passOn = FCore.MouseDown(MouseOf(event), p.x(), p.y());
    ShowCursor();
    if (passOn)
        emit MouseDown(FCore.ImageCoordinates(p), event->button());
}

void TVazudView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    FCore.MouseMove(MouseOf(event), hasFocus(), p.x(), p.y());
    ShowCursor();
}

void TVazudView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    FCore.MouseUp(hasFocus(), p.x(), p.y());
    ShowCursor();
}

} // namespace sporalyx
