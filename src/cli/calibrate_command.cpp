// "sporalyx-cli calibrate": the scale of pictures of a stage micrometer, found from their ticks by the
// same core function as the window's calibration, and optionally saved as a lens file.
#include "cli/cli_commands.h"
#include "imaging/picture_files.h"
#include "measure/lens_file.h"
#include "measure/ruler_finder.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace sporalyx
{
namespace
{

// Continues after the shared codes 0 to 2 and must stay distinct from them.
constexpr int ExitNoRuler = 3;

const char *CalibrateHelp = R"(Usage: sporalyx-cli calibrate [--spacing UM] [--save-lens FILE] PICTURE...

Finds the ticks of a stage micrometer in each PICTURE and prints its scale, one line a picture
after the header "file,um_per_px,uncertainty,angle_deg,ticks". The uncertainty is three standard
errors of the fitted tick period; the angle is the ruler's direction, counter-clockwise from the
picture's rows.

  --spacing UM       length of one division of the micrometer, in micrometres (default 10)
  --save-lens FILE   write the scale as a lens file at the picture's size (one PICTURE only)

Exit codes: 0 every picture calibrated, 1 a picture could not be read or the lens file not
written, 2 bad command line, 3 a picture holds no ruler (the reason on stderr).
)";

// Returns the exit code so that a caller can report and leave in one statement.
int Usage(const QString &Problem)
{
    CliError(Problem);
    CliMessage("Try \"sporalyx-cli calibrate --help\".");
    return ExitUsage;
}

} // namespace

// Reads the whole command line before opening a picture, so a usage error leaves no partial table
// on stdout. After that a picture that fails does not stop the others; the exit code remembers it.
int RunCalibrateCommand(const QStringList &Args)
{
    double spacing = 10;
    QString lensFile;
    QStringList pictures;
    for (int i = 0; i < Args.size(); ++i) {
        const QString &a = Args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(CalibrateHelp, stdout);
            return ExitOk;
        }
        if (a == "--spacing" || a == "--save-lens") {
            if (i + 1 >= Args.size())
                return Usage(QString("%1 needs a value").arg(a));
            // The next argument is taken as the value whatever it looks like: "--spacing -5" is
            // refused as a number, not as an unknown option.
            const QString value = Args[++i];
            if (a == "--save-lens") {
                lensFile = value;
                continue;
            }
            bool ok = false;
            spacing = value.toDouble(&ok);
            if (!ok || !std::isfinite(spacing) || spacing <= 0)
                return Usage(QString("the spacing \"%1\" is not a positive number").arg(value));
            continue;
        }
        // A lone "-" is not an option and counts as a picture name.
        if (a.startsWith("-") && a.size() > 1)
            return Usage(QString("unknown option \"%1\"").arg(a));
        pictures << a;
    }
    if (pictures.isEmpty())
        return Usage("no picture given");
    // A lens file holds one scale, so several pictures would overwrite each other's.
    if (!lensFile.isEmpty() && pictures.size() != 1)
        return Usage("--save-lens takes exactly one picture");

    std::printf("file,um_per_px,uncertainty,angle_deg,ticks\n");
    int result = ExitOk;
    for (const QString &file : pictures) {
        QString error;
        const QImage picture = LoadPictureFile(file, error);
        if (picture.isNull() || !error.isEmpty()) {
            CliError(error.isEmpty() ? QString("cannot read \"%1\"").arg(file) : error);
            // An unreadable picture outranks a missing ruler in either order: no ruler and then
            // unreadable ends with 1, and so does the reverse.
            result = ExitFailed;
            continue;
        }
        const TRulerFit fit = FindRuler(picture, spacing);
        if (!fit.Found) {
            CliError(QString("%1: %2").arg(file, fit.Reason));
            if (result == ExitOk)
                result = ExitNoRuler;
            continue;
        }
        std::printf("%s,%.6f,%.6f,%.2f,%d\n",
            file.toLocal8Bit().constData(),
            fit.UnitsPerPixel,
            fit.Uncertainty,
            fit.AngleDeg,
            fit.Ticks);
        if (!lensFile.isEmpty()) {
            TLensData lens;
            // The scale goes in as micrometres per pixel at magnification 1, together with the
            // picture size it was measured at.
            lens.CircleScaleFactor = fit.UnitsPerPixel;
            lens.Magnification = 1;
            lens.ImageWidth = picture.width();
            lens.ImageHeight = picture.height();
            // An absolute path gives the file's folder even when only a bare name was typed.
            const QString absolute = QFileInfo(lensFile).absoluteFilePath();
            const QString failed = SaveLensFile(absolute, QFileInfo(absolute).path() + "/", lens);
            if (!failed.isEmpty()) {
                CliError(failed);
                // The scale has already been printed by now, so a failed save shows only on stderr
                // and in the exit code.
                result = ExitFailed;
            }
        }
    }
    std::fflush(stdout);
    return result;
}

} // namespace sporalyx
