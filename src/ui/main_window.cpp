#include "ui/main_window.h"

#include "capture/dx_video_capture.h"
#include "imaging/float_colors.h"
#include "imaging/live/capture_thread.h"
#include "imaging/picture_files.h"
#include "imaging/stack_folder.h"
#include "imaging/vazud_bitmap.h"
#include "measure/lens_file.h"
#include "measure/spore_options_file.h"
#include "settings/ini_file32.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"
#include "settings/workspace_seed.h"
#include "ui/capture_adapter.h"
#include "ui/multi_print.h"
#include "ui/raised_dialog.h"
#include "ui/window_live_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include <malloc.h>

namespace sporalyx
{

namespace
{

constexpr int DefaultWindowWidth = 820;
constexpr int DefaultWindowHeight = 600;

QString ApplicationTitle()
{
    return QStringLiteral("Sporalyx 5.0");
}

// The area of the screens, for placing the window: all screens' free areas together, or none.
QRect ScreensArea()
{
    QRect area;
    for (const QScreen *screen : QGuiApplication::screens())
        area |= screen->availableGeometry();
    return area;
}

// A window geometry read from the settings made to fit the screens: no larger than their area (and no
// smaller than the window's least size), and moved onto them when it would lie off every screen. The
// numbers come from a file anyone may edit; a width near the int limit must never reach the window.
QRect FitToScreens(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height, QSize least)
{
    const QRect area = ScreensArea();
    if (area.isEmpty())
        return QRect(0, 0, least.width(), least.height());
    const int w = int(std::clamp<std::int64_t>(width, least.width(), std::max(least.width(), area.width())));
    const int h =
        int(std::clamp<std::int64_t>(height, least.height(), std::max(least.height(), area.height())));
    const std::int64_t maxLeft = std::max<std::int64_t>(area.left(), std::int64_t(area.right()) + 1 - w);
    const std::int64_t maxTop = std::max<std::int64_t>(area.top(), std::int64_t(area.bottom()) + 1 - h);
    const int x = int(std::clamp<std::int64_t>(left, area.left(), maxLeft));
    const int y = int(std::clamp<std::int64_t>(top, area.top(), maxTop));
    return QRect(x, y, w, h);
}

} // namespace

TfrmSporalyx5::TfrmSporalyx5(const TStartOptions &options, QWidget *parent)
    : QMainWindow(parent)
{
    FProgramFolder = options.ProgramFolder.isEmpty() ? ProgramFolder() : options.ProgramFolder;
    FSeedsFolder = SeedsFolder(FProgramFolder);
    FDocumentsFolder = options.DocumentsFolder.isEmpty() ? MyDocumentsFolder() : options.DocumentsFolder;
    if (!options.Dialogs)
        FOwnDialogs = std::make_unique<TMessageDialogs>(*this, ApplicationTitle());
    State.Dialogs = options.Dialogs ? options.Dialogs : FOwnDialogs.get();
    HtmlViewer = &TfrmSporalyx5::OpenInHtmlViewer;
    FlatFieldAnnouncer = [this] {
        QMessageBox box(QMessageBox::Information,
            ApplicationTitle(),
            "Flat field values calculated",
            QMessageBox::Ok,
            this);
        ExecRaised(box);
    };

    setWindowTitle(ApplicationTitle());
    setMinimumSize(DefaultWindowWidth, DefaultWindowHeight);
    setObjectName("frmSporalyx5");

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    tabPreview = new PreviewPage(State);
    tabProcess = new ProcessPage(State);
    tabFocusStack = new StackPage(State);
    tabMeasure = new MeasurePage(State);
    tabCompare = new ComparePage(State);
    tabStats = new StatsPage(State);
    tabGallery = new GalleryPage(State);
    tabExtras = new ExtrasPage(State);
    PageControl->addTab(tabPreview, "Preview");
    PageControl->addTab(tabProcess, "Process");
    PageControl->addTab(tabFocusStack, "Stack");
    PageControl->addTab(tabMeasure, "Measure");
    PageControl->addTab(tabCompare, "Compare");
    PageControl->addTab(tabStats, "Statistics");
    PageControl->addTab(tabGallery, "Gallery");
    PageControl->addTab(tabExtras, "Extras");
    pnlBackdrop = new QWidget(this);
    pnlBackdrop->setObjectName("pnlBackdrop");
    auto *backdrop = new QVBoxLayout(pnlBackdrop);
    backdrop->setContentsMargins(0, 0, 0, 0);
    backdrop->addWidget(PageControl);
    setCentralWidget(pnlBackdrop);
    BuildMenus();
    BuildFileMenus(miExit);
    BuildExtras(miExit);
    tabMeasure->Table().SetStore(&csvMeasure);
    tabCompare->Table().SetStore(&csvCompare);
    WirePages();

    connect(PageControl, &QTabWidget::currentChanged, this, [this](int) {
        UpdateFileMenu();
        if (!FProgramSwitch)
            PageChanged();
    });
    for (TPage *page : std::initializer_list<TPage *> {
             tabPreview, tabProcess, tabFocusStack, tabMeasure, tabCompare, tabStats, tabGallery }) {
        connect(page->Box(), &TScrollBox::Resized, this, &TfrmSporalyx5::PlaceViews);
    }
    connect(tabPreview->dxCap, &TCaptureView::Resized, this, [this] {
        tabPreview->Box()->PlaceView(tabPreview->dxCap);
    });
    connect(tabPreview, &PreviewPage::ProcessVideo, this, [this] {
        SetActivePage(piProcessPage, false);
    });
    connect(tabProcess, &ProcessPage::ShowPreview, this, [this] {
        SetActivePage(piPreviewPage, false);
    });
    connect(tabProcess, &ProcessPage::ImageToMeasure, this, &TfrmSporalyx5::ImageToMeasure);
    connect(tabMeasure, &MeasurePage::PageRequested, this, [this](int index) {
        SetActivePage(index, false);
    });
    connect(tabProcess, &ProcessPage::AverageChanged, this, [this] {
        State.AverageChanged = true;
    });
    connect(tabProcess, &ProcessPage::WidthChanged, this, &TfrmSporalyx5::ProcessWidthChanged);
    connect(tabProcess, &ProcessPage::HeightChanged, this, &TfrmSporalyx5::ProcessHeightChanged);
    connect(tabProcess, &ProcessPage::OpenImageRequested, this, [this] {
        const QString name = Dialogs().AskOpenFileName("Open Image",
            State.ImageFileDir,
            "Pictures (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff)",
            QString());
        QString error;
        if (!name.isEmpty() && !OpenStillImage(name, &error))
            Dialogs().Warn(error);
    });
    connect(tabProcess, &ProcessPage::MakeFlatRequested, this, [this] {
        if (tabProcess->FlatFieldMeasuring())
            return;
        QMessageBox::information(this, ApplicationTitle(), "Defocus, or point camera at a blank area");
        StartFlatField();
    });

    // Creation sequence.
    QDir::setCurrent(FProgramFolder);
    qApp->installEventFilter(this);
    State.Initialising = true;

    State.SporalyxDir = FDocumentsFolder + "/Sporalyx";
    const QString iniName = State.SporalyxDir + "/Sporalyx.ini";
    SeedFile(FSeedsFolder + "/Sporalyx.ini", iniName);
    try {
        FIni = std::make_unique<TIniFile32>(iniName);
    } catch (const EFileError &e) {
        // The program still starts, on its defaults; nothing is written over a file it could not read.
        FStartWarnings << e.Message() + "\nThe program runs on default settings and does not save them.";
        FIni = std::make_unique<TIniFile32>(QString());
    }

    ReadPaths();
    SeedFolders();
    ReadPreferences();
    State.PauseGallery = true;
    bmpProcess = std::make_unique<TVazudBitmap>();
    bmpProcess->SetSize(State.PicWidth, State.PicHeight);
    ClearFloatColors(*bmpProcess); // first touch here, not while live frames are shown

    dxCapControl = std::make_unique<TDXVideoCapture>();
    dxCapControl->SetFrameBufferSize(1);
    dxCapControl->FrameWidth = 640;
    dxCapControl->FrameHeight = 480;
    dxCapControl->SetDVResolution(TDVResolution::dvrDontWorry);
    dxCapControl->WantBitmaps = true;
    dxCapControl->BitmapPixelFormat = TBitmapPixelFormat::pf24bit;
    dxCapControl->WantPreview = true;
    dxCapControl->WantCapture = true;
    dxCapControl->SetFrameRate(10);
    dxCapControl->UseTempFile = false;
    dxCapControl->UseTimeLimit = false;
    dxCapControl->TimeLimit = 0;
    dxCapControl->DoPreallocFile = false;
    dxCapControl->PreallocFileSize = 0;
    dxCapControl->ShowErrors = false;
    dxCapControl->SetCrosshairSize(0);
    dxCapControl->AutoSize = true;
    dxCapControl->CaptureFileName = State.SporalyxDir + "/capture.avi";
    dxCapControl->TempCaptureFileName = State.SporalyxDir + "/capture.avi";
    dxCapControl->SetDialogHandler([this](TDXVideoCapture &control, TCaptureDialog kind) {
        return ShowCaptureDialog(this, control, kind);
    });
    FCaptureAdapter = std::make_unique<TCaptureAdapter>(*dxCapControl, *tabPreview->dxCap);
    SetSimulatedEnabled(FIni->ReadInteger("Video", "Simulated", 0) == 1);

    FLiveHost = std::make_unique<TWindowLiveHost>(*this);
    FCapture = std::make_unique<TCaptureThread>(*FLiveHost);
    FCapture->SetFrameSource(FCaptureAdapter.get());
    FCapture->Start();
    tabPreview->SetDevices(FCaptureAdapter.get());

    tabPreview->PauseCapture = [this] {
        PauseCapture();
    };
    tabPreview->ResumeCapture = [this] {
        ResumeCapture();
    };
    tabPreview->WriteVideoSettings = [this](const QString &device, const QString &mode, int index) {
        SaveSettings([&](TIniFile32 &ini) {
            ini.WriteString("Video", "Device", device);
            ini.WriteString("Video", "CapMode", mode);
            ini.WriteInteger("Video", "VCapMode", index);
        });
    };

    tabPreview->RefreshVideoDevices();
    const QString savedDevice = FIni->ReadString("Video", "Device", QString());
    const QString savedMode = FIni->ReadString("Video", "CapMode", QString());
    // A saved camera that does not come back (unplugged, busy) is told once the window shows.
    if (!tabPreview->ConnectVideoMode(savedDevice, savedMode, FIni->ReadInteger("Video", "VCapMode", 0))
        && !savedDevice.isEmpty())
        FStartWarnings << "Cannot connect \"" + savedDevice + ", " + savedMode
                + "\": " + tabPreview->ConnectError();

    State.PicWidth = ClampPicWidth(FIni->ReadInteger("Preferences", "PicWidth", 640));
    State.PicHeight = ClampPicHeight(FIni->ReadInteger("Preferences", "PicHeight", 480));
    tabProcess->ieHeight->SetValue(State.PicHeight);
    tabProcess->ieWidth->SetValue(State.PicWidth);
    StackSubfolderChanged(); // the count of frames already in the stack folder
    WireGallery(); // the gallery grid follows its folder from now on

    try {
        FIni->SaveToFile();
    } catch (const EFileError &e) {
        FStartWarnings << e.Message();
    }

    for (int i = 0; i < 10; ++i)
        tabExtras->edL[i]->setText(FIni->ReadString("Launch", QString("L%1").arg(i + 1), QString()));
}

// The filter goes first, so that no event reaches a window being taken apart. Shutdown does
// nothing here when closeEvent has already run it.
TfrmSporalyx5::~TfrmSporalyx5()
{
    qApp->removeEventFilter(this);
    Shutdown();
}

void TfrmSporalyx5::ShowAndStart()
{
    State.Initialising = false;
    show();
    // The questions and warnings of the start come over a window that is on the screen and active.
    raise();
    activateWindow();
    QCoreApplication::processEvents();
    update();
    SetPictureSize(State.PicWidth, State.PicHeight);
    // The lens box, and the last lens used (its size question, if any, comes once the window shows).
    FillLensList();
    const QString lastLens = LastLensPath(*FIni);
    if (lastLens.isEmpty() || !LoadLensFile(lastLens))
        setWindowTitle(ChooseLensCaption());
    activateWindow();
    // Problems met while the window was made are told once it is on the screen.
    const QStringList warnings = std::exchange(FStartWarnings, {});
    for (const QString &text : warnings)
        Dialogs().Warn(text);
}

bool TfrmSporalyx5::SaveSettings(const std::function<void(TIniFile32 &)> &writes)
{
    if (!FIni)
        return false;
    // One disk write for the whole action; the file is written even when a write throws part way,
    // so that no later action is left batching forever.
    FIni->BeginUpdate();
    try {
        writes(*FIni);
    } catch (...) {
        try {
            FIni->EndUpdate();
        } catch (const EFileError &) {
        }
        throw;
    }
    try {
        FIni->EndUpdate();
    } catch (const EFileError &e) {
        Dialogs().Warn(e.Message() + "\nThe change is kept for this session only.");
        return false;
    }
    return true;
}

void TfrmSporalyx5::BuildMenus()
{
    miFile = menuBar()->addMenu("&File");
    miExit = miFile->addAction("E&xit");
    connect(miExit, &QAction::triggered, this, &QWidget::close);

    miOptions = menuBar()->addMenu("&Options");
    miRestoreSizePosition = miOptions->addAction("Restore Size/Position");
    miAlignControlsRight = miOptions->addAction("Align Controls Right");
    miAlignControlsRight->setCheckable(true);
    smPaths = miOptions->addMenu("Paths");
    smCamFiles = smPaths->addAction("Cam Files");
    smLensFiles = smPaths->addAction("Lens Files");
    smImageFiles = smPaths->addAction("Image Files");
    smStackPath = smPaths->addAction("Stack Path");
    smGalleryPath = smPaths->addAction("Gallery Path");
    miOptions->addSeparator();
    miAutoSwap = miOptions->addAction("Auto Swap if W > L");
    miAutoNewAfterWidth = miOptions->addAction("Auto New After Width");
    miAutoFreeze = miOptions->addAction("Auto Freeze Annotation");
    for (QAction *a : { miAutoSwap, miAutoNewAfterWidth, miAutoFreeze }) {
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, &TfrmSporalyx5::AutoOptionsChanged);
    }
    miSporeFinder = miOptions->addAction("Spore Finder ...");
    connect(miSporeFinder, &QAction::triggered, this, &TfrmSporalyx5::miSporeFinderClick);

