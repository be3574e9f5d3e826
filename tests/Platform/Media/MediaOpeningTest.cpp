#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/HttpMediaSource.h"
#include "Platform/Media/ThreadedMediaPlayer.h"
#include "Platform/Media/VideoPlayer.h"
#include "Platform/Media/VideoRotation.h"
#include "support/LocalHttpServer.h"
#include "support/MediaReading.h"
#include "support/SilentServer.h"
#include "support/TestHome.h"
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

void serveVideo(LocalHttpServer& server, const QString& path, const QByteArray& bytes)
{
    server.on(path, [bytes](const LocalHttpServer::Request& request) { return testsupport::videoReply(request, bytes); });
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

// Each test has a home of its own, so that no copy or cached frame of
// another test process, on a port the system gave out again, stands in for its own.
class MediaOpeningTest : public ::testing::Test {
protected:
    testsupport::TestHome home;
};

// A section of videos on servers that take connections and never answer,
// opened and left again and again: the openings on them stay a few per host,
// the rest wait without a thread, and all go with the section; bundled
// videos and other servers' videos open all the while.
TEST_F(MediaOpeningTest, SilentServersNeverPileUpThreads)
{
    const int baseline = settledThreads();
    QTemporaryDir dir;
    LocalHttpServer working;
    const QByteArray clip = testsupport::motionJpegMp4({redOverBlue()}, 10, 0);
    serveVideo(working, "/clip.mp4", clip);
    const QUrl bundled = writeFile(dir, "clip.mp4", clip);
    for (int hosts : {1, 4}) {
        SCOPED_TRACE(testing::Message() << hosts << " silent hosts");
        // The last round's readers were let go; their threads end in their own time.
        EXPECT_TRUE(runMainLoopUntil([&] { return ThreadedMediaPlayer::liveThreads() <= baseline; }));
        const int bound = hosts * ThreadedMediaPlayer::maxOpeningsPerHost;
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
            section.clear();
            EXPECT_TRUE(runMainLoopUntil([&] { return ThreadedMediaPlayer::liveThreads() <= baseline; }))
                << "none outlives its section, visit " << visit;
        }
        EXPECT_EQ(ThreadedMediaPlayer::waitingOpenings(), 0) << "the waiting ones went with their section";
        EXPECT_FALSE(readFirstFrame(bundled).isNull());
        EXPECT_FALSE(readFirstFrame(working.url("/clip.mp4")).isNull());
    }
}

// An opening that timed out gives its host's share back and leaves no
// thread behind, while its server still holds the connection; its address
// fails at once for a while, unless asked for again on purpose.
TEST_F(MediaOpeningTest, ATimedOutOpeningGivesItsShareBack)
{
    const int baseline = settledThreads();
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    std::vector<std::unique_ptr<VideoPlayer>> timedOut;
    {
        // Its failure is remembered for three times this: long enough for a
        // busy machine to get from the last failure to the next opening.
        OpenTimeout timeout(2000);
        for (int i = 0; i < ThreadedMediaPlayer::maxOpeningsPerHost; ++i)
            timedOut.push_back(std::make_unique<VideoPlayer>(silent.url(QString("/video%1.mp4").arg(i))));
        ASSERT_TRUE(runMainLoopUntil([&] {
            return std::all_of(timedOut.begin(), timedOut.end(),
                               [](const auto& player) { return player->status() == VideoPlayer::Status::failed; });
        }));
    }

    // Long enough that only the remembered failure ends the next one soon.
    OpenTimeout timeout(120000);
    VideoPlayer next(silent.url(QString("/video%1.mp4").arg(ThreadedMediaPlayer::maxOpeningsPerHost - 1)));
    EXPECT_TRUE(runMainLoopUntil([&] { return next.status() == VideoPlayer::Status::failed; }));
    EXPECT_TRUE(runMainLoopUntil([&] { return ThreadedMediaPlayer::liveThreads() <= baseline; }));

    VideoPlayer again(silent.url("/video0.mp4"), true);
    VideoPlayer other(silent.url("/other.mp4"));
    EXPECT_EQ(again.status(), VideoPlayer::Status::unknown);
    EXPECT_EQ(ThreadedMediaPlayer::waitingOpenings(), 0) << "the host's share is free again";
    EXPECT_EQ(ThreadedMediaPlayer::liveThreads(), baseline + 2);
}

