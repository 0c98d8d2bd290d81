// The capture control: device and compressor lists, capture modes, the graph with its preview
// and capture branches, capture to AVI, the ring of grabbed frames and reading AVI files back.
// It lives on the user-interface thread; only the frame-buffer calls named below may come from
// the processing thread. The visible part (painting PreviewImage, sizing) belongs to a widget.
#pragma once

#include "capture/capture_backend.h"
#include "capture/capture_devices.h"
#include "capture/capture_types.h"
#include "capture/frame_ring.h"
#include "capture/grabbed_frame.h"
#include "capture/graph_config.h"
#include "capture/sample_grabber_cb.h"
#include "capture/vcap_mode.h"
#include "settings/thread_mailbox.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sporalyx
{

class TAviReader;

class TDXVideoCapture : public QObject
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TDXVideoCapture &)>;
    using TFrameEvent = std::function<void(TDXVideoCapture &, const TGrabbedFrame &)>;
    // Shows a message captioned CaptureMessageCaption(); default: written to stderr and kept.
    using TMessageHandler = std::function<void(const QString &caption, const QString &text)>;
    // Asks a Yes/No question; default: yes.
    using TConfirmHandler = std::function<bool(const QString &caption, const QString &text)>;
    // Shows the dialog of a kind for this control; returns whether it was accepted.
    using TDialogHandler = std::function<bool(TDXVideoCapture &, TCaptureDialog)>;

    explicit TDXVideoCapture(QObject *parent = nullptr);
    ~TDXVideoCapture() override;

    // --- devices and modes ---
    int Init();
    bool ChooseDevices(const QString &szVideo, bool ForceGraphRebuild);
    bool ChooseDevices(int numVideo, bool ForceGraphRebuild);
    bool ChooseCompressors(const QString &szVComp, bool ForceGraphRebuild);
    bool ChooseCompressors(int numVComp, bool ForceGraphRebuild);
    QString VCapName() const;
    QString VCompName() const;
    int VCapIndex() const;
    int VCompIndex() const;
    QString VCapFriendlyName() const { return FVCapFriendlyName; }
    bool IsDVSource() const { return false; }

    int VCapModeCount() const;
    TVCapMode GetVCapModes(int I) const;
    TVCapMode VCapMode() const;
    int VCapModeIdx() const;
    bool SetVCapMode(int I);
    bool SetVCapMode(const TVCapMode &Mode);

    // --- camera values ---
    int Exposure();
    void SetExposure(int value);
    int ExposureMin();
    int ExposureMax();
    int Gain();
    void SetGain(int value);
    int GainMin();
    int GainMax();
    // All controls of the open device, for the "Video Capture Filter" dialog.
    std::vector<TDeviceControl> DeviceControls() const;
    bool SetDeviceControl(std::uint32_t id, std::int32_t value);
    // Quality of the capture encoder (the compressor's state), for the "Video Compressor" dialog.
    int CompressorQuality() const;
    void SetCompressorQuality(int quality);

    // --- graph, preview and capture ---
    bool OpenDeviceFilters();
    bool AssembleGraph();
    bool DismantleGraph();
    void ReleaseDeviceFilters();
    void ResetGraphState();
    bool StartPreview();
    bool StopPreview();
    bool StartCapture(bool Dialog = false);
    bool StopCapture();
    bool Capturing() const { return FCapturing.load(); }
    bool Previewing() const { return FPreviewing.load(); }
    bool GraphBuilt() const { return FGraphBuilt; }
    TCaptureDialogs Dialogs() const { return FDialogs; }
    bool ShowDialog(TCaptureDialog DialogType);
    std::int64_t FramesDropped() const { return FFramesDropped; }
    std::int64_t NotDropped() const { return FNotDropped; }
    std::uint32_t CapStartTime() const { return FCapStartTime; }
    std::uint32_t CapStopTime() const { return FCapStopTime; }
    std::uint32_t CapTime() const { return FCapTime; }
    // The file the running or last capture wrote.
    QString CaptureFileInUse() const { return FCaptureFileInUse; }
    // Runs one tick of the 100 ms capture timer now.
    void CaptureTimerTick();

    // --- configuration ---
    void SaveGraph(TGraphConfig *config);
    bool RestoreGraph(const TGraphConfig *config);
    QString SaveToString();
    bool LoadFromString(const QString &Settings);

    // --- frame buffer (CaptureFrameStart/Stop/Rewind, ClearFrameBuffer, SetFrameBufferSize,
    // Grabbed, CanGrab and FrameIndex may be called from the processing thread) ---
    bool CaptureFrameStart();
    void CaptureFrameStop();
    void ClearFrameBuffer();
    int CaptureFrameRewind();
    // A copy of the slot (the picture is shared until written).
    TGrabbedFrame GetGrabbedFrame(int Idx) const;
    void SetGrabbedFrame(int Idx, const TGrabbedFrame &Value);
    int FrameBufferSize() const;
    void SetFrameBufferSize(int size);
    bool Grabbed() const { return FGrabbed.load(); }
    void SetGrabbed(bool value) { FGrabbed.store(value); }
    bool CanGrab() const { return FCanGrab.load(); }
    void SetCanGrab(bool value) { FCanGrab.store(value); }
    int FrameIndex() const { return FRing.FrameIndex(); }
    void SetFrameIndex(int value) { FRing.SetFrameIndex(value); }
    int ReadOffset() const { return FRing.ReadOffset(); }
    int CrosshairSize() const { return FCrosshairSize.load(); }
    void SetCrosshairSize(int value) { FCrosshairSize.store(value); }
    // The latest previewed frame with the crosshair, for painting.
    const QImage &PreviewImage() const { return FPreviewImage; }

    // --- AVI reading ---
    bool OpenAVIFile(const QString &CaptureFile);
    // Decodes frame `FrameNumber` into `BM` (24-bit BGR); its time in ms from the first, or -1.
    int GetFrame(int FrameNumber, QImage &BM);
    void CloseAVIFile();
    int AVIFrameCount() const;
    // Why the last OpenAVIFile failed; empty after a success.
    QString AVIErrorText() const { return FAviError; }

    // --- control size (the widget follows DesiredSizeChanged) ---
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetBounds(int width, int height);

    // --- settings ---
    bool AutoSize = false;
    bool WantPreview = true;
    bool WantCapture = true;
    bool WantBitmaps = true;
    TBitmapPixelFormat BitmapPixelFormat = TBitmapPixelFormat::pf24bit;
    int FrameWidth = 320;
    int FrameHeight = 240;
    QString CaptureFileName;
    QString TempCaptureFileName;
    bool UseTempFile = false;
    bool UseTimeLimit = false;
    int TimeLimit = 0; // seconds
    bool DoPreallocFile = false;
    int PreallocFileSize = 1; // megabytes
    bool ShowErrors = false;
    bool Reconnect = false;
    double FrameRate() const { return FFrameRate; }
    void SetFrameRate(double rate);
    TDVResolution DVResolution() const { return FDVResolution; }
    void SetDVResolution(TDVResolution value);

    // --- events ---
    TNotifyEvent OnChangeDevice, OnChangeCompressor, OnChangeVCapMode, OnStartPreview, OnStopPreview,
        OnStartCapture, OnStopCapture, OnCaptureProgress, OnAborted, OnDeviceLost, OnFrameRendered;
    TFrameEvent OnFrameGrabbed;

    // --- user interaction hooks (the window sets message boxes and dialogs) ---
    void SetMessageHandler(TMessageHandler handler) { FMessageHandler = std::move(handler); }
    void SetConfirmHandler(TConfirmHandler handler) { FConfirmHandler = std::move(handler); }
    void SetDialogHandler(TDialogHandler handler) { FDialogHandler = std::move(handler); }
    QString LastCaptureMessage() const { return FLastMessage; }
    // Why the last graph step failed, whether or not it was shown (ShowErrors); StartPreview clears it
    // when it starts.
    QString LastErrorText() const { return FLastError; }
    // Formats `text` with `code` ("%x" in hexadecimal) and shows it.
    void ShowCaptureMessage(const QString &text, std::uint32_t code = 0);

    // Streaming thread → this thread.
    void PostFrameGrabbed(TSampleGrabberCB *cb, std::uint32_t time);
    void PostFrameRendered(TSampleGrabberCB *cb, std::uint32_t time);
    TSampleGrabberCB &GrabberCallback() { return *FGrabberCB; }

