/*
 * Keeps the spore finder's two thresholds within their limits on both ways in, the settings file
 * and typed text, through one shared range check. Reading replaces a bad value with its default
 * and never reports it, while typed text is refused as a whole with a reason. Writing stores the
 * values as given, so the limits have to be checked before it.
 */
#include "measure/spore_options_file.h"

#include "settings/float_text.h"
#include "settings/ini_file32.h"
#include "settings/number_format.h"

#include <cmath>

namespace sporalyx
{

namespace
{

const QString Section = QStringLiteral("SporeFinder");
const QString MinSizeKey = QStringLiteral("MinSize");
const QString SharpnessKey = QStringLiteral("Sharpness");

// Both ends are inclusive, so a sharpness of 0.05 or 1 passes and 1.01 does not; NaN and infinity
// fail.
bool Within(double Value, double Low, double High)
{
    return std::isfinite(Value) && Value >= Low && Value <= High;
}

} // namespace

bool IsValidSporeOptions(const TSporeOptions &Options)
{
    return Within(Options.MinSizeUm, MinSporeSizeLimit, MaxSporeSizeLimit)
        && Within(Options.Sharpness, MinSharpnessLimit, MaxSharpnessLimit);
}

TSporeOptions ReadSporeOptions(TIniFile32 &Ini)
{
    TSporeOptions options;
    const double minSize = Ini.ReadFloat(Section, MinSizeKey, TSporeOptions::DefaultMinSizeUm);
    const double sharpness = Ini.ReadFloat(Section, SharpnessKey, TSporeOptions::DefaultSharpness);
    // Each value is judged alone: a MinSize of 500 leaves the default 2.0 in place, while a valid
    // Sharpness beside it is still taken.
    if (Within(minSize, MinSporeSizeLimit, MaxSporeSizeLimit))
        options.MinSizeUm = minSize;
    if (Within(sharpness, MinSharpnessLimit, MaxSharpnessLimit))
        options.Sharpness = sharpness;
    return options;
}

void WriteSporeOptions(TIniFile32 &Ini, const TSporeOptions &Options)
{
    Ini.WriteFloat(Section, MinSizeKey, Options.MinSizeUm);
    Ini.WriteFloat(Section, SharpnessKey, Options.Sharpness);
}

std::optional<TSporeOptions> SporeOptionsFromText(
    const QString &MinSize, const QString &Sharpness, QString *Error)
{
    // Error may be null, and then only the empty result tells of the failure; on success *Error is
    // left as it was.
    auto fail = [&](const QString &text) -> std::optional<TSporeOptions> {
        if (Error)
            *Error = text;
        return std::nullopt;
    };
    TSporeOptions options;
    if (!TextToFloat(MinSize.trimmed(), options.MinSizeUm)
        || !Within(options.MinSizeUm, MinSporeSizeLimit, MaxSporeSizeLimit))
        return fail(QStringLiteral("The minimum size must be a number from %1 to %2 micrometres.")
                        .arg(FormatFloat(QStringLiteral("0.0"), MinSporeSizeLimit),
                            FormatFloat(QStringLiteral("0"), MaxSporeSizeLimit)));
    // Reached only with a good size, so when both texts are wrong the message names the size
    // alone.
    if (!TextToFloat(Sharpness.trimmed(), options.Sharpness)
        || !Within(options.Sharpness, MinSharpnessLimit, MaxSharpnessLimit))
        return fail(QStringLiteral("The sharpness threshold must be a number from %1 to %2.")
                        .arg(FormatFloat(QStringLiteral("0.00"), MinSharpnessLimit),
                            FormatFloat(QStringLiteral("0.00"), MaxSharpnessLimit)));
    return options;
}

} // namespace sporalyx
