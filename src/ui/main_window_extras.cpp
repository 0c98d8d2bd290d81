// The window's shell commands: quick launch from the Extras page with the window's folders, open files
// and summaries as macro values, and printing and copying the window's panel (File menu).
#include "files/quick_launch.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"
#include "ui/main_window.h"
#include "ui/multi_print.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace sporalyx
{

// Each item is inserted ahead of the same action, so the menu shows them in list order: Print
// Setup, Copy Form, Print Form, then the separator. The File menu and the Extras page must exist
// before this runs.
void TfrmSporalyx5::BuildExtras(QAction *before)
{
    mpMultiPrint = new TMultiPrint(this);
    mpMultiPrint->setObjectName("mpMultiPrint");
    mpMultiPrint->SetPrinterUnits(puMillimeters);
    mpMultiPrint->SetPrintScale(poProportional);

    // Kept as a replaceable function: LaunchClick hands over whatever is set at the moment of the
    // click.
    UrlOpener = [](const QUrl &url) {
        return QDesktopServices::openUrl(url);
    };

    miPrintSetup = new QAction("Print Setup", this);
    miCopyToClipboard = new QAction("Copy Form", this);
    miPrintForm = new QAction("&Print Form", this);
    for (QAction *item : { miPrintSetup, miCopyToClipboard, miPrintForm })
        miFile->insertAction(before, item);
    miFile->insertSeparator(before);
    connect(miPrintSetup, &QAction::triggered, this, &TfrmSporalyx5::miPrintSetupClick);
    connect(miCopyToClipboard, &QAction::triggered, this, &TfrmSporalyx5::miCopyToClipboardClick);
    connect(miPrintForm, &QAction::triggered, this, &TfrmSporalyx5::miPrintFormClick);

    connect(tabExtras, &ExtrasPage::LaunchClicked, this, &TfrmSporalyx5::LaunchClick);
}

TLaunchMacros TfrmSporalyx5::LaunchMacros()
{
    TLaunchMacros m;
    m.CamFiles = State.CamFileDir;
    m.Images = State.ImageFileDir;
    m.Stack = State.StackFileDir;
    m.Gallery = State.GalleryFileDir;
    m.MyDocuments = NormalizeFolder(FDocumentsFolder);
    m.MyPictures = NormalizeFolder(MyPicturesFolder());
    // With no specimen open the macro keeps its initial value; otherwise it is the bare file name,
    // without the folder.
    if (!State.CamFile.isEmpty())
        m.Measure = QFileInfo(State.CamFile).fileName();
    if (!State.CompFile.isEmpty())
        m.Compare = QFileInfo(State.CompFile).fileName();
    TStatsView &view = tabStats->View();
    // The view has one summary text for both statistics, so each is read right after its own
    // update. The measurements come last, which leaves the view and the box below showing the same
    // text.
    view.UpdateCompareStats();
    m.Comparison = view.edStatsSummary();
    view.UpdateMeasureStats();
    m.Measurements = view.edStatsSummary();
    tabStats->edStatsSummary->setText(m.Measurements);
    tabStats->edStatsSummary->setCursorPosition(0);
    return m;
}

// The macros are gathered anew for each launch, so they follow the current folders and files;
// gathering them also refreshes the summary box on the statistics page.
void TfrmSporalyx5::LaunchClick(int tag)
{
    const QString line = tabExtras->LaunchLine(tag);
    TLaunchHooks hooks;
    hooks.StartDetached = ProgramStarter;
    hooks.OpenUrl = UrlOpener;
    const QString error = QuickLaunch(line, LaunchMacros(), hooks);
    if (!error.isEmpty())
        Dialogs().Warn(error);
}

void TfrmSporalyx5::miPrintSetupClick()
{
    Dialogs().AskPrintSetup(mpMultiPrint->Printer());
}

void TfrmSporalyx5::miCopyToClipboardClick()
{
    // The measuring line and circle are no part of the pictures.
    tabMeasure->imgMeasure->Paint().EraseDrawing();
    tabCompare->imgCompare->Paint().EraseDrawing();
    QApplication::clipboard()->setImage(mpMultiPrint->GetImage(pnlBackdrop));
}

void TfrmSporalyx5::miPrintFormClick()
{
    QPrinter &printer = mpMultiPrint->Printer();
    if (!Dialogs().AskPrint(printer))
        return;
    TWaitCursor cursor;
    // A PDF file is made aside and then written like every other file, so that a failed print never
    // leaves half a file under the chosen name.
    const QString target = printer.outputFileName();
    // A PDF without a file name counts as ordinary printing: there is no target to write to
    // afterwards.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat && !target.isEmpty();
    // The folder and the file in it are deleted when this object goes out of scope, so the PDF has
    // to be read before the function returns.
    QTemporaryDir aside;
    if (toFile)
        printer.setOutputFileName(aside.filePath("print.pdf"));
    bool printed = false;
    // An unusable temporary folder matters only for a PDF, and then the print job is not even
    // begun. The drawings are erased only once the job has started.
    if ((!toFile || aside.isValid()) && mpMultiPrint->BeginDoc()) {
        tabMeasure->imgMeasure->Paint().EraseDrawing();
        tabCompare->imgCompare->Paint().EraseDrawing();
        mpMultiPrint->PrintControlBitmap(20, 20, "pnlBackDrop");
        printed = mpMultiPrint->EndDoc();
    }
    // The printer outlives this call, so the chosen name is put back before any return; otherwise
    // the next print would still point into the deleted folder.
    if (toFile)
        printer.setOutputFileName(target);
    if (!printed) {
        Dialogs().Warn(toFile ? "Cannot print to \"" + target + "\"." : QStringLiteral("Cannot print."));
        return;
    }
    if (!toFile)
        return;
    // The file is opened only after EndDoc has reported success, when the PDF is complete.
    QFile made(aside.filePath("print.pdf"));
    if (!made.open(QIODevice::ReadOnly)) {
        Dialogs().Warn("Cannot print to \"" + target + "\".");
        return;
    }
    const QString reason = WriteFileSafely(target, made.readAll());
    if (!reason.isEmpty())
        Dialogs().Warn("Cannot write file \"" + target + "\". " + reason);
}

} // namespace sporalyx
