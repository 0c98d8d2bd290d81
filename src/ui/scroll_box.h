// The scroll box of a page: a text bar of 23 pixels along its top, kept in view while the content
// scrolls, and picture views placed below it, centred in the area under the bar.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QScrollArea>

namespace sporalyx
{

// Where a view of viewW x viewH goes in a box of boxW x boxH: centred in the area below the text bar.
// The values go negative when the view is larger than the box.
inline QPoint PlacementInBox(int boxW, int boxH, int viewW, int viewH)
{
    return QPoint((boxW - viewW) / 2, (boxH + 23 - viewH) / 2);
}

class TScrollBox : public QScrollArea
{
    Q_OBJECT
public:
    explicit TScrollBox(QWidget *parent = nullptr);

    QLabel *TextBar() const { return FTextBar; }
    // The widget that picture views are children of.
    QWidget *Content() const { return FContent; }
    // Size used by the placement rule (the visible area).
    QSize BoxSize() const { return viewport()->size(); }
    // Places a view by the placement rule against a box of the given size. A view larger than the box
    // starts at the left edge and just below the text bar instead of at a negative offset, so that the
    // scroll bars can reach all of it.
    void PlaceView(QWidget *view, QSize box);
    void PlaceView(QWidget *view) { PlaceView(view, BoxSize()); }
    // Switches the automatic scroll bars off and on again so that the scroll range follows the views.
    void RefreshScrollRange();

signals:
    void Resized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void FitContent();
    void KeepTextBarInView();

    QWidget *FContent;
    QLabel *FTextBar;
};

} // namespace sporalyx
