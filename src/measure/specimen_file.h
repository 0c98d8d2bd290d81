// Specimen files: a ".cam" text file (picture size, scale, lens, notes and the measurement rows) beside a
// JPEG of the same name holding the measured picture with its frozen annotations. Saving, opening into a
// result that the window shows only once the whole file was read (so a broken file never touches the
// table), the measurement line forms (current, older "L=/W=/D=", decimal comma) and a JPEG opened as a
// new specimen.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace sporalyx
{

class TMeasureTable;

inline const QString PictureSection = QStringLiteral("Picture");
inline const QString MeasurementsSection = QStringLiteral("Measurements");
inline const QString LensFileKey = QStringLiteral("LensFile");
inline const QString NotesKey = QStringLiteral("Notes");
inline const QString TitleKey = QStringLiteral("Title");
// Present (1) when Notes holds line breaks written as "\n" (and backslashes doubled).
inline const QString NotesEscapedKey = QStringLiteral("NotesEscaped");

// Dialogs of the Measure and Compare pages.
inline const QString SaveCamCaption = QStringLiteral("Save Sporalyx File");
inline const QString SaveCamFilter = QStringLiteral("Sporalyx Files (*.cam)");
inline const QString OpenCamCaption = QStringLiteral("Open Sporalyx File");
inline const QString OpenCamFilter = QStringLiteral("Sporalyx Files (*.cam);;JPEG Inage Files (*.jpg)");
inline const QString OpenCompCaption = QStringLiteral("Open Comparison File");
inline const QString OpenCompFilter = QStringLiteral("Sporalyx Files (*.cam)");
inline const QString CamDefaultSuffix = QStringLiteral("cam");

// The picture of a specimen: the path with its last extension replaced by ".jpg".
QString SpecimenPicturePath(const QString &CamFile);
// The title field: the file name without folder, then " [" + Title + "]" when the file has a title.
QString SpecimenTitle(const QString &CamFile, const QString &Title = QString());

// What a save writes besides the table and the picture.
struct TSpecimenValues {
    int ImageWidth = 640; // the measuring view's size
    int ImageHeight = 480;
    double CircleScaleFactor = 0;
    double Magnification = 1;
    QString LensText; // the lens box's text; "[Choose Lens]" or empty writes an empty LensFile
    QString Notes; // line breaks allowed
};

// The measurement lines of a save: one per row whose L and W are both non-blank, in table order.
// Numbers are written with a decimal point whatever the locale (so every line splits back into its 8
// cells), a blank D as "--"; a cell of E to H holding a comma, a double quote or blanks at its ends is
// enclosed in double quotes with inner quotes doubled, and line breaks in it become spaces.
QStringList MeasurementLines(const TMeasureTable &Table);

// One measurement value of a file split into the 8 cells L to H, as the table shows them: numbers in
// the locale's decimal form, blank L, W and D as "--". Reads the current form, lines an older program
// wrote with a decimal point or a decimal comma, and the older form "L=12.5/W=5.0/D=3.0". Cells of L to
// Q that are not finite numbers (text, NaN, values of 1E15 and above) become blank; Bad (when given)
// receives their texts.
QStringList SplitMeasurementLine(const QString &Value, QStringList *Bad = nullptr);

// Saves the specimen: refreshes the table and marks its next free row, writes the ".cam" file (keys of
// an existing file that are not written, such as Title, stay; the "Measurements" section is rewritten
// at the end) and the picture as a JPEG of quality 90 beside it; a null Picture writes the ".cam" file
// alone and leaves any picture beside it untouched. Each file is replaced in one piece, so
// a failure leaves the old one whole. Returns the message naming the file that failed, empty on
// success. The window then sets CamFile to Path and the title field to SpecimenTitle(Path).
QString SaveCamFile(
    const QString &Path, const TSpecimenValues &Values, TMeasureTable &Table, const QImage &Picture);

// A specimen read from disk, complete before anything on screen changes.
struct TSpecimenLoad {
    bool Ok = false; // false: nothing was loaded; Error names the file and says why
    QString Error;
    // What was read but not as it should be (a missing, unreadable or differently sized picture, rows
    // beyond the table's 100, values that are not numbers); the window shows them after applying.
    QStringList Warnings;
    // Some of the specimen's own values were unusable (an impossible picture size, rows beyond 100,
    // values that are not numbers): the window asks before it shows such a specimen. Picture problems
    // alone do not set it.
    bool ValuesDamaged = false;

    QString CamFile;
    QString PictureFile;
    QString Title; // the title field's text (SpecimenTitle)
    int ImageWidth = 640; // defaults: the picture size setting
    int ImageHeight = 480;
    double CircleScaleFactor = 0; // the file's own values (defaults 0)
    double Magnification = 0;
    QString LensFile; // empty when the file names no lens
    QString Notes;
    QList<QStringList> Rows; // 8 cells each, for table rows 1 up to 100
    QImage Picture; // null when there is none
    bool PictureMissing = false;
};

// Reads a specimen; PicWidth x PicHeight is the picture size setting (the defaults of the size keys).
// A missing file, a folder, a named pipe, an empty, huge or binary file gives Ok false and an Error
// naming it. A picture that is missing, unreadable or claims an impossible size leaves Picture null
// and adds a warning; the measurements load all the same.
TSpecimenLoad ReadSpecimen(const QString &Path, int PicWidth, int PicHeight, bool LoadPicture = true);

// Where the scale of an opened specimen comes from.
struct TSpecimenScale {
    // True: the window loads LensFile (LoadLensFile with the lens folder) and uses its scale,
    // magnification and caption; a lens that cannot be found keeps the scale and the magnification in
    // force and shows "[Choose lens]".
    bool UsesLens = false;
    QString LensFile;
    // Otherwise: the file's scale, old files (no magnification) halved with magnification 1; the
    // window shows Caption and the lens box "[Choose lens]" with nothing selected.
    double CircleScaleFactor = 0;
    double Magnification = 1;
    QString Caption;
};
TSpecimenScale SpecimenScale(const TSpecimenLoad &Specimen);

// Fills the Measure page's table: ClearMeasurements (one undo snapshot), the rows, the next free row
// made current, refresh.
void FillMeasureTable(const TSpecimenLoad &Specimen, TMeasureTable &Table);
// Fills the Compare page's table: rows 1 to 100 emptied and filled, refresh (no undo snapshot).
void FillCompareTable(const TSpecimenLoad &Specimen, TMeasureTable &Table);

// Opening a JPEG on the Measure page makes a new specimen in CamFileDir (which ends in "/"): the ".cam"
// named after the picture up to its first ".", and a copy of the picture under its full file name,
// resized to the picture size setting.
struct TJpegSpecimenTargets {
    QString CamFile;
    QString CopyFile;
    // An existing specimen or picture would be replaced: ask Question (Yes/No) before going on.
    bool ReplacesFiles = false;
    QString Question;
};
TJpegSpecimenTargets JpegSpecimenTargets(const QString &JpegPath, const QString &CamFileDir);

// Makes the new specimen (the copy is not written over the chosen picture itself) with the picture size
// setting, the current scale, magnification 1, the lens box's text and empty notes, then reads it back;
// the result shows the chosen picture itself. A picture that cannot be loaded writes nothing and gives
// Ok false with the reason.
TSpecimenLoad OpenJpegAsSpecimen(const QString &JpegPath,
    const QString &CamFileDir,
    int PicWidth,
    int PicHeight,
    double CircleScaleFactor,
    const QString &LensText);

// Whether a path opened on the Measure page is a picture rather than a specimen (extension ".jpg" in any
// case).
bool IsJpegPath(const QString &Path);

} // namespace sporalyx
