/*
 * Moves specimen and lens text between disk and an in-memory TIniFile32. ReadCamText yields lines
 * and their encoding, CamIniOf turns the lines into a settings object, and the float helpers get
 * and set values in it. WriteCamText sends the object back through CamTextBytes, so a caller
 * passes on the encoding it got when reading. Failures come back as message text, not as
 * exceptions raised here.
 */
#include "measure/cam_file_text.h"

#include "settings/float_text.h"
#include "settings/safe_write.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace sporalyx
{

QString CannotOpenMessage(const QString &Path, const QString &Reason)
{
    // Both values go in with one arg call: a path that itself contains "%2" is then left as it is.
    return QStringLiteral("Cannot open file \"%1\". %2").arg(Path, Reason);
}

bool ReadCamText(const QString &Path, TCamText &Text, QString &Error)
{
    const QFileInfo info(Path);
    if (Path.isEmpty() || !info.exists()) {
        Error = CannotOpenMessage(Path, QStringLiteral("The file does not exist."));
        return false;
    }
    // Tested before isFile, which is false for a folder too and would give the vaguer message.
    if (info.isDir()) {
        Error = CannotOpenMessage(Path, QStringLiteral("It is a folder, not a file."));
        return false;
    }
    // A named pipe or a device would block the read or never end.
    if (!info.isFile()) {
        Error = CannotOpenMessage(Path, QStringLiteral("It is not a regular file."));
        return false;
    }
    if (info.size() > MaxCamFileBytes) {
        Error = CannotOpenMessage(
            Path, QStringLiteral("The file is too large (%1 bytes) to be a Sporalyx file.").arg(info.size()));
        return false;
    }
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        Error = CannotOpenMessage(Path, file.errorString());
        return false;
    }
    // Read at most one byte past the limit: the file may have grown since it was looked at.
    const QByteArray bytes = file.read(MaxCamFileBytes + 1);
    // A failed read can also return an empty or short array, so only error() tells it from a short
    // file.
    if (file.error() != QFileDevice::NoError) {
        Error = CannotOpenMessage(Path, file.errorString());
        return false;
    }
    if (bytes.size() > MaxCamFileBytes) {
        Error = CannotOpenMessage(Path, QStringLiteral("The file is too large to be a Sporalyx file."));
        return false;
    }
    // Text is first touched here, so every failure above leaves the caller's lines and encoding as
    // they were.
    TTextEncoding encoding = TTextEncoding::Utf8;
    Text.Lines = DecodeLines(bytes, encoding);
    Text.Encoding = encoding;
    return true;
}

std::unique_ptr<TIniFile32> CamIniOf(const QStringList &Lines)
{
    auto ini = std::make_unique<TIniFile32>(QString());
    ini->SetLines(Lines);
    return ini;
}

QByteArray CamTextBytes(TIniFile32 &Ini, TTextEncoding Encoding)
{
    Ini.CleanUp();
    const QString text = Ini.Lines().Text();
    // Encoding is a by-value copy: the caller's variable still says Windows1252 after a switch to
    // UTF-8.
    if (Encoding == TTextEncoding::Windows1252 && !FitsWindows1252(text))
        Encoding = TTextEncoding::Utf8;
    return EncodeText(text, Encoding);
}

QString WriteCamText(const QString &Path, TIniFile32 &Ini, TTextEncoding Encoding)
{
    const QString reason = WriteFileSafely(Path, CamTextBytes(Ini, Encoding));
    return reason.isEmpty() ? QString() : CannotWriteMessage(Path, reason);
}

QString CamFloatText(double Value)
{
    return FloatToText(Value, 15, QLatin1Char('.'));
}

bool CamTextToFloat(const QString &Text, double &Value)
{
    double v = 0;
    // The comma is tried only when the point fails, so "2.5" is settled by the first call and
    // "2,5" by the second.
    if (!TextToFloat(Text, v, QLatin1Char('.')) && !TextToFloat(Text, v, QLatin1Char(',')))
        return false;
    if (!std::isfinite(v))
        return false;
    Value = v;
    return true;
}

double ReadCamFloat(TIniFile32 &Ini, const QString &Section, const QString &Key, double Default)
{
    double v = Default;
    return CamTextToFloat(Ini.ReadString(Section, Key, QString()), v) ? v : Default;
}

void WriteCamFloat(TIniFile32 &Ini, const QString &Section, const QString &Key, double Value)
{
    Ini.WriteString(Section, Key, CamFloatText(Value));
}

double ReadScaleValue(
    TIniFile32 &Ini, const QString &Key, double Default, const QString &Path, QStringList &Warnings)
{
    const QString text = Ini.ReadString(QStringLiteral("Setup"), Key, QString()).trimmed();
    if (text.isEmpty())
        return Default;
    double v = 0;
    // Zero passes and 1E15 itself does not; "-1" converts but fails the range, so it ends in the
    // warning.
    if (CamTextToFloat(text, v) && v >= 0 && v < MaxScaleValue)
        return v;
    Warnings.append(
        QStringLiteral("The value %1 of %2 in \"%3\" is not possible (a scale value is a number from 0 "
                       "up to below 1E15); %4 is used instead.")
            .arg(text.left(40), Key, Path, CamFloatText(Default)));
    return Default;
}

} // namespace sporalyx
