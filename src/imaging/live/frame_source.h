// What the processing thread needs of the capture control: start and stop grabbing one frame, the
// flag that says a frame is complete, and the buffered frame. Tests give the thread their own source.
#pragma once

#include <QImage>

namespace sporalyx
{

class TFrameSource
{
public:
    virtual ~TFrameSource() = default;
    // User-interface thread: Grabbed := false, a frame buffer of one frame, cleared; then starts
    // grabbing. True when grabbing could start.
    virtual bool CaptureFrameStart() = 0;
    // User-interface thread.
    virtual void CaptureFrameStop() = 0;
    // Any thread: a frame has been stored completely since CaptureFrameStart.
    virtual bool Grabbed() const = 0;
    // User-interface thread: number of frames stored since the buffer was cleared.
    virtual int FrameIndex() const = 0;
    // User-interface thread: the stored frame (the first slot of the buffer).
    virtual QImage GrabbedFrame() const = 0;
};

} // namespace sporalyx
