/*
 * Tests the process-wide push channel: a local socket, named per home, that the running app
 * listens on and that other processes send JSON payloads to, which reach a payload handler on the
 * main loop. Every send runs on a global dispatch queue while the test thread spins the main loop
 * until a condition holds, because the listener is served only when that loop turns. The fixture
 * resets the shared channel before and after each test and gives each test its own home. Tests
 * cover the device token, registration, send failures, socket permissions, stale and foreign files
 * under the name, descriptor exhaustion, idle connections, pipe reads and deep runtime folders.
 */
#include "Platform/Notifications/PushChannel.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLocalServer>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::PushChannel;

namespace {

// Resetting on both sides keeps handlers, listening state and registration counts from one test
// out of the next. Token and socket name depend on the home, as the tests that open a second
// TestHome show.
class PushChannelTest : public ::testing::Test {
protected:
    void SetUp() override { PushChannel::shared().resetForTesting(); }
    void TearDown() override { PushChannel::shared().resetForTesting(); }
    testsupport::TestHome home;
};

// Sends from a worker thread, as another process would, while the main loop serves the socket.
struct Sent {
    // Only done is atomic: the worker writes ok and error before it stores done, and the main
    // thread reads them only after it has seen done true, so the atomic store and load order those
    // plain writes before the reads.
    std::atomic<bool> done{false};
    bool ok = false;
    QString error;
};
std::shared_ptr<Sent> sendInBackground(const QByteArray& json)
{
    // Shared ownership keeps the result alive if an ASSERT ends the test before the worker
    // finishes, since the lambda holds its own reference.
    auto sent = std::make_shared<Sent>();
    platform::DispatchQueue::global().async([sent, json] {
        sent->ok = PushChannel::send(json, &sent->error, 3000);
        sent->done = true;
    });
    return sent;
}

// The token must have tokenLength bytes, must not be all zero bytes, must stay the same across
// calls and across a reload of the stored defaults, and must change when the home changes.
TEST_F(PushChannelTest, TheTokenIsRandomMadeOnceAndKept)
{
    auto& channel = PushChannel::shared();
    const QByteArray token = channel.deviceToken();
    EXPECT_EQ(token.size(), PushChannel::tokenLength);
    EXPECT_NE(token, QByteArray(PushChannel::tokenLength, '\0'));
    EXPECT_EQ(channel.deviceToken(), token);
    platform::UserDefaults::standard().reload();
    EXPECT_EQ(channel.deviceToken(), token);

    // While this second home exists, the channel reads its token from the new home, so the old
    // token must not come back.
    testsupport::TestHome other;
    EXPECT_NE(channel.deviceToken(), token);
}

// Registering starts listening at once but hands the token to the handler only on a later turn of
// the main loop, and only once.
TEST_F(PushChannelTest, RegisteringListensAndGivesTheTokenOnALaterTurn)
{
    auto& channel = PushChannel::shared();
    std::vector<QByteArray> tokens;
    channel.setTokenHandler([&](const QByteArray& t) { tokens.push_back(t); });
    channel.registerForRemoteNotifications();
    // Empty straight after the call shows the handler is not called synchronously from
    // registerForRemoteNotifications.
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(channel.isListening());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !tokens.empty(); }));
    EXPECT_EQ(tokens, std::vector<QByteArray>{channel.deviceToken()});
    EXPECT_EQ(channel.registrationCount(), 1);
}

