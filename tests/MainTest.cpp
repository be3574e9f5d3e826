#include "Platform/Foundation/RunLoop.h"
#include "Platform/Notifications/PushChannel.h"
#include "support/TestHome.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

// The player program itself, run as the user runs it: in its own process,
// on the demo bundle, with a window that the offscreen platform keeps.
namespace {

class Player {
public:
    Player(const QString& home, const QStringList& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PLAYER_LOG_LEVEL"), QStringLiteral("debug"));
        process_.setProcessEnvironment(env);
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { log_ += process_.readAllStandardError(); });
        process_.start(QStringLiteral(PLAYER_EXECUTABLE),
                       QStringList{QStringLiteral("--bundle"), QStringLiteral(DEMO_BUNDLE_DIR), QStringLiteral("--home"), home}
                           + extra);
    }
    ~Player()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool logs(const QString& text, int timeoutMs = 30000)
    {
        return platform::runMainLoopUntil([&] { return log().contains(text); }, timeoutMs);
    }
    bool ends(int timeoutMs = 30000)
    {
        return platform::runMainLoopUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
    }
    QString log()
    {
        log_ += process_.readAllStandardError();
        return QString::fromUtf8(log_);
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QByteArray log_;
};

const QString loaded = QStringLiteral("App loaded correctly");

} // namespace

TEST(PlayerProcessTest, QuitSignalsEndTheRunAsAQuitDoes)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        testsupport::TestHome home;
        const QString socket = platform::PushChannel::serverName();
        const QString index = home.homePath() + QStringLiteral("/Documents/onlineContentCache.dat");
        Player player(home.homePath());
        ASSERT_TRUE(player.logs(loaded)) << player.log().toStdString();
        ASSERT_TRUE(QFile::exists(socket));
        QFile::remove(index);

        ::kill(pid_t(player.process().processId()), number);

        ASSERT_TRUE(player.ends());
        EXPECT_EQ(player.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(player.process().exitCode(), 0);
        EXPECT_TRUE(QFile::exists(index));
        EXPECT_FALSE(QFile::exists(socket));
    }
}

TEST(PlayerProcessTest, ASecondPlayerOnTheSameHomeHandsItsLaunchToTheFirst)
{
    testsupport::TestHome home;
    Player first(home.homePath());
    ASSERT_TRUE(first.logs(loaded)) << first.log().toStdString();

    Player second(home.homePath());
    ASSERT_TRUE(second.ends());
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(second.log().count(QStringLiteral("Launch handed to the player already running on this home.")), 1);
    EXPECT_FALSE(second.log().contains(loaded));
    EXPECT_TRUE(first.logs(QStringLiteral("A second launch on this home was handed to this player")));

    const QString payload = home.root() + QStringLiteral("/push.json");
    QFile file(payload);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"aps": {"alert": "Hi"}, "wzrk_dl": "clevertap://open/News"})");
    file.close();
    Player pushing(home.homePath(), {QStringLiteral("--push"), payload});
    ASSERT_TRUE(pushing.ends());
    EXPECT_EQ(pushing.process().exitCode(), 0);
    EXPECT_FALSE(pushing.log().contains(loaded));
    EXPECT_TRUE(first.logs(QStringLiteral("Current section: News")));

    // Another home is another app.
    testsupport::TestHome other;
    Player elsewhere(other.homePath());
    EXPECT_TRUE(elsewhere.logs(loaded));
}
