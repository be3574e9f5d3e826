/*
 * Runs the built player executable in separate processes on test homes, offscreen, and checks what
 * can be seen from outside: exit status, files and log lines. Player wraps a QProcess, merges its
 * output and error into one log, and waits by spinning this process's main loop through
 * platform::runMainLoopUntil. Many tests start several players on one home and tell from the
 * loaded, launchHandedOff and launchTaken lines which process ran the app and which handed its
 * launch over. They also cover quit signals, refused launches, unreadable push files, push
 * messages through a pipe, and a file-size limit.
 */
#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Notifications/PushChannel.h"
#include "support/AppWriter.h"
#include "support/LocalHttpServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <memory>

// The player program itself, run as the user runs it: in its own process,
// on the demo bundle, with a window that the offscreen platform keeps.
namespace {

// Owns one player process for its lifetime. Destroying it kills a process still running, so a
// failed assertion leaves no player behind to hold the home.
class Player {
public:
    // The demo on that home.
    Player(const QString& home, const QStringList& extra = {})
        : Player(QStringList{QStringLiteral("--bundle"), QStringLiteral(DEMO_BUNDLE_DIR), QStringLiteral("--home"), home}
                 + extra)
    {
    }
    // Any command line; `userFolders` stands for the user's XDG folders.
    explicit Player(const QStringList& arguments, const QString& userFolders = {})
    {
        // Starts from the test's own environment, so any home set up in it reaches the player
        // unless --home or the XDG folders below override it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PLAYER_LOG_LEVEL"), QStringLiteral("debug"));
        // The XDG folders are redirected only when given. Otherwise the player sees the same ones
        // as the test.
        if (!userFolders.isEmpty()) {
            env.insert(QStringLiteral("XDG_DATA_HOME"), userFolders + QStringLiteral("/data"));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), userFolders + QStringLiteral("/cache"));
        }
        process_.setProcessEnvironment(env);
        // Output is appended as each signal arrives, so log_ keeps both channels interleaved in
        // arrival order.
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { log_ += process_.readAllStandardError(); });
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { log_ += process_.readAllStandardOutput(); });
        process_.start(QStringLiteral(PLAYER_EXECUTABLE), arguments);
    }
    ~Player()
    {
        // Waits at most five seconds for the killed process so that teardown cannot hang.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Stops waiting once the process has ended without the text.
    bool logs(const QString& text, int timeoutMs = 60000)
    {
        // Exit of the process also ends the wait, so a player that dies without the text does not
        // make the test sit out the full timeout.
        platform::runMainLoopUntil(
            [&] { return log().contains(text) || process_.state() == QProcess::NotRunning; }, timeoutMs);
        // Checked again because the loop may have stopped for the exit or the timeout rather than
        // for the text.
        return log().contains(text);
    }
    bool ends(int timeoutMs = 60000)
    {
        return platform::runMainLoopUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // Standard error and output, as they came.
    QString log()
    {
        // Collects what arrived since the last signal, as signals are only delivered while an
        // event loop runs.
        log_ += process_.readAllStandardError();
        log_ += process_.readAllStandardOutput();
        return QString::fromUtf8(log_);
    }
    // Ended by itself with that status.
    bool endsWith(int status, int timeoutMs = 60000)
    {
        // NormalExit is required because after a crash the exit code means nothing.
        return ends(timeoutMs) && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == status;
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QByteArray log_;
};

// Log lines printed by the player: the app finished loading, this launch went to another player,
// and this player took someone else's launch.
const QString loaded = QStringLiteral("App loaded correctly");
const QString launchHandedOff = QStringLiteral("Launch handed to the player already running on this home.");
const QString launchTaken = QStringLiteral("A second launch on this home was handed to this player");

// A second bundle of the same app file: another app as far as homes go.
QString linkedBundle(const QString& folder)
{
    // Links the demo's PlovantaData into a fresh folder. The folder is then a bundle with the same
    // app file at another path, which the homes treat as a different app. Failure of the link is
    // not checked here.
    QDir().mkpath(folder);
    QFile::link(QStringLiteral(DEMO_BUNDLE_DIR "/PlovantaData"), folder + QStringLiteral("/PlovantaData"));
    return folder;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    // A failed open is ignored and the path is returned anyway, so the call can sit inside a case
    // table.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace

TEST(PlayerProcessTest, QuitSignalsEndTheRunAsAQuitDoes)
{
    // Each signal gets a fresh home and player, so one round's leftovers cannot satisfy the next.
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        testsupport::TestHome home;
        // Set before serverName() so the name is taken for the demo bundle the player is started
        // on.
        platform::AppEnvironment::setBundlePath(QStringLiteral(DEMO_BUNDLE_DIR));
        const QString socket = platform::PushChannel::serverName();
        const QString index = home.homePath() + QStringLiteral("/Documents/onlineContentCache.dat");
        Player player(home.homePath());
        ASSERT_TRUE(player.logs(loaded)) << player.log().toStdString();
        ASSERT_TRUE(QFile::exists(socket));
        // Removing the cache index makes its reappearance proof that the player saved its state on
        // the way out.
        QFile::remove(index);

        ::kill(pid_t(player.process().processId()), number);

        // A quit signal must end the process as a normal exit with status 0, write the index again
        // and remove the push socket.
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

    // The second launch on the same home must end with status 0 and print the hand-off line
    // exactly once. It must never load the app itself.
    Player second(home.homePath());
    ASSERT_TRUE(second.ends());
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(second.log().count(launchHandedOff), 1);
    EXPECT_FALSE(second.log().contains(loaded));
    EXPECT_TRUE(first.logs(launchTaken));

    // A push launch is handed off the same way. Its deep link must move the first player to the
    // News section.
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
    // A player on another home starts and loads on its own, without handing off.
    Player elsewhere(other.homePath());
    EXPECT_TRUE(elsewhere.logs(loaded));
}

TEST(PlayerProcessTest, EachAppHasAHomeOfItsOwnAndTakesOnlyItsOwnLaunches)
{
    QTemporaryDir user;
    const QString demo = QStringLiteral(DEMO_BUNDLE_DIR);
    const QString other = linkedBundle(user.filePath(QStringLiteral("other-app")));
    // No --home is given here, so each player derives its home under the redirected XDG data
    // folder.
    Player first({QStringLiteral("--bundle"), demo}, user.path());
    ASSERT_TRUE(first.logs(loaded)) << first.log().toStdString();

    // Another app starts beside it, in folders of its own.
    Player second({QStringLiteral("--bundle"), other}, user.path());
    ASSERT_TRUE(second.logs(loaded)) << second.log().toStdString();
    // data/player under that folder holds one home per app.
    const QDir homes(user.filePath(QStringLiteral("data/player")));
    QStringList names = homes.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The web engine's own folder: it keeps the apps' pages' data in their homes.
    names.removeAll(QStringLiteral("QtWebEngine"));
    // Exactly two homes must exist: one for the demo, one for the linked bundle.
    ASSERT_EQ(names.size(), 2) << names.join(' ').toStdString();
    for (const QString& name : names)
        EXPECT_TRUE(QFile::exists(homes.filePath(name + QStringLiteral("/Preferences/defaults.json"))))
            << name.toStdString();

    // A later launch of the first app goes to the first alone.
    Player again({QStringLiteral("--bundle"), demo}, user.path());
    // The third launch names the demo bundle again, so it must reach the first player and end with
    // 0.
    ASSERT_TRUE(again.endsWith(0)) << again.log().toStdString();
    EXPECT_TRUE(again.log().contains(launchHandedOff));
    EXPECT_TRUE(first.logs(launchTaken));
    // The linked bundle's player must not take a launch of another app.
    EXPECT_FALSE(second.log().contains(launchTaken));
}

TEST(PlayerProcessTest, ALaunchThatMayNotJoinTheRunningPlayerIsRefused)
{
    testsupport::TestHome home;
    Player first(home.homePath());
    ASSERT_TRUE(first.logs(loaded)) << first.log().toStdString();
    const QString other = linkedBundle(home.root() + QStringLiteral("/other-app"));
    const QString shot = home.root() + QStringLiteral("/shot.png");
    // Every case below reuses the first player's home.
    const QStringList demoHere = {QStringLiteral("--bundle"), QStringLiteral(DEMO_BUNDLE_DIR), QStringLiteral("--home"),
                                  home.homePath()};

    // A different app on a home in use is refused. So are offscreen and screenshot runs, which
    // need a home of their own.
    const struct {
        const char* name;
        QStringList arguments;
        QString says;
    } cases[] = {
        {"another app", {QStringLiteral("--bundle"), other, QStringLiteral("--home"), home.homePath()},
         QStringLiteral("is in use by the app of the bundle")},
        {"offscreen", demoHere + QStringList{QStringLiteral("--offscreen")}, QStringLiteral("needs a home of its own")},
        {"screenshot", demoHere + QStringList{QStringLiteral("--screenshot"), shot},
         QStringLiteral("needs a home of its own")},
        {"offscreen screenshot", demoHere + QStringList{QStringLiteral("--offscreen"), QStringLiteral("--screenshot"), shot},
         QStringLiteral("needs a home of its own")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player refused(c.arguments);
        // Each refusal ends with status 1 on a single line that names the home. No screenshot file
        // may be written.
        ASSERT_TRUE(refused.endsWith(1)) << refused.log().toStdString();
        const QString said = refused.log().trimmed();
        EXPECT_EQ(said.count(QLatin1Char('\n')), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(said.contains(home.homePath())) << said.toStdString();
        EXPECT_FALSE(QFile::exists(shot));
    }
    // No refused launch may have reached the running player.
    EXPECT_FALSE(first.log().contains(launchTaken));
}

TEST(PlayerProcessTest, ABadPushMessageIsRefusedWhetherOrNotAPlayerRuns)
{
    testsupport::TestHome home;
    // Each path is unreadable as a push message in its own way: missing, a folder, empty, not
    // JSON, or JSON that is not an object.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"missing", home.root() + QStringLiteral("/absent.json")},
        {"a folder", home.root()},
        {"empty", writeFile(home.root() + QStringLiteral("/empty.json"), {})},
        {"not JSON", writeFile(home.root() + QStringLiteral("/text.json"), "aps: Hi")},
        {"not an object", writeFile(home.root() + QStringLiteral("/list.json"), R"([{"aps": {"alert": "Hi"}}])")},
    };
    // Run both without and with a player on the home, so the file must be read and rejected before
    // any hand-off.
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "a player runs" : "no player runs");
        std::unique_ptr<Player> first;
        if (running) {
            first = std::make_unique<Player>(home.homePath());
            ASSERT_TRUE(first->logs(loaded)) << first->log().toStdString();
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Player pushing(home.homePath(), {QStringLiteral("--push"), c.path});
            // An unreadable push file ends the launch with status 2 and a single line starting
            // with the fixed prefix.
            ASSERT_TRUE(pushing.endsWith(2)) << pushing.log().toStdString();
            const QString said = pushing.log().trimmed();
            EXPECT_EQ(said.count(QLatin1Char('\n')), 0) << said.toStdString();
            EXPECT_TRUE(said.startsWith(QStringLiteral("Could not read the push message: "))) << said.toStdString();
        }
        if (first) {
            EXPECT_FALSE(first->log().contains(launchTaken));
            // The running player neither took the launch nor saw the payload, so the rejection
            // happened in the launching process.
            EXPECT_FALSE(first->log().contains(QStringLiteral("Push payload refused")));
        }
    }
}

TEST(PlayerProcessTest, APushMessageFromAPipeIsReadOnceAndActedOn)
{
    testsupport::TestHome home;
    const QString pipe = home.root() + QStringLiteral("/push.pipe");
    // A named pipe can be read once. A player that passed on only the path would leave the
    // receiver an already drained pipe.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A writer that gives the pipe one message, as `--push <(...)` does.
    auto feed = [&](const QString& message) {
        auto writer = std::make_unique<QProcess>();
        writer->start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""), QStringLiteral("sh"),
                       message, pipe});
        return writer;
    };

    // Without an alert of its own, so that the next message's alert is not
    // kept waiting behind it (and its section with it).
    auto toStart = feed(QStringLiteral(R"({"wzrk_dl": "clevertap://open/News"})"));
    Player first(home.homePath(), {QStringLiteral("--push"), pipe});
    ASSERT_TRUE(first.logs(QStringLiteral("Current section: News"))) << first.log().toStdString();

    // A launch handed to the running player carries the whole message.
    auto toHandOff = feed(QStringLiteral(R"({"aps": {"alert": "Hi"}, "wzrk_dl": "clevertap://open/Shop"})"));
    // The second player reads the pipe itself. For the first player to reach Shop, the hand-off
    // must carry the message's contents.
    Player second(home.homePath(), {QStringLiteral("--push"), pipe});
    ASSERT_TRUE(second.endsWith(0)) << second.log().toStdString();
    EXPECT_TRUE(first.logs(QStringLiteral("Current section: Shop"))) << first.log().toStdString();
}

TEST(PlayerProcessTest, PlayersStartedTogetherOnOneHomeRunOnce)
{
    // Three rounds, because which of the two players wins the home depends on timing.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        testsupport::TestHome home;
        Player a(home.homePath());
        Player b(home.homePath());
        // One hands its launch over and ends; the other runs on.
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                return a.process().state() == QProcess::NotRunning || b.process().state() == QProcess::NotRunning;
            }))
            << a.log().toStdString() << b.log().toStdString();
        // Roles are assigned after the fact, from whichever process ended first.
        const bool aEnded = a.process().state() == QProcess::NotRunning;
        Player& ended = aEnded ? a : b;
        Player& runs = aEnded ? b : a;
        ASSERT_TRUE(ended.endsWith(0)) << ended.log().toStdString();
        EXPECT_TRUE(ended.log().contains(launchHandedOff)) << ended.log().toStdString();
        EXPECT_FALSE(ended.log().contains(loaded));
        EXPECT_TRUE(runs.logs(launchTaken)) << runs.log().toStdString();
        EXPECT_TRUE(runs.logs(loaded)) << runs.log().toStdString();
    }
}

