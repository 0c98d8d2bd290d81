// Seeds the workspace from the seed files beside the program: the settings file and the data folders
// (specimens, lenses, pictures). Seeding is all or nothing and is repeated at the next start until it
// is complete, so a first start on a full disk does not lose the seeds for good.
#pragma once

#include <QString>

namespace sporalyx
{

// The folder that holds the seeds ("Sporalyx.ini", "CamFiles", "Lenses", "Images", "sx5help.htm") of
// a program in ProgramFolder: the program's own folder in a build tree, else "../share/sporalyx" beside
// it, where an installed program (/usr/bin) has them (/usr/share/sporalyx). The program folder when
// neither holds the settings seed.
QString SeedsFolder(const QString &ProgramFolder);

// Copies Seed to Target when Target is missing or empty (a start that found no room may have left an
// empty file). True when Target then holds something.
bool SeedFile(const QString &Seed, const QString &Target);

// Fills Folder with every file under SeedFolder (sub folders too) when Folder is missing or holds no
// file (folders alone, or the temporaries of an interrupted write, do not count). The files are
// written as one group: either all of them arrive or none does. Folder is made in any case. True when
// Folder holds a file afterwards or there was nothing to seed.
bool SeedFolder(const QString &SeedFolder, const QString &Folder);

} // namespace sporalyx
