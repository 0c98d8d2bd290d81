// The capture control: its construction and messages, the device and compressor choice, the modes, the
// camera's values and the saved configuration. The graph and its runs are in dx_video_capture_graph.cpp,
// the frame buffer and the AVI reading in dx_video_capture_frames.cpp.
#include "capture/dx_video_capture.h"

#include "capture/capture_message_text.h"
#include "capture/gst/gst_avi_reader.h"

#include <algorithm>
#include <cstdio>

namespace sporalyx
{

using capture_detail::FormatCaptureText;

// ---------------------------------------------------------------------------------------------

TDXVideoCapture::TDXVideoCapture(QObject *parent)
    : QObject(parent)
    , FGrabberCB(std::make_unique<TSampleGrabberCB>(this))
{
    // The timer ticks every 100 ms once started; the constructor only wires it up.
    FCaptureTimer.setInterval(100);
    connect(&FCaptureTimer, &QTimer::timeout, this, &TDXVideoCapture::CaptureTimerTick);
    ResetGraphState();
}

TDXVideoCapture::~TDXVideoCapture()
{
    // The streaming threads must be gone before this object is: they post to it. Nothing may
    // start the preview again on the way out.
    WantPreview = false;
    // Capture ends first, then the preview, and only then is the graph they ran on taken apart.
    StopCapture();
    StopPreview();
    DismantleGraph();
    ResetGraphState();
    FCaptureTimer.stop();
    CloseAVIFile();
    FGrabberCB->ReleasePreview();
}

// Fills the code into the text before passing it on. Text that is already complete goes straight
// to ReportCaptureMessage, where a "%d" inside a file name stays as it is.
void TDXVideoCapture::ShowCaptureMessage(const QString &text, std::uint32_t code)
{
    ReportCaptureMessage(FormatCaptureText(text, code));
}

void TDXVideoCapture::ReportCaptureMessage(const QString &text)
{
    // Stored before the handler runs, so the handler can already read the new text as the last
    // message.
    FLastMessage = text;
    if (FMessageHandler)
        FMessageHandler(CaptureMessageCaption(), FLastMessage);
    else
        std::fprintf(stderr, "%s: %s\n", qPrintable(CaptureMessageCaption()), qPrintable(FLastMessage));
}

// Never returns normally. With ShowErrors off it throws TAbort without a message and only
// FLastError tells what happened; otherwise the message is shown first and EVideoCaptureError
// carries the same text. For code 0x80004005, "%x" becomes 80004005 and "%d" becomes 2147500037.
void TDXVideoCapture::CaptureError(const QString &text, std::uint32_t code)
{
    FLastError = FormatCaptureText(text, code);
    if (!ShowErrors)
        throw TAbort {};
    ShowCaptureMessage(text, code);
    throw EVideoCaptureError(FormatCaptureText(text, code));
}

// Calls a handler if one is set. Everything it throws is swallowed, including a TAbort or
// EVideoCaptureError from a control method that the handler itself called.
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
    // Both lists are emptied and the graph taken apart before the scans. The result counts video
    // devices only, not compressors.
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

// Looks for an exact match with the unique list name, such as "USB Camera (2)", not the friendly
// name. The null returned for an unknown name means "none chosen" to the callers.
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
    // An unknown name arrives as a null handle and so deselects the current device instead of
    // keeping it.
    SetVideoDevice(FindMoniker(VideoDevices(), szVideo), ForceGraphRebuild);
    return FDeviceMoniker && FGraphBuilt;
}

bool TDXVideoCapture::ChooseDevices(int numVideo, bool ForceGraphRebuild)
{
    if (VideoDevices().empty())
        EnumerateDevices(true);
    const auto &list = VideoDevices();
    // An index outside the list, such as -1 or 2 in a list of two, counts as choosing no device.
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
    // Unlike ChooseDevices, this does not ask for a handle: a null compressor is a valid choice
    // and stands for the default encoder.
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
    // Handles are compared by pointer, so the same camera under a handle from another scan counts
    // as a different device and causes a rebuild.
    if (!force && moniker == FDeviceMoniker)
        return;
    // The handle is stored before the device is opened, because OpenDeviceFilters takes no
    // argument and works from the control's own state.
    FDeviceMoniker = moniker;
    DismantleGraph();
    OpenDeviceFilters();
    if (FDeviceMoniker && AssembleGraph() && WantPreview)
        StartPreview();
    // Fires even when the device could not be opened or the graph not assembled, so a handler must
    // check the state itself. By then the preview has been started if it was wanted.
    Fire(OnChangeDevice);
}

// Changing the compressor rebuilds the whole graph and so interrupts the preview, which restarts
// only if WantPreview is set and assembly succeeds.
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