    miHelp = menuBar()->addMenu("&Help");
    miHowTo = miHelp->addAction("How To ...");
    miAbout = miHelp->addAction("About ...");

    connect(miRestoreSizePosition, &QAction::triggered, this, &TfrmSporalyx5::RestoreSizePosition);
    connect(miAlignControlsRight, &QAction::triggered, this, [this](bool checked) {
        SetAlignControlsRight(checked);
    });
    for (QAction *item : { smCamFiles, smLensFiles, smImageFiles, smStackPath, smGalleryPath })
        connect(item, &QAction::triggered, this, [this, item] {
            ChoosePath(item);
        });
    connect(miHowTo, &QAction::triggered, this, &TfrmSporalyx5::ShowHelp);
    connect(miAbout, &QAction::triggered, this, &TfrmSporalyx5::ShowAbout);
}

QString TfrmSporalyx5::HelpFile() const
{
    return FSeedsFolder + "/sx5help.htm";
}

// Returns false when no handler can be found, and ShowHelp then falls back on its own window. An
// empty answer from the query counts as no handler, as do an error code and a wait of more than 3
// seconds.
bool TfrmSporalyx5::OpenInHtmlViewer(const QString &path)
{
    // Without a program registered for web pages the desktop's opener starts and fails silently, so
    // ask for the handler first.
    const QString mime = QStandardPaths::findExecutable("xdg-mime");
    if (mime.isEmpty())
        return false;
    QProcess query;
    query.start(mime, { "query", "default", "text/html" });
    if (!query.waitForFinished(3000) || query.exitCode() != 0
        || query.readAllStandardOutput().trimmed().isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// The fallback window is built on first use and kept, so a later call brings the same one to the
// front. As a child of the main window it is deleted with it.
void TfrmSporalyx5::ShowHelp()
{
    const QString file = HelpFile();
    if (HtmlViewer && HtmlViewer(file))
        return;
    // The program's own help window.
    if (!FHelpWindow) {
        FHelpWindow = new QDialog(this);
        FHelpWindow->setObjectName("HelpWindow");
        FHelpWindow->setWindowTitle("Sporalyx Help");
        auto *layout = new QVBoxLayout(FHelpWindow);
        auto *browser = new QTextBrowser;
        browser->setObjectName("HelpBrowser");
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser);
        FHelpWindow->resize(760, 600);
    }
    // The page is loaded again on each call, so a help file that was missing last time is found
    // once it is there.
    auto *browser = FHelpWindow->findChild<QTextBrowser *>("HelpBrowser");
    if (QFileInfo::exists(file))
        browser->setSource(QUrl::fromLocalFile(file));
    else
        browser->setPlainText("The help file \"" + file + "\" is missing.");
    FHelpWindow->show();
    FHelpWindow->raise();
    FHelpWindow->activateWindow();
}

void TfrmSporalyx5::ShowAbout()
{
    QMessageBox::about(this,
        "About Sporalyx",
        "Sporalyx " + ProgramVersion()
            + "\n\nMeasures microscopic objects such as fungal spores from a microscope camera."
              "\nFree software, provided without warranty.");
}

// Each folder comes from the settings, with a default below the Sporalyx folder. The compare files
// share the default of the cam files. Read and default values both pass NormalizeFolder, so later
// code meets one form of path.
void TfrmSporalyx5::ReadPaths()
{
    const QString ws = State.SporalyxDir + "/";
    auto read = [this](const char *key, const QString &def) {
        return NormalizeFolder(FIni->ReadString("Paths", key, def));
    };
    State.CamFileDir = read("CamFiles", ws + "CamFiles/");
    State.CompFileDir = read("CompFiles", ws + "CamFiles/");
    State.LensFileDir = read("Lenses", ws + "Lenses/");
    State.ImageFileDir = read("Images", ws + "Images/");
    State.StackFileDir = read("Stack", ws + "Images/Stack/");
    State.GalleryFileDir = read("Gallery", ws + "Images/Gallery1/");
}

void TfrmSporalyx5::SeedFolders()
{
    // A folder left without files (a first start on a full disk) is seeded again.
    SeedFolder(FSeedsFolder + "/CamFiles", State.CamFileDir);
    SeedFolder(FSeedsFolder + "/Lenses", State.LensFileDir);
    SeedFolder(FSeedsFolder + "/Images", State.ImageFileDir);
    for (const QString &dir : { State.StackFileDir, State.GalleryFileDir }) {
        if (!QDir(dir).exists())
            QDir().mkpath(dir);
        RecoverInterruptedWrites(dir);
    }
}

void TfrmSporalyx5::ReadPreferences()
{
    const int w = FIni->ReadInteger("Preferences", "Width", DefaultWindowWidth);
    const int h = FIni->ReadInteger("Preferences", "Height", DefaultWindowHeight);
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    const QRect fitted = FitToScreens(0, 0, w, h, minimumSize());
    const int left =
        FIni->ReadInteger("Preferences", "Left", int((std::int64_t(screen.width()) - fitted.width()) / 2));
    const int top =
        FIni->ReadInteger("Preferences", "Top", int((std::int64_t(screen.height()) - fitted.height()) / 2));
    const QRect placed = FitToScreens(left, top, w, h, minimumSize());
    resize(placed.size());
    move(placed.topLeft());

    miAlignControlsRight->setChecked(FIni->ReadBool("Preferences", "AlignRight", false));
    miAutoSwap->setChecked(FIni->ReadBool("Preferences", "AutoSwap", false));
    miAutoNewAfterWidth->setChecked(FIni->ReadBool("Preferences", "AutoNewAfterWidth", false));
    miAutoFreeze->setChecked(FIni->ReadBool("Preferences", "AutoFreeze", false));
    tabMeasure->Tools().SetAnnotationLine(FIni->ReadBool("Preferences", "AnnotationLine", false));
    tabMeasure->Tools().SetAnnotationColor(FIni->ReadInteger("Preferences", "AnnotationColor", 0));
    AutoOptionsChanged();
    tabMeasure->SetEdgeSnap(FIni->ReadBool("Preferences", "EdgeSnap", false));
    tabMeasure->SetSporeOptions(ReadSporeOptions(*FIni));
    tabProcess->chkFlipX->setChecked(FIni->ReadBool("Preferences", "FlipX", false));
    tabProcess->chkFlipY->setChecked(FIni->ReadBool("Preferences", "FlipY", false));
    SetAlignControlsRight(miAlignControlsRight->isChecked());
}

void TfrmSporalyx5::WriteSettings()
{
    // One disk write for the whole batch.
    FIni->BeginUpdate();
    FIni->WriteString("Paths", "CamFiles", State.CamFileDir);
    FIni->WriteString("Paths", "CompFiles", State.CompFileDir);
    FIni->WriteString("Paths", "Lenses", State.LensFileDir);
    FIni->WriteString("Paths", "Images", State.ImageFileDir);
    FIni->WriteString("Paths", "Stack", State.StackFileDir);
    FIni->WriteString("Paths", "Gallery", State.GalleryFileDir);
    FIni->WriteInteger("Preferences", "Width", width());
    FIni->WriteInteger("Preferences", "Height", height());
    FIni->WriteInteger("Preferences", "Left", x());
    FIni->WriteInteger("Preferences", "Top", y());
    FIni->WriteInteger("Preferences", "PicWidth", State.PicWidth);
    FIni->WriteInteger("Preferences", "PicHeight", State.PicHeight);
    FIni->WriteBool("Preferences", "FlipX", tabProcess->chkFlipX->isChecked());
    FIni->WriteBool("Preferences", "FlipY", tabProcess->chkFlipY->isChecked());
    FIni->WriteBool("Preferences", "AlignRight", miAlignControlsRight->isChecked());
    FIni->WriteBool("Preferences", "AutoNewAfterWidth", miAutoNewAfterWidth->isChecked());
    FIni->WriteBool("Preferences", "AutoSwap", miAutoSwap->isChecked());
    FIni->WriteBool("Preferences", "AutoFreeze", miAutoFreeze->isChecked());
    FIni->WriteBool("Preferences", "AnnotationLine", tabMeasure->Tools().AnnotationLine());
    FIni->WriteInteger("Preferences", "AnnotationColor", tabMeasure->Tools().AnnotationColor());
    FIni->WriteBool("Preferences", "EdgeSnap", tabMeasure->Tools().EdgeSnap());
    for (int i = 0; i < 10; ++i)
        FIni->WriteString("Launch", QString("L%1").arg(i + 1), tabExtras->edL[i]->text());
    FIni->EndUpdate();
}

void TfrmSporalyx5::closeEvent(QCloseEvent *event)
{
    if (FPauseDepth > 0 && !FShutDown) {
        // An action has the thread paused and is still running (its wait serves events): closing now
        // would tear down what it is about to use. The window closes when the action resumes.
        FCloseRequested = true;
        event->ignore();
        return;
    }
    if (!FShutDown && !MaySaveBeforeClose()) {
        event->ignore();
        return;
    }
    if (!FShutDown) {
        PauseCapture();
        try {
            WriteSettings();
        } catch (const EFileError &e) {
            // The window still closes; the user learns that the settings were not saved.
            Dialogs().Warn(e.Message());
        }
        Shutdown();
    }
    event->accept();
}

// Takes things apart from the user down to the used: the thread reads from the adapter, and the
// adapter works on the camera control. A second call returns at once, so closing the window and
// then destroying it is fine.
void TfrmSporalyx5::Shutdown()
{
    if (FShutDown)
        return;
    FShutDown = true;
    // Stop grabbing, end the thread (its destructor pauses it and joins), then stop the preview.
    if (tabPreview->Devices())
        tabPreview->Devices()->StopCapture();
    if (FCapture)
        FCapture->StopCapture();
    FCapture.reset();
    tabPreview->StopPreview();
    // The page lets go of the adapter before it is deleted on the next line, so it keeps no
    // dangling pointer.
    tabPreview->SetDevices(nullptr);
    FCaptureAdapter.reset();
    dxCapControl.reset();
    FIni.reset();
}

// The source is exchanged while the thread is paused, so a frame is not being fetched from the old
// one at that moment. The caller keeps ownership and must keep the source alive while it is in
// use.
void TfrmSporalyx5::SetFrameSource(TFrameSource *source)
{
    PauseCapture();
    FCapture->SetFrameSource(source);
    ResumeCapture();
}

// A picture that does not load changes nothing: the old still picture and the live view stay, and
// the reason goes to error unless that is null. A null picture without a reason gets a general
// message.
bool TfrmSporalyx5::OpenStillImage(const QString &fileName, QString *error)
{
    QString reason;
    QImage picture = LoadPictureFile(fileName, reason);
    if (!reason.isEmpty() || picture.isNull()) {
        if (error)
            *error = reason.isEmpty() ? "Cannot load picture \"" + fileName + "\"" : reason;
        return false;
    }
    // The picture and the request are in place before the live box is unticked, so a handler of
    // that untick finds them ready.
    bmpStatic = std::move(picture);
    State.BitmapWanted = true;
    tabPreview->chkLiveVideo->setChecked(false);
    return true;
}

void TfrmSporalyx5::AnnounceFlatField()
{
    if (FlatFieldAnnouncer)
        FlatFieldAnnouncer();
}

// Returns once the thread stands still, or when there is no thread at all. Each call needs its own
// ResumeCapture. A nested call made while the outer one is still waiting does not return early,
// because Paused is not yet true; it waits too.
void TfrmSporalyx5::PauseCapture()
{
    if (!FCapture)
        return;
    // Pauses nest: an action that pauses may run events (a dialog, the wait below) in which another
    // pausing action runs; only the outermost resume lets the thread go on.
    if (FPauseDepth++ > 0 && FCapture->Paused())
        return;
    FCapture->Pause();
    // The window takes no input during the wait, so a click cannot start another action while
    // events are served.
    setEnabled(false);
    // The thread may be waiting for a step it handed to this thread: keep serving events meanwhile. A
    // close that arrives here is held back until the last resume (see closeEvent).
    while (FCapture && !FCapture->Paused())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    setEnabled(true);
}

// Counterpart of PauseCapture. With two pauses open, the first call lowers the depth to 1 and
// returns, and the second lets the thread go on. The depth does not fall below 0.
void TfrmSporalyx5::ResumeCapture()
{
    if (FPauseDepth > 0 && --FPauseDepth > 0)
        return;
    if (FCapture)
        FCapture->Proceed();
    if (FCloseRequested) {
        FCloseRequested = false;
        // The close is queued instead of made here, so that the action that resumed can finish
        // before the window is taken apart.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TfrmSporalyx5::OpenDocument(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TfrmSporalyx5::SetPictureSize(int w, int h)
{
    // The processing thread makes its pictures anew at another size, the flat field among them.
    const QSize old = tabProcess->imgProcess->Picture().size();
    if (old != QSize(w, h))
        tabProcess->DropFlatField(old);
    tabProcess->imgProcess->SetPictureSize(w, h);
    tabMeasure->imgMeasure->SetPictureSize(w, h);
    tabCompare->imgCompare->SetPictureSize(w, h);
    tabFocusStack->imgFocusStack->SetPictureSize(w, h);
    tabGallery->imgGalleryPic->SetPictureSize(w, h);
    bmpProcess->SetSize(w, h);
    ClearFloatColors(*bmpProcess); // first touch here, not while live frames are shown
    // The cleared average must not ramp up from black: the next frame starts it anew.
    State.AverageChanged = true;
    if (std::int64_t(w) * h < std::int64_t(State.PicWidth) * State.PicHeight)
        malloc_trim(0); // the larger pictures' pages go back to the system
    PlaceViews();
    State.PicWidth = w;
    State.PicHeight = h;
    // The undo picture has the old size, and a tool drawn for the old size means nothing now.
    tabMeasure->Tools().PictureSizeChanged();
    FitScaleToPicture();
    for (TPage *page : std::initializer_list<TPage *> {
             tabPreview, tabProcess, tabFocusStack, tabMeasure, tabCompare, tabStats, tabGallery }) {
        page->Box()->RefreshScrollRange();
    }
    update();
}

// Runs after a change of the picture size and whenever one of the page boxes is resized, so that
// the views keep their place in the new space.
void TfrmSporalyx5::PlaceViews()
{
    // The Process page's view is placed against the Preview box: both pages have the same size, and
    // the Preview box is the one that is laid out while the program starts.
    const QSize preview = tabPreview->Box()->BoxSize();
    tabPreview->Box()->PlaceView(tabPreview->dxCap, preview);
    tabProcess->Box()->PlaceView(tabProcess->imgProcess, preview);
    tabMeasure->Box()->PlaceView(tabMeasure->imgMeasure);
    tabCompare->Box()->PlaceView(tabCompare->imgCompare);
    tabFocusStack->Box()->PlaceView(tabFocusStack->imgFocusStack);
    tabGallery->Box()->PlaceView(tabGallery->imgGalleryPic);
    tabStats->Box()->PlaceView(tabStats->ctStats);
    LayoutStatsPlot();
}

// A box of 800 by 500 gives a plot of 780 by 457. The view is refreshed before it is placed, so
// that the placement works with the new size.
void TfrmSporalyx5::LayoutStatsPlot()
{
    // The plot fills its box below the text bar with a 10-pixel border, and is drawn again at that size.
    TScrollBox *box = tabStats->Box();
    const QSize size = box->BoxSize();
    tabStats->View().SetPlotSize(size.width() - 20, size.height() - 23 - 20);
    tabStats->ctStats->Refresh();
    box->PlaceView(tabStats->ctStats);
    box->RefreshScrollRange();
}

// With runPageChange false, the switch skips PageChanged, so the capture is not released and the
// average is not restarted from here; the file menu and the lists still follow. When the page is
// already the current one, no signal comes and nothing runs. The flag is lowered afterwards so
// that the user's own clicks count again.
void TfrmSporalyx5::SetActivePage(int index, bool runPageChange)
{
    FProgramSwitch = !runPageChange;
    PageControl->setCurrentIndex(index);
    FProgramSwitch = false;
}

void TfrmSporalyx5::PageChanged()
{
    if (FCapture)
        FCapture->Release();
    State.AverageChanged = true;
    PageControl->update();
    // Pictures and frame buffers of a larger size are often freed by other threads after the size or
    // mode went down (the camera's own threads among them); the C library keeps such pages until told.
    malloc_trim(0);
}

// A new width sets the height to three quarters of it, so 1000 gives 750. State.Changing is up
// meanwhile, because setting the height field would otherwise call ProcessHeightChanged and resize
// the pictures twice.
void TfrmSporalyx5::ProcessWidthChanged()
{
    if (State.Changing || State.Initialising)
        return;
    State.Changing = true;
    // In 64 bits: a typed width near the int limit must not wrap into a negative height.
    const std::int64_t height = std::int64_t(3) * tabProcess->ieWidth->Value() / 4;
    tabProcess->ieHeight->SetValue(int(std::clamp<std::int64_t>(height, INT_MIN, INT_MAX)));
    const int w = ClampPicWidth(tabProcess->ieWidth->Value());
    const int h = ClampPicHeight(tabProcess->ieHeight->Value());
    SetPictureSize(w, h);
    State.Changing = false;
}

// The width stays as it is, so a height typed after the width gives a picture of a free shape
// instead of 4 to 3.
void TfrmSporalyx5::ProcessHeightChanged()
{
    if (State.Changing || State.Initialising)
        return;
    State.Changing = true;
    SetPictureSize(
        ClampPicWidth(tabProcess->ieWidth->Value()), ClampPicHeight(tabProcess->ieHeight->Value()));
    State.Changing = false;
}

void TfrmSporalyx5::RestoreSizePosition()
{
    const QRect fitted = FitToScreens(0,
        0,
        FIni->ReadInteger("Preferences", "Width", DefaultWindowWidth),
        FIni->ReadInteger("Preferences", "Height", DefaultWindowHeight),
        minimumSize());
    resize(fitted.size());
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);
    const int w = ClampPicWidth(FIni->ReadInteger("Preferences", "PicWidth", 640));
    const int h = ClampPicHeight(FIni->ReadInteger("Preferences", "PicHeight", 480));
    State.Changing = true;
    tabProcess->ieWidth->SetValue(w);
    tabProcess->ieHeight->SetValue(h);
    State.Changing = false;
    update();
    SetPictureSize(w, h);
}

// The menu handler listens to triggered, which setChecked does not send, so setting the tick here
// cannot call this method again.
void TfrmSporalyx5::SetAlignControlsRight(bool right)
{
    miAlignControlsRight->setChecked(right);
    for (TPage *page : std::initializer_list<TPage *> {
             tabPreview, tabProcess, tabFocusStack, tabMeasure, tabCompare, tabStats, tabGallery }) {
        page->SetAlignRight(right);
    }
}

void TfrmSporalyx5::ChoosePath(QAction *item)
{
    struct TPathItem {
        QAction *item;
        const char *title;
    };
    const TPathItem items[] = { { smCamFiles, "Choose CamFiles Folder" },
        { smLensFiles, "Choose Lens Folder" },
        { smImageFiles, "Choose Image Folder" },
        { smStackPath, "Choose Stack Folder" },
        { smGalleryPath, "Choose Gallery Folder" } };
    QString *current = nullptr;
    const char *title = nullptr;
    for (const auto &p : items) {
        if (p.item == item)
            title = p.title;
    }
    if (!title)
        return;
    if (item == smCamFiles)
        current = &State.CamFileDir;
    else if (item == smLensFiles)
        current = &State.LensFileDir;
    else if (item == smImageFiles)
        current = &State.ImageFileDir;
    else if (item == smStackPath)
        current = &State.StackFileDir;
    else
        current = &State.GalleryFileDir;

    const QString answer = Dialogs().AskFolder(title, *current);
    if (answer.isEmpty()) {
        if (item == smStackPath)
            StackPathDone();
        return;
    }
    const QString folder = NormalizeFolder(answer);
    SaveSettings([&](TIniFile32 &ini) {
        if (item == smCamFiles) {
            State.CamFile.clear();
            State.CompFile.clear();
            State.CamFileDir = folder;
            State.CompFileDir = folder;
            ini.WriteString("Paths", "CamFiles", folder);
            ini.WriteString("Paths", "CompFiles", folder);
        } else if (item == smLensFiles) {
            State.LensFileDir = folder;
            ini.WriteString("Paths", "Lenses", folder);
        } else if (item == smImageFiles) {
            State.ImageFileDir = folder;
            ini.WriteString("Paths", "Images", folder);
        } else if (item == smStackPath) {
            State.StackFileDir = folder;
            ini.WriteString("Paths", "Stack", folder);
        } else {
            State.GalleryFileDir = folder;
            ini.WriteString("Paths", "Gallery", folder);
        }
    });
    if (item == smStackPath)
        StackPathDone();
    else if (item == smGalleryPath)
        tabGallery->GalleryFolderChanged();
}

void TfrmSporalyx5::StackPathDone()
{
    // After "Stack Path", chosen or cancelled, "Add to Stack" starts again in the stack folder itself:
    // a subfolder typed for the old folder would otherwise name one in the new folder.
    tabProcess->edStackSubfolder->setText(NoStackSubfolder);
    StackSubfolderChanged();
}

void TfrmSporalyx5::WirePages()
{
    // A command that changes the measurement table leaves the saved specimen behind: the table is a new,
    // unsaved one (the page empties its title field; the statistics name it by CamFile when next shown).
    connect(tabMeasure, &MeasurePage::TableChanged, this, [this] {
        State.CamFile.clear();
        FMeasurementsChanged = true;
    });
    connect(tabMeasure, &MeasurePage::CellsEdited, this, [this] {
        FMeasurementsChanged = true;
    });
    // Statistics: both stores, refreshed whenever a table changes and when the page is shown.
    tabStats->SetStores(&csvMeasure, &csvCompare);
    for (TMeasureTable *table : { &tabMeasure->Table(), &tabCompare->Table() }) {
        auto shown = table->OnRefresh;
        table->OnRefresh = [this, shown] {
            if (shown)
                shown();
            if (!FRefreshingStats)
                RefreshStats();
        };
    }
    tabStats->OpenMeasureFile = [this] {
        return OpenCamFileDialog();
    };
    tabStats->OpenCompareFile = [this] {
        return OpenCompareFileDialog();
    };
    // The report prints on the window's printer.
    tabStats->ReportPrinter = [this]() -> QPrinter & {
        return mpMultiPrint->Printer();
    };
    connect(tabStats, &StatsPage::PageRequested, this, [this](int index) {
        SetActivePage(index, false);
    });
    connect(tabStats, &StatsPage::CorrelationChanged, tabCompare, &ComparePage::SetCorrelation);

    // Stack: the list follows the Process page's stack commands; a result goes to the Measure page.
    connect(tabProcess, &ProcessPage::StackChanged, this, [this] {
        tabFocusStack->edStackSubfolder2->setText(tabProcess->edStackSubfolder->text());
        tabFocusStack->RefreshStackList();
    });
    connect(tabFocusStack, &StackPage::StackCountChanged, this, [this](int count) {
        tabProcess->ieStackImageCount->SetValue(count);
    });
    connect(tabFocusStack, &StackPage::TransferToMeasure, this, [this](const QImage &picture) {
        tabMeasure->NewPicture(picture);
        tabMeasure->imgMeasure->Paint().CommitDrawing();
        SetActivePage(piMeasurePage, true);
    });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == piStatsPage)
            RefreshStats();
        else if (index == piStackPage)
            tabFocusStack->PageShown();
    });
}

