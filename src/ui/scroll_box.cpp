/*
 * Keeps a content widget sized to the picture views placed on it and pins the text bar to the
 * visible top of that content. Placing a view, resizing the box and refreshing the scroll range
 * all end in FitContent, which resizes the content and then moves the bar. Scrolling moves the bar
 * alone.
 */
#include "ui/scroll_box.h"

#include "ui/app_state.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace sporalyx
{

TScrollBox::TScrollBox(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(false);
    setFrameShape(QFrame::StyledPanel);
    FContent = new QWidget;
    FContent->setObjectName("content");
    FTextBar = new QLabel(FContent);
    FTextBar->setObjectName("textBar");
    FTextBar->setFixedHeight(TextBarHeight);
    FTextBar->setContentsMargins(6, 0, 6, 0);
    FTextBar->setAutoFillBackground(true);
    setWidget(FContent);
    // The text bar follows the scrolled content so that it stays at the top of the visible area.
    for (QScrollBar *bar : { horizontalScrollBar(), verticalScrollBar() })
        connect(bar, &QScrollBar::valueChanged, this, &TScrollBox::KeepTextBarInView);
    FitContent();
}

void TScrollBox::KeepTextBarInView()
{
    FTextBar->setGeometry(
        horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(), TextBarHeight);
    // Views placed after the bar would cover it while they scroll under it.
    FTextBar->raise();
}

void TScrollBox::PlaceView(QWidget *view, QSize box)
{
    const QPoint p = PlacementInBox(box.width(), box.height(), view->width(), view->height());
    // For a 200x100 view in a 400x300 box this gives (100, 111). A 500x400 view gives a negative x
    // and y, which become 0 and the bar height.
    view->move(std::max(p.x(), 0), std::max(p.y(), TextBarHeight));
    FitContent();
}

void TScrollBox::RefreshScrollRange()
{
    const auto h = horizontalScrollBarPolicy();
    const auto v = verticalScrollBarPolicy();
    // With both bars off the viewport regains their room, so the content is fitted to the full
    // area before the saved policies return.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FitContent();
    setHorizontalScrollBarPolicy(h);
    setVerticalScrollBarPolicy(v);
}

void TScrollBox::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    FitContent();
    emit Resized();
}

void TScrollBox::FitContent()
{
    QSize size = viewport()->size();
    for (QObject *child : FContent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // The bar sits at the scroll offset, so counting it would stop the content from shrinking
        // back.
        if (!w || w == FTextBar || w->isHidden())
            continue;
        size = size.expandedTo(QSize(w->x() + w->width(), w->y() + w->height()));
    }
    FContent->resize(size);
    KeepTextBarInView();
}

} // namespace sporalyx
