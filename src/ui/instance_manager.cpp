#include "ui/instance_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace sporalyx
{

namespace
{
constexpr int LockWaitMs = 5000;
constexpr int AnswerWaitMs = 5000;
} // namespace

TInstanceManager::TInstanceManager(const QString &name, QObject *parent)
    : QObject(parent)
    , FName(name)
{
}

TInstanceManager::~TInstanceManager()
{
    if (FServer)
        FServer->close();
}

QString TInstanceManager::InstanceName(const QString &programFile)
{
    return QFileInfo(programFile).fileName().toUpper() + "-" + QString::number(getuid());
}

QString TInstanceManager::ServerPath(const QString &name)
{
    if (QFileInfo(name).isAbsolute())
        return name;
    // The user's runtime folder is private (mode 0700, owned by the user); in the shared temporary
    // folder another local user could take the name first and block or answer every start.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return (runtime.isEmpty() ? QDir::homePath() : runtime) + "/" + name;
}

TInstanceManager::TStartResult TInstanceManager::Start(const QStringList &arguments)
{
    const QString server = ServerPath(FName);
    // The lock file plays the named mutex: it keeps two simultaneous starts from both becoming the
    // first, and a lock left by a crashed copy is taken over (QLockFile checks the owner's process id).
    QLockFile lock(server + ".lock");
    if (!lock.tryLock(LockWaitMs))
        return TStartResult::TimedOut;

    QLocalSocket socket;
    socket.connectToServer(server);
    if (socket.waitForConnected(1000)) {
        socket.write(arguments.join(',').toUtf8() + '\n');
        socket.flush();
        bool positive = false;
        while (socket.state() == QLocalSocket::ConnectedState && !socket.canReadLine()) {
            if (!socket.waitForReadyRead(AnswerWaitMs))
                break;
        }
        if (socket.canReadLine())
            positive = socket.readLine().trimmed() == "1";
        socket.disconnectFromServer();
        return positive ? TStartResult::HandedOver : TStartResult::Second;
    }

    // Nobody answers: a socket file left by a copy that died would make listen() fail, so remove it.
    QLocalServer::removeServer(server);
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer.get(), &QLocalServer::newConnection, this, &TInstanceManager::OnNewConnection);
    if (!FServer->listen(server)) {
        FServer.reset();
        return TStartResult::Second;
    }
    return TStartResult::First;
}

void TInstanceManager::OnNewConnection()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            FReceived = QString::fromUtf8(socket->readLine()).chopped(1);
            if (FRestore)
                FRestore();
            socket->write("1\n");
            socket->flush();
            emit Received(FReceived);
        });
    }
}

} // namespace sporalyx