namespace {

// ended stays false on a timeout. crashed marks an abnormal exit, and status keeps -1 until an
// exit code is read.
struct LimitedRun {
    bool ended = false;
    bool crashed = false;
    int status = -1;
    QString log;
};

// The player on the demo, offscreen, with no file of it growing past `blocks`
// of 512 bytes (`ulimit -f`), run to its end.
LimitedRun runUnderFileSizeLimit(int blocks, const QString& home, const QStringList& extra)
{
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    player.setProcessEnvironment(env);
    // Merged channels let one readAll() return output and error together.
    player.setProcessChannelMode(QProcess::MergedChannels);
    // The shell sets the limit and then execs the player in its place, so the player inherits the
    // limit. "$0" is the executable and "$@" the player's arguments.
    player.start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"),
                                                   QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(blocks),
                                                   QStringLiteral(PLAYER_EXECUTABLE), QStringLiteral("--bundle"),
                                                   QStringLiteral(DEMO_BUNDLE_DIR), QStringLiteral("--home"), home}
                                           + extra);
    LimitedRun run;
    // Waits at most 60 seconds. The output is read only after the process has ended.
    run.ended = platform::runMainLoopUntil([&] { return player.state() == QProcess::NotRunning; }, 60000);
    run.crashed = player.exitStatus() != QProcess::NormalExit;
    run.status = player.exitCode();
    run.log = QString::fromUtf8(player.readAll());
    return run;
}

} // namespace

