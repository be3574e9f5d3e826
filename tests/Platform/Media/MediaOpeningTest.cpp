#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/ThreadedMediaPlayer.h"
#include "Platform/Media/VideoPlayer.h"
#include "Platform/Media/VideoRotation.h"
#include "support/LocalHttpServer.h"
#include "support/MediaReading.h"
#include "support/SilentServer.h"
#include "support/VideoFileWriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using testsupport::LocalHttpServer;
using testsupport::OpenTimeout;
using testsupport::readFirstFrame;
using testsupport::SilentServer;

namespace {

QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
}

// Our reads of a video's turn ask for closed ranges; the media backend asks
// for open ones ("bytes=N-"). `holdTurnReads` keeps the first waiting.
void serveVideo(LocalHttpServer& server, const QString& path, const QByteArray& bytes, bool holdTurnReads = false)
{
    LocalHttpServer::Handler serve = [bytes](const LocalHttpServer::Request& request) {
        return testsupport::videoReply(request, bytes);
    };
    LocalHttpServer::Handler held = server.held(serve);
    server.on(path, [=](const LocalHttpServer::Request& request) {
        static const QRegularExpression closedRange(QStringLiteral("^bytes=\\d+-\\d+$"));
        const bool turnRead = closedRange.match(request.headers.value("range")).hasMatch();
        return holdTurnReads && turnRead ? held(request) : serve(request);
    });
}

QImage redOverBlue()
{
    return testsupport::twoToneFrame(64, 48, Qt::red, Qt::blue);
}

int settledThreads()
{
    // Players of earlier tests end in their own time.
    runMainLoopUntil([] { return ThreadedMediaPlayer::liveThreads() == 0; }, 5000);
    return ThreadedMediaPlayer::liveThreads();
}

} // namespace

// A section of videos on servers that take connections and never answer,
// opened and left again and again: the openings stuck on them stay a few, per
// host and in all, the rest wait without a thread and go with the section;
// bundled videos, and while the bound in all is not reached other servers'
// videos, open all the while.
TEST(MediaOpeningTest, SilentServersNeverPileUpThreads)
{
    const int baseline = settledThreads();
    QTemporaryDir dir;
    LocalHttpServer working;
    const QByteArray clip = testsupport::motionJpegMp4({redOverBlue()}, 10, 0);
    serveVideo(working, "/clip.mp4", clip);
    const QUrl bundled = writeFile(dir, "clip.mp4", clip);
    for (int hosts : {1, 4}) {
        SCOPED_TRACE(testing::Message() << hosts << " silent hosts");
        const int bound = std::min(hosts * ThreadedMediaPlayer::maxOpeningsPerHost, ThreadedMediaPlayer::maxOpenings);
        std::vector<std::unique_ptr<SilentServer>> silent;
        for (int host = 0; host < hosts; ++host) {
            silent.push_back(std::make_unique<SilentServer>());
            ASSERT_NE(silent.back()->port(), 0);
        }
        for (int visit = 0; visit < 12; ++visit) {
            std::vector<std::shared_ptr<VideoPlayer>> section;
            for (int i = 0; i < 10; ++i) {
                for (const auto& server : silent) {
                    const QUrl url = server->url(QString("/video%1.mp4").arg(i));
                    section.push_back(VideoPlayer::firstFrame(url, [](QImage) {}));
                    section.push_back(std::make_shared<VideoPlayer>(url));
                }
            }
            EXPECT_LE(ThreadedMediaPlayer::liveThreads(), baseline + bound) << "visit " << visit;
        }
        EXPECT_EQ(ThreadedMediaPlayer::waitingOpenings(), 0) << "the waiting ones went with their section";
        EXPECT_FALSE(readFirstFrame(bundled).isNull());
        if (bound < ThreadedMediaPlayer::maxOpenings)
            EXPECT_FALSE(readFirstFrame(working.url("/clip.mp4")).isNull());
        silent.clear();
        // The servers' end lets the stuck ones go.
        EXPECT_TRUE(runMainLoopUntil([&] { return ThreadedMediaPlayer::liveThreads() <= baseline; }, 60000));
    }
}

// An address whose opening timed out fails at once for a while, instead of
// taking another thread; asked for again on purpose, it waits for the stuck
// opening of that address rather than opening a second one.
TEST(MediaOpeningTest, AnAddressThatTimedOutFailsAtOnceUntilAskedAgain)
{
    const int baseline = settledThreads();
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    const QUrl url = silent.url("/clip.mp4");
    {
        OpenTimeout timeout(300);
        VideoPlayer first(url);
        ASSERT_TRUE(runMainLoopUntil([&] { return first.status() == VideoPlayer::Status::failed; }, 60000));
    }
    const int stuck = ThreadedMediaPlayer::liveThreads();
    EXPECT_LE(stuck, baseline + 1);
    // Long enough that only the remembered failure ends the next one soon.
    OpenTimeout timeout(120000);
    VideoPlayer next(url);
    EXPECT_TRUE(runMainLoopUntil([&] { return next.status() == VideoPlayer::Status::failed; }, 60000));

    auto again = std::make_unique<VideoPlayer>(url, true);
    EXPECT_EQ(again->status(), VideoPlayer::Status::unknown);
    EXPECT_EQ(ThreadedMediaPlayer::waitingOpenings(), 1);
    EXPECT_LE(ThreadedMediaPlayer::liveThreads(), stuck) << "no second opening of a stuck address";
    again.reset();
    EXPECT_EQ(ThreadedMediaPlayer::waitingOpenings(), 0);
}

