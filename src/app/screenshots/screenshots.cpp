// Saves a PNG of every page of the main window, run on the simulated microscope in a workspace of its
// own: sporalyx_screenshots <output folder> <documents folder>. Used by scripts/screenshots.
#include "imaging/live/capture_thread.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTextStream>

namespace
{

void Wait(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace sporalyx;
    QApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: sporalyx_screenshots <output folder> <documents folder>\n";
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    TStartOptions options;
    options.DocumentsFolder = QString::fromLocal8Bit(argv[2]);
    TfrmSporalyx5 window(options);
    window.ShowAndStart();
    window.resize(1100, 760);
    Wait(1500);
    const char *names[] = {
        "preview", "process", "stack", "measure", "compare", "statistics", "gallery", "extras"
    };
    for (int page = 0; page < window.PageControl->count(); ++page) {
        window.SetActivePage(page, true);
        if (page == piProcessPage) {
            window.tabProcess->ieImageAveraging->SetValue(3);
            window.tabProcess->chkSharpen->setChecked(true);
        }
        Wait(page == piProcessPage ? 4000 : 800);
        window.grab().save(output + "/" + names[page] + ".png");
    }
    window.close();
    return 0;
}
