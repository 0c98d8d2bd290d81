// The capture control's graph: opening the device, assembling and dismantling the graph, the preview and
// capture runs, their timer and notifications, and the device dialogs.
#include "capture/capture_file.h"
#include "capture/capture_message_text.h"
#include "capture/dx_video_capture.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace sporalyx
{

using capture_detail::FormatCaptureText;

// --- graph -----------------------------------------------------------------------------------

QString TDXVideoCapture::CurrentCaptureFile() const
{
    // With UseTempFile set, the graph writes to the temporary file, and only StopCapture moves the
    // result onto CaptureFileName.
    return UseTempFile ? TempCaptureFileName : CaptureFileName;
}

// The steps report failure by throwing. A failure at any of them releases whatever was already
// opened, so the caller ends up with both a device and a graph, or with neither.
bool TDXVideoCapture::OpenDeviceFilters()
{
    ReleaseDeviceFilters();
    // Checked after the release, so calling this with no device chosen still closes the one that
    // was open.
    if (!FDeviceMoniker)
        return false;
    FGraphExists = true;
    try {
        OpenDeviceFiltersSteps();
        return true;
    } catch (const TAbort &) {
    } catch (const EVideoCaptureError &) {
    }
    ReleaseDeviceFilters();
    return false;
}

void TDXVideoCapture::OpenDeviceFiltersSteps()
{
    FVCapFriendlyName = FDeviceMoniker->FriendlyName();
    FDevice = CaptureBackend().BindDevice(FDeviceMoniker);
    if (!FDevice)
        CaptureError(QStringLiteral("Video capture device not found!"), CaptureFailCode);
    FGraph = CaptureBackend().CreateGraph();
    if (!FGraph)
        CaptureError(QStringLiteral("Can not initialize. Check DirectShow installation!"));
    std::uint32_t code = 0;
    if (!FGraph->AddDeviceFilter(*FDevice, code))
        CaptureError(QStringLiteral("Error %x: Can not add video capture filter!"), code);
    // A device that lists no modes is refused here, even though it was bound and added to the
    // graph.
    if (FDevice->Modes().empty())
        CaptureError(QStringLiteral("Error %x: Can not find VCapture:IAMStreamConfig!"), CaptureFailCode);
    ReadCameraValues();
}

// A built graph is dismantled first, because that still needs FGraph. The graph, which was given
// *FDevice, is then dropped before the device.
void TDXVideoCapture::ReleaseDeviceFilters()
{
    if (FGraphBuilt)
        DismantleGraph();
    FGrabberCB->ReleasePreview();
    FGraph.reset();
    FDevice.reset();
    FGraphExists = false;
    FHasGrabber = false;
    FDialogs.Clear();
}

void TDXVideoCapture::ResetGraphState()
{
    ReleaseDeviceFilters();
    // ReleaseDeviceFilters skips the dismantling, and with it these flags, when the graph was not
    // built, so they are cleared here in every case.
    FGraphBuilt = false;
    FCapturing = false;
    FPreviewing = false;
}

// Needs the graph and device from OpenDeviceFilters. A graph that is already built is kept as it
// is, so a changed file name, compressor or pixel format takes effect only after DismantleGraph.
bool TDXVideoCapture::AssembleGraph()
{
    if (!FGraph)
        return false;
    if (FGraphBuilt)
        return true;
    if (!FDevice)
        return false;
    try {
        AssembleGraphSteps();
        return true;
    } catch (const TAbort &) {
    } catch (const EVideoCaptureError &) {
    }
    // DismantleGraph would return at once here, since FGraphBuilt is still false, so the
    // half-built graph is cleared through the core.
    DismantleGraphCore();
    return false;
}

void TDXVideoCapture::AssembleGraphSteps()
{
    const QString file = CurrentCaptureFile();
    if (WantCapture) {
        if (file.isEmpty())
            CaptureError(QStringLiteral("Capture filename required!"));
        // The target file holds the last capture until the next one starts (the file writer
        // replaces it then); only a separate temporary file is cleared and reserved here.
        const bool keepsLastCapture = SameCaptureFile(file, CaptureFileName) && QFileInfo::exists(file);
        if (!keepsLastCapture && !FTempHoldsCapture)
            QFile::remove(file);
        if (DoPreallocFile && !keepsLastCapture && !FTempHoldsCapture) {
            QFile f(file);
            // PreallocFileSize 1 reserves 1 << 20 = 1,048,576 bytes, and a negative size counts as
            // 0. The cast comes before the shift because 2048 << 20 is 2,147,483,648, one more
            // than a 32-bit int holds.
            if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(std::max(PreallocFileSize, 0)) << 20))
                CaptureError(QStringLiteral("Can not allocate space for capture file! Disk full?"));
        }
    }
    if (!FGraph->AddSmartTee())
        CaptureError(QStringLiteral("Can not add SmartTee"));
    if (WantCapture) {
        if (!FGraph->SetOutputFileName(file))
            CaptureError(QStringLiteral("Can not set capture file!"));
        if (!FGraph->RenderCaptureStream(FCompressorMoniker, FVCompState))
            CaptureError(QStringLiteral("Can not render video capture stream!"));
        // Remembered separately because the file settings may change during a capture; StopCapture
        // must move the file that was really written.
        FCaptureFileInUse = file;
    }
    if (WantPreview) {
        bool grabberConnected = false;
        if (!FGraph->RenderPreviewBranch(BitmapPixelFormat, FGrabberCB.get(), grabberConnected))
            CaptureError(QStringLiteral("Can not render preview stream!"));
        // Two flags are kept: FHasGrabber says that bitmaps are wanted, FGrabberConnected that the
        // grabber is really in the branch. A grabber that fails to connect is reported but does
        // not end the assembly, so the preview can run without grabbing.
        FHasGrabber = WantBitmaps;
        if (WantBitmaps && !grabberConnected) {
            ShowCaptureMessage(
                QStringLiteral("Can not install SampleGrabber. Probably wrong color depth used?"));
            FGrabberConnected = false;
        } else {
            FGrabberConnected = true;
        }
    }
    // A rate of 0 (unknown) keeps the device's own rate.
    if (FFrameRate > 0) {
        std::uint32_t code = 0;
        if (!FDevice->SetFrameRate(FFrameRate, code)) {
            if (code == 0)
                CaptureError(QStringLiteral("Can not set frame rate for capture!"));
            CaptureError(QStringLiteral("%x: Can not set preview frame rate!"), code);
        }
    }
    // Events may arrive on another thread, so they are only queued here and handled by
    // WMGraphNotify on this object's thread. The inner block releases the lock before the post.
    FGraph->SetEventSink([this](const TGraphEvent &event) {
        {
            std::lock_guard guard(FEventLock);
            FEvents.push_back(event);
        }
        FMailbox.Post([this] {
            WMGraphNotify();
        });
    });
    DetectDialogs();
    // Set after the last step that can throw, so a failed assembly is never taken for a built
    // graph.
    FGraphBuilt = true;
}

