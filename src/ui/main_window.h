// The main window: owns the settings file, the processing thread, the capture control and the page
// control with its eight pages, runs the start and close sequences, and applies the picture size.
#pragma once

#include "measure/ruler_finder.h"
#include "measure/scale_fit.h"
#include "stats/csv_database.h"
#include "ui/app_state.h"
#include "ui/compare_page.h"
#include "ui/dialogs.h"
#include "ui/extras_page.h"
#include "ui/gallery_page.h"
#include "ui/measure_page.h"
#include "ui/page.h"
#include "ui/preview_page.h"
#include "ui/process_page.h"
#include "ui/stack_page.h"
#include "ui/stats_page.h"

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QPrinter>
#include <QTabWidget>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace sporalyx
{

class TIniFile32;
class TCaptureThread;
class TVazudBitmap;
class TFrameSource;
class TDXVideoCapture;
class TCaptureAdapter;
class TWindowLiveHost;
class TMultiPrint;
struct TLaunchMacros;
struct TSpecimenLoad;

// Where the window finds its seeds and the user's documents, and the dialogs it asks through; empty
// members take the system's (the real message boxes and file dialogs for Dialogs).
struct TStartOptions {
    QString ProgramFolder;
    QString DocumentsFolder;
    TDialogs *Dialogs = nullptr;
};

class TfrmSporalyx5 : public QMainWindow
{
    Q_OBJECT
public:
    // Runs the creation sequence up to the point where the window is shown (see ShowAndStart).
    explicit TfrmSporalyx5(const TStartOptions &options = {}, QWidget *parent = nullptr);
    ~TfrmSporalyx5() override;

    // The end of the creation sequence: shows the window, selects the last lens and applies the size.
    void ShowAndStart();

    TAppState State;
    // The questions, notices and file dialogs of the window and its pages.
    TDialogs &Dialogs() const { return *State.Dialogs; }
    TIniFile32 *Ini() const { return FIni.get(); }
    const QString &ProgramDir() const { return FProgramFolder; }

    // The scale in force and the picture size it was made at.
    const TScaleInForce &ScaleInForce() const { return FScale; }
    // Measures the Measure page's picture with the scale in force, converted to its size where the
    // shape is the same, and says in the caption and beside the tool's label when it does not fit.
    void FitScaleToPicture();
    // Applies a picture size to every picture view and places the views.
    void SetPictureSize(int w, int h);
    // Places every picture view in its scroll box by the placement rule.
    void PlaceViews();
    void LayoutStatsPlot();
    // The subfolder field back to "[Stack Subfolder]" and the stack count anew, after "Stack Path".
    void StackPathDone();
    // Pauses the processing thread and waits, processing events, until it acknowledges.
    // Pauses nest; each PauseCapture is matched by one ResumeCapture.
    void PauseCapture();
    void ResumeCapture();
    // Runs the settings writes of one user action as one disk write; a failure is shown as a warning
    // with the file's name and false is returned (the values stay in memory for this session).
    bool SaveSettings(const std::function<void(TIniFile32 &)> &writes);
    // Problems met while the window was made, shown by ShowAndStart.
    const QStringList &StartWarnings() const { return FStartWarnings; }
    // Opens a document or folder with the system's default handler.
    static void OpenDocument(const QString &path);
    // "Help > How To ...": the help page in the user's web page viewer, else in the program's own help
    // window.
    void ShowHelp();
    // Opens a web page in the registered viewer; false when there is none or it could not start.
    static bool OpenInHtmlViewer(const QString &path);
    std::function<bool(const QString &)> HtmlViewer;
    void ResetProcessing() { tabProcess->ResetProcessing(); }
    // Switches page; runPageChange also runs the page-change action (as a user's tab click does).
    void SetActivePage(int index, bool runPageChange);
    // The page-change action: releases the thread from a frame wait and restarts the running average.
    void PageChanged();
    void RestoreSizePosition();
    void SetAlignControlsRight(bool right);
    // "Image -> Measure": hands the shown processed picture to the Measure page.
    void ImageToMeasure();
    // The "Auto" menu items reach the measurement table.
    void AutoOptionsChanged();
    // "Flat Field Color ->" after its message: asks the thread for a flat-field measurement.
    void StartFlatField();
    // The Process page's stack commands (see ProcessPage).
    void AddToStack(bool ref);
    void ClearStack();
    void StackSubfolderChanged();
    // The key rules of the application-wide hook; true when the key was handled.
    bool AppKeyHook(int key, QWidget *focus);

    void ChoosePath(QAction *item);

    // ---- Files ---------------------------------------------------------------------------------------
    // The lens box from the lens folder, with the last lens selected.
    void FillLensList();
    // Loads a lens (a name in the lens folder or a full path): scale, magnification, the size question,
    // "Files"/"Last", caption, lens box. False when there is no such file (the scale stays).
    bool LoadLensFile(const QString &name);
    // Saves the scale in force as a lens file; a failure is told with the file's name.
    void SaveLensFile(const QString &name);
    // Specimens on the Measure page and comparisons on the Compare page; a file that cannot be read is
    // told and changes nothing on the screen.
    bool LoadCamFile(const QString &path);
    // True when the specimen was written.
    bool SaveCamFile(const QString &path);
    bool LoadCompareFile(const QString &path);
    // The commands with their dialogs; the open commands are true when a file was chosen and loaded.
    bool OpenCamFileDialog();
    // True when a file was chosen and written.
    bool SaveCamFileDialog();
    bool OpenCompareFileDialog();
    void OpenLensFileDialog();
    void SaveLensFileDialog();
    // Both tables refresh into their stores and the statistics follow.
    void RefreshStatistics();
    // The measurement table holds rows that no save or open has put on disk since they changed.
    bool MeasurementsUnsaved() const;
    // The record stores of the measurement and comparison tables.
    TCSVDatabase csvMeasure;
    TCSVDatabase csvCompare;

    QTabWidget *PageControl = nullptr;
    PreviewPage *tabPreview = nullptr;
    ProcessPage *tabProcess = nullptr;
    StackPage *tabFocusStack = nullptr;
    MeasurePage *tabMeasure = nullptr;
    ComparePage *tabCompare = nullptr;
    StatsPage *tabStats = nullptr;
    GalleryPage *tabGallery = nullptr;
    ExtrasPage *tabExtras = nullptr;

    QMenu *miFile = nullptr;
    QAction *miOpen = nullptr;
    QAction *miSaveAs = nullptr;
    QAction *miExit = nullptr;
    QMenu *miCalibrate = nullptr;
    QAction *miOpenLensFile = nullptr;
    QAction *miSaveLensFile = nullptr;
    QAction *miFromStageMicrometer = nullptr;
    // Calibrate > "From Stage Micrometer ...": the dialog on the shown picture, then the scale found put
    // in force as "Set Scale" does and offered to be saved as a lens file.
    void miFromStageMicrometerClick();
    void UseMicrometerScale(const TRulerFit &Fit, QSize PictureSize);
    // The picture a calibration starts from: the Measure page's when it is shown and holds one, else the
    // Process page's.
    QImage ShownPicture() const;
    QMenu *miOptions = nullptr;
    QAction *miRestoreSizePosition = nullptr;
    QAction *miAlignControlsRight = nullptr;
    QMenu *smPaths = nullptr;
    QAction *smCamFiles = nullptr;
    QAction *smLensFiles = nullptr;
    QAction *smImageFiles = nullptr;
    QAction *smStackPath = nullptr;
    QAction *smGalleryPath = nullptr;
    QAction *miAutoSwap = nullptr;
    QAction *miAutoNewAfterWidth = nullptr;
    QAction *miAutoFreeze = nullptr;
    // "Spore Finder ...": the finder's minimum size and sharpness threshold, kept in the settings.
    QAction *miSporeFinder = nullptr;
    void miSporeFinderClick();
    QMenu *miHelp = nullptr;
    QAction *miHowTo = nullptr;
    QAction *miAbout = nullptr;

    // ---- Quick launch and printing -------------------------------------------------------------------
    // Launches the Extras page's line of this tag (1..10) with its macros replaced; a program that
    // cannot be started is told as a warning.
    void LaunchClick(int tag);
    // The macro values now; takes the comparison's and then the measurements' summary line, so that the
    // Statistics page's summary field shows the measurements' afterwards.
    TLaunchMacros LaunchMacros();
    // Opens a document, folder or address with its default handler (the desktop's unless replaced),
    // and starts a program detached (QProcess unless replaced).
    std::function<bool(const QUrl &)> UrlOpener;
    std::function<bool(const QString &, const QStringList &)> ProgramStarter;
    // "Print Setup", "Copy Form", "&Print Form".
    void miPrintSetupClick();
    void miCopyToClipboardClick();
    void miPrintFormClick();
    TMultiPrint *mpMultiPrint = nullptr;
    // Everything below the menu: what "Copy Form" and "&Print Form" picture.
    QWidget *pnlBackdrop = nullptr;
    QAction *miPrintSetup = nullptr;
    QAction *miCopyToClipboard = nullptr;
    QAction *miPrintForm = nullptr;

    TCaptureThread *Capture() const { return FCapture.get(); }
    // The capture control behind the Preview page.
    TDXVideoCapture *CaptureControl() const { return dxCapControl.get(); }
    // The source the processing thread pulls frames from (the capture control unless replaced).
    void SetFrameSource(TFrameSource *source);

    // The running average of the Process page (float colours) and the still picture that the thread
    // processes while live video is off.
    TVazudBitmap &ProcessPicture() { return *bmpProcess; }
    const QImage &StaticPicture() const { return bmpStatic; }
    // Loads a picture file as the still picture and switches the thread to it (live video off).
    // The picture goes through the guarded loader; on failure error (when given) says why.
    bool OpenStillImage(const QString &fileName, QString *error = nullptr);
    // Announces a finished flat-field measurement (a message box unless replaced).
    std::function<void()> FlatFieldAnnouncer;
    void AnnounceFlatField();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenus();
    void BuildFileMenus(QAction *before);
    void BuildExtras(QAction *before);
    void UpdateFileMenu();
    void WirePages();
    void WireGallery();
    void RefreshStats();
    // A specimen that could not be read is told (false); one that was read is shown by Show, the
    // statistics follow, and warnings about what was read are told (true).
    bool ShowReadSpecimen(const TSpecimenLoad &specimen, const std::function<void()> &Show);
    void ReadPaths();
    void SeedFolders();
    void ReadPreferences();
    void WriteSettings();
    void Shutdown();
    void ProcessWidthChanged();
    void ProcessHeightChanged();
    void ShowAbout();
    QString HelpFile() const;

    QString FProgramFolder;
    // Where the seeds and the help page are: the program folder, or the installed share folder.
    QString FSeedsFolder;
    QString FDocumentsFolder;
    std::unique_ptr<TDialogs> FOwnDialogs;
    std::unique_ptr<TIniFile32> FIni;
    std::unique_ptr<TDXVideoCapture> dxCapControl;
    std::unique_ptr<TCaptureAdapter> FCaptureAdapter;
    std::unique_ptr<TVazudBitmap> bmpProcess;
    QImage bmpStatic;
    std::unique_ptr<TWindowLiveHost> FLiveHost;
    std::unique_ptr<TCaptureThread> FCapture;
    bool FProgramSwitch = false;
    int FPauseDepth = 0;
    bool FCloseRequested = false;
    QStringList FStartWarnings;
    QDialog *FHelpWindow = nullptr;
    bool FShutDown = false;
    bool FRefreshingStats = false;
    TScaleInForce FScale;
    bool FMeasurementsChanged = false; // a table command ran since the last save or open
    // Asks whether to save changed measurements before the window closes; false: stay open.
    bool MaySaveBeforeClose();
};

} // namespace sporalyx
