// Lens files: one calibration each (the real size per view pixel, the magnification and the picture size
// it was made at) in section "Setup" of a ".cam" file in the lens folder. Reading, writing (keeping the
// rest of an existing file, so a lens can be saved over a specimen), the list of lenses the lens box
// shows, the remembered last lens and the window captions that name where the scaling comes from.
#pragma once

#include <QString>
#include <QStringList>

namespace sporalyx
{

class TIniFile32;

inline const QString SetupSection = QStringLiteral("Setup");
inline const QString ImageHeightKey = QStringLiteral("ImageHeight");
inline const QString ImageWidthKey = QStringLiteral("ImageWidth");
inline const QString CircleScaleFactorKey = QStringLiteral("CircleScaleFactor");
inline const QString MagnificationKey = QStringLiteral("Magnification");
// Settings "Files"/"Last": the full path of the last lens file loaded or saved.
inline const QString LensSettingsSection = QStringLiteral("Files");
inline const QString LastLensKey = QStringLiteral("Last");

// The lens box's text before a lens is chosen, and the caption's mark for "no lens".
inline const QString ChooseLensBoxText = QStringLiteral("[Choose Lens]");
inline const QString ChooseLensText = QStringLiteral("[Choose lens]");

// Dialogs of the Calibrate menu.
inline const QString OpenLensCaption = QStringLiteral("Open Lens File");
inline const QString OpenLensFilter = QStringLiteral("Lens Files (*.cam);;JPEG Inage Files (*.jpg)");
inline const QString SaveLensCaption = QStringLiteral("Save Lens File");
inline const QString SaveLensFilter = QStringLiteral("Lens Files (*.cam)");
inline const QString LensDefaultSuffix = QStringLiteral("cam");

// One calibration as a lens file holds it.
struct TLensData {
    double CircleScaleFactor = 0;
    double Magnification = 0;
    int ImageWidth = 640;
    int ImageHeight = 480;
};

// A file from before the magnification was stored (Magnification 0) holds twice the scale: it becomes
// half the scale with magnification 1 (0.4 without magnification: 0.2 and 1).
void ApplyOldScaleRule(double &CircleScaleFactor, double &Magnification);

// The lens file a name stands for: a name without "/" is taken in LensFileDir (which ends in "/"), and a
// file name without extension gets ".cam".
QString LensFilePath(const QString &Name, const QString &LensFileDir);
// The lens's name in the box and the caption: the file name without folder, up to its first "."
// ("x40.oil.cam" is "x40").
QString LensName(const QString &Path);
// Whether the lens box text names no lens: empty or "[Choose lens]" in any case.
bool IsNoLensText(const QString &Text);

// The lens box's items and selection.
struct TLensList {
    QStringList Names; // one per "*.cam" file of the lens folder (not sub folders), in sorted order
    int Selected = -1; // the item named by the last lens, or -1 (the box shows "[Choose lens]")
};
TLensList FillLensList(const QString &LensFileDir, const QString &LastLensPath);

// The picture sizes the picture views take: 160 x 120 up to 2592 x 1944.
constexpr int MinPictureWidth = 160;
constexpr int MaxPictureWidth = 2592;
constexpr int MinPictureHeight = 120;
constexpr int MaxPictureHeight = 1944;
// Whether Width x Height is such a size, so that applying it changes the views to exactly it.
bool PictureSizeApplicable(int Width, int Height);

// Reads the "Setup" keys (defaults 480, 640, 0, 0; numbers with a decimal point or comma). Sizes that
// are not positive, and scale values that are no number, negative or 1E15 and above (ReadScaleValue),
// give the defaults, each with a warning naming the file in Warnings (when given). False, with Error
// naming the file, when it cannot be read (missing, a folder, a named pipe, too large, unreadable).
bool ReadLensFile(const QString &Path, TLensData &Lens, QString &Error, QStringList *Warnings = nullptr);

// Everything a lens load decides; the window applies it.
struct TLensLoad {
    bool Loaded = false; // false: scale and magnification stay as they are
    QString Path; // the full path looked for
    QString Error; // a file that exists but cannot be read; empty otherwise
    double CircleScaleFactor = 0; // after ApplyOldScaleRule
    double Magnification = 1;
    int ImageWidth = 640;
    int ImageHeight = 480;
    // The lens was made at another picture size that the views can take (PictureSizeApplicable): ask
    // SizeQuestion (Yes/No); Yes applies ImageWidth x ImageHeight to the picture views and the size
    // fields. A size they cannot take is not asked about; Warnings says so.
    bool AskSize = false;
    QString SizeQuestion;
    // The window caption after the load ("[Choose lens]" when nothing was loaded).
    QString Caption;
    // Values of the file that were not used, each naming the file; the window shows them after the load.
    QStringList Warnings;
};
// The reading half of LoadLensFile: Name as the lens box, a dialog or a specimen gives it; PicWidth x
// PicHeight the current picture size setting. When Loaded, the window sets the scale and magnification,
// asks the size question when AskSize, stores Path as "Files"/"Last" (SetLastLensPath), shows Caption
// and refills the lens box; otherwise it shows Caption (and Error when not empty) and refills the box.
TLensLoad LoadLensFile(const QString &Name, const QString &LensFileDir, int PicWidth, int PicHeight);

// Writes the calibration into section "Setup" of the file Name stands for (LensFilePath), keeping every
// other line of an existing file (the notes and measurements of a specimen saved over). The file is
// replaced in one piece. Returns the error message naming the file, empty on success; Path receives
// the full path (for "Files"/"Last" and the caption).
QString SaveLensFile(
    const QString &Name, const QString &LensFileDir, const TLensData &Lens, QString *Path = nullptr);

// "Change image size to match lens file (<width>x<height>)?"
QString LensSizeQuestion(int Width, int Height);
// "Sporalyx <version> [using scaling from <lens name>]"
QString LensCaption(const QString &LensPath);
// "Sporalyx <version> [Choose lens]"
QString ChooseLensCaption();
// "Sporalyx <version> [using scaling from <specimen file name>]": a specimen that brings its own scale.
QString SpecimenScalingCaption(const QString &CamFile);

// "Files"/"Last" of the settings file.
QString LastLensPath(TIniFile32 &Settings);
void SetLastLensPath(TIniFile32 &Settings, const QString &Path);

} // namespace sporalyx