// Under a file-size limit (`ulimit -f`) a write past it fails and is reported
// as on a full disk; the player runs on to the end instead of dying of the signal.
TEST(PlayerProcessTest, AFileSizeLimitFailsWritesInsteadOfEndingThePlayer)
{
    testsupport::TestHome home;
    // A limit of 0 blocks makes any write that grows a file fail, the user defaults included.
    const LimitedRun run = runUnderFileSizeLimit(0, home.homePath(), {QStringLiteral("--offscreen")});
    ASSERT_TRUE(run.ended);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.status, 0) << run.log.toStdString();
    // "File too large" is the system's text for EFBIG, the error a write past the limit reports.
    EXPECT_TRUE(run.log.contains(QStringLiteral("The user defaults could not be saved: File too large"))) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(loaded)) << run.log.toStdString();
}

// A screenshot run ended by a signal before its picture was taken writes
// none, says so and fails, and tells of no give-up that did not happen: here
// the app still waits for its remote configuration.
TEST(PlayerProcessTest, AScreenshotRunEndedBeforeItsPictureSaysSoAndFails)
{
    testsupport::TestHome home;
    testsupport::LocalHttpServer server;
    // The reply to the configuration request is held back, so the app is still waiting for it when
    // the signal comes.
    server.on(QStringLiteral("/app.cfg"), server.held([](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.body = "{}"};
    }));
    const QString bundle = home.root() + QStringLiteral("/bundle");
    // Builds a minimal bundle whose app file takes its configuration from the local server.
    QDir().mkpath(bundle + QStringLiteral("/PlovantaData"));
    testsupport::AppFixture app = testsupport::minimalApp();
    app.header.configUrl = server.url(QStringLiteral("/app.cfg")).toString();
    testsupport::AppFileWriter w;
    testsupport::writeApp(w, app);
    writeFile(bundle + QStringLiteral("/PlovantaData/app.dat"), w.data());
    writeFile(bundle + QStringLiteral("/PlovantaData/section.title"), "Welcome\nOffers");
    const QString shot = home.root() + QStringLiteral("/shot.png");
    Player player({QStringLiteral("--bundle"), bundle, QStringLiteral("--home"), home.homePath(),
                   QStringLiteral("--screenshot"), shot});
    // Waits until the configuration request has arrived, or the player has died.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        return server.requestCount(QStringLiteral("/app.cfg")) > 0 || player.process().state() == QProcess::NotRunning;
    })) << player.log().toStdString();
    // The player must still be running so that SIGTERM lands while it waits.
    ASSERT_EQ(player.process().state(), QProcess::Running) << player.log().toStdString();

    ::kill(pid_t(player.process().processId()), SIGTERM);

    EXPECT_TRUE(player.endsWith(1)) << player.log().toStdString();
    EXPECT_FALSE(QFile::exists(shot));
    EXPECT_TRUE(player.log().contains(QStringLiteral("No screenshot was written: the run was ended before the app was ready.")))
        << player.log().toStdString();
    // No "Gave up waiting" line may appear, since the wait was cut by the signal and not
    // abandoned.
    EXPECT_FALSE(player.log().contains(QStringLiteral("Gave up waiting"))) << player.log().toStdString();
}

