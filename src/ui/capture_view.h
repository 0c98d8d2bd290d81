// The visible part of the capture control: paints the grabbed preview frames, sizes itself to the
// video when AutoSize is on. The crosshair is already in the frames (the capture control draws it).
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
};

} // namespace sporalyx
