// "sporalyx-cli report": the spore report of a specimen, and of its comparison with a second one, as
// the Statistics page's "Report ..." shows it: description lines, figures, tests; or the same as JSON.
#include "cli/cli_commands.h"
#include "measure/specimen_file.h"
#include "stats/spore_report.h"

#include <cstdio>
#include <optional>

namespace sporalyx
{
namespace
{

// Reads one or two specimen files and prints a report on them as text or JSON. Each file becomes a
// spore collection; the first is the subject of the report and the second, if there is one, the
// comparison. MakeSporeReport works out a single report, and the output option merely selects how
// it is written. Nothing reaches stdout until the files have been read, so a failed read leaves no
// partial report.
const char *ReportHelp =
    R"(Usage: sporalyx-cli report [--outer minmax|5|10] [--json] SPECIMEN.cam [COMPARE.cam]

Prints the spore report of SPECIMEN.cam: its description line, such as
  (8.1–)9.2–10.5(–12.0) × (4.0–)4.5–5.1(–5.9) µm, Q = (1.70–)1.85–2.10(–2.40),
  Lm × Wm = 9.8 × 4.8 µm, Qm = 2.04, n = 30
with the inner range from the lower to the upper quartile, the mean ± SD and the table of figures.
With COMPARE.cam also its line and, for L, W and Q, Welch's t-test, the Mann–Whitney U test and
Hedges' g (at least 5 measurements on each side), with a sentence saying what differs.
Numbers use the decimal separator of the locale.

  --outer minmax|5|10   the outer values: minimum and maximum (default), the 5 and 95 or the
                        10 and 90 percentiles
  --json                a JSON object instead (numbers with a decimal point, full precision)

Exit codes: 0 done, 1 a file could not be read, 2 bad command line.
)";

// Adds the pointer to the help after the problem and yields ExitUsage for the caller to return.
int Usage(const QString &Problem)
{
    CliError(Problem);
    CliMessage("Try \"sporalyx-cli report --help\".");
    return ExitUsage;
}

} // namespace

// Options and files may be mixed in any order; the order of the files matters, as the first one is
// described and the second compared with it.
int RunReportCommand(const QStringList &Args)
{
    TOuterValues outer = ovMinMax;
    bool json = false;
    QStringList files;
    for (int i = 0; i < Args.size(); ++i) {
        const QString &a = Args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(ReportHelp, stdout);
            return ExitOk;
        }
        if (a == "--json") {
            json = true;
            continue;
        }
        if (a == "--outer") {
            if (i + 1 >= Args.size())
                return Usage("--outer needs a value");
            // Taken as text and matched exactly, so "5.0" or "05" is refused.
            const QString value = Args[++i];
            if (value == "minmax")
                outer = ovMinMax;
            else if (value == "5")
                outer = ovPercentile5;
            else if (value == "10")
                outer = ovPercentile10;
            else
                return Usage(QString("--outer takes minmax, 5 or 10, not \"%1\"").arg(value));
            continue;
        }
        // A lone "-" passes this test and is kept as a file name.
        if (a.startsWith("-") && a.size() > 1)
            return Usage(QString("unknown option \"%1\"").arg(a));
        files << a;
    }
    if (files.isEmpty())
        return Usage("no specimen given");
    // Checked before reading, so a surplus file is a command line error even if the files do not
    // exist.
    if (files.size() > 2)
        return Usage("at most two specimens: SPECIMEN.cam [COMPARE.cam]");

    std::vector<TSporeCollection> collections;
    for (const QString &file : files) {
        const TSpecimenLoad load = ReadSpecimen(file, 640, 480, false);
        // The first file that fails ends the command, unlike in "measure", because a comparison
        // with one side absent would be a different report.
        if (!load.Ok) {
            CliError(load.Error.isEmpty() ? QString("cannot read \"%1\"").arg(file) : load.Error);
            return ExitFailed;
        }
        collections.push_back(CollectionFromRows(load.Rows, file));
    }
    // Stays empty for a single file, which tells MakeSporeReport that there is nothing to compare.
    std::optional<TSporeCollection> compare;
    if (collections.size() == 2)
        compare = collections[1];
    const TSporeReport report = MakeSporeReport(collections[0], compare, outer);
    const QString text = json ? ReportJson(report) : ReportText(report);
    // Written as UTF-8 whatever the locale, since the report can hold signs such as × and µ; the
    // error messages use the local encoding.
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return ExitOk;
}

} // namespace sporalyx
