#include "Platform/Media/VideoPlayer.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/QtAudioBackend.h"
#include "Platform/Media/ThreadedMediaPlayer.h"
#include "Platform/Media/VideoRotation.h"
#include "support/HeldAnswer.h"
#include "support/LocalHttpServer.h"
#include "support/MediaPlayerSeam.h"
#include "support/MediaReading.h"
#include "support/VideoFileWriter.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace platform;
using testsupport::LocalHttpServer;
using testsupport::OpenTimeout;
using testsupport::readFirstFrame;

namespace {

QImage redOverBlue()
{
    return testsupport::twoToneFrame(64, 48, Qt::red, Qt::blue);
}

bool near(const QColor& seen, const QColor& wanted)
{
    return std::abs(seen.red() - wanted.red()) < 60 && std::abs(seen.green() - wanted.green()) < 60
           && std::abs(seen.blue() - wanted.blue()) < 60;
}

// Where the red top half of redOverBlue() shows once turned clockwise.
void expectUpright(const QImage& picture, int rotation)
{
    ASSERT_FALSE(picture.isNull());
    const bool sideways = rotation % 180 != 0;
    EXPECT_EQ(picture.size(), sideways ? QSize(48, 64) : QSize(64, 48));
    const int w = picture.width(), h = picture.height();
    const QPoint red = rotation == 0 ? QPoint(w / 2, h / 4)
                       : rotation == 90 ? QPoint(w * 3 / 4, h / 2)
                       : rotation == 180 ? QPoint(w / 2, h * 3 / 4)
                                         : QPoint(w / 4, h / 2);
    const QPoint blue(w - 1 - red.x(), h - 1 - red.y());
    EXPECT_TRUE(near(picture.pixelColor(red), Qt::red)) << picture.pixelColor(red).name().toStdString();
    EXPECT_TRUE(near(picture.pixelColor(blue), Qt::blue)) << picture.pixelColor(blue).name().toStdString();
}

QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
}

void serveVideo(LocalHttpServer& server, const QString& path, const QByteArray& bytes)
{
    server.on(path, [bytes](const LocalHttpServer::Request& request) { return testsupport::videoReply(request, bytes); });
}

} // namespace

TEST(VideoRotationTest, TheVideoTrackHeaderTurnsThePicture)
{
    QTemporaryDir dir;
    const std::vector<QImage> frames{redOverBlue()};
    for (int rotation : {0, 90, 180, 270}) {
        for (bool headerFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << rotation << (headerFirst ? " header first" : " header last"));
            const QUrl url = writeFile(dir, "clip.mp4", testsupport::motionJpegMp4(frames, 10, rotation, headerFirst));
            EXPECT_EQ(readVideoRotation(url), rotation);
        }
    }
    // Files without such a header.
    EXPECT_EQ(readVideoRotation(writeFile(dir, "clip.avi", testsupport::motionJpegAvi({Qt::red}, 64, 48, 10))), 0);
    EXPECT_EQ(readVideoRotation(writeFile(dir, "junk.mp4", QByteArray(100, '\xff'))), 0);
    EXPECT_EQ(readVideoRotation(writeFile(dir, "cut.mp4", testsupport::motionJpegMp4(frames, 10, 90).left(400))), 0);
    EXPECT_EQ(readVideoRotation(QUrl::fromLocalFile(dir.filePath("missing.mp4"))), 0);
}

// An online video's turn is read from the bytes its player reads: in ranges
// from a server that answers them, never the whole video.
TEST(VideoRotationTest, AnOnlineVideoIsReadInRanges)
{
    LocalHttpServer server;
    const QByteArray clip = testsupport::motionJpegMp4({redOverBlue(), redOverBlue()}, 10, 270);
    serveVideo(server, "/clip.mp4", clip);
    expectUpright(readFirstFrame(server.url("/clip.mp4")), 270);
    for (const auto& request : server.requests("/clip.mp4"))
        EXPECT_TRUE(request.headers.value("range").startsWith("bytes=")) << "never the whole video";
}

