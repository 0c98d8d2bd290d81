// The subcommands of sporalyx-cli: each takes the arguments after its name and returns the process's
// exit code. Adding a command means one entry in CliCommands() and one function.
#pragma once

#include <QStringList>

#include <span>

namespace sporalyx
{

// Exit codes shared by every command.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1; // the work could not be done (unreadable input, unwritable output)
constexpr int ExitUsage = 2; // bad command line

struct TCliCommand {
    const char *Name;
    const char *Synopsis; // the arguments, for the usage text
    const char *Summary;
    int (*Run)(const QStringList &Args);
};

std::span<const TCliCommand> CliCommands();

// Messages to stderr, one line each.
void CliError(const QString &Text);
void CliMessage(const QString &Text);

int RunStackCommand(const QStringList &Args);
int RunCalibrateCommand(const QStringList &Args);
int RunScaleBarCommand(const QStringList &Args);
int RunMeasureCommand(const QStringList &Args);
int RunReportCommand(const QStringList &Args);

} // namespace sporalyx
