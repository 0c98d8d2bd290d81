#include "capture/dx_video_capture.h"

#include "capture/capture_file.h"
#include "capture/gst/gst_avi_reader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace sporalyx
{

namespace
{

// "%x" takes the code in uppercase hexadecimal; "%d" in decimal.
QString FormatCaptureText(const QString &text, std::uint32_t code)
{
    QString out = text;
    out.replace(QLatin1String("%x"), QString::number(code, 16).toUpper());
    out.replace(QLatin1String("%d"), QString::number(code));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TDXVideoCapture::TDXVideoCapture(QObject *parent)
    : QObject(parent)
    , FGrabberCB(std::make_unique<TSampleGrabberCB>(this))
{
    FCaptureTimer.setInterval(100);
    connect(&FCaptureTimer, &QTimer::timeout, this, &TDXVideoCapture::CaptureTimerTick);
    ResetGraphState();
}

TDXVideoCapture::~TDXVideoCapture()
{
    // The streaming threads must be gone before this object is: they post to it. Nothing may
    // start the preview again on the way out.
    WantPreview = false;
    StopCapture();
    StopPreview();
    DismantleGraph();
    ResetGraphState();
    FCaptureTimer.stop();
    CloseAVIFile();
    FGrabberCB->ReleasePreview();
}

void TDXVideoCapture::ShowCaptureMessage(const QString &text, std::uint32_t code)
{
    ReportCaptureMessage(FormatCaptureText(text, code));
}

void TDXVideoCapture::ReportCaptureMessage(const QString &text)
{
    FLastMessage = text;
    if (FMessageHandler)
        FMessageHandler(CaptureMessageCaption(), FLastMessage);
    else
        std::fprintf(stderr, "%s: %s\n", qPrintable(CaptureMessageCaption()), qPrintable(FLastMessage));
}

void TDXVideoCapture::CaptureError(const QString &text, std::uint32_t code)
{
    FLastError = FormatCaptureText(text, code);
    if (!ShowErrors)
        throw TAbort {};
    ShowCaptureMessage(text, code);
    throw EVideoCaptureError(FormatCaptureText(text, code));
}

void TDXVideoCapture::Fire(const TNotifyEvent &event)
{
    if (!event)
        return;
    try {
        event(*this);
    } catch (...) {
        // A handler's failure must not break the capture control's own sequence.
    }
}

// --- devices ---------------------------------------------------------------------------------

int TDXVideoCapture::Init()
{
    VideoDevices().clear();
    VideoCompressors().clear();
    DismantleGraph();
    FGraphExists = true;
    EnumerateDevices(true);
    EnumerateDevices(false);
    return int(VideoDevices().size());
}

void TDXVideoCapture::EnumerateDevices(bool video)
{
    ScanCaptureDevices(video);
}

TMonikerRef TDXVideoCapture::FindMoniker(const std::vector<TCapDeviceInfo> &list, const QString &name) const
{
    for (const TCapDeviceInfo &info : list)
        if (info.DeviceNameInList == name)
            return info.Moniker;
    return nullptr;
}

bool TDXVideoCapture::ChooseDevices(const QString &szVideo, bool ForceGraphRebuild)
{
    if (VideoDevices().empty())
        EnumerateDevices(true);
    SetVideoDevice(FindMoniker(VideoDevices(), szVideo), ForceGraphRebuild);
    return FDeviceMoniker && FGraphBuilt;
}

bool TDXVideoCapture::ChooseDevices(int numVideo, bool ForceGraphRebuild)
{
    if (VideoDevices().empty())
        EnumerateDevices(true);
    const auto &list = VideoDevices();
    SetVideoDevice(
        numVideo >= 0 && numVideo < int(list.size()) ? list[std::size_t(numVideo)].Moniker : nullptr,
        ForceGraphRebuild);
    return FDeviceMoniker && FGraphBuilt;
}

bool TDXVideoCapture::ChooseCompressors(const QString &szVComp, bool ForceGraphRebuild)
{
    if (VideoCompressors().empty())
        EnumerateDevices(false);
    SetVideoCompressor(FindMoniker(VideoCompressors(), szVComp), ForceGraphRebuild);
    return FGraphBuilt;
}

bool TDXVideoCapture::ChooseCompressors(int numVComp, bool ForceGraphRebuild)
{
    if (VideoCompressors().empty())
        EnumerateDevices(false);
    const auto &list = VideoCompressors();
    SetVideoCompressor(
        numVComp >= 0 && numVComp < int(list.size()) ? list[std::size_t(numVComp)].Moniker : nullptr,
        ForceGraphRebuild);
    return FGraphBuilt;
}

void TDXVideoCapture::SetVideoDevice(const TMonikerRef &moniker, bool force)
{
    if (!force && moniker == FDeviceMoniker)
        return;
    FDeviceMoniker = moniker;
    DismantleGraph();
    OpenDeviceFilters();
    if (FDeviceMoniker && AssembleGraph() && WantPreview)
        StartPreview();
    Fire(OnChangeDevice);
}

void TDXVideoCapture::SetVideoCompressor(const TMonikerRef &moniker, bool force)
{
    if (!force && moniker == FCompressorMoniker)
        return;
    FCompressorMoniker = moniker;
    DismantleGraph();
    OpenDeviceFilters();
    if (AssembleGraph() && WantPreview)
        StartPreview();
    Fire(OnChangeCompressor);
}

static QString ListNameOf(const std::vector<TCapDeviceInfo> &list, const TMonikerRef &moniker)
{
    if (moniker)
        for (const TCapDeviceInfo &info : list)
            if (info.Moniker == moniker)
                return info.DeviceNameInList;
    return QString();
}

static int IndexOf(const std::vector<TCapDeviceInfo> &list, const TMonikerRef &moniker)
{
    if (moniker)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].Moniker == moniker)
                return int(i);
    return -1;
}

QString TDXVideoCapture::VCapName() const
{
    return ListNameOf(VideoDevices(), FDeviceMoniker);
}
QString TDXVideoCapture::VCompName() const
{
    return ListNameOf(VideoCompressors(), FCompressorMoniker);
}
int TDXVideoCapture::VCapIndex() const
{
    return IndexOf(VideoDevices(), FDeviceMoniker);
}
int TDXVideoCapture::VCompIndex() const
{
    return IndexOf(VideoCompressors(), FCompressorMoniker);
}

// --- modes -----------------------------------------------------------------------------------

int TDXVideoCapture::VCapModeCount() const
{
    return FDevice ? int(FDevice->Modes().size()) : 0;
}

TVCapMode TDXVideoCapture::GetVCapModes(int I) const
{
    if (!FDevice)
        return TVCapMode {};
    const std::vector<TVCapMode> modes = FDevice->Modes();
    if (I < 0 || I >= int(modes.size()))
        return TVCapMode {};
    return modes[std::size_t(I)];
}

TVCapMode TDXVideoCapture::VCapMode() const
{
    if (!FDevice)
        return TVCapMode {};
    TVCapMode mode = FDevice->CurrentFormat();
    mode.MinFrameRate = 0;
    mode.MaxFrameRate = 0;
    return mode;
}

int TDXVideoCapture::VCapModeIdx() const
{
    if (!FDevice)
        return -1;
    const TVCapMode current = VCapMode();
    const std::vector<TVCapMode> modes = FDevice->Modes();
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (SameVCapMode(modes[i], current))
            return int(i);
    return -1;
}

bool TDXVideoCapture::SetVCapMode(int I)
{
    if (FCapturing)
        return false;
    DismantleGraph();
    if (!FDevice)
        return false;
    const std::vector<TVCapMode> modes = FDevice->Modes();
    if (I < 0 || I >= int(modes.size()))
        return false;
    if (!FDevice->SetFormat(modes[std::size_t(I)]))
        return false;
    Fire(OnChangeVCapMode);
    return true;
}

bool TDXVideoCapture::SetVCapMode(const TVCapMode &Mode)
{
    if (!FDevice)
        return false;
    if (SameVCapMode(VCapMode(), Mode))
        return true;
    const std::vector<TVCapMode> modes = FDevice->Modes();
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (SameVCapMode(modes[i], Mode))
            return SetVCapMode(int(i));
    return false;
}

void TDXVideoCapture::SetFrameRate(double rate)
{
    FFrameRate = rate >= 1 && rate <= 100 ? rate : 10;
}

void TDXVideoCapture::SetDVResolution(TDVResolution value)
{
    if (FCapturing)
        return;
    // No DV source exists on this platform: the value is only stored.
    FDVResolution = value;
}

// --- camera values ---------------------------------------------------------------------------

void TDXVideoCapture::ReadCameraValues()
{
    auto read = [this](std::uint32_t id, TDeviceControl &control) {
        if (!FDevice || !FDevice->GetControl(id, control)) {
            control = TDeviceControl {};
            control.Id = id;
            control.Value = 0;
            control.Minimum = control.Maximum = control.Step = control.Default = -1;
            control.Flags = std::uint32_t(-1);
        }
    };
    read(ControlIdExposure, FExposure);
    read(ControlIdGain, FGain);
}

int TDXVideoCapture::Exposure()
{
    ReadCameraValues();
    return FExposure.Value;
}
int TDXVideoCapture::ExposureMin()
{
    ReadCameraValues();
    return FExposure.Minimum;
}
int TDXVideoCapture::ExposureMax()
{
    ReadCameraValues();
    return FExposure.Maximum;
}
int TDXVideoCapture::Gain()
{
    ReadCameraValues();
    return FGain.Value;
}
int TDXVideoCapture::GainMin()
{
    ReadCameraValues();
    return FGain.Minimum;
}
int TDXVideoCapture::GainMax()
{
    ReadCameraValues();
    return FGain.Maximum;
}

void TDXVideoCapture::SetExposure(int value)
{
    ReadCameraValues();
    if (!FDevice || value == FExposure.Value || value < FExposure.Minimum || value > FExposure.Maximum)
        return;
    if (FDevice->SetControl(ControlIdExposure, value))
        FExposure.Value = value;
}

void TDXVideoCapture::SetGain(int value)
{
    ReadCameraValues();
    if (!FDevice || value == FGain.Value || value < FGain.Minimum || value > FGain.Maximum)
        return;
    if (FDevice->SetControl(ControlIdGain, value))
        FGain.Value = value;
}

std::vector<TDeviceControl> TDXVideoCapture::DeviceControls() const
{
    return FDevice ? FDevice->Controls() : std::vector<TDeviceControl> {};
}

bool TDXVideoCapture::SetDeviceControl(std::uint32_t id, std::int32_t value)
{
    return FDevice && FDevice->SetControl(id, value);
}

int TDXVideoCapture::CompressorQuality() const
{
    if (FVCompState.size() < 4)
        return 85;
    std::uint32_t q = 0;
    for (int i = 0; i < 4; ++i)
        q |= std::uint32_t(std::uint8_t(FVCompState[i])) << (8 * i);
    return int(std::min<std::uint32_t>(q, 100));
}

void TDXVideoCapture::SetCompressorQuality(int quality)
{
    const std::uint32_t q = std::uint32_t(std::clamp(quality, 0, 100));
    FVCompState = QByteArray(4, 0);
    for (int i = 0; i < 4; ++i)
        FVCompState[i] = char(q >> (8 * i));
}

// --- graph -----------------------------------------------------------------------------------

QString TDXVideoCapture::CurrentCaptureFile() const
{
    return UseTempFile ? TempCaptureFileName : CaptureFileName;
}

bool TDXVideoCapture::OpenDeviceFilters()
{
    ReleaseDeviceFilters();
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
    if (FDevice->Modes().empty())
        CaptureError(QStringLiteral("Error %x: Can not find VCapture:IAMStreamConfig!"), CaptureFailCode);
    ReadCameraValues();
}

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
    FGraphBuilt = false;
    FCapturing = false;
    FPreviewing = false;
}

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
        FCaptureFileInUse = file;
    }
    if (WantPreview) {
        bool grabberConnected = false;
        if (!FGraph->RenderPreviewBranch(BitmapPixelFormat, FGrabberCB.get(), grabberConnected))
            CaptureError(QStringLiteral("Can not render preview stream!"));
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
    FGraphBuilt = true;
}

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
    if (FCapturing)
        StopCapture();
    if (FPreviewing)
        StopPreview();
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
        if (FLastError.isEmpty())
            FLastError = QStringLiteral("No video capture device is open.");
        return false;
    }
    if (WantCapture)
        SetCaptureStreamRunning(false);
    if (AutoSize) {
        const TVCapMode mode = VCapMode();
        if (mode.Width != FWidth || mode.Height != FHeight)
            SetBounds(std::max(mode.Width, 1), std::max(mode.Height, 1));
    }
    std::uint32_t code = 0;
    if (!FGraph->Run(code)) {
        std::uint32_t ignored = 0;
        FGraph->Stop(ignored);
        FLastError = FormatCaptureText(QStringLiteral("Error %x: Can not run preview setup!"), code);
        ShowCaptureMessage(QStringLiteral("Error %x: Can not run preview setup!"), code);
        return false;
    }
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
        FPreviewing = false;
        return false;
    }
}