// However many videos wait on silent servers, a video and a sound on a
// working server open at once.
TEST_F(MediaOpeningTest, AWorkingServerOpensBesideSilentOnes)
{
    OpenTimeout timeout(120000);
    std::vector<std::unique_ptr<SilentServer>> silent(3);
    std::vector<std::shared_ptr<VideoPlayer>> section;
    for (auto& server : silent) {
        server = std::make_unique<SilentServer>();
        ASSERT_NE(server->port(), 0);
        for (int i = 0; i < 10; ++i) {
            const QUrl url = server->url(QString("/video%1.mp4").arg(i));
            section.push_back(VideoPlayer::firstFrame(url, [](QImage) {}));
            section.push_back(std::make_shared<VideoPlayer>(url));
        }
    }
    LocalHttpServer working;
    serveVideo(working, "/clip.mp4", testsupport::motionJpegMp4({redOverBlue()}, 10, 0));
    EXPECT_FALSE(readFirstFrame(working.url("/clip.mp4")).isNull());
    ThreadedMediaPlayer sound(working.url("/clip.mp4"), {false, true});
    EXPECT_TRUE(runMainLoopUntil([&] { return sound.mediaStatus() != QMediaPlayer::LoadingMedia; }, 30000));
    EXPECT_EQ(sound.mediaStatus(), QMediaPlayer::LoadedMedia);
}

// Media of a slow but working server wait their turn without their time
// running: each has the whole open time-out from its own start.
TEST_F(MediaOpeningTest, AnOpeningsTimeRunsFromItsOwnStart)
{
    LocalHttpServer server;
    const QByteArray clip = testsupport::motionJpegMp4({redOverBlue()}, 10, 0);
    server.on("/clip.mp4", [clip](const LocalHttpServer::Request& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        reply.body = clip;
        if (request.headers.contains("range"))
            reply.status = 206;
        return reply;
    });
    // Ten turns of at least 300 ms each: the later ones start after it.
    OpenTimeout timeout(2000);
    std::vector<std::unique_ptr<ThreadedMediaPlayer>> sounds;
    for (int i = 0; i < 10 * ThreadedMediaPlayer::maxOpeningsPerHost; ++i)
        sounds.push_back(std::make_unique<ThreadedMediaPlayer>(server.url(QString("/clip.mp4?%1").arg(i)),
                                                               ThreadedMediaPlayer::Options{false, true}));
    ASSERT_TRUE(runMainLoopUntil([&] {
        return std::none_of(sounds.begin(), sounds.end(),
                            [](const auto& sound) { return sound->mediaStatus() == QMediaPlayer::LoadingMedia; });
    }));
    for (const auto& sound : sounds)
        EXPECT_EQ(sound->mediaStatus(), QMediaPlayer::LoadedMedia);
}

// An https video whose server shows a certificate for another name is
// refused, as pictures are, in the network's own words.
TEST_F(MediaOpeningTest, AnHttpsVideoObeysTheCertificateRule)
{
    LocalHttpServer server(LocalHttpServer::WrongCertificate{});
    serveVideo(server, "/clip.mp4", testsupport::motionJpegMp4({redOverBlue()}, 10, 0));
    EXPECT_TRUE(readFirstFrame(server.url("/clip.mp4")).isNull());

    ThreadedMediaPlayer player(server.url("/clip.mp4"), {true, false});
    QString failure;
    player.setFailureHandler([&](const QString& why) { failure = why; });
    ASSERT_TRUE(runMainLoopUntil([&] { return !failure.isEmpty(); }));
    EXPECT_TRUE(failure.contains("SSL handshake failed")) << failure.toStdString();
    EXPECT_TRUE(server.allRequests().empty()) << "nothing was asked of a server that is not who it says";
}