// Also works on a partly assembled graph. Grabbing is switched off before the graph stops, and
// FGraph and FDevice are kept, so AssembleGraph can build again without reopening the device.
void TDXVideoCapture::DismantleGraphCore()
{
    FCanGrab = false;
    FGrabberCB->GrabbingEnabled = false;
    if (FGraph) {
        std::uint32_t code = 0;
        FGraph->Stop(code);
        FGraph->SetEventSink(nullptr);
        FGraph->RemoveFiltersDownstream();
    }
    FGrabberCB->ReleasePreview();
    FHasGrabber = false;
    FPreviewing = false;
    FCapturing = false;
    FGraphBuilt = false;
}

bool TDXVideoCapture::DismantleGraph()
{
    if (!FGraphBuilt)
        return false;
    // The capture must stop before the preview is checked: StopCapture restarts the preview when
    // WantPreview is set, and StopPreview then ends it.
    if (FCapturing)
        StopCapture();
    if (FPreviewing)
        StopPreview();
    // Clears the running flags even if one of the stops above failed.
    DismantleGraphCore();
    // Never the file of the last capture: not the target, nor a temporary file whose move failed.
    if (WantCapture && !TempCaptureFileName.isEmpty() && !FTempHoldsCapture
        && !SameCaptureFile(TempCaptureFileName, CaptureFileName))
        QFile::remove(TempCaptureFileName);
    return true;
}

