/*
 * Follows a launch line through its stages: macros are expanded, the first comma splits program
 * from parameter, a plan picks what kind of launch it is, and QuickLaunch carries it out. The
 * early tests take the stages one at a time. The later ones run the whole path, first with hooks
 * that stand in for starting programs and opening addresses, then with a real script. QuickLaunch
 * reports through its return value: an empty text means there is nothing to complain of, anything
 * else is a message for the user.
 */
#include "files/quick_launch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

TLaunchMacros SampleMacros()
{
    // Folder values end in a slash, so a line can write %CamFiles%%Measure% with nothing between
    // and get a full path.
    TLaunchMacros m;
    m.CamFiles = "/w/CamFiles/";
    m.Images = "/w/Images/";
    m.Stack = "/w/Images/Stack/";
    m.Gallery = "/w/Images/Gallery1/";
    m.MyDocuments = "/home/u/Documents/";
    m.MyPictures = "/home/u/Pictures/";
    m.Measure = "spores.cam";
    m.Compare = "other.cam";
    m.Comparison = "9.0-10.0 x 5.0, Q=1.80";
    m.Measurements = "12.1-14.0 x 6.2-7.0, Q=1.95-2.10";
    return m;
}

} // namespace

TEST(QuickLaunch, MacrosExpandInOrderWithoutRegardToCase)
{
    struct TCase {
        const char *line;
        const char *expanded;
    };
    // A name that is not a macro, or one without its closing percent sign, stays in the text as
    // written.
    const TCase cases[] = {
        { "%CamFiles%", "/w/CamFiles/" },
        { "%Images%", "/w/Images/" },
        { "%Stack%", "/w/Images/Stack/" },
        { "%Gallery%", "/w/Images/Gallery1/" },
        { "%MyDocuments%", "/home/u/Documents/" },
        { "%MyPictures%", "/home/u/Pictures/" },
        { "%Measure%", "spores.cam" },
        { "%Compare%", "other.cam" },
        { "%Comparison%", "9.0-10.0 x 5.0, Q=1.80" },
        { "%Measurements%", "12.1-14.0 x 6.2-7.0, Q=1.95-2.10" },
        { "%measure%", "spores.cam" },
        { "%CAMFILES%%mEaSuRe%", "/w/CamFiles/spores.cam" },
        // The short macros must not eat the start of the long ones, in either order in the line.
        { "%Measure% %Measurements%", "spores.cam 12.1-14.0 x 6.2-7.0, Q=1.95-2.10" },
        { "%Measurements%|%Measure%", "12.1-14.0 x 6.2-7.0, Q=1.95-2.10|spores.cam" },
        { "%Comparison%/%Compare%", "9.0-10.0 x 5.0, Q=1.80/other.cam" },
        { "%Stack%%Stack%", "/w/Images/Stack//w/Images/Stack/" },
        { "%Unknown% 100%", "%Unknown% 100%" },
        { "%Images", "%Images" },
    };
    const TLaunchMacros m = SampleMacros();
    for (const TCase &c : cases)
        EXPECT_EQ(ExpandLaunchMacros(c.line, m), QString(c.expanded)) << c.line;
}

TEST(QuickLaunch, FileMacrosAreEmptyWithoutOpenSpecimens)
{
    TLaunchMacros m = SampleMacros();
    m.Measure.clear();
    m.Compare.clear();
    // Only the file macro drops out; the folder in front of it remains, so the parameter becomes
    // the bare folder.
    EXPECT_EQ(ExpandLaunchMacros("viewer,%CamFiles%%Measure%", m), "viewer,/w/CamFiles/");
    EXPECT_EQ(ExpandLaunchMacros("[%compare%]", m), "[]");
    // A summary that carries commas stays inside the one parameter.
    const TLaunchCommand c = SplitLaunchLine(ExpandLaunchMacros("echo, %Measurements%", m));
    EXPECT_EQ(c.Parameters, "12.1-14.0 x 6.2-7.0, Q=1.95-2.10");
}

