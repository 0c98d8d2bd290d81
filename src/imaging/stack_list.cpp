/*
 * Holds a snapshot of a folder's frames with their check marks and later matches it against what
 * the folder contains. Refresh replaces the snapshot, the check commands alter marks in memory,
 * and DeleteUnchecked also removes files. Paths are the stored folder joined directly to a file
 * name, so the folder needs its trailing slash.
 */
#include "imaging/stack_list.h"

#include "imaging/stack_folder.h"
#include "settings/shell_helpers.h"

#include <QFile>
#include <QFileInfo>

namespace sporalyx
{

void TStackList::Refresh(const QString &Folder)
{
    FFolder = Folder;
    FItems.clear();
    for (const QString &file : ListStackFrames(Folder))
        FItems.push_back({ FileBaseName(file), true, QFileInfo(file).fileName() });
}

bool TStackList::IsCurrent(const QString &Folder) const
{
    if (Folder != FFolder)
        return false;
    const QStringList files = ListStackFrames(Folder);
    if (files.size() != Count())
        return false;
    // Equal counts keep files[i] in range, and the sorted listing lets frames be compared position
    // by position.
    for (int i = 0; i < Count(); ++i)
        if (QFileInfo(files[i]).fileName() != FItems[std::size_t(i)].FileName)
            return false;
    return true;
}

void TStackList::SetChecked(int Index, bool Checked)
{
    if (Index >= 0 && Index < Count())
        FItems[std::size_t(Index)].Checked = Checked;
}

void TStackList::CheckAll()
{
    for (TItem &item : FItems)
        item.Checked = true;
}

void TStackList::UncheckAll()
{
    for (TItem &item : FItems)
        item.Checked = false;
}

void TStackList::UncheckContaining(const QString &Text)
{
    for (TItem &item : FItems)
        if (item.Name.contains(Text, Qt::CaseSensitive))
            item.Checked = false;
}

void TStackList::DeleteUnchecked()
{
    // Going backwards keeps unvisited indices valid: erasing item 2 of 4 moves item 3, already
    // handled, into its place.
    for (int i = Count() - 1; i >= 0; --i) {
        if (FItems[std::size_t(i)].Checked)
            continue;
        const QString file = FFolder + FItems[std::size_t(i)].FileName;
        if (QFileInfo(file).isFile())
            QFile::remove(file);
        FItems.erase(FItems.begin() + i);
    }
}

QString TStackList::PicturePath(int Index) const
{
    if (Index < 0 || Index >= Count())
        return {};
    const QString file = FFolder + FItems[std::size_t(Index)].FileName;
    return QFileInfo(file).isFile() ? file : QString();
}

QStringList TStackList::CheckedFrames() const
{
    QStringList frames;
    for (const QString &file : ListStackFrames(FFolder)) {
        const QString name = FileBaseName(file);
        for (const TItem &item : FItems)
            if (item.Checked && item.Name == name) {
                frames << file;
                // Adds a file once even when several checked items share its base name, as a.1.jpg
                // and a.2.jpg share "a".
                break;
            }
    }
    return frames;
}

} // namespace sporalyx