void TDXVideoCapture::DetectDialogs()
{
    FDialogs.Clear();
    if (!FDevice)
        return;
    if (!FDevice->Controls().empty())
        FDialogs.Include(TCaptureDialog::cdVCAPTURE);
    if (!FDevice->Modes().empty()) {
        FDialogs.Include(TCaptureDialog::cdVCAPTURE_PIN);
        FDialogs.Include(TCaptureDialog::cdVPREVIEW_PIN);
    }
    // The capture branch always holds an encoder (JPEG unless a compressor is chosen).
    if (WantCapture)
        FDialogs.Include(TCaptureDialog::cdVCOMPRESSION);
}

// False also means that there is no graph. StartCaptureSteps uses the result to choose how to
// start, StopCapture to judge whether the file was finished.
bool TDXVideoCapture::SetCaptureStreamRunning(bool run)
{
    return FGraph && FGraph->SetCaptureStreamRunning(run);
}

bool TDXVideoCapture::StartPreview()
{
    if (FGraph && FPreviewing)
        return true;
    // While capturing the graph already runs and delivers frames; closing its capture stream here
    // would end the capture behind the user's back.
    if (FCapturing)
        return true;
    FLastError.clear();
    if (!AssembleGraph()) {
        // AssembleGraph can fail before its first step, when no graph or device is open, and then
        // no error text has been set.
        if (FLastError.isEmpty())
            FLastError = QStringLiteral("No video capture device is open.");
        return false;
    }
    // The capture branch belongs to the same graph, so its stream is closed before Run to keep a
    // preview from recording.
    if (WantCapture)
        SetCaptureStreamRunning(false);
    if (AutoSize) {
        const TVCapMode mode = VCapMode();
        // SetBounds also resets the ring's pictures, so it is skipped when the size already fits.
        // A 640 x 480 mode on a 320 x 240 control resizes it; a mode of 0 x 0 gives 1 x 1.
        if (mode.Width != FWidth || mode.Height != FHeight)
            SetBounds(std::max(mode.Width, 1), std::max(mode.Height, 1));
    }
    std::uint32_t code = 0;
    if (!FGraph->Run(code)) {
        // Stop gets its own variable so that Run's error code survives for the message.
        std::uint32_t ignored = 0;
        FGraph->Stop(ignored);
        FLastError = FormatCaptureText(QStringLiteral("Error %x: Can not run preview setup!"), code);
        ShowCaptureMessage(QStringLiteral("Error %x: Can not run preview setup!"), code);
        return false;
    }
    // Set before the event, so a handler can already call CaptureFrameStart, which requires a
    // running preview or capture.
    FPreviewing = true;
    Fire(OnStartPreview);
    return true;
}

bool TDXVideoCapture::StopPreview()
{
    if (!FPreviewing)
        return false;
    std::uint32_t code = 0;
    if (!FGraph || !FGraph->Stop(code)) {
        ShowCaptureMessage(QStringLiteral("Error %x: Can not stop preview setup!"), code);
        return false;
    }
    FCanGrab = false;
    FGrabberCB->GrabbingEnabled = false;
    emit FrameRendered();
    Fire(OnStopPreview);
    // Cleared after OnStopPreview, so its handler still sees Previewing() as true, and a
    // StartPreview call from there returns without doing anything.
    FPreviewing = false;
    return true;
}

bool TDXVideoCapture::StartCapture(bool Dialog)
{
    if (!WantCapture)
        return false;
    if (FCapturing)
        return true;
    FCaptureTimer.stop();
    if (!AssembleGraph())
        return false;
    try {
        return StartCaptureSteps(Dialog);
    } catch (...) {
        std::uint32_t code = 0;
        if (FGraph)
            FGraph->Stop(code);
        // The graph has been stopped, so an earlier preview is gone too. It is not restarted here,
        // unlike when the user declines the question.
        FPreviewing = false;
        return false;
    }
}