bool TDXVideoCapture::StartCaptureSteps(bool dialog)
{
    FFramesDropped = 0;
    FNotDropped = 0;
    const bool hc = SetCaptureStreamRunning(false);
    std::uint32_t code = 0;
    if (!(hc ? FGraph->Run(code) : FGraph->Pause(code)))
        CaptureError(QStringLiteral("Error %x: Can not run setup!"), code);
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
        FGraph->GetDroppedFrames(FDroppedBase, FNotDroppedBase);
    } else if (!FGraph->Run(code)) {
        CaptureError(QStringLiteral("Error %x: Can not run setup!"), code);
    }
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
    FCapTime = FCapStopTime - FCapStartTime;
    FCapturing = false;
    FPreviewing = false;
    FCanGrab = false;
    FGrabberCB->GrabbingEnabled = false;
    if (!finished)
        ShowCaptureMessage(QStringLiteral("Error %x: Capture file is incomplete!"), CaptureFailCode);
    if (UseTempFile && finished && !SameCaptureFile(FCaptureFileInUse, CaptureFileName)) {
        const QString reason = MoveCaptureFile(FCaptureFileInUse, CaptureFileName);
        if (reason.isEmpty()) {
            FCaptureFileInUse = CaptureFileName;
        } else {
            FTempHoldsCapture = true;
            ReportCaptureMessage(
                QStringLiteral("Can not save the capture as \"%1\": %2 The capture stays in \"%3\".")
                    .arg(CaptureFileName, reason, FCaptureFileInUse));
        }
    }
    Fire(OnCaptureProgress);
    emit FrameRendered();
    Fire(OnStopCapture);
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
            FFramesDropped = dropped - FDroppedBase;
            FNotDropped = notDropped - FNotDroppedBase;
        }
    }
    if (FCapturing && UseTimeLimit && std::int64_t(FCapTime / 1000) >= TimeLimit) {
        StopCapture();
        if (WantPreview)
            StartPreview();
    } else {
        Fire(OnCaptureProgress);
    }
}

