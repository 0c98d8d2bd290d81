// The focus-stack folder: which folder a subfolder field names, the frames it holds, and the name of the
// next frame to add.
#pragma once

#include <QString>
#include <QStringList>

namespace sporalyx
{

// The text a subfolder field holds when no subfolder is used.
inline const QString NoStackSubfolder = QStringLiteral("[Stack Subfolder]");

// StackFileDir (ending in "/") plus the field's text and "/", or StackFileDir alone when the field
// holds "[Stack Subfolder]".
QString StackFolderOf(const QString &StackFileDir, const QString &FieldText);

// Full paths of the "*.jpg" files (any case) directly in Folder, sorted by name without regard to
// case; empty when the folder does not exist.
QStringList ListStackFrames(const QString &Folder);

// "stack" (or "ref") followed by N + 1 as at least four digits and ".jpg", where N is the greatest
// frame number among Files (0 for none).
QString NextStackFrameName(const QStringList &Files, bool Ref);

} // namespace sporalyx
