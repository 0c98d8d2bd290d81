// A picture view that shows its display picture (32-bit pixels, the pixel buffer's layout) 1:1.
#pragma once

#include <QImage>
#include <QWidget>

namespace sporalyx
{

class TPictureView : public QWidget
{
    Q_OBJECT
public:
    explicit TPictureView(QWidget *parent = nullptr);

    // Gives the view and its display picture a new size; the picture is cleared to black.
    void SetPictureSize(int w, int h);
    // The display picture; callers copy pixel rows into it and call update().
    QImage &Picture() { return FPicture; }
    const QImage &Picture() const { return FPicture; }
    // Replaces the display picture (converted to 32 bits) and sizes the view to it.
    void SetPicture(const QImage &picture);

signals:
    void MouseDown(QPoint pos, Qt::MouseButton button);
    void DoubleClicked(QPoint pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QImage FPicture;
};

} // namespace sporalyx