void TDXVideoCapture::WMGraphNotify()
{
    std::vector<TGraphEvent> events;
    {
        std::lock_guard guard(FEventLock);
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
    Fire(OnDeviceLost);
    StopCapture();
    StopPreview();
}

bool TDXVideoCapture::ShowDialog(TCaptureDialog DialogType)
{
    if (!FDialogs.Contains(DialogType) || FCapturing)
        return false;
    auto show = [&] {
        return FDialogHandler ? FDialogHandler(*this, DialogType) : false;
    };
    switch (DialogType) {
    case TCaptureDialog::cdVCAPTURE: {
        const TVCapMode mode = VCapMode();
        show();
        if (Reconnect) {
            DismantleGraph();
            OpenDeviceFilters();
            AssembleGraph();
            SetVCapMode(mode);
        }
        const double actual = FDevice ? FDevice->CurrentFormat().FrameRate : 0;
        FFrameRate = actual > 0 ? actual : 25;
        break;
    }
    case TCaptureDialog::cdVCAPTURE_PIN:
    case TCaptureDialog::cdVPREVIEW_PIN:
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
    if (WantPreview)
        StartPreview();
    return true;
}

// --- configuration ---------------------------------------------------------------------------

void TDXVideoCapture::SaveGraph(TGraphConfig *config)
{
    if (!config)
        return;
    config->Clear();
    config->AutoSize = AutoSize;
    config->UseTempFile = UseTempFile;
    config->WantBitmaps = WantBitmaps;
    config->DoPreallocFile = DoPreallocFile;
    config->WantCapture = WantCapture;
    config->WantPreview = WantPreview;
    config->PreallocFileSize = std::uint32_t(PreallocFileSize);
    config->TempCaptureFileName = TempCaptureFileName;
    config->CaptureFileName = CaptureFileName;
    config->DVResolution = FDVResolution;
    config->PixelFormat = BitmapPixelFormat;
    config->VCapMode = VCapMode();
    config->VCapMode.FrameRate = FFrameRate;
    config->VCompState = FVCompState;
    config->VCapSource = VCapName();
    config->VComp = VCompName();
}

bool TDXVideoCapture::RestoreGraph(const TGraphConfig *config)
{
    if (!config)
        return false;
    DismantleGraph();
    ReleaseDeviceFilters();
    AutoSize = config->AutoSize;
    UseTempFile = config->UseTempFile;
    WantBitmaps = config->WantBitmaps;
    DoPreallocFile = config->DoPreallocFile;
    WantCapture = config->WantCapture;
    WantPreview = config->WantPreview;
    PreallocFileSize = int(config->PreallocFileSize);
    SetDVResolution(config->DVResolution);
    BitmapPixelFormat = config->PixelFormat;
    if (!config->TempCaptureFileName.isEmpty())
        TempCaptureFileName = config->TempCaptureFileName;
    if (!config->CaptureFileName.isEmpty())
        CaptureFileName = config->CaptureFileName;
    EnumerateDevices(true);
    EnumerateDevices(false);
    FDeviceMoniker = FindMoniker(VideoDevices(), config->VCapSource);
    FCompressorMoniker = FindMoniker(VideoCompressors(), config->VComp);
    if (!OpenDeviceFilters())
        return false;
    if (!config->VCompState.isEmpty())
        FVCompState = config->VCompState;
    TVCapMode mode = config->VCapMode;
    if (mode.Width == 0 || mode.Height == 0 || mode.BitCount == 0)
        mode = GetVCapModes(0);
    SetVCapMode(mode);
    FFrameRate = mode.FrameRate;
    const bool ok = AssembleGraph();
    if (ok) {
        if (WantPreview)
            StartPreview();
        Fire(OnChangeDevice);
        Fire(OnChangeCompressor);
    }
    return ok;
}

QString TDXVideoCapture::SaveToString()
{
    TGraphConfig config;
    SaveGraph(&config);
    return config.SaveGraph();
}

bool TDXVideoCapture::LoadFromString(const QString &Settings)
{
    TGraphConfig config;
    config.RestoreGraph(Settings);
    return RestoreGraph(&config);
}

// --- frame buffer ----------------------------------------------------------------------------

bool TDXVideoCapture::CaptureFrameStart()
{
    CaptureFrameStop();
    FGrabbed = false;
    const bool can = FHasGrabber.load() && (FPreviewing.load() || FCapturing.load());
    FCanGrab = can;
    FGrabberCB->GrabbingEnabled = can && FGrabberConnected.load();
    return can;
}

void TDXVideoCapture::CaptureFrameStop()
{
    FCanGrab = false;
    FGrabberCB->GrabbingEnabled = false;
    FGrabberCB->GrabSession.fetch_add(1, std::memory_order_acq_rel);
}

void TDXVideoCapture::ClearFrameBuffer()
{
    FRing.Clear();
}

int TDXVideoCapture::CaptureFrameRewind()
{
    CaptureFrameStop();
    return FRing.Rewind();
}

TGrabbedFrame TDXVideoCapture::GetGrabbedFrame(int Idx) const
{
    return FRing.Get(Idx);
}

void TDXVideoCapture::SetGrabbedFrame(int Idx, const TGrabbedFrame &Value)
{
    FRing.Set(Idx, Value);
}

int TDXVideoCapture::FrameBufferSize() const
{
    return FRing.Size();
}

void TDXVideoCapture::SetFrameBufferSize(int size)
{
    FRing.SetSize(size);
}

void TDXVideoCapture::SetBounds(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    FRing.ResetPictures(width, height);
    // The scratch holds a frame of the old size until the next grab, which may be long in coming.
    FGrabScratch = QImage();
    const bool changed = width != FWidth || height != FHeight;
    FWidth = width;
    FHeight = height;
    if (changed)
        emit DesiredSizeChanged(QSize(width, height));
}

void TDXVideoCapture::PostFrameGrabbed(TSampleGrabberCB *cb, std::uint32_t time)
{
    FMailbox.Post([this, cb, time] {
        WMFrameGrabbed(cb, time);
    });
}

void TDXVideoCapture::PostFrameRendered(TSampleGrabberCB *cb, std::uint32_t)
{
    // One pending hand-over is enough: it shows the latest frame, and a busy thread is not flooded.
    if (!FRenderPending.exchange(true))
        FMailbox.Post([this, cb] {
            WMFrameRendered(cb);
        });
}

void TDXVideoCapture::WMFrameGrabbed(TSampleGrabberCB *cb, std::uint32_t time)
{
    FGrabbed = false;
    if (!FCanGrab || cb != FGrabberCB.get())
        return;
    // The bytes are copied out under the grabber's lock and stored under the slot lock; the handler
    // runs after both are released, so it may read the buffer and the streaming thread never waits
    // for it.
    std::int64_t arrivalNs = 0;
    try {
        std::lock_guard cbGuard(cb->Lock);
        if (cb->BufferSession != cb->GrabSession.load(std::memory_order_acquire) || cb->BufferLength == 0
            || !CopyFrameToImage(cb->Buffer.data(), cb->BufferLength, cb->Layout, FGrabScratch))
            return;
        arrivalNs = cb->ArrivalNs;
    } catch (...) {
        return;
    }
    // The slot's old picture becomes the next scratch, so a steady stream reuses its memory.
    const TGrabbedFrame stored = FRing.Store(FGrabScratch, time, arrivalNs);
    if (OnFrameGrabbed) {
        try {
            OnFrameGrabbed(*this, stored);
        } catch (...) {
            // A handler's failure must not stop the frames that follow.
        }
    }
    FRing.Advance();
    // Set last, so that a thread that sees Grabbed also sees the frame counted.
    FGrabbed = true;
}

void TDXVideoCapture::WMFrameRendered(TSampleGrabberCB *cb)
{
    FRenderPending = false;
    if (cb != FGrabberCB.get())
        return;
    std::uint64_t serial = 0;
    if (cb->TakePreview(FPreviewImage, serial) && serial != FPreviewSerial) {
        FPreviewSerial = serial;
        const int size = FCrosshairSize.load();
        if (size != 0)
            DrawCrosshair(FPreviewImage.bits(),
                std::size_t(FPreviewImage.sizeInBytes()),
                FPreviewImage.width(),
                FPreviewImage.height(),
                size);
        emit FrameRendered();
    }
    Fire(OnFrameRendered);
}

// --- AVI reading -----------------------------------------------------------------------------

bool TDXVideoCapture::OpenAVIFile(const QString &CaptureFile)
{
    CloseAVIFile();
    FAvi = std::make_unique<TAviReader>();
    FAviError.clear();
    if (!FAvi->Open(CaptureFile)) {
        FAviError = FAvi->ErrorText();
        FAvi.reset();
        return false;
    }
    return true;
}

int TDXVideoCapture::GetFrame(int FrameNumber, QImage &BM)
{
    return FAvi ? FAvi->GetFrame(FrameNumber, BM) : -1;
}

void TDXVideoCapture::CloseAVIFile()
{
    FAvi.reset();
}

int TDXVideoCapture::AVIFrameCount() const
{
    return FAvi ? FAvi->FrameCount() : 0;
}

} // namespace sporalyx