TEST(QuickLaunch, TheFirstCommaSplitsProgramFromOneParameter)
{
    struct TCase {
        const char *line;
        const char *program;
        bool hasParameters;
        const char *parameters;
    };
    // Both halves are trimmed, and a pair of quotes around a whole half is removed. Quotes stay
    // when they enclose separate pieces, as in "a b.jpg" "c.jpg", because taking off the outer two
    // would leave unbalanced text.
    const TCase cases[] = {
        { "  /usr/bin/gimp  ", "/usr/bin/gimp", false, "" },
        { "gimp, /w/Images/a.jpg ", "gimp", true, "/w/Images/a.jpg" },
        { "calc,a.csv, b.csv,c", "calc", true, "a.csv, b.csv,c" },
        { "\"/opt/My Tool/run\", \"x y\"", "/opt/My Tool/run", true, "x y" },
        { "tool,", "tool", true, "" },
        { "viewer, \"a b.jpg\" \"c.jpg\"", "viewer", true, "\"a b.jpg\" \"c.jpg\"" },
        { "", "", false, "" },
        { "   ", "", false, "" },
    };
    for (const TCase &c : cases) {
        const TLaunchCommand command = SplitLaunchLine(c.line);
        EXPECT_EQ(command.Program, QString(c.program)) << c.line;
        // HasParameters tells "tool," from "tool": both have an empty parameter text, but only the
        // first contains a comma.
        EXPECT_EQ(command.HasParameters, c.hasParameters) << c.line;
        EXPECT_EQ(command.Parameters, QString(c.parameters)) << c.line;
    }
}

