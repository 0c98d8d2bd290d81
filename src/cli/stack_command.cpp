// "sporalyx-cli stack": focus stacking of picture files into one picture file, through the same core
// function as the Stack page.
#include "cli/cli_commands.h"
#include "imaging/focus_stack.h"
#include "imaging/picture_files.h"
#include "settings/safe_write.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <cstdio>
#include <vector>

namespace sporalyx
{
namespace
{

// Stacks a series of frames into one sharp picture and writes it, with a depth map if one was
// asked for. The arguments fill an options structure, and the output names are checked before the
// stacking starts. FocusStack then does the work and reports progress through a callback to
// stderr. Its result is encoded in memory and handed to WriteFileSafely as a whole, so an encoder
// failure leaves an existing output file alone. The depth map follows the same path after the
// picture.
const char *StackHelp = R"(Usage: sporalyx-cli stack [OPTIONS] -o OUT FRAME...

Combines FRAME... (frame 1 first; all of one size) into one picture in which every pixel comes
from the frame that is sharpest there, and writes it to OUT as JPEG, PNG, BMP or TIFF (48-bit)
by OUT's extension. A TIFF made from 48-bit TIFF frames keeps their 16-bit samples (unless
--despeckle, --smooth or --sharpen change the pixels; with --align the moved frames' samples
are resampled at 16 bits).

  --matrix nearest|3x3|wide
                        focus measure: contrast to the 8 neighbours (default), that summed
                        over 3 x 3 pixels, or summed over a wide window (9 x 9 pixels)
  --align               register every frame to frame 1 (shift, scale, small rotation) and
                        resample it before stacking; pixels a moved frame does not show are
                        never taken from it
  --depth-map FILE      also write the depth map: each pixel the number of the frame it came
                        from, frame 1 black, the last frame white (JPEG, PNG, BMP or TIFF by
                        FILE's extension)
  --despeckle           remove speckles from every frame before it is measured
  --smooth              Gaussian smoothing of the result
  --sharpen             Gaussian sharpening of the result (after smoothing when both)
  --quality N           JPEG quality 1..100 (default 90)
  -o, --output OUT      the picture to write; replaced only by a complete picture

Exit codes: 0 written, 1 a frame could not be read or OUT not written, 2 bad command line.
)";

// Used for mistakes in the command line; failures while reading, stacking or writing return
// ExitFailed instead.
int Usage(const QString &Problem)
{
    CliError(Problem);
    CliMessage("Try \"sporalyx-cli stack --help\".");
    return ExitUsage;
}

// Encodes the picture by the file's type; an empty result means the encoder failed.
QByteArray Encode(const QImage &Picture, TPictureType Type, int Quality)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // JPEG, PNG and BMP are written into the buffer and returned at the end, while TIFF returns
    // its own byte array directly.
    switch (Type) {
    case TPictureType::Jpeg:
        if (!EncodeJpeg(Picture, Quality, buffer))
            return {};
        break;
    case TPictureType::Tiff: {
        // The 8-bit values spread over the 16-bit range (times 257), as other programs read them.
        std::vector<std::uint16_t> samples(std::size_t(Picture.width()) * std::size_t(Picture.height()) * 3);
        // Runs on across the rows, because the TIFF encoder takes the samples as one block without
        // gaps: red, green, blue, left to right, top to bottom.
        std::size_t i = 0;
        for (int y = 0; y < Picture.height(); ++y) {
            // The cast needs 32-bit pixels, so a caller must not pass a picture in an 8-bit grey
            // or palette format. Rows are fetched one at a time since a QImage may pad them.
            const auto *row = reinterpret_cast<const QRgb *>(Picture.constScanLine(y));
            for (int x = 0; x < Picture.width(); ++x) {
                // 0 stays 0, 128 becomes 32896 and 255 becomes 65535, so black and white reach
                // both ends of the range; a factor of 256 would stop at 65280.
                samples[i++] = std::uint16_t(qRed(row[x]) * 257);
                samples[i++] = std::uint16_t(qGreen(row[x]) * 257);
                samples[i++] = std::uint16_t(qBlue(row[x]) * 257);
            }
        }
        QByteArray out;
        if (!EncodeTiff48(Picture.width(), Picture.height(), samples, out))
            return {};
        return out;
    }
    case TPictureType::Png:
    case TPictureType::Bmp: {
        QImageWriter writer(&buffer, Type == TPictureType::Png ? "png" : "bmp");
        if (!writer.write(Picture))
            return {};
        break;
    }
    // Other types give the empty result that callers treat as a failure.
    default:
        return {};
    }
    return buffer.data();
}

} // namespace