// The turn of a video never keeps its picture from another video: a bundled
// one reads its own at once, however many online ones wait on a silent server.
TEST_F(MediaOpeningTest, ASlowTurnHoldsUpNoPicture)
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
}

// A thumbnail is the clip's first frame, handed once, with its turn known.
TEST_F(MediaOpeningTest, AThumbnailIsTheFirstFrame)
{
    LocalHttpServer server;
    std::vector<QImage> frames(3, testsupport::twoToneFrame(64, 48, Qt::red, Qt::red));
    frames.resize(40, testsupport::twoToneFrame(64, 48, Qt::blue, Qt::blue));
    serveVideo(server, "/clip.mp4", testsupport::motionJpegMp4(frames, 10, 0));
    std::vector<std::pair<QImage, PictureTurn>> answers;
    auto reader = VideoPlayer::firstFrame(server.url("/clip.mp4"),
                                          [&](QImage frame, PictureTurn turn) { answers.emplace_back(frame, turn); });
    ASSERT_TRUE(runMainLoopUntil([&] { return !answers.empty(); }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].second, PictureTurn::known);
    ASSERT_FALSE(answers[0].first.isNull());
    const QColor seen = answers[0].first.pixelColor(32, 24);
    EXPECT_GT(seen.red(), 200) << seen.name().toStdString();
    EXPECT_LT(seen.blue(), 60) << seen.name().toStdString();
}

// A server that answers late, but within the open time-out, shows its
// upright video upright: the turn is read as long as the video may open.
TEST_F(MediaOpeningTest, AVideoOfASlowServerShowsUpright)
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

// A video on a slow link (about 20 KB/s) shows its thumbnail as soon as its
// first bytes have come, long before a block or the whole file has and
// whatever the open time-out, from a server that answers ranges or not; and
// the thumbnail reads little more than it needs.
TEST_F(MediaOpeningTest, AVideoOnASlowLinkShowsItsThumbnail)
{
    std::vector<QImage> frames(4, testsupport::twoToneFrame(320, 240, Qt::red, Qt::red));
    // Noise does not compress: a file of several blocks behind the first pictures.
    quint32 seed = 3;
    for (int i = 0; i < 20; ++i) {
        QImage noise(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = (seed = seed * 1664525u + 1013904223u) >> 8;
        }
        frames.push_back(noise);
    }
    const QByteArray clip = testsupport::motionJpegMp4(frames, 10, 0, true);
    ASSERT_GT(clip.size(), 2 * 512 * 1024);
    OpenTimeout timeout(3000);
    for (bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "ranged" : "whole");
        LocalHttpServer server;
        std::atomic<qint64> served{0};
        server.on("/clip.mp4", [&](const LocalHttpServer::Request& request) {
            LocalHttpServer::Reply reply;
            reply.contentType = "video/mp4";
            reply.status = ranges && request.headers.contains("range") ? 206 : 200;
            reply.length = clip.size();
            reply.chunkIntervalMs = 200;
            reply.pieces = [&](qint64 offset) -> std::optional<QByteArray> {
                const QByteArray piece = clip.mid(offset, 4096);
                served += piece.size();
                return piece;
            };
            return reply;
        });
        const QImage frame = readFirstFrame(server.url("/clip.mp4"));
        ASSERT_FALSE(frame.isNull()) << "the slow link failed the opening";
        EXPECT_GT(frame.pixelColor(160, 120).red(), 200);
        EXPECT_LT(served, 512 * 1024) << "read no more than its first pictures need";
    }
}