void TfrmSporalyx5::WireGallery()
{
    tabGallery->ShownPictureSize = [this] {
        return QSize(int(tabProcess->ieWidth->Value()), int(tabProcess->ieHeight->Value()));
    };
    tabGallery->MeasurePictureSize = [this] {
        return tabMeasure->imgMeasure->size();
    };
    connect(tabGallery,
        &GalleryPage::TransferToMeasure,
        this,
        [this](const QImage &picture, const QString &name) {
            tabMeasure->NewPicture(picture);
            tabMeasure->imgMeasure->Paint().CommitDrawing();
            tabMeasure->Table().ClearMeasurements();
            State.CamFile.clear();
            tabMeasure->edMeasureTitle->setText(name);
            SetActivePage(piMeasurePage, true);
        });
    connect(tabGallery, &GalleryPage::OpenCamFile, this, [this](const QString &path) {
        if (LoadCamFile(path))
            SetActivePage(piMeasurePage, true);
    });
    tabGallery->GalleryFolderChanged();
}

// The names are taken from the file paths without folder and last suffix: "a/spores.v2.csv" gives
// "spores.v2", and an empty path gives an empty name. They are set before the refresh so that the
// new figures appear under them.
void TfrmSporalyx5::RefreshStats()
{
    FRefreshingStats = true;
    tabStats->SetCollectionNames(
        QFileInfo(State.CamFile).completeBaseName(), QFileInfo(State.CompFile).completeBaseName());
    tabStats->RefreshStats();
    FRefreshingStats = false;
}

