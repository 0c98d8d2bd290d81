// Program entry: keeps one running copy per user, creates the main window and runs the event loop.
#include "imaging/picture_memory.h"
#include "ui/instance_manager.h"
#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    using namespace sporalyx;
    UseOwnPagesForPictures();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Sporalyx");

    // The command line is not interpreted: a later start only hands it to the running copy.
    TInstanceManager instance(TInstanceManager::InstanceName(QCoreApplication::applicationFilePath()));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const auto started = instance.Start(arguments);
    if (started == TInstanceManager::TStartResult::HandedOver
        || started == TInstanceManager::TStartResult::TimedOut)
        return 0;

    TfrmSporalyx5 window;
    instance.SetRestoreAction([&window] {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.ShowAndStart();
    return QApplication::exec();
}
