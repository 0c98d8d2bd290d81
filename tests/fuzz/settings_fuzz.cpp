// The settings file from any bytes, through every encoding the bytes select (UTF-8 with or without a
// mark, UTF-16 LE or BE, the 8-bit code page), read key by key and saved back: a save must give back the
// very lines it wrote.
#include "fuzz_support.h"
#include "settings/ini_file32.h"

#include <algorithm>

using namespace sporalyx;
using sporalyx::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString path = fuzz::ScratchFile(QStringLiteral("Sporalyx.ini"), Data, Size);
    try {
        TIniFile32 ini(path);
        QStringList sections;
        ini.ReadSections(&sections);
        for (const QString &section : sections.mid(0, 32)) {
            QStringList keys, values;
            ini.ReadSection(section, &keys);
            ini.ReadSectionValues(section, &values);
            for (const QString &key : keys.mid(0, 32)) {
                ini.ReadString(section, key, QString());
                ini.ReadInteger(section, key, 0);
                ini.ReadBool(section, key, false);
                ini.ReadFloat(section, key, 0);
            }
        }
        // Files holding HTML meta tags are imported, not written back; their lines are not the file's.
        const QStringList lines = ini.Lines().ToStringList();
        const bool metaTags =
            ini.UseMetaTags() || std::any_of(lines.begin(), lines.end(), [](const QString &line) {
                return line.contains(QLatin1String("<META"), Qt::CaseInsensitive);
            });
        if (!metaTags) {
            ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("Wert ä €"));
            const QStringList saved = ini.Lines().ToStringList();
            const TTextEncoding encoding = ini.Encoding();
            TIniFile32 again(path);
            Require(again.Lines().ToStringList() == saved, "a saved settings file reads back the same lines");
            Require(again.Encoding() == encoding
                    || (encoding == TTextEncoding::Windows1252 && again.Encoding() == TTextEncoding::Utf8),
                "a saved settings file keeps its encoding");
            Require(again.ReadString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QString())
                    == QStringLiteral("Wert ä €"),
                "a written value reads back");
        }
    } catch (const EFileError &) {
    }
    return 0;
}
