// Path, file and text helpers shared by the whole program that need no window: the user's folders,
// folder normalisation, silent copies and deletes with Windows-style name patterns, and small text and
// settings-list utilities.
#pragma once

#include <QString>
#include <QStringList>

namespace sporalyx
{

class TIniFile32;

// The folder of the executable, without a trailing "/".
QString ProgramFolder();
// The user's folders from QStandardPaths (documents, pictures, application data, generic local data),
// without a trailing "/", empty when unknown. Each is taken at its first call and kept for the run, so
// the application's name must be set before AppDataFolder is first asked.
QString MyDocumentsFolder();
QString MyPicturesFolder();
QString AppDataFolder();
QString LocalAppDataFolder();

// Empty gives ProgramFolder; every result ends in "/" ("/" stays "/").
QString NormalizeFolder(const QString &Path);

// True for an existing file (not a folder); false for anything else, errors included.
bool SafeFileExists(const QString &Path);

// Windows-style name pattern: "*" and "?" only, any case ("*.jpg" finds "A.JPG"); "*.*" and "*"
// match every name, with or without a dot.
bool MatchesFilePattern(const QString &FileName, const QString &Pattern);

// Silent copy, no questions. Source is a pattern in a folder ("/x/CamFiles/*.*": matching files and
// folders, folders copied whole into Target, which is created) or one file or folder (copied to
// Target, or into it when Target is an existing folder or ends in "/"). Existing files are
// overwritten. True when something was copied and every copy succeeded.
bool CopyFiles(const QString &Source, const QString &Target);

// Deletes the files of Folder (not its sub folders) whose names match Pattern; errors are ignored.
void DeleteFiles(const QString &Folder, const QString &Pattern);

// The file name without folder and without everything from its first ".".
QString FileBaseName(const QString &FileName);

// The number of a numbered file ("stack0007.jpg", "Z0012.jpg"): the value of the first run of digits
// in its base name; 0 when there is none or it does not fit a 32-bit signed number.
int FileNumber(const QString &FileName);
// The next name in a numbered series of JPEGs ("stack0013.jpg", "Z0001.jpg"): Prefix, one more than the
// greatest FileNumber among Files (0 for none) as at least four digits, then ".jpg".
QString NextNumberedFileName(const QString &Prefix, const QStringList &Files);

// The program's version: four numbers joined by "." ("5.0.0.0").
QString ProgramVersion();

// True when nothing but codes up to 32 (spaces, tabs, control characters) remain after trimming.
bool IsBlank(const QString &Text);
// Text with every code up to 32 removed from both ends.
QString TrimBlanks(const QString &Text);

// Clears List and adds the trimmed pieces of Text between separators, the last piece included (an
// empty text gives one empty piece).
void SplitList(const QString &Text, const QString &Separator, QStringList &List);

// The angle of the vector (X, Y) in radians, from 0 up to (not including) 2 pi.
double AngleOf(double X, double Y);

// Erases Section and writes the items as keys "0", "1", ... with one disk write.
void WriteSectionList(TIniFile32 &Ini, const QString &Section, const QStringList &List);
// Fills List with the trimmed values of the section's non-empty lines in file order: the text after
// the first "=", or the whole line when it has none.
void ReadSectionList(TIniFile32 &Ini, const QString &Section, QStringList &List);

} // namespace sporalyx
