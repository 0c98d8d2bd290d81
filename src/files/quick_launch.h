// Quick launch: the command lines of the Extras page with their ten macros (folders, open specimen
// files, measurement summaries), split into a program and one parameter, and carried out without a
// shell: a program is started detached with the parameter as a single argument, a document, folder
// or web address goes to the desktop's default handler.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace sporalyx
{

// What the macros stand for at the moment of a launch. Folders end in "/".
struct TLaunchMacros {
    QString CamFiles;
    QString Images;
    QString Stack;
    QString Gallery;
    QString MyDocuments;
    QString MyPictures;
    QString Measure; // file name of the open specimen, empty when none
    QString Compare; // file name of the open comparison, empty when none
    QString Comparison; // one-line size summary of the comparison table
    QString Measurements; // one-line size summary of the measurement table
};

// Replaces the macros in their fixed order, each everywhere and without regard to case. The short
// "%Measure%" and "%Compare%" come before "%Measurements%" and "%Comparison%" and are no part of them,
// so both of a pair can stand in one line.
QString ExpandLaunchMacros(const QString &line, const TLaunchMacros &macros);

// A command line split at its first comma: the program (trimmed) and the parameter text (trimmed, further
// commas kept inside it). One pair of double quotes around either part is taken off, so that a line
// written with quoted names means the same as one without.
struct TLaunchCommand {
    QString Program;
    QString Parameters;
    bool HasParameters = false;
};
TLaunchCommand SplitLaunchLine(const QString &expanded);

enum class TLaunchKind {
    Nothing, // an empty line
    StartProgram, // an executable file, by path or found on the search path
    OpenDocument, // an existing file that is not executable, or a folder
    OpenUrl, // a web address or other URL with a scheme
    NotFound // neither a program nor a file nor a folder
};

struct TLaunchPlan {
    TLaunchKind Kind = TLaunchKind::Nothing;
    QString Program; // the executable's full path for StartProgram, else the program text
    QStringList Arguments; // the parameter text as one argument, or none
    QUrl Url; // for OpenDocument and OpenUrl
};

// Decides how a split command line is carried out. A relative path is taken from the current folder; a
// bare name without "/" that is not a file there is looked up on the search path.
TLaunchPlan PlanLaunch(const TLaunchCommand &command);

// How a plan reaches the system; tests replace both so that nothing real is opened.
struct TLaunchHooks {
    // Starts a program detached; false when it could not be started. Default: QProcess::startDetached.
    std::function<bool(const QString &program, const QStringList &arguments)> StartDetached;
    // Opens a document, folder or URL with its default handler; false on failure. Has no default here
    // (the desktop services live above this library); without it such a launch fails.
    std::function<bool(const QUrl &url)> OpenUrl;
};

// Carries out the plan. Returns an empty string on success (or for an empty line), else a short message
// for the user naming the program.
QString RunLaunch(const TLaunchPlan &plan, const TLaunchHooks &hooks);

// Expand, split, plan and run one line.
QString QuickLaunch(const QString &line, const TLaunchMacros &macros, const TLaunchHooks &hooks);

} // namespace sporalyx
