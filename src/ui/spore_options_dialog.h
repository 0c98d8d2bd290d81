// "Options > Spore Finder ...": the spore finder's minimum size and sharpness threshold, each with its
// default shown beside it; OK checks both values and keeps the dialog open on a bad one.
#pragma once

#include "measure/spore_finder.h"

#include <QWidget>

#include <optional>

namespace sporalyx
{

// The chosen options, or nothing on Cancel.
std::optional<TSporeOptions> AskSporeOptions(QWidget *Parent, const TSporeOptions &Current);

} // namespace sporalyx