bool TDXVideoCapture::StartCaptureSteps(bool dialog)
{
    FFramesDropped = 0;
    FNotDropped = 0;
    // If the capture stream can be switched on its own, the graph runs with it closed and
    // recording starts when it is opened. Otherwise the graph is only paused, and Run starts
    // everything at once.
    const bool hc = SetCaptureStreamRunning(false);
    std::uint32_t code = 0;
    if (!(hc ? FGraph->Run(code) : FGraph->Pause(code)))
        CaptureError(QStringLiteral("Error %x: Can not run setup!"), code);
    // Must be false before the question: after a "no", StartPreview would otherwise take the
    // stopped graph for a running preview.
    FPreviewing = false;
    if (dialog) {
        const bool yes = FConfirmHandler
            ? FConfirmHandler(CaptureMessageCaption(), QStringLiteral("Ready to start capture ?"))
            : true;
        if (!yes) {
            FGraph->Stop(code);
            if (WantPreview)
                StartPreview();
            return false;
        }
    }
    if (hc) {
        if (!SetCaptureStreamRunning(true))
            CaptureError(QStringLiteral("Error %x: Can not run setup!"), CaptureFailCode);
        // The graph has been running since before the question, so its counts so far become the
        // base that CaptureTimerTick subtracts.
        FGraph->GetDroppedFrames(FDroppedBase, FNotDroppedBase);
    } else if (!FGraph->Run(code)) {
        CaptureError(QStringLiteral("Error %x: Can not run setup!"), code);
    }
    // Read after the start, so time spent on the question does not count as capture time.
    FCapStartTime = MultimediaClockMs();
    FCapTime = 0;
    FCaptureTimer.start();
    // The file writer has replaced the capture file, a kept temporary one included.
    FTempHoldsCapture = false;
    FCapturing = true;
    Fire(OnStartCapture);
    return true;
}

bool TDXVideoCapture::StopCapture()
{
    if (!FCapturing)
        return false;
    FCaptureTimer.stop();
    // The file is finished (its index written) before the graph stops.
    const bool finished = SetCaptureStreamRunning(false);
    std::uint32_t code = 0;
    if (!FGraph->Stop(code)) {
        ShowCaptureMessage(QStringLiteral("Error %x: Can not stop setup!"), code);
        return false;
    }
    FCapStopTime = MultimediaClockMs();
    // Unsigned subtraction stays right when the millisecond clock wraps: start 4,294,967,000 and
    // stop 704 give 1000 ms.
    FCapTime = FCapStopTime - FCapStartTime;
    FCapturing = false;
    FPreviewing = false;
    FCanGrab = false;
    FGrabberCB->GrabbingEnabled = false;
    if (!finished)
        ShowCaptureMessage(QStringLiteral("Error %x: Capture file is incomplete!"), CaptureFailCode);
    // Only a finished file replaces the target; an incomplete one must not overwrite an earlier
    // capture.
    if (UseTempFile && finished && !SameCaptureFile(FCaptureFileInUse, CaptureFileName)) {
        const QString reason = MoveCaptureFile(FCaptureFileInUse, CaptureFileName);
        if (reason.isEmpty()) {
            FCaptureFileInUse = CaptureFileName;
        } else {
            // Keeps AssembleGraphSteps and DismantleGraph from deleting the only copy, until the
            // next capture has started.
            FTempHoldsCapture = true;
            ReportCaptureMessage(
                QStringLiteral("Can not save the capture as \"%1\": %2 The capture stays in \"%3\".")
                    .arg(CaptureFileName, reason, FCaptureFileInUse));
        }
    }
    Fire(OnCaptureProgress);
    emit FrameRendered();
    Fire(OnStopCapture);
    // The graph stays built, so the preview resumes without a new assembly. This comes after
    // OnStopCapture.
    if (WantPreview)
        StartPreview();
    return true;
}

