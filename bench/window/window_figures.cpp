// Figures of the whole window on the simulated microscope, as a user meets them in an optimised build:
// the processor time each page costs while the user does nothing, the resident memory after working at
// 2592x1944 (live video, then the picture on the Measure page) and going back to 640x480, and the time
// File > Exit takes until the window is gone. Runs in a workspace of its own under the offscreen
// platform unless a display is set: build/release/bench/sporalyx_window_bench
#include "imaging/live/capture_thread.h"
#include "imaging/picture_memory.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using namespace sporalyx;

namespace
{

double ResidentMegabytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Serves events for ms milliseconds, sleeping in the event loop between them as the program does.
void RunEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitFor(const std::function<bool()> &cond, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Picks a mode of the simulated microscope in the Preview page's tree, as a click does.
bool ChooseMode(TfrmSporalyx5 &w, const QString &mode)
{
    QTreeWidget *tree = w.tabPreview->tvVideoSources;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *device = tree->topLevelItem(i);
        if (device->text(0) != "Simulated Microscope")
            continue;
        for (int j = 0; j < device->childCount(); ++j)
            if (device->child(j)->text(0).startsWith(mode)) {
                tree->setCurrentItem(device->child(j));
                return true;
            }
    }
    return false;
}

int Fail(const char *what)
{
    std::fprintf(stderr, "window figures: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    UseOwnPagesForPictures();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir program, documents;
    if (!program.isValid() || !documents.isValid())
        return Fail("no temporary folders");
    {
        QFile ini(program.filePath("Sporalyx.ini"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[Video]\r\nSimulated=1\r\n") < 0)
            return Fail("cannot write the settings seed");
    }
    TStartOptions options;
    options.ProgramFolder = program.path();
    options.DocumentsFolder = documents.path();
    // Questions are answered No and warnings go to the error output.
    TUnattendedDialogs dialogs([](const QString &text) {
        std::fprintf(stderr, "window figures: warning: %s\n", qPrintable(text));
    });
    options.Dialogs = &dialogs;
    auto window = std::make_unique<TfrmSporalyx5>(options);
    TfrmSporalyx5 &w = *window;
    w.ShowAndStart();
    const double atStart = ResidentMegabytes();

    if (!ChooseMode(w, "640x480"))
        return Fail("the simulated microscope has no 640x480 mode");
    RunEvents(1000);
    const struct {
        int Page;
        const char *Name;
    } pages[] = { { piPreviewPage, "Preview" },
        { piProcessPage, "Process" },
        { piStackPage, "Stack" },
        { piMeasurePage, "Measure" },
        { piComparePage, "Compare" },
        { piStatsPage, "Statistics" } };
    for (const auto &page : pages) {
        w.SetActivePage(page.Page, true);
        RunEvents(600);
        const double cpu = ProcessCpuSeconds();
        RunEvents(2000);
        std::printf("window: %-10s page, 640x480 camera: %5.1f %% of a core\n",
            page.Name,
            (ProcessCpuSeconds() - cpu) / 2.0 * 100.0);
    }

    auto frames = [&](int count) {
        const int target = w.Capture()->ProcessedCount() + count;
        return WaitFor(
            [&] {
                return w.Capture()->ProcessedCount() >= target;
            },
            60000);
    };
    w.SetActivePage(piPreviewPage, true);
    if (!ChooseMode(w, "2592x1944"))
        return Fail("the simulated microscope has no 2592x1944 mode");
    w.tabProcess->ieWidth->setText("2592");
    w.SetActivePage(piProcessPage, true);
    if (!frames(4))
        return Fail("no frames at 2592x1944");
    const double full = ResidentMegabytes();
    w.ImageToMeasure();
    RunEvents(500);
    const double measuring = ResidentMegabytes();

    w.SetActivePage(piPreviewPage, true);
    ChooseMode(w, "640x480");
    w.tabProcess->ieWidth->setText("640");
    w.SetActivePage(piProcessPage, true);
    if (!frames(4))
        return Fail("no frames back at 640x480");
    w.SetActivePage(piMeasurePage, true);
    RunEvents(1000);
    const double back = ResidentMegabytes();
    std::printf("window: resident memory %.0f MB at start, %.0f MB with 2592x1944 live video, %.0f MB with "
                "that picture on the Measure page, %.0f MB back at 640x480 on the Measure page\n",
        atStart,
        full,
        measuring,
        back);

    w.SetActivePage(piProcessPage, true);
    RunEvents(500);
    QElapsedTimer closing;
    closing.start();
    w.miExit->trigger();
    const qint64 closed = closing.elapsed();
    window.reset();
    std::printf(
        "window: File > Exit with live video on the Process page: closed after %lld ms, window gone after "
        "%lld ms\n",
        static_cast<long long>(closed),
        static_cast<long long>(closing.elapsed()));
    return 0;
}