signals:
    // A new PreviewImage is ready.
    void FrameRendered();
    // The control wants this size (AutoSize or SetBounds).
    void DesiredSizeChanged(QSize size);

private:
    struct TAbort {
    };
    // Shows `text` as it is (no code formatting: file names may hold "%").
    void ReportCaptureMessage(const QString &text);
    [[noreturn]] void CaptureError(const QString &text, std::uint32_t code = 0);
    void EnumerateDevices(bool video);
    void SetVideoDevice(const TMonikerRef &moniker, bool force);
    void SetVideoCompressor(const TMonikerRef &moniker, bool force);
    void OpenDeviceFiltersSteps();
    void AssembleGraphSteps();
    bool StartCaptureSteps(bool dialog);
    void DetectDialogs();
    bool SetCaptureStreamRunning(bool run);
    void ReadCameraValues();
    void WMFrameGrabbed(TSampleGrabberCB *cb, std::uint32_t time);
    void WMFrameRendered(TSampleGrabberCB *cb);
    void WMGraphNotify();
    void HandleCaptureAborted();
    void HandleDeviceLost();
    void Fire(const TNotifyEvent &event);
    QString CurrentCaptureFile() const;
    void DismantleGraphCore();
    TMonikerRef FindMoniker(const std::vector<TCapDeviceInfo> &list, const QString &name) const;

    // The streaming threads' hand-overs, run on this object's thread; outlives the graph's threads.
    TThreadMailbox FMailbox { this };
    std::unique_ptr<TDeviceFilter> FDevice;
    std::unique_ptr<TCaptureGraph> FGraph;
    bool FGraphExists = false; // graph and builder created (Init / OpenDeviceFilters)
    TMonikerRef FDeviceMoniker;
    TMonikerRef FCompressorMoniker;
    QByteArray FVCompState;
    bool FGraphBuilt = false;
    std::atomic<bool> FCapturing { false };
    std::atomic<bool> FPreviewing { false };
    std::atomic<bool> FHasGrabber { false };
    std::atomic<bool> FGrabberConnected { true };
    std::uint32_t FCapStartTime = 0, FCapStopTime = 0, FCapTime = 0;
    std::int64_t FFramesDropped = 0, FNotDropped = 0, FDroppedBase = 0, FNotDroppedBase = 0;
    TCaptureDialogs FDialogs;
    QString FVCapFriendlyName;
    QString FCaptureFileInUse;
    // The temporary file holds a capture that could not be moved onto the target: kept until the
    // user captures again.
    bool FTempHoldsCapture = false;
    double FFrameRate = 10;
    TDVResolution FDVResolution = TDVResolution::dvrDontWorry;
    int FWidth = 320;
    int FHeight = 240;
    TDeviceControl FExposure, FGain;
    QTimer FCaptureTimer;

    // Frame buffer.
    std::unique_ptr<TSampleGrabberCB> FGrabberCB;
    TFrameRing FRing;
    std::atomic<bool> FGrabbed { false };
    std::atomic<bool> FCanGrab { false };
    std::atomic<int> FCrosshairSize { 0 };
    std::atomic<bool> FRenderPending { false };
    QImage FPreviewImage;
    std::uint64_t FPreviewSerial = 0;
    // Receives the next grabbed frame outside the slot lock (user-interface thread only).
    QImage FGrabScratch;

    // Graph events waiting for WMGraphNotify.
    std::mutex FEventLock;
    std::vector<TGraphEvent> FEvents;

    std::unique_ptr<TAviReader> FAvi;
    QString FAviError;

    TMessageHandler FMessageHandler;
    TConfirmHandler FConfirmHandler;
    TDialogHandler FDialogHandler;
    QString FLastMessage;
    QString FLastError;
};

} // namespace sporalyx
