// The visible part of the capture control: paints the grabbed preview frames, sizes itself to the
// video when AutoSize is on, and draws an optional crosshair.
#pragma once

#include <QImage>
#include <QWidget>

namespace sporalyx
{

class TCaptureView : public QWidget
{
    Q_OBJECT
public:
    explicit TCaptureView(QWidget *parent = nullptr);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool on) { FAutoSize = on; }
    // Half the length of each crosshair arm in pixels; 0 draws none.
    int CrosshairSize() const { return FCrosshairSize; }
    void SetCrosshairSize(int size)
    {
        FCrosshairSize = size;
        update();
    }
    // Shows a frame; with AutoSize the view takes the frame's size (and reports it by Resized).
    void SetFrame(const QImage &frame);
    // Drops the shown frame (no device): the view shows black.
    void ClearFrame();
    const QImage &Frame() const { return FFrame; }

signals:
    // The view changed its own size to fit the video.
    void Resized();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage FFrame;
    bool FAutoSize = true;
    int FCrosshairSize = 0;
};

} // namespace sporalyx