// Gives an empty name for a null handle and also for one that is no longer in the list, as can
// happen after a rescan.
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
    // Without a device, or with an index out of range, a default mode is returned instead of an
    // error, so RestoreGraph can ask for mode 0 without checking the count.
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
    // The rate range belongs to an offered mode, not to the current format, so it is cleared here.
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
    // The graph is taken apart before the format changes and is not put together again here, even
    // when the index is invalid or the device refuses. The caller has to assemble it afterwards,
    // as RestoreGraph does.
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
    // A mode that is already current succeeds at once and leaves the graph intact, even during a
    // capture.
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
    // Rates outside 1 to 100 fall back to 10 instead of the nearest limit: 25 stays 25, while 0.5
    // and 250 both become 10. NaN fails the comparisons and also gives 10.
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
    // A control that cannot be read gets value 0 and limits of -1. The setters then turn ordinary
    // values away: SetGain(50) stops because 50 is above the maximum of -1.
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
    // Each getter asks the device again, so it also sees changes made through SetDeviceControl.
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
    // Values outside the range are ignored, not clamped, and an unchanged value is not sent to the
    // device. SetGain follows the same rules.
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

// No range check is made here; the result is the device's own answer, or false without a device.
bool TDXVideoCapture::SetDeviceControl(std::uint32_t id, std::int32_t value)
{
    return FDevice && FDevice->SetControl(id, value);
}

int TDXVideoCapture::CompressorQuality() const
{
    // A state shorter than four bytes holds no quality, and 85 is reported.
    if (FVCompState.size() < 4)
        return 85;
    std::uint32_t q = 0;
    // The bytes are read lowest first, so 2C 01 00 00 gives 44 + 256 = 300, which is then limited
    // to 100. The step through uint8_t keeps a byte of 80 or more from being sign-extended into
    // the higher bits.
    for (int i = 0; i < 4; ++i)
        q |= std::uint32_t(std::uint8_t(FVCompState[i])) << (8 * i);
    // The limit is applied while the value is still unsigned; converted first, a very large value
    // could turn negative and slip under 100.
    return int(std::min<std::uint32_t>(q, 100));
}

void TDXVideoCapture::SetCompressorQuality(int quality)
{
    const std::uint32_t q = std::uint32_t(std::clamp(quality, 0, 100));
    // Replaces the whole state, including any longer one taken from a configuration. A quality of
    // 120 is stored as 100, in bytes 64 00 00 00.
    FVCompState = QByteArray(4, 0);
    for (int i = 0; i < 4; ++i)
        FVCompState[i] = char(q >> (8 * i));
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
    // The rate set on the control replaces the one the device reports, so RestoreGraph gets back
    // the requested rate.
    config->VCapMode.FrameRate = FFrameRate;
    config->VCompState = FVCompState;
    // Names are saved because handles belong to one scan; RestoreGraph looks the names up again in
    // fresh lists.
    config->VCapSource = VCapName();
    config->VComp = VCompName();
}

bool TDXVideoCapture::RestoreGraph(const TGraphConfig *config)
{
    if (!config)
        return false;
    // The graph goes before the device it uses is released. From here on the old setup is gone,
    // even if the restore fails later.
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
    // An empty name in the configuration keeps the file name already set.
    if (!config->TempCaptureFileName.isEmpty())
        TempCaptureFileName = config->TempCaptureFileName;
    if (!config->CaptureFileName.isEmpty())
        CaptureFileName = config->CaptureFileName;
    EnumerateDevices(true);
    EnumerateDevices(false);
    FDeviceMoniker = FindMoniker(VideoDevices(), config->VCapSource);
    FCompressorMoniker = FindMoniker(VideoCompressors(), config->VComp);
    // On this early return the options and file names above have already been taken over, but no
    // event fires.
    if (!OpenDeviceFilters())
        return false;
    if (!config->VCompState.isEmpty())
        FVCompState = config->VCompState;
    TVCapMode mode = config->VCapMode;
    // A mode with any of these at zero cannot be matched to a real format, so the device's first
    // offered mode is used.
    if (mode.Width == 0 || mode.Height == 0 || mode.BitCount == 0)
        mode = GetVCapModes(0);
    // The result is ignored on purpose of continuing: if the mode is not offered, the device keeps
    // its current format and the graph is assembled with that. This must come before
    // AssembleGraph, since setting a mode takes the graph apart.
    SetVCapMode(mode);
    FFrameRate = mode.FrameRate;
    const bool ok = AssembleGraph();
    if (ok) {
        if (WantPreview)
            StartPreview();
        // Both events fire only after success, unlike in SetVideoDevice and SetVideoCompressor,
        // which fire theirs either way.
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
    // True only when the named device could be opened and the graph assembled from the settings.
    return RestoreGraph(&config);
}

} // namespace sporalyx
