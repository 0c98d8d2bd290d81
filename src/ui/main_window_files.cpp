// The window's file commands: lens files and the lens box, specimens on the Measure page, comparison
// specimens on the Compare page, and the File and Calibrate menus that reach them. The reading and
// writing is done by the measurement library; here the results are shown and the questions asked.
#include "files/find_file.h"
#include "measure/lens_file.h"
#include "measure/specimen_file.h"
#include "settings/ini_file32.h"
#include "settings/shell_helpers.h"
#include "ui/main_window.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>

#include <functional>

namespace sporalyx
{

namespace
{

// The lens file an item of the lens box stands for: "<item>.cam" in the lens folder, or, when there is
// none, the first file of the folder that is listed under that name ("x40.oil.cam" is listed as "x40").
QString ListedLensFile(const QString &item, const QString &folder)
{
    // The exact name wins over the search. With "x40.cam" and "x40.oil.cam" both in the folder,
    // the item "x40" gives "x40.cam".
    const QString plain = LensFilePath(item + ".cam", folder);
    if (QFileInfo::exists(plain))
        return plain;
    // Sorting makes the choice repeatable when several files share a listed name, and the search
    // stays out of subfolders.
    TFindFile finder;
    finder.SetRecurse(false);
    finder.SetSorted(true);
    finder.SetFileSpec(QStringLiteral("*.cam"));
    finder.SetInitialDir(folder);
    finder.Execute();
    for (const QString &path : finder.Matches())
        if (LensName(path) == item)
            return path;
    // This path does not exist; it is returned all the same so that the load that follows deals
    // with the missing file.
    return plain;
}

// Where a dialog for a specimen starts: the open file itself when it exists, else the folder.
QString DialogStart(const QString &file, const QString &folder)
{
    return !file.isEmpty() && QFileInfo::exists(file) ? file : folder;
}

} // namespace

void TfrmSporalyx5::BuildFileMenus(QAction *before)
{
    miOpen = new QAction("&Open", this);
    miOpen->setShortcut(QKeySequence::Open);
    miSaveAs = new QAction("&Save As", this);
    miSaveAs->setShortcut(QKeySequence::SaveAs);
    miFile->insertAction(before, miOpen);
    miFile->insertAction(before, miSaveAs);
    miFile->insertSeparator(before);
    connect(miOpen, &QAction::triggered, this, [this] {
        if (PageControl->currentIndex() == piComparePage)
            OpenCompareFileDialog();
        else
            OpenCamFileDialog();
    });
    connect(miSaveAs, &QAction::triggered, this, &TfrmSporalyx5::SaveCamFileDialog);

    miCalibrate = new QMenu("&Calibrate", this);
    menuBar()->insertMenu(miOptions->menuAction(), miCalibrate);
    miOpenLensFile = miCalibrate->addAction("Open Lens File");
    miSaveLensFile = miCalibrate->addAction("Save Lens File");
    miFromStageMicrometer = miCalibrate->addAction("From Stage Micrometer ...");
    connect(miFromStageMicrometer, &QAction::triggered, this, &TfrmSporalyx5::miFromStageMicrometerClick);
    connect(miOpenLensFile, &QAction::triggered, this, &TfrmSporalyx5::OpenLensFileDialog);
    connect(miSaveLensFile, &QAction::triggered, this, &TfrmSporalyx5::SaveLensFileDialog);

    connect(tabMeasure, &MeasurePage::OpenFileRequested, this, &TfrmSporalyx5::OpenCamFileDialog);
    connect(tabMeasure, &MeasurePage::SaveFileRequested, this, &TfrmSporalyx5::SaveCamFileDialog);
    connect(tabMeasure, &MeasurePage::LensSelected, this, [this](const QString &name) {
        LoadLensFile(ListedLensFile(name, State.LensFileDir));
    });
    connect(tabMeasure, &MeasurePage::ScaleSet, this, [this] {
        // Set on the picture being measured: it belongs to that picture's size.
        FScale.Set(
            tabMeasure->Tools().CircleScaleFactor(), tabMeasure->imgMeasure->size(), ChooseLensCaption());
        FitScaleToPicture();
        SaveLensFileDialog();
    });
    connect(tabCompare, &ComparePage::OpenRequested, this, &TfrmSporalyx5::OpenCompareFileDialog);
    connect(tabCompare, &ComparePage::PageRequested, this, [this](int index) {
        SetActivePage(index, false);
    });
    UpdateFileMenu();
}

void TfrmSporalyx5::UpdateFileMenu()
{
    // Open works on the Measure page (a specimen) and the Compare page (a comparison); Save As saves the
    // Measure page's specimen and is offered there only.
    const int page = PageControl->currentIndex();
    miOpen->setEnabled(page == piMeasurePage || page == piComparePage);
    miSaveAs->setEnabled(page == piMeasurePage);
}

// ---- Lenses -----------------------------------------------------------------------------------------

void TfrmSporalyx5::FillLensList()
{
    // The namespace qualifier is needed: inside the class the plain name would find this member
    // and not the library function. The other commands here that share a name with a library
    // function qualify it for the same reason.
    const TLensList list = sporalyx::FillLensList(State.LensFileDir, LastLensPath(*FIni));
    tabMeasure->SetLensList(list.Names, list.Selected);
}

bool TfrmSporalyx5::LoadLensFile(const QString &name)
{
    const TLensLoad lens = sporalyx::LoadLensFile(name, State.LensFileDir, State.PicWidth, State.PicHeight);
    if (lens.Loaded) {
        TMeasureTools &tools = tabMeasure->Tools();
        tools.SetMagnification(lens.Magnification);
        // The lens file itself stays as it is: its scale is converted for the picture when measuring.
        // A size no picture can have says nothing about the scale: it is used as it stands.
        const QSize madeAt = PictureSizeApplicable(lens.ImageWidth, lens.ImageHeight)
            ? QSize(lens.ImageWidth, lens.ImageHeight)
            : QSize();
        FScale.Set(lens.CircleScaleFactor, madeAt, lens.Caption);
        if (lens.AskSize) {
            bool change = false;
            {
                TArrowCursor arrow;
                change = Dialogs().AskYesNo(lens.SizeQuestion);
            }
            if (change) {
                const int w = ClampPicWidth(lens.ImageWidth), h = ClampPicHeight(lens.ImageHeight);
                SetPictureSize(w, h);
                const bool changing = std::exchange(State.Changing, true);
                tabProcess->ieWidth->SetValue(w);
                tabProcess->ieHeight->SetValue(h);
                State.Changing = changing;
            }
        }
        SaveSettings([&](TIniFile32 &ini) {
            SetLastLensPath(ini, lens.Path);
        });
    } else {
        FScale.SetCaption(lens.Caption);
    }
    setWindowTitle(lens.Caption);
    FitScaleToPicture();
    FillLensList();
    if (!lens.Error.isEmpty())
        Dialogs().Warn(lens.Error);
    // Values the lens file holds that cannot be used, and a size that cannot be applied, are told.
    if (!lens.Warnings.isEmpty())
        Dialogs().Warn(lens.Warnings.join('\n'));
    return lens.Loaded;
}

void TfrmSporalyx5::SaveLensFile(const QString &name)
{
    TLensData lens;
    lens.CircleScaleFactor = tabMeasure->Tools().CircleScaleFactor();
    lens.Magnification = tabMeasure->Tools().Magnification();
    lens.ImageWidth = State.PicWidth;
    lens.ImageHeight = State.PicHeight;
    // The file never pairs a scale with a size it does not belong to. The scale in force holds for the
    // picture being measured: it is written for the picture size setting, converted where that has the
    // same shape; a scale that does not fit the measured picture keeps the size it was made at.
    const QSize measured = tabMeasure->imgMeasure->size();
    const QSize setting(State.PicWidth, State.PicHeight);
    if (FScale.IsSet() && FScale.FitTo(measured).Match == TScaleMatch::Mismatch) {
        lens.CircleScaleFactor = FScale.CircleScaleFactor();
        lens.ImageWidth = FScale.MadeAt().width();
        lens.ImageHeight = FScale.MadeAt().height();
    } else if (measured != setting && !measured.isEmpty()) {
        TScaleInForce here;
        here.Set(lens.CircleScaleFactor, measured, QString());
        if (const std::optional<double> factor = here.FactorAt(setting)) {
            lens.CircleScaleFactor = *factor;
        } else {
            lens.ImageWidth = measured.width();
            lens.ImageHeight = measured.height();
        }
    }
    QString path;
    const QString error = sporalyx::SaveLensFile(name, State.LensFileDir, lens, &path);
    if (!error.isEmpty()) {
        Dialogs().Warn(error);
        return;
    }
    SaveSettings([&](TIniFile32 &ini) {
        SetLastLensPath(ini, path);
    });
    FScale.Set(lens.CircleScaleFactor, QSize(lens.ImageWidth, lens.ImageHeight), LensCaption(path));
    setWindowTitle(LensCaption(path));
    FitScaleToPicture();
    FillLensList();
}

QImage TfrmSporalyx5::ShownPicture() const
{
    if (PageControl->currentIndex() == piMeasurePage && !tabMeasure->imgMeasure->Paint().Picture().isNull())
        return tabMeasure->imgMeasure->Paint().Picture();
    return tabProcess->imgProcess->Picture();
}

void TfrmSporalyx5::miFromStageMicrometerClick()
{
    const std::optional<TMicrometerChoice> choice = Dialogs().AskMicrometer(ShownPicture());
    if (choice && choice->Fit.Found)
        UseMicrometerScale(choice->Fit, choice->Picture.size());
}

void TfrmSporalyx5::UseMicrometerScale(const TRulerFit &Fit, QSize PictureSize)
{
    // As "Set Scale": real size per picture pixel, magnification 1, then the lens file is offered.
    TMeasureTools &tools = tabMeasure->Tools();
    tools.SetCircleScaleFactor(Fit.UnitsPerPixel);
    tools.SetMagnification(1.0);
    FScale.Set(Fit.UnitsPerPixel, PictureSize, ChooseLensCaption());
    FitScaleToPicture();
    SaveLensFileDialog();
}

void TfrmSporalyx5::FitScaleToPicture()
{
    if (!FScale.IsSet())
        return;
    const QSize picture = tabMeasure->imgMeasure->size();
    TMeasureTools &tools = tabMeasure->Tools();
    tools.SetCircleScaleFactor(FScale.FitTo(picture).CircleScaleFactor);
    tools.SetScaleMark(FScale.LabelMark(picture));
    setWindowTitle(FScale.Caption(picture));
}

void TfrmSporalyx5::OpenLensFileDialog()
{
    const QString path =
        Dialogs().AskOpenFileName(OpenLensCaption, State.LensFileDir, OpenLensFilter, LensDefaultSuffix);
    if (!path.isEmpty())
        LoadLensFile(path);
}

void TfrmSporalyx5::SaveLensFileDialog()
{
    const QString path =
        Dialogs().AskSaveFileName(SaveLensCaption, State.LensFileDir, SaveLensFilter, LensDefaultSuffix);
    if (!path.isEmpty())
        SaveLensFile(path);
}

// ---- Specimens --------------------------------------------------------------------------------------

bool TfrmSporalyx5::SaveCamFile(const QString &path)
{
    TWaitCursor wait;
    const QImage picture = tabMeasure->SpecimenPicture();
    const QString error =
        sporalyx::SaveCamFile(path, tabMeasure->SpecimenValues(), tabMeasure->Table(), picture);
    if (!error.isEmpty()) {
        Dialogs().Warn(error);
        return false;
    }
    FMeasurementsChanged = false;
    State.CamFile = path;
    tabMeasure->edMeasureTitle->setText(SpecimenTitle(path));
    RefreshStatistics();
    return true;
}

bool TfrmSporalyx5::LoadCamFile(const QString &path)
{
    TWaitCursor wait;
    TSpecimenLoad specimen;
    if (IsJpegPath(path)) {
        const TJpegSpecimenTargets targets = JpegSpecimenTargets(path, State.CamFileDir);
        if (targets.ReplacesFiles) {
            bool replace = false;
            {
                TArrowCursor arrow;
                replace = Dialogs().AskYesNo(targets.Question);
            }
            if (!replace)
                return false;
        }
        specimen = OpenJpegAsSpecimen(path,
            State.CamFileDir,
            State.PicWidth,
            State.PicHeight,
            tabMeasure->Tools().CircleScaleFactor(),
            tabMeasure->cmbLenses->currentText());
    } else {
        specimen = ReadSpecimen(path, State.PicWidth, State.PicHeight);
    }
    return ShowReadSpecimen(specimen, [&] {
        State.CamFile = specimen.CamFile;
        const TSpecimenScale scale = SpecimenScale(specimen);
        TMeasureTools &tools = tabMeasure->Tools();
        if (scale.UsesLens) {
            // A lens that cannot be found keeps the scale in force; the caption says "[Choose lens]".
            LoadLensFile(scale.LensFile);
        } else {
            tools.SetMagnification(scale.Magnification);
            FScale.Set(
                scale.CircleScaleFactor, QSize(specimen.ImageWidth, specimen.ImageHeight), scale.Caption);
            setWindowTitle(scale.Caption);
            tabMeasure->SetLensList(sporalyx::FillLensList(State.LensFileDir, QString()).Names, -1);
        }
        tabMeasure->ShowSpecimen(specimen);
        FitScaleToPicture();
        FMeasurementsChanged = false;
    });
}

// Leaves lens, scale and the measured specimen alone; only the Compare page and its file name
// change.
bool TfrmSporalyx5::LoadCompareFile(const QString &path)
{
    TWaitCursor wait;
    const TSpecimenLoad specimen = ReadSpecimen(path, State.PicWidth, State.PicHeight);
    return ShowReadSpecimen(specimen, [&] {
        State.CompFile = path;
        tabCompare->ShowSpecimen(specimen);
    });
}

bool TfrmSporalyx5::ShowReadSpecimen(const TSpecimenLoad &specimen, const std::function<void()> &Show)
{
    if (!specimen.Ok) {
        Dialogs().Warn(specimen.Error);
        return false;
    }
    // A specimen with unusable values of its own is shown only when the user agrees; until then nothing
    // on screen changes. The question already tells what is wrong.
    if (specimen.ValuesDamaged) {
        bool open = false;
        {
            TArrowCursor arrow;
            open = Dialogs().AskYesNo(specimen.Warnings.join('\n') + QStringLiteral("\n\nOpen it anyway?"));
        }
        if (!open)
            return false;
    }
    Show();
    RefreshStatistics();
    if (!specimen.ValuesDamaged && !specimen.Warnings.isEmpty())
        Dialogs().Warn(specimen.Warnings.join('\n'));
    return true;
}

bool TfrmSporalyx5::OpenCamFileDialog()
{
    const QString path = Dialogs().AskOpenFileName(
        OpenCamCaption, DialogStart(State.CamFile, State.CamFileDir), OpenCamFilter, CamDefaultSuffix);
    const bool loaded = !path.isEmpty() && LoadCamFile(path);
    RefreshStatistics();
    return loaded;
}

bool TfrmSporalyx5::SaveCamFileDialog()
{
    const QString path = Dialogs().AskSaveFileName(
        SaveCamCaption, DialogStart(State.CamFile, State.CamFileDir), SaveCamFilter, CamDefaultSuffix);
    return !path.isEmpty() && SaveCamFile(path);
}

bool TfrmSporalyx5::MeasurementsUnsaved() const
{
    if (!FMeasurementsChanged)
        return false;
    const TMeasureTable &table = tabMeasure->Table();
    for (int row = 1; row <= TMeasureTable::LastRow; ++row)
        if (table.IsRowInUse(row))
            return true;
    return false;
}

bool TfrmSporalyx5::MaySaveBeforeClose()
{
    if (!MeasurementsUnsaved())
        return true;
    const QString title = tabMeasure->edMeasureTitle->text().trimmed();
    const QString question =
        QStringLiteral("Save the measurements of %1 before closing?")
            .arg(title.isEmpty() ? QStringLiteral("the Measure page") : "\"" + title + "\"");
    const int answer = Dialogs().AskYesNoCancel(question);
    if (answer == QMessageBox::Yes)
        return SaveCamFileDialog(); // a cancelled or failed save keeps the window open
    return answer == QMessageBox::No;
}

bool TfrmSporalyx5::OpenCompareFileDialog()
{
    const QString path = Dialogs().AskOpenFileName(
        OpenCompCaption, DialogStart(State.CompFile, State.CamFileDir), OpenCompFilter, CamDefaultSuffix);
    const bool loaded = !path.isEmpty() && LoadCompareFile(path);
    RefreshStatistics();
    return loaded;
}

void TfrmSporalyx5::RefreshStatistics()
{
    // Both tables refill their stores; the statistics are computed from those.
    tabMeasure->Table().Refresh();
    tabCompare->Table().Refresh();
}

} // namespace sporalyx
