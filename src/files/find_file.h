// Lists the files of a folder that match a name pattern, as full paths, sorted without regard to case
// (the lens folder, the stack folders, the gallery). Hidden files (a name beginning with ".") and
// anything that is not a regular file are left out; patterns match without regard to case.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace sporalyx
{

class TFindFile
{
public:
    // Error codes: the folder does not exist, the search was cancelled, the listing failed.
    static constexpr int ErrorNoFolder = 2;
    static constexpr int ErrorCancelled = 6;
    static constexpr int ErrorSearch = 7;

    TFindFile();
    TFindFile(const TFindFile &) = delete;
    TFindFile &operator=(const TFindFile &) = delete;

    // The folder to list; a relative folder is taken from the current folder when Execute runs.
    QString InitialDir() const { return FInitialDir; }
    void SetInitialDir(const QString &Value) { FInitialDir = Value; }
    // "*" and "?" wildcards; empty means "*.*", which like "*" matches every name.
    QString FileSpec() const { return FFileSpec; }
    void SetFileSpec(const QString &Value) { FFileSpec = Value.isEmpty() ? QStringLiteral("*.*") : Value; }
    bool Sorted() const { return FSorted; }
    // Turning sorting on also sorts the current matches.
    void SetSorted(bool Value);
    bool Recurse() const { return FRecurse; }
    void SetRecurse(bool Value) { FRecurse = Value; }

    // The result: full paths ("<folder>/<name>").
    const QStringList &Matches() const { return FMatches; }
    // Sub folders entered by a recursive search, sorted, without duplicates.
    const QStringList &Folders() const { return FFolders; }
    // The path last handled and its attributes (FileAttribReadOnly, FileAttribArchive).
    QString FileName() const { return FFileName; }
    int FileAttrib() const { return FFileAttrib; }
    static constexpr int FileAttribReadOnly = 0x01;
    static constexpr int FileAttribArchive = 0x20;

    // The last error code; reading it resets it to 0.
    int ErrorCode();

    // Called for each matching file before it is added; setting Continue to false leaves it out.
    std::function<void(TFindFile &Sender, bool &Continue)> OnFindFile;
    // Receives an error code instead of it being stored.
    std::function<void(TFindFile &Sender, int &Value)> OnError;

    // Lists InitialDir. True when the folder was listed completely (also when nothing matched); false
    // when it does not exist (2), the search was cancelled (6) or the listing failed (7).
    bool Execute();
    // Asks a running search to stop at the next file; may be called from another thread or from
    // OnFindFile.
    void Cancel() { FCancel = true; }

    // The folder test of Execute: an empty name is the current folder; one trailing "/" is ignored.
    static bool DirExists(const QString &Dir);

private:
    bool ListFolder(const QString &Folder);
    void SetError(int Code);
    void SortMatches();

    QString FInitialDir = QStringLiteral("/");
    QString FFileSpec = QStringLiteral("*.*");
    bool FSorted = true;
    bool FRecurse = true;
    QStringList FMatches;
    QStringList FFolders;
    QString FFileName;
    int FFileAttrib = 0;
    int FErrorCode = 0;
    std::atomic<bool> FCancel { false };
};

} // namespace sporalyx
