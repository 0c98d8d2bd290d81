/*
 * Carries a typed command line through four steps, each feeding the next: macros are replaced by
 * text, the result is split at its first comma, the program part is matched against files, URLs
 * and the search path, and the resulting plan is run. Planning reads the disk but starts nothing,
 * so a plan can be examined without side effects. No state is kept between calls, and problems
 * come back as message text.
 */
#include "files/quick_launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <utility>

namespace sporalyx
{

namespace
{

// A part wrapped in one pair of double quotes loses them; a part such as "a" "b" holds more than one
// quoted text and is kept as typed.
QString Unquoted(const QString &text)
{
    // The size test comes first because front() and back() need a non-empty string, and because a
    // lone quote character would otherwise count as both ends of a pair.
    if (text.size() >= 2 && text.front() == QLatin1Char('"') && text.back() == QLatin1Char('"')
        && !text.mid(1, text.size() - 2).contains(QLatin1Char('"')))
        return text.mid(1, text.size() - 2).trimmed();
    return text;
}

// A file the system can start: executable, and a binary or a script by its first bytes. On a FAT or
// NTFS mount every file carries the execute bit, and a picture there is still a document.
bool IsProgramFile(const QFileInfo &info)
{
    // Folders usually carry the execute bit too, so isFile() is what keeps them out.
    if (!info.isFile() || !info.isExecutable())
        return false;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // The literal is in two pieces because a hex escape takes in every hex digit after it, and the
    // E would become part of the number. A file shorter than a mark does not match.
    return head.startsWith("\x7F"
                           "ELF")
        || head.startsWith("#!");
}

bool LooksLikeUrl(const QString &text)
{
    // A scheme of two letters or more, so that nothing like a one-letter drive name counts.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch();
}

} // namespace

QString ExpandLaunchMacros(const QString &line, const TLaunchMacros &macros)
{
    // The table points at the caller's strings without copying them. Its order matters: text put
    // in by one entry is searched again for the entries below it.
    const std::pair<const char *, const QString *> table[] = {
        { "%CamFiles%", &macros.CamFiles },
        { "%Images%", &macros.Images },
        { "%Stack%", &macros.Stack },
        { "%Gallery%", &macros.Gallery },
        { "%MyDocuments%", &macros.MyDocuments },
        { "%MyPictures%", &macros.MyPictures },
        { "%Measure%", &macros.Measure },
        { "%Compare%", &macros.Compare },
        { "%Comparison%", &macros.Comparison },
        { "%Measurements%", &macros.Measurements },
    };
    QString text = line;
    for (const auto &[macro, value] : table)
        text.replace(QLatin1String(macro), *value, Qt::CaseInsensitive);
    return text;
}

TLaunchCommand SplitLaunchLine(const QString &expanded)
{
    TLaunchCommand command;
    const qsizetype comma = expanded.indexOf(QLatin1Char(','));
    // Without a comma HasParameters stays false. With one, "view, a.jpg, b.jpg" gives the program
    // "view" and the single parameter "a.jpg, b.jpg".
    if (comma < 0) {
        command.Program = Unquoted(expanded.trimmed());
        return command;
    }
    command.Program = Unquoted(expanded.left(comma).trimmed());
    command.Parameters = Unquoted(expanded.mid(comma + 1).trimmed());
    command.HasParameters = true;
    return command;
}

TLaunchPlan PlanLaunch(const TLaunchCommand &command)
{
    TLaunchPlan plan;
    plan.Program = command.Program;
    // The flag decides, not the text: "view," passes one empty argument, "view" passes none.
    if (command.HasParameters)
        plan.Arguments << command.Parameters;
    // Caught before the lookups, so that RunLaunch answers a blank line without a message.
    if (command.Program.isEmpty()) {
        plan.Kind = TLaunchKind::Nothing;
        return plan;
    }
    const QFileInfo info(command.Program);
    // An existing path wins over both later readings, so a file in the current folder hides a
    // program of the same name on the search path.
    if (info.exists()) {
        if (IsProgramFile(info)) {
            plan.Kind = TLaunchKind::StartProgram;
            // The full path keeps QProcess from looking a bare name up on the search path instead.
            plan.Program = info.absoluteFilePath();
        } else {
            plan.Kind = TLaunchKind::OpenDocument;
            plan.Url = QUrl::fromLocalFile(QDir::cleanPath(info.absoluteFilePath()));
        }
        return plan;
    }
    // A URL usually contains "/", hence the second test. Other text with "/" is a path that does
    // not exist, and goes straight to NotFound without a search.
    if (!command.Program.contains(QLatin1Char('/')) || LooksLikeUrl(command.Program)) {
        if (LooksLikeUrl(command.Program)) {
            plan.Kind = TLaunchKind::OpenUrl;
            plan.Url = QUrl(command.Program);
            return plan;
        }
        const QString found = QStandardPaths::findExecutable(command.Program);
        if (!found.isEmpty()) {
            plan.Kind = TLaunchKind::StartProgram;
            plan.Program = found;
            return plan;
        }
    }
    plan.Kind = TLaunchKind::NotFound;
    return plan;
}

QString RunLaunch(const TLaunchPlan &plan, const TLaunchHooks &hooks)
{
    switch (plan.Kind) {
    case TLaunchKind::Nothing:
        return QString();
    case TLaunchKind::NotFound:
        return QStringLiteral("Cannot launch \"%1\": there is no such program, file or folder.")
            .arg(plan.Program);
    case TLaunchKind::StartProgram: {
        const bool started = hooks.StartDetached ? hooks.StartDetached(plan.Program, plan.Arguments)
                                                 : QProcess::startDetached(plan.Program, plan.Arguments);
        return started ? QString() : QStringLiteral("Cannot start \"%1\".").arg(plan.Program);
    }
    // Only the URL is handed over; plan.Arguments plays no part for these two kinds.
    case TLaunchKind::OpenDocument:
    case TLaunchKind::OpenUrl:
        if (hooks.OpenUrl && hooks.OpenUrl(plan.Url))
            return QString();
        return QStringLiteral("Cannot open \"%1\": no program is set up to open it.").arg(plan.Program);
    }
    // Reached only if Kind holds a value outside the enumeration.
    return QString();
}

QString QuickLaunch(const QString &line, const TLaunchMacros &macros, const TLaunchHooks &hooks)
{
    // Macros are expanded before the split, so a comma inside a macro's value can be the one that
    // separates program and parameter.
    return RunLaunch(PlanLaunch(SplitLaunchLine(ExpandLaunchMacros(line, macros))), hooks);
}

} // namespace sporalyx
