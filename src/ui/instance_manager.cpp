#include "ui/instance_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>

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

TInstanceManager::TStartResult TInstanceManager::Start(const QStringList &arguments)
{
    // The lock file plays the named mutex: it keeps two simultaneous starts from both becoming the
    // first, and a lock left by a crashed copy is taken over (QLockFile checks the owner's process id).
    QLockFile lock(QDir::temp().filePath(FName + ".lock"));
    if (!lock.tryLock(LockWaitMs))
        return TStartResult::TimedOut;

    QLocalSocket socket;
    socket.connectToServer(FName);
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
    QLocalServer::removeServer(FName);
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer.get(), &QLocalServer::newConnection, this, &TInstanceManager::OnNewConnection);
    if (!FServer->listen(FName)) {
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