TEST(QuickLaunch, PlansDocumentsFoldersProgramsAndAddresses)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile doc(tmp.filePath("notes.txt"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();

    TLaunchPlan p = PlanLaunch(SplitLaunchLine(tmp.path()));
    EXPECT_EQ(p.Kind, TLaunchKind::OpenDocument);
    EXPECT_EQ(p.Url, QUrl::fromLocalFile(tmp.path()));

    // An existing document is opened on its own, and the parameter after the comma plays no part.
    p = PlanLaunch(SplitLaunchLine(tmp.filePath("notes.txt") + ",ignored"));
    EXPECT_EQ(p.Kind, TLaunchKind::OpenDocument);
    EXPECT_EQ(p.Url.toLocalFile(), tmp.filePath("notes.txt"));

    // The execute bit alone (every file on a FAT mount has it) does not make a picture a program.
    const auto executable = [&](const QString &name, const QByteArray &head) {
        // The chain stops at the first step that fails, and the flush puts the bytes on disk
        // before the planner looks at the file.
        QFile file(tmp.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.flush()
            && file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    };
    ASSERT_TRUE(executable("spore.jpg", "\xFF\xD8\xFF\xE0"));
    p = PlanLaunch(SplitLaunchLine(tmp.filePath("spore.jpg")));
    EXPECT_EQ(p.Kind, TLaunchKind::OpenDocument);
    EXPECT_EQ(p.Url.toLocalFile(), tmp.filePath("spore.jpg"));
    // This file has the execute bit like the picture before it, but its content starts with #!,
    // and it is planned as a program.
    ASSERT_TRUE(executable("run", "#!/bin/sh\n"));
    p = PlanLaunch(SplitLaunchLine(tmp.filePath("run") + ", x"));
    EXPECT_EQ(p.Kind, TLaunchKind::StartProgram);
    EXPECT_EQ(p.Program, tmp.filePath("run"));

    // A bare name is looked up and the plan holds the full path found, hence the check on the
    // ending only.
    p = PlanLaunch(SplitLaunchLine("sh, -c"));
    EXPECT_EQ(p.Kind, TLaunchKind::StartProgram);
    EXPECT_TRUE(p.Program.endsWith("/sh")) << p.Program.toStdString();
    EXPECT_EQ(p.Arguments, QStringList { "-c" });

    // Addresses go through the same comma split, so the query loses everything from its first
    // comma: b=c,d becomes b=c.
    p = PlanLaunch(SplitLaunchLine("https://example.org/a?b=c,d"));
    EXPECT_EQ(p.Kind, TLaunchKind::OpenUrl);
    EXPECT_EQ(p.Url, QUrl("https://example.org/a?b=c"));

    EXPECT_EQ(PlanLaunch(SplitLaunchLine("")).Kind, TLaunchKind::Nothing);
    EXPECT_EQ(PlanLaunch(SplitLaunchLine("no-such-program-sporalyx-xyz,a")).Kind, TLaunchKind::NotFound);
    EXPECT_EQ(PlanLaunch(SplitLaunchLine(tmp.filePath("missing/tool"))).Kind, TLaunchKind::NotFound);
}

TEST(QuickLaunch, FailuresGiveAMessageNamingTheProgram)
{
    // Counts calls to the address hook, to show which lines get that far.
    int opened = 0;
    TLaunchHooks hooks;
    hooks.StartDetached = [](const QString &, const QStringList &) {
        return false;
    };
    hooks.OpenUrl = [&](const QUrl &) {
        ++opened;
        return false;
    };
    const TLaunchMacros m = SampleMacros();
    EXPECT_TRUE(QuickLaunch("", m, hooks).isEmpty());
    EXPECT_TRUE(
        QuickLaunch("no-such-program-sporalyx-xyz, x", m, hooks).contains("no-such-program-sporalyx-xyz"));
    // The program is found this time, so the message comes from the start hook returning false.
    EXPECT_TRUE(QuickLaunch("sh", m, hooks).startsWith("Cannot start"));
    EXPECT_TRUE(QuickLaunch("/", m, hooks).contains("\"/\""));
    // Of the four lines only "/" is an existing folder, so it alone reached the address hook.
    EXPECT_EQ(opened, 1);

    hooks.OpenUrl = nullptr; // no desktop handler at all
    EXPECT_FALSE(QuickLaunch("/", m, hooks).isEmpty());

    QStringList started;
    hooks.StartDetached = [&](const QString &program, const QStringList &arguments) {
        started << program << arguments;
        return true;
    };
    EXPECT_TRUE(QuickLaunch("sh,%Measure%", m, hooks).isEmpty());
    // The program path and its single argument make two entries; the size must hold before the
    // second is read.
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(started[1], "spores.cam");
}

// A real start: shell syntax in the line must reach the program as literal argument text, since no
// shell stands between the line and the program.
TEST(QuickLaunch, ShellSyntaxReachesTheProgramAsOneLiteralArgument)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The space in the script's name makes the quotes around it in the launch line necessary.
    const QString script = tmp.filePath("record args");
    const QString out = tmp.filePath("args.out");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written under another name and renamed, so that the test never reads a half-written file.
        f.write(QString("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                    .arg(out)
                    .toUtf8());
        // Closed before the start, since Linux refuses to execute a file that is still open for
        // writing.
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    const QString marker = tmp.filePath("injected");
    TLaunchMacros m = SampleMacros();
    // Each piece would leave a trace if a shell read it: the touch commands would create the
    // marker, and the redirection a file named x.
    m.Measure = "a b; touch '" + marker + "' $(touch " + marker + ") `touch " + marker + "` | cat > x";
    // Only the first comma splits, so the second one and the quotes around q belong to the
    // argument.
    const QString line = "\"" + script + "\", %Measure%, 50% \"q\" ñ";
    TLaunchHooks hooks;
    hooks.OpenUrl = [](const QUrl &) {
        ADD_FAILURE() << "no desktop handler may be opened";
        return false;
    };
    ASSERT_EQ(QuickLaunch(line, m, hooks), QString());

    // The script runs on its own after QuickLaunch returns, so the test polls for its output for
    // up to ten seconds.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the started program wrote nothing";
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], m.Measure + ", 50% \"q\" ñ");
    EXPECT_FALSE(QFile::exists(marker));
    // The redirection target has no folder, so it would appear in the working directory and not
    // beside the marker.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("x")));
}