// Frames are stacked in the order given, and they may be mixed with options. Each option is read
// together with its value in one pass of the loop.
int RunStackCommand(const QStringList &Args)
{
    TFocusStackOptions options;
    QString output;
    QString depthMap;
    int quality = 90;
    QStringList frames;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < Args.size(); ++i) {
        QString arg = Args[i];
        // After "--" every argument is a frame, so a file name that begins with a dash can still
        // be given. A lone "-" is a frame name too.
        if (optionsEnd || !arg.startsWith('-') || arg == "-") {
            frames << arg;
            continue;
        }
        // "--name=value" is the same as "--name value".
        QString inlineValue;
        bool hasInline = false;
        // Only names with two dashes are split, so "-o=x.png" is an unknown option. The cut is at
        // the first equals sign: "--depth-map=a=b.png" names the file "a=b.png".
        if (arg.startsWith("--") && arg.contains('=')) {
            inlineValue = arg.mid(arg.indexOf('=') + 1);
            arg = arg.left(arg.indexOf('='));
            hasInline = true;
        }
        // Fetches the option's value, from behind the equals sign or else from the next argument.
        // In the second case it moves the loop's own index: for "-o out.png f1.tif" i goes from 0
        // to 1, and the loop goes on with f1.tif at 2. It returns false at the end of the list and
        // leaves Into as it was.
        auto value = [&](QString &Into) {
            if (hasInline) {
                Into = inlineValue;
                return true;
            }
            if (i + 1 >= Args.size())
                return false;
            Into = Args[++i];
            return true;
        };
        // Switches an option on and returns false if a value was attached, as in "--align=no". The
        // switch is on even then, which does no harm because the callers leave with a usage error.
        auto flag = [&](bool &Into) {
            Into = true;
            return !hasInline;
        };
        if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(StackHelp, stdout);
            return ExitOk;
        } else if (arg == "-o" || arg == "--output") {
            // The test for emptiness catches "--output=", where a value was given but holds
            // nothing.
            if (!value(output) || output.isEmpty())
                return Usage(QString("%1 needs a file name").arg(arg));
        } else if (arg == "--matrix") {
            QString m;
            if (!value(m))
                return Usage("--matrix needs \"nearest\", \"3x3\" or \"wide\"");
            if (m == "nearest")
                options.Measure = 11;
            else if (m == "3x3")
                options.Measure = 12;
            else if (m == "wide")
                options.Measure = WideMeasure;
            else
                return Usage(QString("--matrix takes \"nearest\", \"3x3\" or \"wide\", not \"%1\"").arg(m));
        } else if (arg == "--align") {
            if (!flag(options.AlignFrames))
                return Usage("--align takes no value");
        } else if (arg == "--depth-map") {
            if (!value(depthMap) || depthMap.isEmpty())
                return Usage("--depth-map needs a file name");
            // Has to be set along with the file name: the name alone decides further down whether
            // result.DepthMap is written.
            options.DepthMap = true;
        } else if (arg == "--quality") {
            QString q;
            bool ok = false;
            if (value(q))
                quality = q.toInt(&ok);
            // ok stays false both when no value follows and when the text is not a whole number,
            // so one test covers those cases and the range.
            if (!ok || quality < 1 || quality > 100)
                return Usage("--quality needs a number from 1 to 100");
        } else if (arg == "--despeckle") {
            if (!flag(options.DespeckleFrames))
                return Usage("--despeckle takes no value");
        } else if (arg == "--smooth") {
            if (!flag(options.GaussianSmooth))
                return Usage("--smooth takes no value");
        } else if (arg == "--sharpen") {
            if (!flag(options.GaussianSharpen))
                return Usage("--sharpen takes no value");
        } else {
            // Shows the argument as typed, because arg has lost anything from the equals sign on.
            // No value has been fetched in this branch, so i still points at the option.
            return Usage(QString("unknown option \"%1\"").arg(Args[i]));
        }
    }
    if (output.isEmpty())
        return Usage("no output file (-o OUT)");
    if (frames.isEmpty())
        return Usage("no frames to stack");
    const auto writable = [](TPictureType Type) {
        return Type == TPictureType::Jpeg || Type == TPictureType::Png || Type == TPictureType::Bmp
            || Type == TPictureType::Tiff;
    };
    // The type depends on the output name alone, not on the frames.
    const TPictureType type = PictureTypeOf(output);
    // Both names are checked before stacking, so a wrong extension is reported at once and not
    // after a long run. An empty name here can only be the depth map that was not asked for.
    for (const QString &file : { output, depthMap })
        if (!file.isEmpty() && !writable(PictureTypeOf(file)))
            return Usage(QString("\"%1\" has no extension of JPEG, PNG, BMP or TIFF (.jpg, .png, .bmp, .tif)")
                             .arg(file));

    CliMessage(
        frames.size() == 1 ? QString("Stacking 1 frame") : QString("Stacking %1 frames").arg(frames.size()));
    int shown = -1;
    // The lambda changes shown by reference, so it carries over from one call to the next.
    // Progress is printed when the tens change: after 37 was shown, 39 is skipped and 41 printed.
    const TFocusStackResult result = FocusStack(frames, options, [&shown](int Done, int Total) {
        // The product is formed in 64 bits, so a large Done cannot overflow when multiplied by
        // 100. A Total of 0 counts as finished and avoids the division.
        const int percent = Total > 0 ? int(qint64(Done) * 100 / Total) : 100;
        if (percent / 10 != shown / 10) {
            shown = percent;
            std::fprintf(stderr, "progress %d%%\n", percent);
        }
        return true;
    });
    // Any outcome but Done ends here, before an output file is touched.
    if (result.Outcome != TStackOutcome::Done) {
        CliError(result.Error.isEmpty() ? QString("nothing was stacked") : result.Error);
        return ExitFailed;
    }
    // From here on an empty reason means that all is well so far; each step runs only if the one
    // before left it empty.
    QString reason = PictureFormatProblem(type, result.Picture.width(), result.Picture.height());
    if (reason.isEmpty()) {
        // 48-bit TIFF frames give a 48-bit TIFF with their own samples.
        QByteArray deep;
        // Samples16 is used for TIFF output alone; a PNG from the same frames is made from the
        // 8-bit picture.
        if (type == TPictureType::Tiff && !result.Samples16.empty()
            && !EncodeTiff48(result.Picture.width(), result.Picture.height(), result.Samples16, deep))
            deep.clear();
        // If the 16-bit encoding gave nothing, a TIFF is still made from the 8-bit picture with
        // its values spread.
        const QByteArray bytes = !deep.isEmpty() ? deep : Encode(result.Picture, type, quality);
        reason =
            bytes.isEmpty() ? QString("The picture could not be encoded.") : WriteFileSafely(output, bytes);
    }
    if (!reason.isEmpty()) {
        CliError(QString("Cannot write file \"%1\". %2").arg(output, reason));
        return ExitFailed;
    }
    CliMessage(QString("Wrote \"%1\" (%2 x %3)")
                   .arg(output)
                   .arg(result.Picture.width())
                   .arg(result.Picture.height()));
    // The picture is already on disk at this point. A failure with the depth map returns
    // ExitFailed but does not remove it.
    if (!depthMap.isEmpty()) {
        const TPictureType depthType = PictureTypeOf(depthMap);
        // Converted because Encode reads the rows of a TIFF as 32-bit pixels; a grey picture with
        // one byte per pixel would be read past the end of its rows.
        const QImage grey = result.DepthMap.convertToFormat(QImage::Format_RGB32);
        QString problem = PictureFormatProblem(depthType, grey.width(), grey.height());
        if (problem.isEmpty()) {
            // The --quality value applies to a JPEG depth map as well.
            const QByteArray bytes = Encode(grey, depthType, quality);
            problem = bytes.isEmpty() ? QString("The picture could not be encoded.")
                                      : WriteFileSafely(depthMap, bytes);
        }
        if (!problem.isEmpty()) {
            CliError(QString("Cannot write file \"%1\". %2").arg(depthMap, problem));
            return ExitFailed;
        }
        CliMessage(QString("Wrote the depth map \"%1\"").arg(depthMap));
    }
    return ExitOk;
}

} // namespace sporalyx
