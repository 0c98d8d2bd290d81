// "sporalyx-cli measure": the spores of pictures found and measured by the same core function as the
// Measure page's "Detect Spores", one CSV line per spore.
#include "cli/cli_commands.h"
#include "imaging/picture_files.h"
#include "measure/lens_file.h"
#include "measure/scale_fit.h"
#include "measure/spore_finder.h"

#include <cmath>
#include <cstdio>

namespace sporalyx
{
namespace
{

// Turns a list of pictures into CSV lines of spore measurements on stdout. The arguments are
// checked in full first, then the scale is settled, either as one number for all pictures or from
// a lens file that is fitted to each picture's size. Each picture is then loaded, searched with
// that scale and printed before the next one is loaded. Problems go to stderr, so the CSV can be
// redirected on its own.
const char *MeasureHelp =
    R"(Usage: sporalyx-cli measure (--scale UM_PER_PX | --lens FILE) [--all] [--min-size UM]
                           [--sharpness F] PICTURE...

Finds the spores in each PICTURE and prints one line per accepted spore after the header
"file,x_px,y_px,L_um,W_um,Q,angle_deg": the centre of its outline in picture pixels (the top-left
pixel covers [0,1)x[0,1)), its length (largest extent of the outline) and width (extent across the
length) in micrometres, Q = L/W, and the direction of L from +x toward +y (0 to 180 degrees).

  --scale UM_PER_PX  micrometres per picture pixel
  --lens FILE        the scale of a lens file (converted for a picture of another size of the
                     same shape)
  --all              also the objects left out, with a "status" column giving the reason
                     (accepted, touching, edge-cut, out-of-focus, size-shape, irregular, open-outline)
  --min-size UM      objects shorter than this are no spores (default 2)
  --sharpness F      out of focus below this fraction of the others' edge sharpness (default 0.5)

Exit codes: 0 every picture was read, 1 a picture or the lens file could not be read, 2 bad
command line.
)";

// Returns the exit code, so that a caller can report the problem and leave in a single return
// statement.
int Usage(const QString &Problem)
{
    CliError(Problem);
    CliMessage("Try \"sporalyx-cli measure --help\".");
    return ExitUsage;
}

bool PositiveNumber(const QString &Text, double &Value)
{
    bool ok = false;
    Value = Text.toDouble(&ok);
    return ok && std::isfinite(Value) && Value > 0;
}

} // namespace

// Arguments are handled from left to right, so "--help" wins over a mistake that comes after it
// but not over one before it. When an option is repeated, the last value counts.
int RunMeasureCommand(const QStringList &Args)
{
    // Zero stands for "no --scale given"; PositiveNumber lets no zero through, so the two cannot
    // be confused.
    double scale = 0;
    QString lensFile;
    bool all = false;
    TSporeOptions options;
    QStringList pictures;
    for (int i = 0; i < Args.size(); ++i) {
        const QString &a = Args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(MeasureHelp, stdout);
            return ExitOk;
        }
        if (a == "--all") {
            all = true;
            continue;
        }
        if (a == "--scale" || a == "--lens" || a == "--min-size" || a == "--sharpness") {
            if (i + 1 >= Args.size())
                return Usage(QString("%1 needs a value").arg(a));
            // Steps past the value so that the loop does not take it for a picture. The value may
            // itself begin with a dash: "--scale -1" is refused as a number, not as an unknown
            // option.
            const QString value = Args[++i];
            if (a == "--lens") {
                lensFile = value;
                continue;
            }
            double number = 0;
            if (!PositiveNumber(value, number))
                return Usage(QString("the value \"%1\" of %2 is not a positive number").arg(value, a));
            if (a == "--scale")
                scale = number;
            else if (a == "--min-size")
                options.MinSizeUm = number;
            else
                options.Sharpness = number;
            continue;
        }
        // A lone "-" is not an option and falls through to the picture names.
        if (a.startsWith("-") && a.size() > 1)
            return Usage(QString("unknown option \"%1\"").arg(a));
        pictures << a;
    }
    if (pictures.isEmpty())
        return Usage("no picture given");
    // Both sides are equal when both options or neither were given: with "--scale 0.1 --lens a" it
    // is true == true, with neither false == false. Either way the scale would be ambiguous or
    // absent.
    if ((scale > 0) == !lensFile.isEmpty())
        return Usage("give either --scale or --lens");

    TScaleInForce lensScale;
    if (!lensFile.isEmpty()) {
        TLensData lens;
        QString error;
        if (!ReadLensFile(lensFile, lens, error)) {
            CliError(error);
            return ExitFailed;
        }
        // The rule works on local copies, and the product of the two afterwards is the scale in
        // use.
        double factor = lens.CircleScaleFactor, magnification = lens.Magnification;
        ApplyOldScaleRule(factor, magnification);
        // Written as a negation so that a NaN product is refused too, which "<= 0" would let
        // through.
        if (!(factor * magnification > 0)) {
            CliError(QString("the lens file \"%1\" holds no scale").arg(lensFile));
            return ExitFailed;
        }
        // The lens picture's size is stored with the scale, since FitTo needs it to compare shapes
        // with each picture.
        lensScale.Set(factor * magnification, QSize(lens.ImageWidth, lens.ImageHeight), QString());
    }

    std::printf(
        all ? "file,x_px,y_px,L_um,W_um,Q,angle_deg,status\n" : "file,x_px,y_px,L_um,W_um,Q,angle_deg\n");
    // One unreadable picture does not stop the run: the others are still measured, and the failure
    // shows in the exit code at the end.
    int result = ExitOk;
    for (const QString &file : pictures) {
        QString error;
        const QImage picture = LoadPictureFile(file, error);
        // An error text counts as a failure even if a picture came back with it.
        if (picture.isNull() || !error.isEmpty()) {
            CliError(error.isEmpty() ? QString("cannot read \"%1\"").arg(file) : error);
            result = ExitFailed;
            continue;
        }
        double unitsPerPixel = scale;
        if (!lensFile.isEmpty()) {
            const TScaleFit fit = lensScale.FitTo(picture.size());
            unitsPerPixel = fit.CircleScaleFactor;
            // A mismatch in shape is a warning only; the picture is still measured and the exit
            // code stays unchanged.
            if (fit.Match == TScaleMatch::Mismatch)
                CliMessage(QString(
                    "%1: the lens was made at %2, another shape than %3; its scale is used as it stands")
                               .arg(file, SizeText(lensScale.MadeAt()), SizeText(picture.size())));
        }
        const TSporeDetection found = DetectSpores(picture, unitsPerPixel, options);
        const QByteArray name = file.toLocal8Bit();
        for (const TDetectedSpore &s : found.Spores) {
            if (!all && s.Status != TSporeStatus::Accepted)
                continue;
            std::printf("%s,%.2f,%.2f,%.3f,%.3f,%.3f,%.1f",
                name.constData(),
                s.X,
                s.Y,
                s.Length,
                s.Width,
                s.Q,
                s.AngleDeg);
            // Has to agree with the header chosen above, which has the status column under the
            // same condition.
            if (all)
                std::printf(",%s", SporeStatusKey(s.Status).toLatin1().constData());
            std::printf("\n");
        }
    }
    std::fflush(stdout);
    return result;
}

} // namespace sporalyx