// Media sent without a length play as they come: a video sent chunked, slowly,
// shows its first frame, upright, and plays long before it has all come; an endless
// radio at 16 KB/s plays within a few seconds and goes on while bytes come.
TEST_F(MediaOpeningTest, MediaSentWithoutALengthPlayAsTheyCome)
{
    LocalHttpServer server;
    std::vector<QImage> frames(3, testsupport::twoToneFrame(160, 120, Qt::red, Qt::red));
    frames.resize(200, testsupport::twoToneFrame(160, 120, Qt::blue, Qt::blue));
    // Recorded upright, as phones do: turned in its header.
    const QByteArray clip = testsupport::motionJpegMp4(frames, 10, 90, true);
    std::atomic<qint64> videoSent{0};
    server.on("/live.mp4", [&](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        // Its whole would take about ten times as long as the test waits.
        reply.chunkIntervalMs = 100;
        const qint64 piece = std::max<qint64>(4096, clip.size() / 300);
        reply.chunks = [&, piece](int index) -> std::optional<QByteArray> {
            if (index * piece >= clip.size())
                return std::nullopt;
            videoSent += std::min(piece, clip.size() - index * piece);
            return clip.mid(index * piece, piece);
        };
        return reply;
    });
    const QImage first = readFirstFrame(server.url("/live.mp4"));
    ASSERT_FALSE(first.isNull());
    EXPECT_GT(first.pixelColor(first.width() / 2, first.height() / 2).red(), 200);
    EXPECT_GT(first.height(), first.width()) << "upright";
    EXPECT_LT(videoSent.load(), clip.size() / 2) << "shown from its first bytes";

    VideoPlayer video(server.url("/live.mp4"));
    video.setStatusHandler([&] {
        if (video.status() == VideoPlayer::Status::readyToPlay)
            video.play();
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return video.positionMs() > 1000 || video.status() == VideoPlayer::Status::failed; },
                                 20000));
    EXPECT_NE(video.status(), VideoPlayer::Status::failed);

    // A radio that never ends: silent MP3 frames (MPEG-1 layer III, 128 kbit/s,
    // 44.1 kHz, mono), ten every 250 ms, about 16 KB/s.
    std::atomic<int> radioChunks{0};
    server.on("/radio", [&](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "audio/mpeg";
        reply.chunkIntervalMs = 250;
        reply.chunks = [&](int) -> std::optional<QByteArray> {
            QByteArray frame(417, '\0');
            frame[0] = char(0xff), frame[1] = char(0xfb), frame[2] = char(0x90), frame[3] = char(0xc4);
            ++radioChunks;
            return frame.repeated(10);
        };
        return reply;
    });
    // Judged by the player's own state: this machine may have no audio output.
    ThreadedMediaPlayer radio(server.url("/radio"), ThreadedMediaPlayer::Options{false, true, false, true});
    bool failed = false;
    bool ended = false;
    bool opened = false;
    radio.setFailureHandler([&](const QString&) { failed = true; });
    radio.setStatusHandler([&](QMediaPlayer::MediaStatus status) {
        opened = opened || status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
        ended = ended || status == QMediaPlayer::EndOfMedia;
    });
    radio.play();
    // The backend's look at a stream takes up to five seconds of it.
    ASSERT_TRUE(runMainLoopUntil([&] { return opened || failed; }, 12000)) << "played within a few seconds";
    EXPECT_FALSE(failed);
    const int atOpening = radioChunks;
    ASSERT_TRUE(runMainLoopUntil([&] { return radioChunks >= atOpening + 12 || failed || ended; }, 15000));
    EXPECT_TRUE(radio.isPlaying()) << "goes on while bytes come";
    EXPECT_FALSE(failed);
    EXPECT_FALSE(ended);
}