// A server that ignores Range sends the whole file: the turn comes from the
// copy the player reads, which is asked for once, whether the movie header
// is at the front or the end.
TEST(VideoRotationTest, AServerThatIgnoresRangesGivesTheTurnFromItsOneCopy)
{
    LocalHttpServer server;
    // Noise does not compress: a file of several blocks, as phones record.
    std::vector<QImage> frames(6, QImage(320, 240, QImage::Format_RGB32));
    quint32 seed = 1;
    for (QImage& frame : frames) {
        for (int y = 0; y < frame.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                line[x] = (seed = seed * 1664525u + 1013904223u) >> 8;
        }
    }
    frames[0] = testsupport::twoToneFrame(320, 240, Qt::red, Qt::blue);
    for (bool headerFirst : {true, false}) {
        SCOPED_TRACE(headerFirst ? "header first" : "header last");
        const QByteArray clip = testsupport::motionJpegMp4(frames, 10, 90, headerFirst);
        ASSERT_GT(clip.size(), 4 * 64 * 1024);
        const QString path = headerFirst ? "/first.mp4" : "/last.mp4";
        // Sent as it is made, with its length, in pieces: no range is cut out of it.
        server.on(path, [clip](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply;
            reply.contentType = "video/mp4";
            reply.length = clip.size();
            reply.pieces = [clip](qint64 offset) { return std::optional<QByteArray>(clip.mid(offset, 16 * 1024)); };
            return reply;
        });
        const QImage frame = readFirstFrame(server.url(path));
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame.size(), QSize(240, 320)) << "upright";
        int whole = 0;
        for (const auto& request : server.requests(path))
            whole += request.headers.contains("range") ? 0 : 1;
        EXPECT_EQ(whole, 1) << "one read of the file, for its turn and its pictures";
    }
}

// Phones record upright videos as sideways pictures with a turn in the track
// header: thumbnails and played pictures show them upright, bundled or online.
TEST(VideoPlayerTest, VideosShowUpright)
{
    QTemporaryDir dir;
    LocalHttpServer server;
    const std::vector<QImage> frames(5, redOverBlue());
    for (int rotation : {0, 90, 270}) {
        SCOPED_TRACE(rotation);
        const QByteArray clip = testsupport::motionJpegMp4(frames, 10, rotation);
        const QString name = QString("clip%1.mp4").arg(rotation);
        serveVideo(server, "/" + name, clip);
        for (const QUrl& url : {writeFile(dir, name, clip), server.url("/" + name)}) {
            SCOPED_TRACE(url.toString().toStdString());
            expectUpright(readFirstFrame(url), rotation);

            auto player = std::make_shared<VideoPlayer>(url);
            ASSERT_TRUE(runMainLoopUntil([&] { return player->status() == VideoPlayer::Status::readyToPlay; }));
            player->play();
            ASSERT_TRUE(runMainLoopUntil([&] { return !player->currentFrame().isNull(); }));
            expectUpright(player->currentFrame(), rotation);
        }
    }
}

// The media backend now and then starts playing and hands no picture at all
// until it is sought: a video and a thumbnail still show, bundled or online.
TEST(VideoPlayerTest, APlaybackThatShowsNothingIsStartedAgain)
{
    QTemporaryDir dir;
    LocalHttpServer server;
    const QByteArray clip = testsupport::motionJpegMp4(std::vector<QImage>(20, redOverBlue()), 10, 0);
    serveVideo(server, "/clip.mp4", clip);
    for (const QUrl& url : {writeFile(dir, "clip.mp4", clip), server.url("/clip.mp4")}) {
        SCOPED_TRACE(url.toString().toStdString());
        ThreadedMediaPlayerSeam::holdNextPictures();
        auto player = std::make_shared<VideoPlayer>(url);
        ASSERT_TRUE(runMainLoopUntil([&] { return player->status() == VideoPlayer::Status::readyToPlay; }));
        player->play();
        ASSERT_TRUE(runMainLoopUntil([&] { return !player->currentFrame().isNull(); }, 6000));
        expectUpright(player->currentFrame(), 0);

        ThreadedMediaPlayerSeam::holdNextPictures();
        QImage thumbnail;
        bool answered = false;
        auto reader = VideoPlayer::firstFrame(url, [&](QImage frame) {
            thumbnail = std::move(frame);
            answered = true;
        });
        ASSERT_TRUE(runMainLoopUntil([&] { return answered; }, 6000));
        expectUpright(thumbnail, 0);
    }
}