void TDXVideoCapture::CaptureTimerTick()
{
    FCapTime = MultimediaClockMs() - FCapStartTime;
    if (FCapturing && FGraph) {
        std::int64_t dropped = 0, notDropped = 0;
        if (FGraph->GetDroppedFrames(dropped, notDropped)) {
            // With a base of 12 dropped frames and a count of 15 now, 3 are reported.
            FFramesDropped = dropped - FDroppedBase;
            FNotDropped = notDropped - FNotDroppedBase;
        }
    }
    // Whole seconds are compared: with a limit of 5, 4999 ms gives 4 and goes on, while 5000 ms
    // stops. A limit of 0 stops at the first tick.
    if (FCapturing && UseTimeLimit && std::int64_t(FCapTime / 1000) >= TimeLimit) {
        StopCapture();
        if (WantPreview)
            StartPreview();
    } else {
        // Only needed in this branch, since StopCapture fires the progress event itself.
        Fire(OnCaptureProgress);
    }
}

void TDXVideoCapture::WMGraphNotify()
{
    std::vector<TGraphEvent> events;
    {
        std::lock_guard guard(FEventLock);
        // Taking the whole list at once lets the handlers run without the lock. Each event posts
        // its own call, so a later call may find the list empty.
        events.swap(FEvents);
    }
    if (events.empty())
        return;
    const bool wasCapturing = FCapturing;
    const bool wasPreviewing = FPreviewing;
    for (const TGraphEvent &event : events) {
        if (event.Code == TGraphEventCode::Aborted)
            HandleCaptureAborted();
        else if (event.Code == TGraphEventCode::DeviceLost)
            HandleDeviceLost();
    }
    // The preview is tried again only if handling the events changed a running state; other event
    // codes alone do not cause a restart.
    if ((wasCapturing != FCapturing || wasPreviewing != FPreviewing) && WantPreview)
        StartPreview();
}

void TDXVideoCapture::HandleCaptureAborted()
{
    StopCapture();
    Fire(OnAborted);
}

void TDXVideoCapture::HandleDeviceLost()
{
    // Fired before the stops, so the handler still sees what was running. StopPreview comes last
    // because StopCapture may have restarted the preview.
    Fire(OnDeviceLost);
    StopCapture();
    StopPreview();
}

bool TDXVideoCapture::ShowDialog(TCaptureDialog DialogType)
{
    if (!FDialogs.Contains(DialogType) || FCapturing)
        return false;
    auto show = [&] {
        // The answer is not used below: each case acts on the state the dialog left behind,
        // accepted or not.
        return FDialogHandler ? FDialogHandler(*this, DialogType) : false;
    };
    switch (DialogType) {
    case TCaptureDialog::cdVCAPTURE: {
        // Read before the dialog, because reconnecting reopens the device and the mode has to be
        // set again afterwards.
        const TVCapMode mode = VCapMode();
        show();
        if (Reconnect) {
            DismantleGraph();
            OpenDeviceFilters();
            AssembleGraph();
            SetVCapMode(mode);
        }
        const double actual = FDevice ? FDevice->CurrentFormat().FrameRate : 0;
        // Takes over the device's actual rate, or 25 if there is no device or it reports 0.
        FFrameRate = actual > 0 ? actual : 25;
        break;
    }
    case TCaptureDialog::cdVCAPTURE_PIN:
    case TCaptureDialog::cdVPREVIEW_PIN:
        // The graph is taken down before the dialog, so a format chosen there meets an unbuilt
        // graph. StartPreview below assembles it again.
        DismantleGraph();
        show();
        break;
    case TCaptureDialog::cdVCOMPRESSION: {
        StopPreview();
        const QByteArray before = FVCompState;
        show();
        // The encoder takes its settings when the graph is assembled.
        if (FVCompState != before)
            DismantleGraph();
        break;
    }
    default:
        show();
        break;
    }
    // Runs even if no preview was active before the dialog. Without WantPreview, a dismantled
    // graph stays down until the next AssembleGraph.
    if (WantPreview)
        StartPreview();
    return true;
}

} // namespace sporalyx