// The turn of a video never keeps its picture from another video or for long:
// a bundled one reads its own at once, however many online ones wait on a
// silent server, and an online one whose turn is slow to come shows its
// picture all the same.
TEST(MediaOpeningTest, ASlowTurnHoldsUpNoPicture)
{
    QTemporaryDir dir;
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    std::vector<std::shared_ptr<VideoPlayer>> stuck;
    for (int i = 0; i < 20; ++i)
        stuck.push_back(std::make_shared<VideoPlayer>(silent.url(QString("/video%1.mp4").arg(i))));
    const QImage bundled = readFirstFrame(writeFile(dir, "upright.mp4", testsupport::motionJpegMp4({redOverBlue()}, 10, 90)));
    ASSERT_FALSE(bundled.isNull());
    EXPECT_EQ(bundled.size(), QSize(48, 64)) << "upright";

    // Turn reads wait far longer than the test; the picture does not.
    OpenTimeout timeout(120000);
    LocalHttpServer server;
    serveVideo(server, "/clip.mp4", testsupport::motionJpegMp4(std::vector<QImage>(20, redOverBlue()), 10, 0), true);
    VideoPlayer online(server.url("/clip.mp4"));
    ASSERT_TRUE(runMainLoopUntil([&] { return online.status() == VideoPlayer::Status::readyToPlay; }, 60000));
    online.play();
    EXPECT_TRUE(runMainLoopUntil([&] { return !online.currentFrame().isNull(); }, 60000));
    server.release();
}

// A thumbnail is the clip's first frame, also when the frames came before
// the video's turn was known.
TEST(MediaOpeningTest, AThumbnailIsTheFirstFrame)
{
    LocalHttpServer server;
    std::vector<QImage> frames(3, testsupport::twoToneFrame(64, 48, Qt::red, Qt::red));
    frames.resize(40, testsupport::twoToneFrame(64, 48, Qt::blue, Qt::blue));
    serveVideo(server, "/clip.mp4", testsupport::motionJpegMp4(frames, 10, 0), true);
    const QImage frame = readFirstFrame(server.url("/clip.mp4"));
    server.release();
    ASSERT_FALSE(frame.isNull());
    const QColor seen = frame.pixelColor(32, 24);
    EXPECT_GT(seen.red(), 200) << seen.name().toStdString();
    EXPECT_LT(seen.blue(), 60) << seen.name().toStdString();
}

// A server that answers late, but within the open time-out, shows its
// upright video upright: the turn is read as long as the video may open.
TEST(MediaOpeningTest, AVideoOfASlowServerShowsUpright)
{
    LocalHttpServer server;
    const QByteArray clip = testsupport::motionJpegMp4({redOverBlue()}, 10, 90, true);
    server.on("/clip.mp4", [clip](const LocalHttpServer::Request& request) {
        // Longer than any fixed time-out of a range read shorter than the opening's.
        std::this_thread::sleep_for(std::chrono::milliseconds(11000));
        return testsupport::videoReply(request, clip);
    });
    ASSERT_GT(ThreadedMediaPlayer::openTimeoutMs(), 12000);
    QImage frame;
    bool answered = false;
    auto reader = VideoPlayer::firstFrame(server.url("/clip.mp4"), [&](QImage answer) {
        frame = std::move(answer);
        answered = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return answered; }, 30000));
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(48, 64)) << "upright";
}

// However large the movie header (its sample tables grow with the video), the
// turn is found in a few small reads that pass over what they don't need.
TEST(VideoRotationTest, ALargeMovieHeaderIsReadInSmallBlocks)
{
    QByteArray clip = testsupport::motionJpegMp4({redOverBlue()}, 10, 270);
    // Four MiB of padding at the front of the movie header, before its tracks.
    const qsizetype moov = clip.indexOf("moov") - 4;
    ASSERT_GE(moov, 0);
    const QByteArray padding = QByteArray::fromHex("00400000") + "free" + QByteArray((4 << 20) - 8, '\0');
    clip.insert(moov + 8, padding);
    qToBigEndian<quint32>(qFromBigEndian<quint32>(clip.constData() + moov) + padding.size(), clip.data() + moov);

    qint64 largest = 0, total = 0;
    const int rotation = videoRotation([&](qint64 offset, qint64 length) {
        largest = std::max(largest, length);
        total += length;
        return clip.mid(offset, length);
    });
    EXPECT_EQ(rotation, 270);
    EXPECT_LE(largest, 64 * 1024);
    EXPECT_LE(total, 8 * 64 * 1024);
}
