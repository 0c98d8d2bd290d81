// The single-instance rule: a second start hands its arguments to the first and ends.
#include "ui/instance_manager.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <future>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace sporalyx;
using namespace sporalyx::test;

TEST(InstanceManager, NameIsTheUpperCaseProgramNameAndTheUser)
{
    const QString name = TInstanceManager::InstanceName("/usr/local/bin/sporalyx");
    EXPECT_TRUE(name.startsWith("SPORALYX-"));
    // "SPORALYX-" is 9 characters long, so a longer name proves that the user part is not empty.
    EXPECT_GT(name.size(), 9);
}

TEST(InstanceManager, SecondStartHandsOverAndTheFirstRestores)
{
    // The process id keeps test runs side by side from meeting under one name, and keeps them away
    // from a running program.
    const QString name = "SPORALYXTEST-" + QString::number(QCoreApplication::applicationPid());
    TInstanceManager first(name);
    ASSERT_EQ(first.Start({}), TInstanceManager::TStartResult::First);
    int restored = 0;
    first.SetRestoreAction([&] {
        ++restored;
    });

    // The second start blocks on its answer, so it runs on another thread while this one serves.
    auto second = std::async(std::launch::async, [&] {
        // Built inside the worker thread, so whatever it opens belongs to the thread that uses it.
        TInstanceManager other(name);
        return other.Start({ "a.cam", "b c" });
    });
    // Calling get() straight away would block the thread that has to answer, and neither side
    // could finish. Polling with a zero timeout lets this thread serve in between.
    ASSERT_TRUE(WaitFor([&] {
        return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(second.get(), TInstanceManager::TStartResult::HandedOver);
    EXPECT_EQ(restored, 1);
    // The arguments arrive joined by commas, and the space within one of them is kept.
    EXPECT_EQ(first.ReceivedText(), "a.cam,b c");
}

TEST(InstanceManager, SocketAndLockLiveInTheUsersPrivateRuntimeFolder)
{
    const QString name = "SPORALYXPLACE-" + QString::number(QCoreApplication::applicationPid());
    const QString path = TInstanceManager::ServerPath(name);
    const QString folder = QFileInfo(path).path();
    EXPECT_NE(folder, QDir::tempPath()) << "the shared temporary folder lets other users take the name";
    EXPECT_EQ(QFileInfo(folder).ownerId(), ::getuid());
    // Every right of the group and of others is masked out and must be absent, as with mode 0700.
    // This is checked before Start, so the folder must be private before any socket is made in it.
    EXPECT_EQ(QFileInfo(folder).permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther),
        QFile::Permissions());
    TInstanceManager first(name);
    ASSERT_EQ(first.Start({}), TInstanceManager::TStartResult::First);
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

TEST(InstanceManager, StaleSocketOfACrashedCopyIsTakenOver)
{
    const QString name = "SPORALYXSTALE-" + QString::number(QCoreApplication::applicationPid());
    {
        // A server that is gone without removing its socket file leaves a name nobody answers on.
        QLocalServer stale;
        // The option only takes effect if it is set before listen.
        stale.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(stale.listen(TInstanceManager::ServerPath(name)));
        // The path has to be read before close, which clears it and removes the socket file. A
        // plain file then takes its place as the leftover.
        const QString path = stale.fullServerName();
        stale.close();
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }
    TInstanceManager first(name);
    EXPECT_EQ(first.Start({}), TInstanceManager::TStartResult::First);
}

#ifdef SPORALYX_EXE
TEST(InstanceManager, SecondProgramStartEndsAndLeavesTheFirstRunning)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Both copies get the same environment, so they look for each other in the same place, while
    // settings and socket stay inside the temporary home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("TMPDIR", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(SPORALYX_EXE, {});
    ASSERT_TRUE(first.waitForStarted());
    // The first copy is listening once its settings file exists (written during window creation).
    ASSERT_TRUE(WaitFor(
        [&] {
            return QFileInfo::exists(home.path() + "/Documents/Sporalyx/Sporalyx.ini");
        },
        60000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(SPORALYX_EXE, { "x.cam" });
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    // The second copy must end by itself with code 0 and must not take the first one down with it.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    // Waits for the first copy to end before its QProcess and then the home folder are destroyed.
    first.waitForFinished(30000);
}
#endif
