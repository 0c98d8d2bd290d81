// The list of a stack folder's frames that the Stack page shows: the frames' names without extension,
// each with a check mark, the menu's check and delete commands, and the frames chosen for stacking.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace sporalyx
{

class TStackList
{
public:
    struct TItem {
        QString Name; // file base name: the file name up to its first dot
        bool Checked = true;
        QString FileName; // the file's own name in the folder, with its extension as written ("a.JPG")
    };

    // Lists the "*.jpg" files of Folder (ending in "/"; a missing folder gives none) in sorted order;
    // every item checked.
    void Refresh(const QString &Folder);
    // The list is of Folder and still names exactly the frames the folder holds now, so a refresh
    // would only lose the check marks.
    bool IsCurrent(const QString &Folder) const;
    const QString &Folder() const { return FFolder; }
    const std::vector<TItem> &Items() const { return FItems; }
    int Count() const { return int(FItems.size()); }
    void SetChecked(int Index, bool Checked);

    void CheckAll();
    void UncheckAll();
    // Unchecks every item whose name holds Text anywhere (case-sensitive).
    void UncheckContaining(const QString &Text);
    // From the last item to the first: each unchecked item's file (Folder + its file name) is deleted
    // when it exists and the item removed. Deletion errors are not reported.
    void DeleteUnchecked();

    // Folder + the item's file name when that file exists; empty for a missing file or an index outside.
    QString PicturePath(int Index) const;

    // The frames to stack: the folder's "*.jpg" files as listed now, in sorted order, keeping those
    // whose base name is a checked item (a file that is not in the list counts as unchecked).
    QStringList CheckedFrames() const;

private:
    QString FFolder;
    std::vector<TItem> FItems;
};

} // namespace sporalyx