// The payload is sent from another thread, decoded into a QVariantMap, and nested objects arrive
// as nested maps.
TEST_F(PushChannelTest, APayloadSentToTheRunningAppReachesTheHandler)
{
    auto& channel = PushChannel::shared();
    std::vector<QVariantMap> payloads;
    channel.setPayloadHandler([&](const QVariantMap& p) { payloads.push_back(p); });
    channel.registerForRemoteNotifications();

    auto sent = sendInBackground(R"({"aps":{"alert":"Hi"},"wzrk_dl":"clevertap://open/Offers"})");
    // Waits for both the sender's result and the handler, since either can come first.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return sent->done && !payloads.empty(); }));
    EXPECT_TRUE(sent->ok) << sent->error.toStdString();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].value(QStringLiteral("wzrk_dl")).toString(), QStringLiteral("clevertap://open/Offers"));
    EXPECT_EQ(payloads[0].value(QStringLiteral("aps")).toMap().value(QStringLiteral("alert")).toString(),
              QStringLiteral("Hi"));
}

TEST_F(PushChannelTest, SendingFailsWithAReason)
{
    struct Case {
        const char* name;
        bool listening;
        QByteArray json;
        const char* reason;
    };
    // The "too large" body is maxPayloadBytes bytes of x plus the 6 bytes before them and the 2
    // after, so it is exactly 8 bytes over the limit.
    const Case cases[] = {
        {"no app", false, R"({"a":1})", "no running app"},
        {"not JSON", true, "{nope", "not a JSON object"},
        {"an array", true, "[1,2]", "not a JSON object"},
        {"too large", true, "{\"a\":\"" + QByteArray(PushChannel::maxPayloadBytes, 'x') + "\"}", "larger than"},
    };
    auto& channel = PushChannel::shared();
    int delivered = 0;
    channel.setPayloadHandler([&](const QVariantMap&) { ++delivered; });
    for (const auto& c : cases) {
        // Each case sets the listening state it needs: the first stops listening so the send finds
        // no app, the rest register so the payload itself is what fails.
        if (c.listening)
            channel.registerForRemoteNotifications();
        else
            channel.stopListening();
        auto sent = sendInBackground(c.json);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return sent->done.load(); })) << c.name;
        EXPECT_FALSE(sent->ok) << c.name;
        EXPECT_TRUE(sent->error.contains(QLatin1String(c.reason))) << c.name << ": " << sent->error.toStdString();
    }
    // None of the rejected payloads, including the three sent while listening, may reach the
    // handler.
    EXPECT_EQ(delivered, 0);
}