// A screenshot larger than the disk takes is written whole or not at all: its
// path holds what it held before, and the run says so and fails.
TEST(PlayerProcessTest, AScreenshotThatDoesNotFitLeavesItsPathAsItWas)
{
    // Run both with an earlier file at the path and without one.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier picture" : "where there was none");
        testsupport::TestHome home;
        QTemporaryDir pictures;
        const QString shot = pictures.filePath(QStringLiteral("shot.png"));
        if (earlier)
            writeFile(shot, "the earlier picture");

        // Room for part of the picture.
        const LimitedRun run = runUnderFileSizeLimit(16, home.homePath(), {QStringLiteral("--screenshot"), shot});

        ASSERT_TRUE(run.ended);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.status, 1) << run.log.toStdString();
        EXPECT_TRUE(run.log.contains(QStringLiteral("Could not write the screenshot: %1 (File too large)").arg(shot)))
            << run.log.toStdString();
        // Hidden files are listed too, so a dot-named partial file left in the folder would fail
        // the comparison.
        EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files | QDir::Hidden),
                  earlier ? QStringList{QStringLiteral("shot.png")} : QStringList{});
        if (earlier) {
            QFile file(shot);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // An earlier picture must still hold exactly its old bytes.
            EXPECT_EQ(file.readAll(), QByteArray("the earlier picture"));
        }
    }
}
