/*
 * Supplies folder paths, Windows-style name matching, copying and deleting, and small conversions
 * of text, numbers and settings lists. CopyFiles sorts a request into pattern, folder or single
 * file; folders go through the recursive CopyTree, and each file ends in CopyOneFile, which reads
 * it whole and hands the bytes to WriteFileSafely. Failures come back as false, and a failed entry
 * does not stop the rest of its folder. Only the folder getters keep state: each stores its first
 * answer in a function static.
 */
#include "settings/shell_helpers.h"

#include "settings/ini_file32.h"
#include "settings/safe_write.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sporalyx
{

namespace
{

QString StandardFolder(QStandardPaths::StandardLocation location)
{
    QString path = QStandardPaths::writableLocation(location);
    // A lone "/" is kept, since cutting it would turn the root into an empty path, which stands
    // for an unknown folder.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool HasWildcard(const QString &name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// Glob with "*" and "?" over case-folded characters; backtracks only to the last "*", so the cost
// stays linear in practice.
bool WildcardMatch(const QString &name, const QString &pattern)
{
    // starP is the last "*" seen and starN the place in the name where the text after it is being
    // tried. For "a.b.jpg" and "*.jpg" the first "." matches but "b" is not "j", so p returns to 1
    // and starN moves on until the second "." lets ".jpg" match to the end.
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so that a "*" within the name itself cannot use up
        // the pattern's "*" as a plain character.
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size()
            && (pattern[p] == QLatin1Char('?') || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

bool IsInside(const QString &inner, const QString &outer)
{
    // The added "/" keeps "/data/ab" from counting as inside "/data/a". The comparison is purely
    // textual; links are not resolved here.
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

bool CopyOneFile(const QString &source, const QString &target)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    // The exists test matters: the canonical path of a missing file is empty, so a missing source
    // and a missing target would otherwise look like the same file.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return true; // onto itself: removing the target first would lose the file
    if (to.isDir() || !from.isFile())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // readAll returns what it got even when reading breaks off, so without this test a shortened
    // copy would replace the target.
    if (in.error() != QFileDevice::NoError)
        return false;
    // A link in the target's place is replaced by the copy, not written through.
    if (to.isSymLink() && !QFile::remove(target))
        return false;
    // Replaced whole: a copy that fails half way leaves the old target as it was.
    return WriteFileSafely(target, bytes).isEmpty();
}

bool CopyTree(const QString &source, const QString &target)
{
    // Made before the check below, because a folder that does not exist has an empty canonical
    // path and could not be compared.
    if (!QDir().mkpath(target))
        return false;
    // A target inside the source would copy itself without end.
    const QString sourceCanon = QFileInfo(source).canonicalFilePath();
    if (IsInside(QFileInfo(target).canonicalFilePath(), sourceCanon))
        return false;
    // Below, the copy stands to the left of "&& ok", so it still runs after an earlier failure
    // while the failure is kept.
    bool ok = true;
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString to = target + QLatin1Char('/') + entry.fileName();
        // A link to a folder is passed over without counting as a failure; following it could lead
        // back up the tree and never end.
        if (entry.isDir()) {
            if (!entry.isSymLink())
                ok = CopyTree(entry.filePath(), to) && ok;
        } else {
            ok = CopyOneFile(entry.filePath(), to) && ok;
        }
    }
    return ok;
}

} // namespace

QString ProgramFolder()
{
    static const QString folder = [] {
        QString path;
        // applicationDirPath needs the application object; before there is one, the path comes
        // from the system's link to the running executable.
        if (QCoreApplication::instance())
            path = QCoreApplication::applicationDirPath();
        else
            path = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    }();
    return folder;
}

QString MyDocumentsFolder()
{
    static const QString folder = StandardFolder(QStandardPaths::DocumentsLocation);
    return folder;
}

QString MyPicturesFolder()
{
    static const QString folder = StandardFolder(QStandardPaths::PicturesLocation);
    return folder;
}

QString AppDataFolder()
{
    static const QString folder = StandardFolder(QStandardPaths::AppDataLocation);
    return folder;
}

QString LocalAppDataFolder()
{
    static const QString folder = StandardFolder(QStandardPaths::GenericDataLocation);
    return folder;
}

QString NormalizeFolder(const QString &Path)
{
    QString folder = Path.isEmpty() ? ProgramFolder() : Path;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool SafeFileExists(const QString &Path)
{
    // A zero character ends a path for the system, so a text holding one cannot name a file.
    if (Path.isEmpty() || Path.contains(QChar(0)))
        return false;
    return QFileInfo(Path).isFile();
}

bool MatchesFilePattern(const QString &FileName, const QString &Pattern)
{
    // WildcardMatch would demand a dot for "*.*" and so miss a name like "README".
    if (Pattern == QLatin1String("*.*") || Pattern == QLatin1String("*"))
        return true;
    return WildcardMatch(FileName, Pattern);
}

bool CopyFiles(const QString &Source, const QString &Target)
{
    if (Source.isEmpty() || Target.isEmpty())
        return false;
    const QFileInfo source(Source);
    const QString name = source.fileName();
    if (HasWildcard(name)) {
        const QDir folder(source.path());
        if (!folder.exists())
            return false;
        // Collected before Target is made, so a Target created in the same folder is not among its
        // own matches, and a pattern that finds nothing creates no folder.
        QFileInfoList matches;
        for (const QFileInfo &entry :
            folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (MatchesFilePattern(entry.fileName(), name))
                matches.append(entry);
        if (matches.isEmpty() || !QDir().mkpath(Target))
            return false;
        const QString targetCanon = QFileInfo(Target).canonicalFilePath();
        bool ok = true;
        for (const QFileInfo &entry : matches) {
            const QString to = Target + (Target.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                + entry.fileName();
            if (entry.isDir()) {
                // The target itself (or a folder holding it) is not copied into itself.
                if (entry.isSymLink() || IsInside(targetCanon, entry.canonicalFilePath()))
                    ok = false;
                else
                    ok = CopyTree(entry.filePath(), to) && ok;
            } else {
                ok = CopyOneFile(entry.filePath(), to) && ok;
            }
        }
        return ok;
    }
    const QFileInfo target(Target);
    // A trailing "/" means a folder even when it does not exist yet: "/x/a.txt" to "/new/" becomes
    // "/new/a.txt", and "/new" is made below.
    const bool intoFolder = target.isDir() || Target.endsWith(QLatin1Char('/'));
    const QString to = intoFolder ? QDir(Target).filePath(name) : Target;
    if (source.isDir()) {
        // The target may not exist yet, so its absolute path is compared instead of the canonical
        // one. This refuses the plain case before anything is created; CopyTree checks again with
        // links resolved.
        if (IsInside(QFileInfo(to).absoluteFilePath(), source.canonicalFilePath()))
            return false;
        return CopyTree(Source, to);
    }
    if (!source.isFile())
        return false;
    if (!QDir().mkpath(QFileInfo(to).path()))
        return false;
    return CopyOneFile(Source, to);
}

void DeleteFiles(const QString &Folder, const QString &Pattern)
{
    // An empty Folder means the current folder here, whereas NormalizeFolder takes it as the
    // program's folder.
    const QDir folder(Folder.isEmpty() ? QStringLiteral(".") : Folder);
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (MatchesFilePattern(entry.fileName(), Pattern))
            QFile::remove(entry.filePath());
}

QString FileBaseName(const QString &FileName)
{
    QString name = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

int FileNumber(const QString &FileName)
{
    const QString base = FileBaseName(FileName);
    qsizetype i = 0;
    while (i < base.size() && !(base[i] >= u'0' && base[i] <= u'9'))
        ++i;
    qint64 value = 0;
    // Stops at the end of the first run, so "Z12b7.jpg" gives 12. Only the ASCII digits count,
    // since the subtraction of "0" holds for no others.
    for (; i < base.size() && base[i] >= u'0' && base[i] <= u'9'; ++i) {
        value = value * 10 + (base[i].unicode() - u'0');
        // Checked after every digit, so value is at most 2147483647 before the next multiplication
        // and the 64-bit sum cannot overflow, however long the run is.
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return static_cast<int>(value);
}

QString NextNumberedFileName(const QString &Prefix, const QStringList &Files)
{
    int n = 0;
    // The greatest number counts, not the first gap: 0009 and 0012 lead to 0013. The prefixes of
    // Files are not compared with Prefix.
    for (const QString &file : Files)
        n = std::max(n, FileNumber(file));
    // One past the largest 32-bit number still counts up instead of wrapping.
    return Prefix + QStringLiteral("%1").arg(qint64(n) + 1, 4, 10, QChar('0')) + QStringLiteral(".jpg");
}

QString ProgramVersion()
{
    return QStringLiteral(SPORALYX_VERSION);
}

QString TrimBlanks(const QString &Text)
{
    qsizetype start = 0;
    qsizetype end = Text.size();
    while (start < end && Text[start].unicode() <= 32)
        ++start;
    while (end > start && Text[end - 1].unicode() <= 32)
        --end;
    if (start == 0 && end == Text.size())
        return Text; // shares the text, no copy
    return Text.mid(start, end - start);
}

bool IsBlank(const QString &Text)
{
    for (const QChar c : Text)
        if (c.unicode() > 32)
            return false;
    return true;
}

void SplitList(const QString &Text, const QString &Separator, QStringList &List)
{
    List.clear();
    // An empty separator would be found at start again and again without moving it, and the loop
    // below would not end.
    if (Separator.isEmpty()) {
        List.append(TrimBlanks(Text));
        return;
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = Text.indexOf(Separator, start);
        if (at < 0)
            break;
        List.append(TrimBlanks(Text.mid(start, at - start)));
        start = at + Separator.size();
    }
    List.append(TrimBlanks(Text.mid(start)));
}

double AngleOf(double X, double Y)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    // atan2 gives -pi to pi; the lower half is shifted up by a full turn, so (0, -1) goes from
    // -pi/2 to 3 pi/2.
    double angle = std::atan2(Y, X);
    if (angle < 0)
        angle += twoPi;
    // A tiny negative angle rounds up to exactly 2 pi, which belongs to 0; -0 becomes +0.
    if (angle >= twoPi || angle == 0)
        angle = 0;
    return angle;
}

void WriteSectionList(TIniFile32 &Ini, const QString &Section, const QStringList &List)
{
    Ini.BeginUpdate();
    try {
        // Without erasing first, a list shortened from five items to three would keep its old keys
        // "3" and "4".
        Ini.EraseSection(Section);
        for (qsizetype i = 0; i < List.size(); ++i)
            Ini.WriteString(Section, QString::number(i), List[i]);
    } catch (...) {
        Ini.EndUpdate();
        throw;
    }
    // Stands outside the try, so that an exception thrown here does not call EndUpdate a second
    // time.
    Ini.EndUpdate();
}

void ReadSectionList(TIniFile32 &Ini, const QString &Section, QStringList &List)
{
    QStringList lines;
    Ini.ReadSectionLines(Section, &lines);
    List.clear();
    for (const QString &line : lines) {
        // Only the first "=" separates, so "0=a=b" gives "a=b". The keys are not looked at and do
        // not sort the items.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        List.append(TrimBlanks(eq < 0 ? line : line.mid(eq + 1)));
    }
}

} // namespace sporalyx