namespace {

// Serves `bytes` without a length, chunked or ended by closing, in pieces of
// `piece` bytes `intervalMs` apart; counts what it sent.
void serveWithoutLength(LocalHttpServer& server, const QString& path, const QByteArray& bytes, bool closeEnded,
                        qint64 piece, int intervalMs, std::atomic<qint64>* sent = nullptr)
{
    server.on(path, [=](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = path.endsWith(".m4a") ? "audio/mp4" : "video/mp4";
        reply.closeEnded = closeEnded;
        reply.chunkIntervalMs = intervalMs;
        reply.chunks = [=](int index) -> std::optional<QByteArray> {
            if (index * piece >= bytes.size())
                return std::nullopt;
            if (sent)
                *sent += std::min(piece, bytes.size() - index * piece);
            return bytes.mid(index * piece, piece);
        };
        return reply;
    });
}

QByteArray realClip(qint64 bytes, bool indexFirst)
{
    testsupport::RealMp4 options;
    options.indexFirst = indexFirst;
    options.frames = int(bytes / testsupport::realMp4FrameBytes(options));
    options.soundSeconds = options.frames / double(options.framesPerSecond);
    return testsupport::realMp4(options);
}

} // namespace

// Real H.264/AAC MP4s sent without a length, chunked or ended by closing:
// one whose index comes first shows its first frame from its first bytes, on
// a slow link long before the rest has come; one whose index is at its end
// shows it once the end has come; an AAC sound opens and plays; and bytes
// that are no media fail once read, without waiting for more.
TEST_F(MediaOpeningTest, RealMp4sSentWithoutALengthPlay)
{
    const QByteArray faststart = realClip(7 << 20, true);
    const QByteArray indexAtEnd = realClip(7 << 20, false);
    ASSERT_GT(faststart.size(), 6 << 20);
    for (bool closeEnded : {false, true}) {
        SCOPED_TRACE(closeEnded ? "ended by closing" : "chunked");
        LocalHttpServer server;
        std::atomic<qint64> sent{0};
        // About 1.3 MB/s: the whole takes five seconds.
        serveWithoutLength(server, "/faststart.mp4", faststart, closeEnded, 64 * 1024, 50, &sent);
        serveWithoutLength(server, "/index-at-end.mp4", indexAtEnd, closeEnded, 256 * 1024, 0);
        const QImage first = readFirstFrame(server.url("/faststart.mp4"));
        ASSERT_FALSE(first.isNull()) << "no first frame";
        EXPECT_GT(first.pixelColor(first.width() / 2, first.height() / 2).red(), 200);
        EXPECT_LT(sent.load(), faststart.size() / 2) << "shown from its first bytes";

        const QImage last = readFirstFrame(server.url("/index-at-end.mp4"));
        ASSERT_FALSE(last.isNull()) << "no first frame";
        EXPECT_GT(last.pixelColor(last.width() / 2, last.height() / 2).red(), 200);
    }

    testsupport::RealMp4 song;
    song.soundSeconds = 240;
    const QByteArray m4a = testsupport::realMp4(song);
    ASSERT_GT(m4a.size(), 3 << 20);
    LocalHttpServer server;
    serveWithoutLength(server, "/song.m4a", m4a, false, 64 * 1024, 20);
    // Judged by the player's own state: this machine may have no audio output.
    ThreadedMediaPlayer sound(server.url("/song.m4a"), ThreadedMediaPlayer::Options{false, true, false, true});
    QString failure;
    bool opened = false;
    sound.setFailureHandler([&](const QString& why) { failure = why; });
    sound.setStatusHandler([&](QMediaPlayer::MediaStatus status) {
        opened = opened || status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
    });
    sound.play();
    ASSERT_TRUE(runMainLoopUntil([&] { return (opened && sound.duration() > 0) || !failure.isEmpty(); }, 20000));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(sound.isPlaying());
    EXPECT_GT(sound.duration(), 230000) << "its length is known from its index";

    QByteArray noise(24 << 20, Qt::Uninitialized);
    quint32 seed = 7;
    for (char& c : noise)
        c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    std::atomic<qint64> noiseSent{0};
    serveWithoutLength(server, "/noise", noise, false, 128 * 1024, 20, &noiseSent);
    const QImage none = readFirstFrame(server.url("/noise"));
    EXPECT_TRUE(none.isNull());
    EXPECT_LT(noiseSent.load(), noise.size()) << "failed without the whole";
}

