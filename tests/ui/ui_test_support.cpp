/*
 * Drives the window tests: synthesises mouse drags, builds a window on temporary folders with
 * scripted dialogs, and plays a camera whose grabs finish at once or wait until the test delivers
 * a frame.
 */
#include "ui_test_support.h"

#include "settings/float_text.h"

#include <QMessageBox>
#include <QTest>

namespace sporalyx::test
{

void DragLine(QWidget *view, QPoint a, QPoint b, Qt::KeyboardModifiers mods)
{
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(view, (a + b) / 2);
    QTest::mouseMove(view, b);
    QTest::mouseRelease(view, Qt::LeftButton, mods, b);
}

double CellNumber(const QString &text)
{
    double v = 0;
    return TextToFloat(text, v) ? v : -1;
}

TWindowFixture::TWindowFixture() = default;

TWindowFixture::~TWindowFixture()
{
    FWindow.reset();
}

TfrmSporalyx5 &TWindowFixture::Make()
{
    TStartOptions options;
    options.ProgramFolder = FProgram.path();
    options.DocumentsFolder = FDocuments.path();
    options.Dialogs = &Dialogs;
    // On a second call the new window is built before the old one is destroyed.
    FWindow = std::make_unique<TfrmSporalyx5>(options);
    return *FWindow;
}

TfrmSporalyx5 &TWindowFixture::Start()
{
    Make();
    FWindow->ShowAndStart();
    return *FWindow;
}

bool TFakeFrameSource::CaptureFrameStart()
{
    std::lock_guard<std::mutex> lock(FLock);
    ++Starts;
    // Cleared first, so the previous frame is not taken for this grab's.
    FGrabbed = false;
    FFrameIndex = 0;
    if (!CanStart)
        return false;
    if (Deliver && !FFrames.empty()) {
        // The last frame repeats: with three frames, successive grabs get 0, 1, 2, 2. The empty
        // check above keeps size() - 1 from wrapping.
        FCurrent = FFrames[std::min(FNext, FFrames.size() - 1)];
        ++FNext;
        FFrameIndex = 1;
        ++Served;
        // Set last because Grabbed() reads it without the lock; the picture is already stored by
        // then.
        FGrabbed = true;
    }
    return true;
}

QImage TFakeFrameSource::GrabbedFrame() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCurrent;
}

void TFakeFrameSource::DeliverPending(const QImage &frame)
{
    std::lock_guard<std::mutex> lock(FLock);
    FCurrent = frame;
    FFrameIndex = 1;
    ++Served;
    FGrabbed = true;
}

void TFakeFrameSource::SetFrames(std::vector<QImage> frames)
{
    std::lock_guard<std::mutex> lock(FLock);
    FFrames = std::move(frames);
    // FCurrent stays, so the old picture remains readable until the next grab completes.
    FNext = 0;
}

} // namespace sporalyx::test
