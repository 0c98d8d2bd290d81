// The ".cam" text files (specimens and lenses) read and written whole, with the guards a file the user
// picked needs: only regular files of a sensible size are read (a folder, a named pipe or a huge file
// gives a message naming it), numbers are written with a decimal point and read with either separator,
// and every write replaces the file in one piece.
#pragma once

#include "settings/ini_file32.h"
#include "settings/text_encoding.h"

#include <QString>
#include <QStringList>

namespace sporalyx
{

// Specimens hold at most 100 measurement lines and a line of notes; anything this large is not one.
constexpr qint64 MaxCamFileBytes = 16 * 1024 * 1024;

struct TCamText {
    QStringList Lines;
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// The message for a file that cannot be read: "Cannot open file "<path>". <reason>".
QString CannotOpenMessage(const QString &Path, const QString &Reason);

// Reads the lines of an existing regular file. False, with Error naming the file, when the file is
// missing, a folder, not a regular file, larger than MaxCamFileBytes or unreadable.
bool ReadCamText(const QString &Path, TCamText &Text, QString &Error);

// An in-memory settings object (no file name: nothing is written by its own writes) holding Lines.
std::unique_ptr<TIniFile32> CamIniOf(const QStringList &Lines);

// The object's lines (after CleanUp) as the bytes of a file in Encoding; a text that Windows-1252 cannot
// hold is encoded as UTF-8.
QByteArray CamTextBytes(TIniFile32 &Ini, TTextEncoding Encoding);
// Writes CamTextBytes through the safe write helper. Empty on success, else the message naming the file.
QString WriteCamText(const QString &Path, TIniFile32 &Ini, TTextEncoding Encoding);

// Floating-point values of these files: written with a decimal point whatever the locale, so that a
// file reads the same everywhere; read with a decimal point or a decimal comma (files written under a
// decimal-comma locale). Missing, unconvertible or non-finite values give Default.
QString CamFloatText(double Value);
bool CamTextToFloat(const QString &Text, double &Value);
double ReadCamFloat(TIniFile32 &Ini, const QString &Section, const QString &Key, double Default);
void WriteCamFloat(TIniFile32 &Ini, const QString &Section, const QString &Key, double Value);

// The scale values of specimen and lens files (CircleScaleFactor, Magnification) are numbers from 0 up
// to below this; a negative or larger one would measure negative or endless sizes.
constexpr double MaxScaleValue = 1E15;
// Reads one of them from section "Setup". A value that is there but is no number or out of range gives
// Default, as a missing key does, and appends a warning naming the file, the key and the value.
double ReadScaleValue(
    TIniFile32 &Ini, const QString &Key, double Default, const QString &Path, QStringList &Warnings);

} // namespace sporalyx
