/*
 * Checks HomeLock, which takes a lock file in a home folder for one running player and records the
 * holder's bundle path and whether it shows a window. It also checks LaunchHandOff::claimHome,
 * which takes that lock, or, when another player holds it, refuses or hands the launch over the
 * socket named by PushChannel::serverName(). Holders that die or run as another user are played by
 * forked children or EXPECT_EXIT bodies, so their lock goes with their process. FakeHolder and a
 * QLocalServer thread stand in for a running player's socket. Each hand-off test first takes the
 * lock in this process, so that claimHome finds the home held and turns to that socket.
 */
#include "Platform/Shell/HomeLock.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Shell/LaunchHandOff.h"
#include "support/TestHome.h"

#include <QDir>
#include <QtEndian>

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::HomeLock;
using platform::LaunchHandOff;

namespace {

// Fresh paths in a temporary folder, none of them created. dir is declared first because the three
// paths are built from it in declaration order, and its removal at the end of the test takes
// everything with it.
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
    // Held through a pointer so that the lock can be let go partway, at the reset below.
    auto first = std::make_unique<HomeLock>(f.home, f.bundle);
    ASSERT_EQ(first->tryLock(), HomeLock::State::locked);
    EXPECT_TRUE(first->isLocked());

    // A second lock on the same home is turned away whichever bundle asks, and learns the first
    // holder's bundle, compared through sameFolder rather than as strings.
    for (const QString& bundle : {f.bundle, f.otherBundle}) {
        HomeLock second(f.home, bundle);
        EXPECT_EQ(second.tryLock(), HomeLock::State::held);
        EXPECT_FALSE(second.isLocked());
        EXPECT_TRUE(HomeLock::sameFolder(second.holderBundle(), f.bundle)) << second.holderBundle().toStdString();
    }

