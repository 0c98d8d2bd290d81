// Keeps one running copy per user: the first start listens on a local socket named after the program
// file (upper case) and the user's id; a later start hands its joined arguments over and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sporalyx
{

class TInstanceManager : public QObject
{
    Q_OBJECT
public:
    enum class TStartResult {
        First, // this is the running copy now; it listens for later starts
        HandedOver, // a running copy took the arguments: end without showing a window
        Second, // a running copy exists but did not answer positively: start anyway
        TimedOut // another start held the lock for 5 s: end
    };

    // name: the instance name, e.g. InstanceName(applicationFilePath) or a test's own.
    explicit TInstanceManager(const QString &name, QObject *parent = nullptr);
    ~TInstanceManager() override;

    // "SPORALYX" + "-" + the user's id for a program file /x/y/sporalyx.
    static QString InstanceName(const QString &programFile);

    // The socket's path for an instance name: in the user's private runtime folder
    // ($XDG_RUNTIME_DIR); the lock file is the same path plus ".lock". An absolute name stays.
    static QString ServerPath(const QString &name);
    // Runs the single-instance check; arguments are the command-line parameters (without the program).
    TStartResult Start(const QStringList &arguments);
    // Called (on the user-interface thread) when a later start hands over; set by the main window.
    void SetRestoreAction(std::function<void()> action) { FRestore = std::move(action); }
    // The text the last later start handed over (nothing else reads it).
    const QString &ReceivedText() const { return FReceived; }

signals:
    void Received(const QString &text);

private:
    void OnNewConnection();

    QString FName;
    std::unique_ptr<QLocalServer> FServer;
    std::function<void()> FRestore;
    QString FReceived;
};

} // namespace sporalyx