// A clip from a server that ignores ranges is read once for its thumbnail and
// its player: the copy the thumbnail read is kept a while, reading on, and the
// player reads it; without a length, once it has come whole (until then it
// may be a live stream, which is played live).
TEST_F(MediaOpeningTest, ARangeLessClipIsSentOnceForItsThumbnailAndItsPlayer)
{
    const QByteArray clip = realClip(3 << 20, true);
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with its length" : "chunked, come whole");
        LocalHttpServer server;
        std::atomic<qint64> sent{0};
        if (withLength) {
            server.on("/clip.mp4", [&](const LocalHttpServer::Request&) {
                LocalHttpServer::Reply reply;
                reply.contentType = "video/mp4";
                reply.length = clip.size();
                reply.chunkIntervalMs = 5;
                reply.pieces = [&](qint64 offset) -> std::optional<QByteArray> {
                    const QByteArray piece = clip.mid(offset, 64 * 1024);
                    sent += piece.size();
                    return piece;
                };
                return reply;
            });
        } else {
            serveWithoutLength(server, "/clip.mp4", clip, false, 64 * 1024, 5, &sent);
        }
        {
            // Its thumbnail, held while the whole comes, then let go.
            ThreadedMediaPlayer thumbnail(server.url("/clip.mp4"), ThreadedMediaPlayer::Options{true, false, true, false});
            bool shown = false;
            thumbnail.setFrameHandler([&](const QImage&) { shown = true; });
            thumbnail.play();
            ASSERT_TRUE(runMainLoopUntil([&] { return shown; }));
            // Come whole as the player has it, not only as the server sent it.
            ASSERT_TRUE(runMainLoopUntil([&] {
                return platform::HttpMediaSource::hasWholeCopyForTesting(server.url("/clip.mp4"));
            }));
        }
        VideoPlayer video(server.url("/clip.mp4"));
        video.setStatusHandler([&] {
            if (video.status() == VideoPlayer::Status::readyToPlay)
                video.play();
        });
        ASSERT_TRUE(runMainLoopUntil([&] { return !video.currentFrame().isNull() || video.status() == VideoPlayer::Status::failed; }));
        EXPECT_NE(video.status(), VideoPlayer::Status::failed);
        EXPECT_LT(sent.load(), clip.size() * 5 / 4) << "not sent again";
    }
    platform::HttpMediaSource::letKeptCopiesGoForTesting();
}

// A file too large to keep, from a server that ignores ranges, is played as a
// stream, which can't go back: its player says so, so that its end lets it go
// rather than seeking back to its start.
TEST_F(MediaOpeningTest, AFileTooLargeToKeepPlaysAsAStream)
{
    // A song whose media data box runs on, past what may be kept, with room
    // the index does not name.
    testsupport::RealMp4 options;
    options.soundSeconds = 5;
    QByteArray song = testsupport::realMp4(options);
    const qint64 mediaAt = song.indexOf("mdat") - 4;
    const qint64 size = platform::HttpMediaSource::maxCopyBytes + 4096;
    qToBigEndian(quint32(size - mediaAt), song.data() + mediaAt);
    LocalHttpServer server;
    server.on("/long.m4a", [&](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "audio/mp4";
        reply.length = size;
        reply.pieces = [&](qint64 offset) -> std::optional<QByteArray> {
            if (offset < song.size())
                return song.mid(offset, 64 * 1024);
            return QByteArray(std::min<qint64>(64 * 1024, size - offset), '\0');
        };
        return reply;
    });
    ThreadedMediaPlayer sound(server.url("/long.m4a"), ThreadedMediaPlayer::Options{false, true, false, true});
    bool opened = false;
    QString failure;
    sound.setFailureHandler([&](const QString& why) { failure = why; });
    sound.setStatusHandler([&](QMediaPlayer::MediaStatus status) {
        opened = opened || status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
    });
    sound.play();
    ASSERT_TRUE(runMainLoopUntil([&] { return opened || !failure.isEmpty(); }, 20000));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(sound.isStream());
}
