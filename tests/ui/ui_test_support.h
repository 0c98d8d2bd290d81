// Helpers of the window tests: a program folder with seeds, a workspace of its own, a frame source
// that the test controls, and waiting on conditions while events run.
#pragma once

#include "../common/test_files.h"
#include "../common/test_pictures.h"
#include "imaging/live/capture_thread.h"
#include "imaging/live/frame_source.h"
#include "scripted_dialogs.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPoint>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace sporalyx::test
{

// Runs events until cond() holds or timeoutMs passes; returns cond().
inline bool WaitFor(const std::function<bool()> &cond, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Drags the left button on a view from a to b (view pixels, top-left origin), released with mods.
void DragLine(QWidget *view, QPoint a, QPoint b, Qt::KeyboardModifiers mods = Qt::NoModifier);
// The number in a measurement cell (the locale's decimal separator), or -1 when it holds none.
double CellNumber(const QString &text);

// Writes a text file, creating its folder; a failure shows in what the test reads back.
inline void WriteText(const QString &path, const QByteArray &text)
{
    testing_support::WriteFileBytes(path, text);
}
inline QByteArray ReadText(const QString &path)
{
    return testing_support::ReadFileBytes(path);
}

// A temporary program folder (seeds) and documents folder, and a window made on them.
class TWindowFixture
{
public:
    TWindowFixture();
    ~TWindowFixture();
    // Writes the seed settings file beside the "program".
    void SeedIni(const QByteArray &text) { WriteText(ProgramDir() + "/Sporalyx.ini", text); }
    // Makes the window (creation sequence up to the show); Start also shows it.
    TfrmSporalyx5 &Make();
    TfrmSporalyx5 &Start();
    void Destroy() { FWindow.reset(); }
    QString ProgramDir() const { return FProgram.path(); }
    QString DocumentsDir() const { return FDocuments.path(); }
    QString Workspace() const { return FDocuments.path() + "/Sporalyx"; }
    TfrmSporalyx5 &Window() { return *FWindow; }
    // The window's dialogs: no modal dialog may wait for a click that never comes, so file dialogs are
    // cancelled, questions answered No and warnings collected, unless a test sets its own answers.
    TScriptedDialogs Dialogs;
    // Warnings the window showed (while the test set no warning answer of its own).
    QStringList &Warnings = Dialogs.Warnings;

private:
    QTemporaryDir FProgram;
    QTemporaryDir FDocuments;
    std::unique_ptr<TfrmSporalyx5> FWindow;
};

// Frames handed out on request; with Deliver false a started grab never completes.
class TFakeFrameSource : public TFrameSource
{
public:
    bool CaptureFrameStart() override;
    void CaptureFrameStop() override { }
    bool Grabbed() const override { return FGrabbed; }
    int FrameIndex() const override { return FFrameIndex; }
    QImage GrabbedFrame() const override;

    void SetFrames(std::vector<QImage> frames);
    // Completes a grab that is waiting (started while Deliver was false) with this frame.
    void DeliverPending(const QImage &frame);
    std::atomic<bool> Deliver { true };
    // With CanStart false no grab can start (a camera that is gone).
    std::atomic<bool> CanStart { true };
    std::atomic<int> Starts { 0 };
    std::atomic<int> Served { 0 };

private:
    mutable std::mutex FLock;
    std::vector<QImage> FFrames;
    std::atomic<bool> FGrabbed { false };
    int FFrameIndex = 0;
    std::size_t FNext = 0;
    QImage FCurrent;
};

// A window on the Process page whose thread takes frames from `source` with short passes.
struct TLiveFixture {
    TWindowFixture Files;
    TFakeFrameSource Source;
    TfrmSporalyx5 *W = nullptr;
    int Announced = 0;

    explicit TLiveFixture(int w = 64, int h = 48)
    {
        W = &Files.Start();
        W->FlatFieldAnnouncer = [this] {
            ++Announced;
        };
        W->SetPictureSize(w, h);
        W->Capture()->SetCaptureRate(0);
        W->SetFrameSource(&Source);
    }
    ~TLiveFixture()
    {
        // The thread must stop using the source before it goes.
        Files.Destroy();
    }
    // Runs events until the thread has processed `count` more frames.
    bool WaitFrames(int count)
    {
        const int target = W->Capture()->ProcessedCount() + count;
        return WaitFor([&] {
            return W->Capture()->ProcessedCount() >= target;
        });
    }
    // Waits for the shown picture after the next frame has been processed and displayed.
    QImage NextShown()
    {
        WaitFrames(1);
        // DoUpdate runs (blocking) before the next frame's processing counts, so one more frame
        // guarantees the previous one reached the display.
        const QImage before = W->tabProcess->imgProcess->Picture().copy();
        return before;
    }
};

using testing_support::SolidPicture;

// W x H camera frames (24-bit BGR): pseudo-random pixels (seeded), or one colour.
inline QImage RandomFrame(int w, int h, unsigned seed)
{
    return testing_support::RandomBytesPicture(w, h, seed);
}
inline QImage SolidFrame(int w, int h, QColor color)
{
    return testing_support::SolidPicture(w, h, color, QImage::Format_BGR888);
}

} // namespace sporalyx::test
