// The spore finder's two parameters in the settings file, section "SporeFinder": "MinSize" (the least
// length of a spore, in micrometres) and "Sharpness" (the fraction of the in-focus spores' edge
// sharpness below which an object is out of focus). Missing, unreadable or unreasonable values give
// the defaults, so a hand-edited file never makes the finder refuse every object.
#pragma once

#include "measure/spore_finder.h"

#include <QString>

#include <optional>

namespace sporalyx
{

class TIniFile32;

inline constexpr double MinSporeSizeLimit = 0.1, MaxSporeSizeLimit = 200;
inline constexpr double MinSharpnessLimit = 0.05, MaxSharpnessLimit = 1;

// True when both values lie within the limits above.
bool IsValidSporeOptions(const TSporeOptions &Options);
TSporeOptions ReadSporeOptions(TIniFile32 &Ini);
void WriteSporeOptions(TIniFile32 &Ini, const TSporeOptions &Options);

// The options from the texts typed into the Options (the locale's decimal separator); nothing and the
// reason in *Error when a text is not a number within its limits.
std::optional<TSporeOptions> SporeOptionsFromText(
    const QString &MinSize, const QString &Sharpness, QString *Error = nullptr);

} // namespace sporalyx
