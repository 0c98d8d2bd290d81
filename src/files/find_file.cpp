#include "files/find_file.h"

#include "settings/shell_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace sporalyx
{

namespace
{

// Names that differ only in case (possible here) keep a fixed order.
bool LessIgnoringCase(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

QString JoinPath(const QString &Folder, const QString &Name)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder + Name : Folder + QLatin1Char('/') + Name;
}

// Closes the listing on every way out of ListFolder.
struct TDirCloser {
    DIR *Dir;
    ~TDirCloser()
    {
        if (Dir)
            closedir(Dir);
    }
};

} // namespace

TFindFile::TFindFile() = default;

void TFindFile::SetSorted(bool Value)
{
    FSorted = Value;
    if (FSorted)
        SortMatches();
}

void TFindFile::SortMatches()
{
    // Folding each path once is much cheaper than folding both sides of every comparison.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(size_t(FMatches.size()));
    for (QString &path : FMatches) {
        QString key = path.toCaseFolded();
        keyed.emplace_back(std::move(key), std::move(path));
    }
    std::sort(keyed.begin(), keyed.end());
    for (qsizetype i = 0; i < FMatches.size(); ++i)
        FMatches[i] = std::move(keyed[size_t(i)].second);
}

int TFindFile::ErrorCode()
{
    const int code = FErrorCode;
    FErrorCode = 0;
    return code;
}

void TFindFile::SetError(int Code)
{
    FErrorCode = Code;
    if (OnError) {
        int value = Code;
        OnError(*this, value);
        FErrorCode = 0;
    }
}

bool TFindFile::DirExists(const QString &Dir)
{
    if (Dir.isEmpty())
        return true; // the current folder
    QString folder = Dir;
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return QFileInfo(folder).isDir();
}

bool TFindFile::Execute()
{
    FCancel = false;
    FMatches.clear();
    FFolders.clear();

    QString folder = FInitialDir;
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!DirExists(folder)) {
        SetError(ErrorNoFolder);
        return false;
    }
    // Absolute paths throughout: the process's current folder is never changed.
    folder = folder.isEmpty() ? QDir::currentPath() : QDir::current().absoluteFilePath(folder);

    const bool listed = ListFolder(folder);
    if (FSorted)
        SortMatches();
    if (FCancel) {
        SetError(ErrorCancelled);
        return false;
    }
    if (!listed) {
        SetError(ErrorSearch);
        return false;
    }
    // Only the attributes of the last match are kept, as visiting every match would leave them.
    if (!FMatches.isEmpty()) {
        FFileName = FMatches.back();
        FFileAttrib = FileAttribArchive | (QFileInfo(FFileName).isWritable() ? 0 : FileAttribReadOnly);
    }
    return true;
}

bool TFindFile::ListFolder(const QString &Folder)
{
    const QByteArray encoded = QFile::encodeName(Folder);
    TDirCloser dir { opendir(encoded.constData()) };
    if (!dir.Dir)
        return false;
    QStringList subFolders;
    while (!FCancel) {
        errno = 0;
        const dirent *entry = readdir(dir.Dir);
        if (!entry) {
            if (errno != 0)
                return false;
            break;
        }
        const char *rawName = entry->d_name;
        if (rawName[0] == '.')
            continue; // ".", ".." and hidden entries
        bool isFile = entry->d_type == DT_REG;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // A link counts as the file it points to; a link to a folder is not entered (no loops).
            struct stat st;
            const QByteArray full = encoded + '/' + rawName;
            if (stat(full.constData(), &st) == 0) {
                isFile = S_ISREG(st.st_mode);
                isDir = entry->d_type == DT_UNKNOWN && S_ISDIR(st.st_mode);
            }
        }
        const QString name = QFile::decodeName(rawName);
        if (isDir) {
            if (FRecurse)
                subFolders.append(JoinPath(Folder, name));
            continue;
        }
        if (!isFile || !MatchesFilePattern(name, FFileSpec))
            continue;
        FFileName = JoinPath(Folder, name);
        bool keep = true;
        if (OnFindFile)
            OnFindFile(*this, keep);
        if (keep)
            FMatches.append(FFileName);
    }
    bool ok = true;
    for (const QString &sub : subFolders) {
        if (FCancel)
            break;
        const auto at = std::lower_bound(FFolders.begin(), FFolders.end(), sub, LessIgnoringCase);
        if (at == FFolders.end() || *at != sub)
            FFolders.insert(at, sub);
        ok = ListFolder(sub) && ok;
    }
    return ok;
}

} // namespace sporalyx