    // Once the holder is gone the home is free, even to a different bundle.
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
        // Made with new and left by _Exit, which runs no destructors, so the lock is never let go;
        // the exit status reports whether the child took it.
        auto* lock = new HomeLock(f.home, f.otherBundle);
        std::_Exit(lock->tryLock() == HomeLock::State::locked ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Constructing a HomeLock takes nothing, so a spare one serves only to name the file; the dead
    // child's record is still in it.
    QFile left(HomeLock(f.home, f.bundle).filePath());
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_FALSE(left.readAll().isEmpty());
    HomeLock lock(f.home, f.bundle);
    // The file outlives its holder, yet the lock comes free, so the hold goes with the process and
    // not with the file being there.
    EXPECT_EQ(lock.tryLock(), HomeLock::State::locked);
}

TEST(HomeLockTest, TheLockIsAFileOfItsOwnAndItsHolderIsKnownWhateverItsPath)
{
    Folders f;
    ASSERT_TRUE(QDir().mkpath(f.home));

    // A link in place of the lock file: its target is neither truncated nor locked.
    const QString target = f.dir.filePath(QStringLiteral("precious"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    HomeLock linked(f.home, f.bundle);
    // The lock file's path is made a symbolic link to a file outside the home before tryLock runs.
    ASSERT_TRUE(QFile::link(target, linked.filePath()));
    // The link makes the attempt fail outright rather than count as held, and the error names it.
    EXPECT_EQ(linked.tryLock(), HomeLock::State::failed);
    EXPECT_TRUE(linked.error().contains(QStringLiteral("link"))) << linked.error().toStdString();
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    // The link is removed so that the holders below can make a real lock file.
    ASSERT_TRUE(QFile::remove(linked.filePath()));

    // Any byte may stand in a bundle's path, a line break too; and a run
    // without a window says so.
    const QString odd = f.dir.filePath(QStringLiteral("odd\nbundle%0A"));
    // The odd bundle is made on disk; each round's holder is destroyed at the end of the loop
    // body, freeing the home for the next round.
    ASSERT_TRUE(QDir().mkpath(odd));
    for (bool showsWindow : {true, false}) {
        HomeLock holder(f.home, odd, showsWindow);
        ASSERT_EQ(holder.tryLock(), HomeLock::State::locked);
        HomeLock later(f.home, odd);
        ASSERT_EQ(later.tryLock(), HomeLock::State::held);
        EXPECT_TRUE(HomeLock::sameFolder(later.holderBundle(), odd)) << later.holderBundle().toStdString();
        // The reader learns the holder's window flag as it was given, for true and for false.
        EXPECT_EQ(later.holderShowsWindow(), showsWindow);
    }
}

// A home the user may read but not write to (with a lock file left in it, or
// none) still runs one player at a time, which says that it could not record itself.
TEST(HomeLockTest, AReadOnlyHomeIsTakenWithoutRecordingItsHolder)
{
    // Runs both with a lock file that a holder once left, made read-only, and with none at all.
    for (bool lockFileLeft : {false, true}) {
        SCOPED_TRACE(lockFileLeft ? "lock file left" : "no lock file");
        Folders f;
        ASSERT_TRUE(QDir().mkpath(f.home));
        const QByteArray lockFile = QFile::encodeName(HomeLock(f.home, f.bundle).filePath());
        if (lockFileLeft) {
            // The temporary lock is taken and let go within this one statement, leaving its file
            // behind.
            HomeLock(f.home, f.bundle).tryLock();
            ASSERT_EQ(::chmod(lockFile.constData(), 0444), 0);
        }
        // The temporary folder stays reachable while the home itself loses its write bits.
        ASSERT_EQ(::chmod(QFile::encodeName(f.dir.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(f.home).constData(), 0555), 0);
        // Runs in a child process which, under root, first takes another uid so that the modes
        // count. Each exit status from 3 to 6 names the step that went wrong, and a second lock
        // must find the home held with no bundle recorded.
        EXPECT_EXIT(
            {
                // Whoever runs the tests, the home must be out of its reach.
                if (::geteuid() == 0 && ::setuid(65534) != 0)
                    std::_Exit(3);
                HomeLock first(f.home, f.bundle);
                if (first.tryLock() != HomeLock::State::locked)
                    std::_Exit(4);
                if (!first.error().startsWith(QStringLiteral("can't write ")))
                    std::_Exit(5);
                HomeLock second(f.home, f.bundle);
                std::_Exit(second.tryLock() == HomeLock::State::held && second.holderBundle().isEmpty() ? 0 : 6);
            },
            ::testing::ExitedWithCode(0), "");
        ::chmod(QFile::encodeName(f.home).constData(), 0755);
    }
}

TEST(LaunchHandOffTest, ALaunchIsRefusedWhereItCanNeverBeHandedOff)
{
    Folders f;
    testsupport::TestHome environment;
    platform::AppEnvironment::setHomePath(f.home);

    struct Case {
        const char* name;
        bool holderShowsWindow;
        QString bundle;
        bool showsWindow;
        QString says;
    };
    // Each row pairs the holder's window flag with the newcomer's bundle and window flag. Any
    // other bundle is refused. In this app's home, an offscreen newcomer is refused, and so is a
    // windowed one facing an offscreen holder, each with the line quoted in says.
    const Case cases[] = {
        {"another app's home", true, f.otherBundle, true, QStringLiteral("is in use by the app of the bundle")},
        {"another app's home, offscreen", true, f.otherBundle, false,
         QStringLiteral("is in use by the app of the bundle")},
        {"this app's home, offscreen", true, f.bundle, false, QStringLiteral("needs a home of its own")},
        {"this app's home, run offscreen", false, f.bundle, true, QStringLiteral("shows no window and takes no launches")},
        {"this app's home, both offscreen", false, f.bundle, false, QStringLiteral("needs a home of its own")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh holder each round, let go when the round ends, so every row starts from the same
        // held home.
        HomeLock running(f.home, f.bundle, c.holderShowsWindow);
        ASSERT_EQ(running.tryLock(), HomeLock::State::locked);
        // The environment's bundle path is set to match the bundle the newcomer's lock is given.
        platform::AppEnvironment::setBundlePath(c.bundle);
        HomeLock lock(f.home, c.bundle, c.showsWindow);
        // At once: nothing is tried that could reach the running player, which
        // would take the time-out of 30 s.
        QElapsedTimer clock;
        clock.start();
        // No payload. The 30 s allowed would be spent only if the socket were tried, so the check
        // for under 15 s shows that the refusal comes first.
        const auto result = LaunchHandOff::claimHome(lock, std::nullopt, 30000);
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_EQ(result.outcome, LaunchHandOff::Outcome::refused);
        EXPECT_TRUE(result.line.contains(c.says)) << result.line.toStdString();
        EXPECT_TRUE(result.line.contains(f.home)) << result.line.toStdString();
        // A refused claim leaves this process without the lock.
        EXPECT_FALSE(lock.isLocked());
    }

    // A home that can't be made is said so.
    QFile blocker(f.dir.filePath(QStringLiteral("file")));
    // A plain file stands where the home folder would be, so the home can't be made as a folder; a
    // time-out of 0 is enough because the claim ends before any hand-off.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    platform::AppEnvironment::setHomePath(blocker.fileName());
    HomeLock lock(blocker.fileName(), f.bundle);
    const auto result = LaunchHandOff::claimHome(lock, std::nullopt, 0);
    EXPECT_EQ(result.outcome, LaunchHandOff::Outcome::refused);
    EXPECT_TRUE(result.line.startsWith(QStringLiteral("Could not take the home ") + blocker.fileName()))
        << result.line.toStdString();
}

namespace {

// The socket of a running player that misbehaves, on a thread of its own: it
// reads each frame whole, then answers as `answer` says.
class FakeHolder {
public:
    enum class Answer { endless, garbage, silent, refusal };

    // Removes any socket left at the running player's server name, then binds a raw AF_UNIX socket
    // there. listening_ is true only when socket, bind and listen all succeed, and only then does
    // the serving thread start.
    explicit FakeHolder(Answer answer) : answer_(answer)
    {
        const QByteArray path = QFile::encodeName(platform::PushChannel::serverName());
        ::unlink(path.constData());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                     && ::listen(fd_, 16) == 0;
        if (listening_)
            thread_ = std::thread([this] { serve(); });
    }
    // The thread checks stop_ at least every 50 ms while it polls, so the join ends soon after
    // stop_ is set; the socket file is removed so that the next case can bind again.
    ~FakeHolder()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(QFile::encodeName(platform::PushChannel::serverName()).constData());
    }
    bool listening() const { return listening_; }
    int frames() const { return frames_; }
    qint64 bytesAnswered() const { return answered_; }

private:
    // True when fd has bytes to read, or has closed, within ms milliseconds.
    bool readable(int fd, int ms)
    {
        pollfd ready{fd, POLLIN, 0};
        return ::poll(&ready, 1, ms) > 0;
    }
    // Accepts one connection at a time, reads one frame from it, answers and closes it, until
    // stop_ is set.
    void serve()
    {
        while (!stop_) {
            if (!readable(fd_, 50))
                continue;
            const int connection = ::accept(fd_, nullptr, nullptr);
            if (connection < 0)
                continue;
            QByteArray frame;
            char chunk[4096];
            // A frame is a four-byte big-endian length followed by that many bytes: a prefix of
            // 0x0000000A, say, makes a whole frame 14 bytes. Reading also stops when the sender
            // closes or a read fails.
            while (!stop_ && (frame.size() < 4 || frame.size() < 4 + qFromBigEndian<quint32>(frame.constData()))) {
                if (!readable(connection, 50))
                    continue;
                const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
                if (got <= 0)
                    break;
                frame.append(chunk, got);
            }
            // Counted even when the frame was cut short, so the test sees every connection that
            // got this far.
            ++frames_;
            answerOn(connection);
            ::close(connection);
        }
    }
    void answerOn(int connection)
    {
        // Adds only the bytes the socket took; MSG_NOSIGNAL keeps a closed peer from raising
        // SIGPIPE in the test process.
        auto write = [&](const QByteArray& bytes) {
            const ssize_t sent = ::send(connection, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            if (sent > 0)
                answered_ += sent;
            return sent > 0;
        };
        switch (answer_) {
        case Answer::endless: {
            // Bytes without end, never a line; given up after 32 MiB so that
            // a reader that takes them all still ends.
            const QByteArray bytes(64 * 1024, 'x');
            // At 64 KiB a write, the 32 MiB cap comes after 512 writes; a failed write ends the
            // loop sooner.
            while (!stop_ && answered_ < 32 * 1024 * 1024 && write(bytes)) {
            }
            break;
        }
        case Answer::garbage: write("\x01garbage\n"); break;
        case Answer::refusal: write("error: not now\n"); break;
        case Answer::silent: break;
        }
        // Keeps the connection, as a stopped process would, until the sender lets go.
        while (!stop_) {
            char byte;
            if (readable(connection, 50) && ::recv(connection, &byte, 1, 0) <= 0)
                break;
        }
    }

    Answer answer_;
    int fd_ = -1;
    bool listening_ = false;
    // stop_, frames_ and answered_ are atomic because the serving thread and the test thread both
    // touch them.
    std::atomic<bool> stop_ = false;
    std::atomic<int> frames_ = 0;
    std::atomic<qint64> answered_ = 0;
    std::thread thread_;
};

} // namespace

// The launch goes out once; whatever the running player does then, the
// launcher ends within its time, holds no more than one answer line, and
// says when the launch may not have been delivered.
TEST(LaunchHandOffTest, AMisbehavingPlayerGetsTheLaunchOnceAndTheLauncherEndsInTime)
{
    Folders f;
    testsupport::TestHome environment;
    platform::AppEnvironment::setHomePath(f.home);
    platform::AppEnvironment::setBundlePath(f.bundle);
    // This process holds the home, so claimHome finds it held and turns to the socket FakeHolder
    // listens on.
    HomeLock running(f.home, f.bundle);
    ASSERT_EQ(running.tryLock(), HomeLock::State::locked);

    const struct {
        const char* name;
        FakeHolder::Answer answer;
        LaunchHandOff::Outcome outcome;
        const char* says;
    } cases[] = {
        {"answers forever", FakeHolder::Answer::endless, LaunchHandOff::Outcome::unconfirmed,
         "may not have been delivered: the app answered something that is not an answer"},
        {"answers garbage", FakeHolder::Answer::garbage, LaunchHandOff::Outcome::unconfirmed,
         "may not have been delivered: the app answered something that is not an answer"},
        {"is stopped", FakeHolder::Answer::silent, LaunchHandOff::Outcome::unconfirmed,
         "may not have been delivered: the app did not answer in time"},
        {"refuses", FakeHolder::Answer::refusal, LaunchHandOff::Outcome::refused, "refused the launch: not now"},
    };
    // One time-out covers the whole claim; each case must end in under twice this, 3000 ms.
    constexpr int timeoutMs = 1500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case; its destructor stops the thread and frees the socket path
        // before the next case.
        FakeHolder holder(c.answer);
        ASSERT_TRUE(holder.listening());
        HomeLock lock(f.home, f.bundle);
        QElapsedTimer clock;
        clock.start();
        // No payload is sent; the fake's answer alone decides between refused and unconfirmed.
        const auto result = LaunchHandOff::claimHome(lock, std::nullopt, timeoutMs);
        const qint64 took = clock.elapsed();
        EXPECT_EQ(result.outcome, c.outcome) << result.line.toStdString();
        EXPECT_TRUE(result.line.contains(QLatin1String(c.says))) << result.line.toStdString();
        EXPECT_TRUE(result.line.contains(f.home)) << result.line.toStdString();
        // Within its one time-out: one for each step would take twice as long or more.
        EXPECT_LT(took, 2 * timeoutMs);
        // Exactly one frame: the launch is never sent a second time after a bad or missing answer.
        EXPECT_EQ(holder.frames(), 1);
        // What the launcher took in, and the socket's buffers, at most.
        EXPECT_LT(holder.bytesAnswered(), 4 * 1024 * 1024);
    }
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
    // listening stays -1 until the thread knows whether listen succeeded, then becomes 1 or 0;
    // taken counts the connections accepted.
    std::atomic<int> taken = 0, listening = -1;
    std::atomic<bool> stop = false;
    // Each accepted connection waits up to 1 s for the launch, then pauses 2.5 s before it answers
    // ok.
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
    // Waits for the thread's verdict so that claimHome never runs before the server exists.
    while (listening == -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (listening != 1) {
        // Joined before failing so that no thread outlives the test; with listening at 0 its loop
        // does not run.
        player.join();
        FAIL() << "could not listen";
    }

    HomeLock lock(f.home, f.bundle);
    // A push payload goes along, and the 8 s time-out leaves room for the 2.5 s pause.
    const auto result = LaunchHandOff::claimHome(lock, QByteArray(R"({"aps": {"alert": "Hi"}})"), 8000);
    // Set only after the claim returns; the thread sees it within its 100 ms wait.
    stop = true;
    player.join();
    EXPECT_EQ(result.outcome, LaunchHandOff::Outcome::handedOff) << result.line.toStdString();
    // One connection only: the slow answer brought no second attempt.
    EXPECT_EQ(taken, 1);
}
