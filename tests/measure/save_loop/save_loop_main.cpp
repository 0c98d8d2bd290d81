// Saves a settings file, a specimen (text and picture) and a picture into a folder through the
// program's own save paths, alternating between two distinct contents, so that a test can kill it at
// any moment and inspect what is left on disk.
//
//   sporalyx_save_loop <folder> <variant 0|1>          saves forever, starting with the variant
//   sporalyx_save_loop <folder> <variant 0|1> once     saves the variant once and ends
//
// Prints "ready" before the first save, and once it has saved, how many milliseconds the save took; a
// failed save prints its message and ends with 2.
#include "measure/measure_table.h"
#include "measure/specimen_file.h"
#include "measure/view_picture_file.h"
#include "settings/ini_file32.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <cstdio>

using namespace sporalyx;

namespace
{

// Noise does not compress, so the encoded pictures are large and their writes take a while.
QImage Noise(int Width, int Height, quint32 Seed)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    QRandomGenerator random(Seed);
    for (int y = 0; y < Height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < Width; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

QString SaveSettings(const QString &Folder, int Variant)
{
    try {
        TIniFile32 ini(Folder + "/settings.ini");
        ini.BeginUpdate();
        // The second content is longer, so a mix of the two cannot pass for either.
        const QString fill = Variant == 0 ? QStringLiteral("zero") : QStringLiteral("one, somewhat longer");
        for (int i = 0; i < 600; ++i)
            ini.WriteString("Values", "Key" + QString::number(i), fill + QString::number(i * (Variant + 1)));
        ini.EndUpdate();
    } catch (const EFileError &e) {
        return e.Message();
    }
    return QString();
}

QString SaveSpecimen(const QString &Folder, int Variant, const QImage &Picture)
{
    TMeasureTable table;
    for (int row = 1; row <= 40; ++row) {
        table.SetCell(TMeasureTable::colL, row, QString::number(10 + row + Variant));
        table.SetCell(TMeasureTable::colW, row, QString::number(4 + Variant));
    }
    TSpecimenValues values;
    values.Notes = Variant == 0 ? QStringLiteral("first") : QStringLiteral("second content");
    values.Magnification = Variant == 0 ? 40 : 100;
    return SaveCamFile(Folder + "/specimen.cam", values, table, Picture);
}

QString SavePicture(const QString &Folder, const QImage &Picture)
{
    QString error;
    if (SaveViewPicture(Picture, Folder + "/picture.bmp", &error) != spSaved)
        return error.isEmpty() ? QStringLiteral("The picture was not saved") : error;
    return QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: sporalyx_save_loop <folder> <0|1> [once]\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int variant = std::atoi(argv[2]) == 0 ? 0 : 1;
    const bool once = argc > 3;
    const QImage specimenPicture[2] = { Noise(320, 240, 11), Noise(320, 240, 12) };
    const QImage picture[2] = { Noise(640, 480, 21), Noise(640, 480, 22) };

    std::printf("ready\n");
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (const QString &error : { SaveSettings(folder, variant),
                 SaveSpecimen(folder, variant, specimenPicture[variant]),
                 SavePicture(folder, picture[variant]) }) {
            if (!error.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 2;
            }
        }
        if (once) {
            std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
            return 0;
        }
        variant = 1 - variant;
    }
}
