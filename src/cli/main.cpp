// sporalyx-cli: the program's batch commands from the command line, without a window.
#include "cli/cli_commands.h"

#include <QGuiApplication>

#include <array>
#include <cstdio>

namespace sporalyx
{

// Looks up the command named by the first argument in a table and runs it with the remaining
// arguments. The command's return value becomes the exit code. The usage text is printed from the
// same table, so a new row appears in the lookup and in the help together. Errors and messages go
// to stderr, which leaves stdout to the requested output.
std::span<const TCliCommand> CliCommands()
{
    // Static, so the returned span stays valid after the call. The array size has to match the
    // rows: a larger number would add empty rows at the end.
    static const std::array<TCliCommand, 5> commands { {
        { "stack",
            "[--matrix nearest|3x3|wide] [--align] [--depth-map FILE] [--despeckle] [--smooth] [--sharpen] "
            "[--quality N] -o OUT FRAME...",
            "combines frames taken at several focus depths into one sharp picture",
            RunStackCommand },
        { "calibrate",
            "[--spacing UM] [--save-lens FILE] PICTURE...",
            "finds the scale of pictures of a stage micrometer from their ticks",
            RunCalibrateCommand },
        { "scalebar",
            "--scale UM_PER_PX [--corner CORNER] [--color COLOR] [--unit TEXT] IN OUT",
            "draws a scale bar of a round length with its label into a picture",
            RunScaleBarCommand },
        { "measure",
            "--scale UM_PER_PX | --lens FILE [--all] [--min-size UM] [--sharpness F] PICTURE...",
            "finds the spores in pictures and prints their lengths and widths",
            RunMeasureCommand },
        { "report",
            "[--outer minmax|5|10] [--json] SPECIMEN.cam [COMPARE.cam]",
            "prints the description line, figures and comparison tests of one or two specimens",
            RunReportCommand },
    } };
    return commands;
}

// The text is an argument, not the format, so a percent sign in a file name prints as it stands.
void CliError(const QString &Text)
{
    std::fprintf(stderr, "sporalyx-cli: %s\n", Text.toLocal8Bit().constData());
}

void CliMessage(const QString &Text)
{
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

namespace
{

void PrintUsage(std::FILE *To)
{
    std::fprintf(To, "Usage: sporalyx-cli COMMAND [ARGUMENTS]\n\nCommands:\n");
    for (const TCliCommand &c : CliCommands())
        std::fprintf(To, "  %s %s\n      %s\n", c.Name, c.Synopsis, c.Summary);
    std::fprintf(To,
        "\n\"sporalyx-cli COMMAND --help\" describes a command. Exit codes: 0 done, 1 failed, "
        "2 bad command line.\n");
}

} // namespace

} // namespace sporalyx

int main(int argc, char **argv)
{
    using namespace sporalyx;
    // Pictures and their fonts need the GUI application object, never a window or a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this, because the constructor loads the platform
    // plugin.
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    const QString name = args.takeFirst();
    // Help is matched here as the first word only; "stack --help" reaches the stack command with
    // "--help" in its arguments.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return ExitOk;
    }
    for (const TCliCommand &c : CliCommands())
        if (name == QLatin1String(c.Name)) {
            // A std::exception from a command ends as an error line and ExitFailed instead of
            // terminating the program.
            try {
                return c.Run(args);
            } catch (const std::exception &e) {
                CliError(QString::fromUtf8(e.what()));
                return ExitFailed;
            }
        }
    CliError(QString("unknown command \"%1\"").arg(name));
    PrintUsage(stderr);
    return ExitUsage;
}
