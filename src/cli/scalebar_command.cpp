// "sporalyx-cli scalebar": draws a scale bar with its label into a picture, laid out by the same core
// function as the Measure view's "Scale Bar", and writes the result through the view's picture saver.
#include "cli/cli_commands.h"
#include "imaging/picture_files.h"
#include "measure/scale_bar.h"
#include "measure/view_picture_file.h"

#include <QColor>

#include <cmath>
#include <cstdio>

namespace sporalyx
{
namespace
{

// Loads a picture, draws a scale bar into it in memory and saves it under a second name. The
// command line is checked completely before the input is opened. The layout is computed from the
// picture's size, the scale, the corner and the unit, and it has to be valid before anything is
// drawn or saved. The closing message goes to stderr and takes its label and pixel length from
// that same layout.
const char *ScaleBarHelp =
    R"(Usage: sporalyx-cli scalebar --scale UM_PER_PX [--corner CORNER] [--color COLOR] [--unit TEXT] IN OUT

Draws a scale bar into the picture IN and writes it to OUT (JPEG, GIF, PNG or BMP by its
extension). The bar has a round length (1, 2 or 5 times a power of ten) of about a fifth of the
picture's width, with its label above it.

  --scale UM_PER_PX   the size of one pixel in micrometres (or in the unit given by --unit)
  --corner CORNER     bottom-right (default), bottom-left, top-left or top-right
  --color COLOR       the bar's and label's colour: a name (white, black, yellow ...) or #RRGGBB
                      (default white)
  --unit TEXT         the unit written after the length (default µm)

Exit codes: 0 written, 1 IN could not be read, is too small for a bar, or OUT not written,
2 bad command line.
)";

// Leaves with ExitUsage, which tells a script that the call was wrong rather than a picture.
int Usage(const QString &Problem)
{
    CliError(Problem);
    CliMessage("Try \"sporalyx-cli scalebar --help\".");
    return ExitUsage;
}

} // namespace

// The first file name is the input and the second the output; options may stand before, between or
// after them.
int RunScaleBarCommand(const QStringList &Args)
{
    double scale = 0;
    bool scaleGiven = false;
    TScaleBarCorner corner = sbBottomRight;
    QColor color(Qt::white);
    // The micro sign is written as an escape, so the label does not depend on the encoding of the
    // source file.
    QString unit = QStringLiteral("\u00b5m");
    QStringList files;
    for (qsizetype i = 0; i < Args.size(); ++i) {
        QString a = Args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(ScaleBarHelp, stdout);
            return ExitOk;
        }
        // Words with a single dash, such as "-x.png", count as file names here; "-h" has been
        // dealt with above.
        if (!a.startsWith("--") || a == "--") {
            files << a;
            continue;
        }
        // "--name=value" is the same as "--name value".
        QString value;
        bool haveValue = false;
        // Splits at the first equals sign: in "--scale=0.25" it is at index 7, which gives the
        // name "--scale" and the value "0.25". A later equals sign stays in the value, so
        // "--unit=a=b" sets the unit "a=b".
        if (const qsizetype eq = a.indexOf('='); eq > 0) {
            value = a.mid(eq + 1);
            a = a.left(eq);
            haveValue = true;
        }
        // Tested before a value is fetched, so a misspelt last option is reported as unknown and
        // not as lacking a value.
        if (a != "--scale" && a != "--corner" && a != "--color" && a != "--unit")
            return Usage(QString("unknown option \"%1\"").arg(a));
        // A separate flag is needed because "--unit=" has an empty value that was still given;
        // testing the value for emptiness would swallow the next argument.
        if (!haveValue) {
            if (i + 1 >= Args.size())
                return Usage(QString("%1 needs a value").arg(a));
            value = Args[++i];
        }
        if (a == "--scale") {
            bool ok = false;
            scale = value.toDouble(&ok);
            if (!ok || !std::isfinite(scale) || scale <= 0)
                return Usage(QString("the scale \"%1\" is not a positive number").arg(value));
            scaleGiven = true;
        } else if (a == "--corner") {
            if (!ScaleBarCornerFromName(value, corner))
                return Usage(QString("unknown corner \"%1\"").arg(value));
        } else if (a == "--color") {
            color = QColor::fromString(value);
            // A name that Qt does not know gives an invalid colour, which is caught here instead
            // of being drawn with.
            if (!color.isValid())
                return Usage(QString("unknown colour \"%1\"").arg(value));
        } else {
            unit = value;
        }
    }
    if (!scaleGiven)
        return Usage(QString("no scale given (--scale UM_PER_PX): ") + ScaleBarNoScaleMessage);
    if (files.size() != 2)
        return Usage("give one input and one output picture");

    QString error;
    QImage picture = LoadPictureFile(files[0], error);
    if (picture.isNull() || !error.isEmpty()) {
        CliError(error.isEmpty() ? QString("cannot read \"%1\"").arg(files[0]) : error);
        return ExitFailed;
    }
    const TScaleBarLayout layout = ScaleBarLayout(picture.width(), picture.height(), scale, corner, unit);
    // An invalid layout ends the command before the output is touched.
    if (!layout.Valid) {
        CliError(QString("%1: %2").arg(files[0], ScaleBarTooSmallMessage));
        return ExitFailed;
    }
    DrawScaleBar(picture, layout, color);
    const TSavePictureResult saved = SaveViewPicture(picture, files[1], &error);
    // Has its own message because the cure is another file name; the other failures pass on the
    // saver's error text.
    if (saved == spUnknownType) {
        CliError(QString("\"%1\": the output must end in .jpg, .gif, .png or .bmp").arg(files[1]));
        return ExitFailed;
    }
    if (saved != spSaved) {
        CliError(QString("cannot write \"%1\": %2").arg(files[1], error));
        return ExitFailed;
    }
    CliMessage(QString("%1: a bar of %2 (%3 pixels)").arg(files[1], layout.Label).arg(layout.Bar.width()));
    return ExitOk;
}

} // namespace sporalyx