TEST(VideoPlayerTest, VideosPlayWithTheirSoundAndThumbnailsInSilence)
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, "clip.mp4", testsupport::motionJpegMp4({redOverBlue()}, 10, 0));
    auto reader = VideoPlayer::firstFrame(url, [](QImage) {});
    VideoPlayer player(url);
    // What each player's own thread attached to the media player it made.
    ASSERT_TRUE(runMainLoopUntil([&] { return reader->hasAudioOutput() && player.hasAudioOutput(); }));
    EXPECT_FALSE(*reader->hasAudioOutput());
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        EXPECT_FALSE(*player.hasAudioOutput()) << "the media backend may crash sounding without a device";
        GTEST_SKIP() << "this machine has no audio output";
    }
    EXPECT_TRUE(*player.hasAudioOutput());
}

// A server that takes the connection and does not answer costs the media that
// it holds, nothing else: the main thread goes on, and the media fails once
// the open time-out has passed.
TEST(VideoPlayerTest, AServerThatDoesNotAnswerHoldsUpNothing)
{
    // Players of earlier tests end in their own time.
    runMainLoopUntil([] { return ThreadedMediaPlayer::liveThreads() == 0; });
    const int baseline = ThreadedMediaPlayer::liveThreads();
    {
        OpenTimeout timeout(800);
        LocalHttpServer server;
        // Answers only once the test has looked, so that a player that waited for it would show.
        const testsupport::HeldAnswer late;
        server.on("/clip.mp4", late.handler({404, {}, "text/plain", {}, {}, 0}));
        server.on("/song.mp3", late.handler({404, {}, "text/plain", {}, {}, 0}));
        QElapsedTimer clock;
        clock.start();
        bool frameAnswered = false;
        QImage frame(1, 1, QImage::Format_RGB32);
        auto reader = VideoPlayer::firstFrame(server.url("/clip.mp4"), [&](QImage answer) {
            frame = std::move(answer);
            frameAnswered = true;
        });
        auto video = std::make_shared<VideoPlayer>(server.url("/clip.mp4"));
        video->play();
        QtAudioBackend backend;
        auto sound = backend.makeStreamPlayer(server.url("/song.mp3"));
        bool soundFailed = false;
        if (sound) {
            sound->setFailureHandler([&](const QString&) { soundFailed = true; });
            sound->play();
        }
        EXPECT_FALSE(late.answered()) << "made without waiting for the server";
        EXPECT_EQ(video->status(), VideoPlayer::Status::unknown);

        // The main loop turns until all have failed, the server still holding its answer.
        ASSERT_TRUE(runMainLoopUntil([&] {
            return frameAnswered && video->status() == VideoPlayer::Status::failed && (!sound || soundFailed);
        }));
        EXPECT_FALSE(late.answered()) << "failed by the time-out, not by the answer";
        EXPECT_TRUE(frame.isNull()) << "no frame";
        EXPECT_EQ(video->rate(), 0);
        EXPECT_FALSE(sound && sound->isPlaying());
        EXPECT_GE(clock.elapsed(), 700) << "not before the time-out";

        // Dropping players still waiting for the server waits for nothing.
        reader.reset();
        video.reset();
        sound.reset();
        EXPECT_FALSE(late.answered());
    }
    // Once the server has answered, their threads end.
    EXPECT_TRUE(runMainLoopUntil([&] { return ThreadedMediaPlayer::liveThreads() <= baseline; }));
}