TEST_F(PushChannelTest, OnlyTheSameUserMayConnect)
{
    PushChannel::shared().registerForRemoteNotifications();
    ASSERT_TRUE(PushChannel::shared().isListening());
    // All group and other bits; masking the folder's or socket's permissions with it must leave
    // the empty set.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo socket(PushChannel::serverName());
    ASSERT_TRUE(socket.exists());
    // In a folder no one else may enter or write to.
    const QFileInfo folder(socket.absolutePath());
    EXPECT_EQ(folder.ownerId(), ::geteuid());
    EXPECT_EQ(folder.permissions() & others, QFileDevice::Permissions());
    // Connecting needs write access to the socket file.
    EXPECT_EQ(socket.permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(socket.permissions() & QFileDevice::WriteOwner);
}

// A live server already listening on the name makes registration decline and log, and the other
// server keeps listening.
TEST_F(PushChannelTest, TheSocketOfAnotherRunningInstanceIsLeftAlone)
{
    const QString name = PushChannel::serverName();
    QLocalServer other;
    ASSERT_TRUE(other.listen(name));
    testsupport::LogCapture log;
    PushChannel::shared().registerForRemoteNotifications();
    EXPECT_FALSE(PushChannel::shared().isListening());
    EXPECT_TRUE(other.isListening());
    EXPECT_TRUE(log.contains(QStringLiteral("Another running instance")));

    // Each home has its own socket.
    testsupport::TestHome otherHome;
    EXPECT_NE(PushChannel::serverName(), name);
}

// A socket file that no process listens on any more, as a killed run leaves it.
void leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// stopListening removes the socket file, and a file with no listener is replaced on the next
// registration, unlike the live one in the earlier test.
TEST_F(PushChannelTest, TheSocketGoesWhenListeningStopsAndAStaleOneIsTakenOver)
{
    auto& channel = PushChannel::shared();
    const QString path = PushChannel::serverName();
    channel.registerForRemoteNotifications();
    ASSERT_TRUE(channel.isListening());
    EXPECT_TRUE(QFileInfo::exists(path));
    channel.stopListening();
    EXPECT_FALSE(QFileInfo::exists(path));

    leaveStaleSocket(path);
    ASSERT_TRUE(QFileInfo(path).exists());
    channel.registerForRemoteNotifications();
    EXPECT_TRUE(channel.isListening());
    channel.stopListening();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// EXPECT_EXIT runs the block in a child process that registers and ends through std::exit. The
// file must be gone afterwards, so the socket is removed when the process ends normally, not only
// when stopListening is called.
TEST_F(PushChannelTest, AProcessThatEndsListeningLeavesNoSocket)
{
    const QString path = PushChannel::serverName();
    EXPECT_EXIT(
        {
            PushChannel::shared().registerForRemoteNotifications();
            std::exit(PushChannel::shared().isListening() && QFileInfo::exists(path) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A regular file under the socket name makes registration decline and log, and the file's contents
// must stay as written; the test removes the file itself at the end.
TEST_F(PushChannelTest, SomethingElseUnderTheSocketNameIsLeftAlone)
{
    const QString path = PushChannel::serverName();
    {
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("not a socket");
    }
    testsupport::LogCapture log;
    PushChannel::shared().registerForRemoteNotifications();
    EXPECT_FALSE(PushChannel::shared().isListening());
    EXPECT_TRUE(log.contains(QStringLiteral("something else is at ") + path));
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("not a socket"));
    other.remove();
}

// Connections held open by someone else until the process has no descriptor
// left: the channel says so, keeps its socket, and takes payloads again once
// descriptors come back.
TEST_F(PushChannelTest, RunningOutOfDescriptorsNeitherClosesNorSilencesTheChannel)
{
    auto& channel = PushChannel::shared();
    std::vector<QVariantMap> payloads;
    channel.setPayloadHandler([&](const QVariantMap& p) { payloads.push_back(p); });
    channel.registerForRemoteNotifications();
    ASSERT_TRUE(channel.isListening());
    const QString path = PushChannel::serverName();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    testsupport::LogCapture log;

    // Finds the highest open descriptor and allows 40 more; with a highest of 12, rlim_cur becomes
    // 52, so descriptors up to 51 can still open.
    int highest = 0;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        highest = std::max(highest, fd.toInt());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(highest) + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    auto isStarved = [&] { return log.contains(QStringLiteral("Could not accept a push connection: ")); };
    std::vector<int> held;
    bool starved = false;
    // Each held client uses one descriptor and its accepted end another, so both sides drain the
    // spare descriptors until the channel's accept fails and logs. The loop stops once that log
    // appears or when the test itself cannot open another socket.
    for (int fd; !starved && (fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0;) {
        held.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        starved = platform::runMainLoopUntil(isStarved, 10);
    }
    // If the test ran out first, the main loop is given longer to reach the failing accept.
    starved = starved || platform::runMainLoopUntil(isStarved);
    // Taken while the descriptors are still held, because this is what the channel must do while
    // starved.
    const bool listeningWhileStarved = channel.isListening() && QFileInfo::exists(path);
    // Descriptors and the limit are restored before any ASSERT, so a failing check cannot leave
    // the process short of descriptors.
    for (const int fd : held)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_TRUE(starved);
    EXPECT_TRUE(listeningWhileStarved);
    // Many accepts may fail while starved, but the failure must be logged just once.
    EXPECT_EQ(log.count(QStringLiteral("Could not accept a push connection: ")), 1);
    auto sent = sendInBackground(R"({"wzrk_dl":"clevertap://open/Offers"})");
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return sent->done && !payloads.empty(); }));
    EXPECT_TRUE(sent->ok) << sent->error.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Accepting push connections again.")));
}

// Reads a file into a map: an object is returned, valid JSON that is not an object is refused with
// a message naming "JSON object", and a missing file gives "can't read".
TEST_F(PushChannelTest, PayloadFilesAreReadAsJsonObjects)
{
    const QString good = home.root() + QStringLiteral("/push.json");
    const QString bad = home.root() + QStringLiteral("/bad.json");
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(R"({"wzrk_dl":"clevertap://x/Home"})");
    g.close();
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("42");
    b.close();

    QString error;
    auto payload = PushChannel::readPayloadFile(good, &error);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->value(QStringLiteral("wzrk_dl")).toString(), QStringLiteral("clevertap://x/Home"));
    EXPECT_FALSE(PushChannel::readPayloadFile(bad, &error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("JSON object")));
    EXPECT_FALSE(PushChannel::readPayloadFile(home.root() + QStringLiteral("/missing.json"), &error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("can't read")));
}


// A pipe that nobody writes to, or that does not end, is given up in time.
TEST_F(PushChannelTest, APipeThatGivesNoMessageIsGivenUp)
{
    const QString pipe = home.root() + QStringLiteral("/push.pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Two passes: with no writer, opening the pipe for reading would wait for one; with a writer
    // that opened it read-write, the open does not wait and no end of file comes, so only the
    // partial object arrives.
    for (bool writerHoldsItOpen : {false, true}) {
        SCOPED_TRACE(writerHoldsItOpen ? "a writer that does not end" : "no writer");
        int writer = -1;
        if (writerHoldsItOpen) {
            writer = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(::write(writer, "{\"a\":", 5), 5);
        }
        std::atomic<bool> done = false;
        QString error;
        bool read = true;
        std::thread reader([&] {
            // The expected error says "within 0.3 s", so this limit is what the reader must give
            // up by in both passes.
            read = PushChannel::readPayloadFile(pipe, &error, nullptr, 300).has_value();
            done = true;
        });
        const bool ended = platform::runMainLoopUntil([&] { return done.load(); });
        if (!ended) {
            // Lets a reader that waits for a writer go.
            const int rescue = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_CLOEXEC);
            ::close(rescue);
        }
        // Joined before the writer is closed, so the second pass checks a reader that gave up
        // while data was still incomplete.
        reader.join();
        if (writer >= 0)
            ::close(writer);
        EXPECT_TRUE(ended);
        EXPECT_FALSE(read);
        EXPECT_TRUE(error.contains(pipe) && error.contains(QStringLiteral("within 0.3 s"))) << error.toStdString();
    }
}

// Connections that send nothing, or part of a frame, are closed: the oldest at
// once past the limit, the rest after the time-out; a push gets through meanwhile.
TEST_F(PushChannelTest, IdleConnectionsAreClosedAndPushesStillGetThrough)
{
    auto& channel = PushChannel::shared();
    std::vector<QVariantMap> payloads;
    channel.setPayloadHandler([&](const QVariantMap& p) { payloads.push_back(p); });
    channel.registerForRemoteNotifications();
    ASSERT_TRUE(channel.isListening());
    const QByteArray path = QFile::encodeName(PushChannel::serverName());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    QElapsedTimer clock;
    clock.start();
    std::vector<int> held;
    const int extra = 8;
    // Opens maxConnections plus 8 connections, turning the main loop briefly after each so the
    // channel accepts them in this order.
    for (int i = 0; i < PushChannel::maxConnections + extra; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Every other one promises a large frame and sends a part of it.
        if (i % 2 == 1) {
            const QByteArray partial = QByteArray::fromHex("0000ffff") + QByteArray(1000, '{');
            ASSERT_EQ(::write(fd, partial.constData(), size_t(partial.size())), partial.size());
        }
        held.push_back(fd);
        platform::runMainLoopUntil([] { return false; }, 5);
    }
    // A zero-timeout poll that reports readable together with a recv of 0 bytes means the channel
    // closed its end; the channel sends nothing, so no data can be read first.
    auto closedByPlayer = [&](int fd) {
        pollfd ready{fd, POLLIN, 0};
        char byte;
        return ::poll(&ready, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };
    auto closedCount = [&] { return int(std::count_if(held.begin(), held.end(), closedByPlayer)); };

    auto sent = sendInBackground(R"({"wzrk_dl":"clevertap://open/Offers"})");
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return sent->done && !payloads.empty(); }));
    EXPECT_TRUE(sent->ok) << sent->error.toStdString();
    // The oldest made way for the newest and the push.
    EXPECT_GE(closedCount(), extra);
    for (int i = 0; i < extra; ++i)
        EXPECT_TRUE(closedByPlayer(held[size_t(i)])) << i;
    // Staying below connectionTimeoutMs shows those closures came from the limit, not from the
    // time-out.
    EXPECT_LT(clock.elapsed(), PushChannel::connectionTimeoutMs);

    // The time-out must then close every remaining idle or partial connection.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return closedCount() == int(held.size()); }));
    for (const int fd : held)
        ::close(fd);
}

// The player that holds the home owns its socket's name; a process that
// squats it loses it, and pushes reach the player.
TEST_F(PushChannelTest, TheHomesHolderTakesItsSocketNameFromASquatter)
{
    const QString name = PushChannel::serverName();
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(name));
    auto& channel = PushChannel::shared();
    // Owning the name is switched on only for registration, so the channel takes the name from a
    // live server, which it declines to do in the earlier test.
    channel.setOwnsName(true);
    std::vector<QVariantMap> payloads;
    channel.setPayloadHandler([&](const QVariantMap& p) { payloads.push_back(p); });
    channel.registerForRemoteNotifications();
    channel.setOwnsName(false);
    ASSERT_TRUE(channel.isListening());

    auto sent = sendInBackground(R"({"wzrk_dl":"clevertap://open/Offers"})");
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return sent->done && !payloads.empty(); }));
    EXPECT_TRUE(sent->ok) << sent->error.toStdString();
    // No connection waiting at the squatter shows the push went to the channel.
    EXPECT_FALSE(squatter.hasPendingConnections());
}