void TfrmSporalyx5::ImageToMeasure()
{
    // The view takes the Process page's size again (a specimen of another size may have been shown).
    const QImage &shown = tabProcess->imgProcess->Picture();
    if (tabMeasure->imgMeasure->size() != shown.size() && !shown.isNull())
        tabMeasure->imgMeasure->SetPictureSize(shown.width(), shown.height());
    tabMeasure->NewPicture(shown);
    // A new camera picture is not the open specimen: its title and notes go, and a later save asks for
    // a name of its own instead of offering to replace that specimen's files.
    tabMeasure->edMeasureTitle->clear();
    tabMeasure->edMeasureNotes->clear();
    State.CamFile.clear();
    FitScaleToPicture();
    RefreshStats();
    SetActivePage(piMeasurePage, true);
}

void TfrmSporalyx5::miSporeFinderClick()
{
    const std::optional<TSporeOptions> chosen = Dialogs().AskSporeOptions(tabMeasure->SporeOptions());
    if (!chosen)
        return;
    tabMeasure->SetSporeOptions(*chosen);
    SaveSettings([&](TIniFile32 &ini) {
        WriteSporeOptions(ini, *chosen);
    });
}

// Hands the three ticks to the Measure page and refreshes its table, as the options affect what it
// shows. That refresh also renews the statistics through the handler set in WirePages.
void TfrmSporalyx5::AutoOptionsChanged()
{
    tabMeasure->SetAutoOptions(
        miAutoSwap->isChecked(), miAutoNewAfterWidth->isChecked(), miAutoFreeze->isChecked());
    tabMeasure->Table().Refresh();
}

