#include "Platform/Shell/HomeLock.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Shell/LaunchHandOff.h"
#include "support/TestHome.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <atomic>
#include <thread>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::HomeLock;
using platform::LaunchHandOff;

namespace {

struct Folders {
    QTemporaryDir dir;
    QString home = dir.filePath(QStringLiteral("home"));
    QString bundle = dir.filePath(QStringLiteral("bundle"));
    QString otherBundle = dir.filePath(QStringLiteral("other"));
};

} // namespace

TEST(HomeLockTest, OneHolderAtATimeAndOthersLearnWhoseHomeItIs)
{
    Folders f;
    auto first = std::make_unique<HomeLock>(f.home, f.bundle);
    ASSERT_EQ(first->tryLock(), HomeLock::State::locked);
    EXPECT_TRUE(first->isLocked());

    for (const QString& bundle : {f.bundle, f.otherBundle}) {
        HomeLock second(f.home, bundle);
        EXPECT_EQ(second.tryLock(), HomeLock::State::held);
        EXPECT_FALSE(second.isLocked());
        EXPECT_TRUE(HomeLock::sameFolder(second.holderBundle(), f.bundle)) << second.holderBundle().toStdString();
    }

    first.reset();
    HomeLock next(f.home, f.otherBundle);
    EXPECT_EQ(next.tryLock(), HomeLock::State::locked);
}

TEST(HomeLockTest, AHolderThatDiedLeavesTheHomeFree)
{
    Folders f;
    // A process that ends without letting go, as a crash or a kill does.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* lock = new HomeLock(f.home, f.otherBundle);
        std::_Exit(lock->tryLock() == HomeLock::State::locked ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QFile left(HomeLock(f.home, f.bundle).filePath());
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_FALSE(left.readAll().isEmpty());
    HomeLock lock(f.home, f.bundle);
    EXPECT_EQ(lock.tryLock(), HomeLock::State::locked);
}

TEST(LaunchHandOffTest, ALaunchIsRefusedWhereItCanNeverBeHandedOff)
{
    Folders f;
    testsupport::TestHome environment;
    platform::AppEnvironment::setHomePath(f.home);
    HomeLock running(f.home, f.bundle);
    ASSERT_EQ(running.tryLock(), HomeLock::State::locked);

    struct Case {
        const char* name;
        QString bundle;
        bool mayHandOff;
        QString says;
    };
    const Case cases[] = {
        {"another app's home", f.otherBundle, true, QStringLiteral("is in use by the app of the bundle")},
        {"another app's home, offscreen", f.otherBundle, false, QStringLiteral("is in use by the app of the bundle")},
        {"this app's home, offscreen", f.bundle, false, QStringLiteral("needs a home of its own")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::AppEnvironment::setBundlePath(c.bundle);
        HomeLock lock(f.home, c.bundle);
        // At once: nothing is tried that could reach the running player.
        const auto result = LaunchHandOff::claimHome(lock, std::nullopt, c.mayHandOff, 0);
        EXPECT_EQ(result.outcome, LaunchHandOff::Outcome::refused);
        EXPECT_TRUE(result.line.contains(c.says)) << result.line.toStdString();
        EXPECT_TRUE(result.line.contains(f.home)) << result.line.toStdString();
        EXPECT_FALSE(lock.isLocked());
    }

    // A home that can't be made is said so.
    QFile blocker(f.dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    platform::AppEnvironment::setHomePath(blocker.fileName());
    HomeLock lock(blocker.fileName(), f.bundle);
    const auto result = LaunchHandOff::claimHome(lock, std::nullopt, true, 0);
    EXPECT_EQ(result.outcome, LaunchHandOff::Outcome::refused);
    EXPECT_TRUE(result.line.startsWith(QStringLiteral("Could not take the home ") + blocker.fileName()))
        << result.line.toStdString();
}

TEST(LaunchHandOffTest, ARunningPlayerThatAnswersSlowlyIsHandedTheLaunchOnce)
{
    Folders f;
    testsupport::TestHome environment;
    platform::AppEnvironment::setHomePath(f.home);
    platform::AppEnvironment::setBundlePath(f.bundle);
    HomeLock running(f.home, f.bundle);
    ASSERT_EQ(running.tryLock(), HomeLock::State::locked);

    // The running player's socket, on a thread of its own: busy for 2.5 s
    // before it answers what it took.
    QLocalServer::removeServer(platform::PushChannel::serverName());
    std::atomic<int> taken = 0, listening = -1;
    std::atomic<bool> stop = false;
    std::thread player([&] {
        QLocalServer server;
        listening = server.listen(platform::PushChannel::serverName()) ? 1 : 0;
        while (listening == 1 && !stop) {
            if (!server.waitForNewConnection(100))
                continue;
            std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
            ++taken;
            socket->waitForReadyRead(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            socket->write("ok\n");
            socket->waitForBytesWritten(1000);
        }
    });
    while (listening == -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (listening != 1) {
        player.join();
        FAIL() << "could not listen";
    }

    HomeLock lock(f.home, f.bundle);
    const auto result = LaunchHandOff::claimHome(lock, QByteArray(R"({"aps": {"alert": "Hi"}})"), true, 8000);
    stop = true;
    player.join();
    EXPECT_EQ(result.outcome, LaunchHandOff::Outcome::handedOff) << result.line.toStdString();
    EXPECT_EQ(taken, 1);
}
