/*
 * Turns the name of a lens into a calibration and back again, and words the captions that go with
 * it. Loading runs from the name to a full path, then to the raw values in the file, and last
 * through the rule for old files and the check against the current picture size; the outcome is
 * collected in one result that the caller applies. Saving reads an existing file first and changes
 * just the calibration keys in its text. Apart from the settings passed in for the last lens, no
 * state is kept between calls.
 */
#include "measure/lens_file.h"

#include "files/find_file.h"
#include "measure/cam_file_text.h"
#include "settings/ini_file32.h"
#include "settings/shell_helpers.h"

#include <QFileInfo>

namespace sporalyx
{

namespace
{

const QString kCaptionStart = QStringLiteral("Sporalyx ");

} // namespace

// A missing or rejected magnification also arrives here as 0, because ReadLensFile uses 0 as the
// default. Running the rule again changes nothing, since the first pass leaves the magnification
// at 1.
void ApplyOldScaleRule(double &CircleScaleFactor, double &Magnification)
{
    if (Magnification == 0) {
        CircleScaleFactor /= 2;
        Magnification = 1;
    }
}

QString LensFilePath(const QString &Name, const QString &LensFileDir)
{
    QString path = Name.contains(QLatin1Char('/')) ? Name : LensFileDir + Name;
    // "x40" becomes "x40.cam", while "x40.oil" has a suffix already and stays as it is. A name
    // ending in "." also has an empty suffix, so it needs the second test to be left alone.
    if (QFileInfo(path).suffix().isEmpty() && !path.endsWith(QLatin1Char('.')))
        path += QStringLiteral(".cam");
    return path;
}

QString LensName(const QString &Path)
{
    return FileBaseName(Path);
}

// Ignoring case makes this match ChooseLensBoxText as well, which differs from ChooseLensText just
// in its capital L.
bool IsNoLensText(const QString &Text)
{
    const QString t = TrimBlanks(Text);
    return t.isEmpty() || t.compare(ChooseLensText, Qt::CaseInsensitive) == 0;
}

TLensList FillLensList(const QString &LensFileDir, const QString &LastLensPath)
{
    TLensList list;
    TFindFile finder;
    finder.SetRecurse(false);
    finder.SetSorted(true);
    finder.SetFileSpec(QStringLiteral("*.cam"));
    finder.SetInitialDir(LensFileDir);
    finder.Execute(); // a missing folder lists nothing
    for (const QString &path : finder.Matches())
        list.Names.append(LensName(path));
    // The names are compared without folder or extension. A last lens that is no longer in the
    // folder gives -1, the same as no selection.
    if (!LastLensPath.isEmpty())
        list.Selected = int(list.Names.indexOf(LensName(LastLensPath)));
    return list;
}

bool PictureSizeApplicable(int Width, int Height)
{
    return Width >= MinPictureWidth && Width <= MaxPictureWidth && Height >= MinPictureHeight
        && Height <= MaxPictureHeight;
}

// Lens and Warnings are touched only once the file has been read, so a failed read leaves the
// caller's values as they were. The magnification is handed over as stored, 0 included;
// LoadLensFile applies the old scale rule.
bool ReadLensFile(const QString &Path, TLensData &Lens, QString &Error, QStringList *Warnings)
{
    TCamText text;
    if (!ReadCamText(Path, text, Error))
        return false;
    auto ini = CamIniOf(text.Lines);
    TLensData lens;
    QStringList warnings;
    const int height = ini->ReadInteger(SetupSection, ImageHeightKey, 480);
    const int width = ini->ReadInteger(SetupSection, ImageWidthKey, 640);
    // The two sizes stand or fall together: 800 x 0 gives 640 x 480 from TLensData's defaults, not
    // 800 x 480.
    if (height > 0 && width > 0) {
        lens.ImageHeight = height;
        lens.ImageWidth = width;
    } else {
        warnings.append(
            QStringLiteral("The picture size %1x%2 in \"%3\" is not possible; 640x480 is used instead.")
                .arg(width)
                .arg(height)
                .arg(Path));
    }
    lens.CircleScaleFactor = ReadScaleValue(*ini, CircleScaleFactorKey, 0, Path, warnings);
    lens.Magnification = ReadScaleValue(*ini, MagnificationKey, 0, Path, warnings);
    Lens = lens;
    if (Warnings)
        *Warnings += warnings;
    Error.clear();
    return true;
}

TLensLoad LoadLensFile(const QString &Name, const QString &LensFileDir, int PicWidth, int PicHeight)
{
    TLensLoad load;
    load.Path = LensFilePath(Name, LensFileDir);
    load.Caption = ChooseLensCaption();
    const QFileInfo info(load.Path);
    // A missing file is no error: Loaded stays false and Error empty, and the caption asks for a
    // lens. A file that exists but cannot be read comes back with Error set.
    if (!info.exists())
        return load;
    TLensData lens;
    if (!ReadLensFile(load.Path, lens, load.Error, &load.Warnings))
        return load;
    load.Loaded = true;
    load.CircleScaleFactor = lens.CircleScaleFactor;
    load.Magnification = lens.Magnification;
    ApplyOldScaleRule(load.CircleScaleFactor, load.Magnification);
    load.ImageWidth = lens.ImageWidth;
    load.ImageHeight = lens.ImageHeight;
    // With the picture at 640 x 480, a lens made at 1280 x 960 leads to the question and one made
    // at 4000 x 3000 to a warning. The scale is taken over in both cases.
    const bool otherSize = lens.ImageWidth != PicWidth || lens.ImageHeight != PicHeight;
    load.AskSize = otherSize && PictureSizeApplicable(lens.ImageWidth, lens.ImageHeight);
    if (load.AskSize)
        load.SizeQuestion = LensSizeQuestion(lens.ImageWidth, lens.ImageHeight);
    else if (otherSize)
        load.Warnings.append(QStringLiteral(
            "The lens file \"%1\" was made at a picture size of %2x%3, which the program cannot "
            "use (it takes %4x%5 up to %6x%7); the picture size stays %8x%9.")
                                 .arg(load.Path)
                                 .arg(lens.ImageWidth)
                                 .arg(lens.ImageHeight)
                                 .arg(MinPictureWidth)
                                 .arg(MinPictureHeight)
                                 .arg(MaxPictureWidth)
                                 .arg(MaxPictureHeight)
                                 .arg(PicWidth)
                                 .arg(PicHeight));
    load.Caption = LensCaption(load.Path);
    return load;
}

QString SaveLensFile(const QString &Name, const QString &LensFileDir, const TLensData &Lens, QString *Path)
{
    const QString path = LensFilePath(Name, LensFileDir);
    // Path is filled before anything can fail, so the caller has it even when an error is
    // returned.
    if (Path)
        *Path = path;
    TCamText text;
    // exists() follows a link and is false when the target is gone, so links are asked for
    // separately. If the old text cannot be read the save stops here, because writing on would
    // replace the whole file with little more than the calibration.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        QString error;
        if (!ReadCamText(path, text, error))
            return error;
    }
    auto ini = CamIniOf(text.Lines);
    ini->BeginUpdate();
    ini->WriteInteger(SetupSection, ImageHeightKey, Lens.ImageHeight);
    ini->WriteInteger(SetupSection, ImageWidthKey, Lens.ImageWidth);
    WriteCamFloat(*ini, SetupSection, CircleScaleFactorKey, Lens.CircleScaleFactor);
    WriteCamFloat(*ini, SetupSection, MagnificationKey, Lens.Magnification);
    ini->EndUpdate();
    return WriteCamText(path, *ini, text.Encoding);
}

QString LensSizeQuestion(int Width, int Height)
{
    return QStringLiteral("Change image size to match lens file (%1x%2)?").arg(Width).arg(Height);
}

QString LensCaption(const QString &LensPath)
{
    return kCaptionStart + ProgramVersion() + QStringLiteral(" [using scaling from ") + LensName(LensPath)
        + QLatin1Char(']');
}

QString ChooseLensCaption()
{
    return kCaptionStart + ProgramVersion() + QLatin1Char(' ') + ChooseLensText;
}

// Unlike LensCaption, this keeps the extension, so a specimen shows as "name.cam" and a lens as
// "name".
QString SpecimenScalingCaption(const QString &CamFile)
{
    return kCaptionStart + ProgramVersion() + QStringLiteral(" [using scaling from ")
        + QFileInfo(CamFile).fileName() + QLatin1Char(']');
}

QString LastLensPath(TIniFile32 &Settings)
{
    return Settings.ReadString(LensSettingsSection, LastLensKey, QString());
}

void SetLastLensPath(TIniFile32 &Settings, const QString &Path)
{
    Settings.WriteString(LensSettingsSection, LastLensKey, Path);
}

} // namespace sporalyx