void TfrmSporalyx5::StartFlatField()
{
    tabProcess->StartFlatField();
}

void TfrmSporalyx5::AddToStack(bool ref)
{
    tabProcess->AddToStack(ref);
}

void TfrmSporalyx5::ClearStack()
{
    tabProcess->ClearStack();
}

void TfrmSporalyx5::StackSubfolderChanged()
{
    tabProcess->StackSubfolderChanged();
}

// Returns true when the key has been used, which keeps it from the focused control. What a key
// does depends on the current page; other keys and pages give false and take their normal way.
bool TfrmSporalyx5::AppKeyHook(int key, QWidget *focus)
{
    // Plain text fields keep their keys; the numeric fields do not count as such.
    if (qobject_cast<QLineEdit *>(focus) && !qobject_cast<TNumberEdit *>(focus))
        return false;
    const int page = PageControl->currentIndex();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter && (page == piPreviewPage || page == piMeasurePage)) {
        // Enter leads from Preview or Measure to the Process page, where the next Enter grabs an
        // image. PageChanged is skipped on this way.
        SetActivePage(piProcessPage, false);
        return true;
    }
    if (enter && page == piProcessPage) {
        // The button is clicked rather than its action called, so a disabled button also blocks
        // the key.
        tabProcess->btnGrabImage->click();
        return true;
    }
    // The key is used up even while the gallery is paused, so a space does not press whichever
    // button has the focus.
    if (key == Qt::Key_Space && page == piGalleryPage) {
        // Grabs only while the live view runs.
        if (!State.PauseGallery)
            tabGallery->GrabImage();
        return true;
    }
    if (key == Qt::Key_Space && page == piProcessPage) {
        tabProcess->btnAddToStack->click();
        return true;
    }
    return false;
}

bool TfrmSporalyx5::eventFilter(QObject *watched, QEvent *event)
{
    // The window test leaves out controls in dialogs and other windows, where Enter and Space keep
    // their usual meaning.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Judge a key once, where it is first delivered (the focused control), not again as it
        // propagates to the parents of a control that ignored it.
        QWidget *focus = QApplication::focusWidget();
        // Without a focused control the key is judged at the widget it is sent to. Events that are
        // not used go on to the base class.
        if ((!focus || focus == watched) && AppKeyHook(key->key(), static_cast<QWidget *>(watched)))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace sporalyx
