// File rules of the gallery folder: the name of the next grabbed picture, the specimen file that belongs
// to a picture, and deleting all the folder's JPEGs.
#pragma once

#include <QString>
#include <QStringList>

namespace sporalyx
{

// "Z" and one more than the largest number among the "*.jpg" files of Folder, as four digits or more,
// then ".jpg" ("Z0001.jpg" for a folder without JPEGs). Empty when Folder does not exist.
QString NextGalleryFileName(const QString &Folder);
// CamFileDir + the picture's base name + ".cam" (CamFileDir ends in "/").
QString GalleryCamFile(const QString &CamFileDir, const QString &PictureName);
// Deletes the "*.jpg" files of Folder, last to first; a file that cannot be deleted stays. Other picture
// formats stay too.
void DeleteGalleryJpegs(const QString &Folder);

} // namespace sporalyx