// A runtime folder too deep for a socket address still carries pushes.
TEST_F(PushChannelTest, ADeepRuntimeFolderStillCarriesPushes)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // The folder name of 100 characters under the home root makes the socket path longer than the
    // 108 bytes of a Linux sun_path, as checked below.
    const QString runtime = home.root() + QLatin1Char('/') + QString(100, QLatin1Char('r'));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The folder is made private, as the socket's folder is in the permissions test.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString name = PushChannel::serverName();

    auto& channel = PushChannel::shared();
    std::vector<QVariantMap> payloads;
    channel.setPayloadHandler([&](const QVariantMap& p) { payloads.push_back(p); });
    channel.registerForRemoteNotifications();
    const bool listening = channel.isListening();
    auto sent = sendInBackground(R"({"wzrk_dl":"clevertap://open/Offers"})");
    const bool delivered = platform::runMainLoopUntil([&] { return sent->done && !payloads.empty(); });
    // Waits for the send to end even if delivery failed, so stopListening does not race a send
    // still in progress.
    platform::runMainLoopUntil([&] { return sent->done.load(); });
    channel.stopListening();
    const bool socketGone = !QFileInfo::exists(name);
    // The environment is restored before the checks, so a failure cannot leave the long runtime
    // folder set for later tests.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);

    EXPECT_GT(QFile::encodeName(name).size(), 108);
    EXPECT_TRUE(name.startsWith(runtime));
    EXPECT_TRUE(listening);
    EXPECT_TRUE(delivered) << sent->error.toStdString();
    EXPECT_TRUE(socketGone);
}

} // namespace
