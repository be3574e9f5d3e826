/*
 * Shows sections of videos in a real desktop window under X and checks, from screen grabs, what
 * the player draws: thumbnails and played frames of turned clips, toasts for videos that cannot be
 * played, and new tries after a tap. Each fixture writes or serves generated motion-JPEG MP4 clips
 * through the local HTTP server, builds an InfoSection of VideoElements and shows it. Each test
 * then waits for the VideoElementViews, taps them with QTest, and polls the main loop until the
 * screen or the server's request counts show what is expected. Off the xcb platform
 * VideosInWindow::SetUp skips, and each derived SetUp returns early on IsSkipped.
 */
#include "Model/Element/ImageElement.h"
#include "Model/Element/VideoElement.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/HttpMediaSource.h"
#include "Platform/Media/ThreadedMediaPlayer.h"
#include "Platform/UI/Toast.h"
#include "Views/Element/VideoElementView.h"
#include "support/AnswerGate.h"
#include "support/ElementViewHost.h"
#include "support/InfoScreenInWindow.h"
#include "support/PictureBytes.h"
#include "support/PngBytes.h"
#include "support/VideoFileWriter.h"

#include <QFile>
#include <algorithm>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Resource type given to ResourceFixture::addressed for every video resource in these fixtures.
constexpr int videoType = 10;

// The player's desktop window under X, for sections of videos.
class VideosInWindow : public InfoScreenInWindow {
protected:
    void SetUp() override
    {
        // Skipping before the base SetUp means it never runs, so no window is built without X.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        InfoScreenInWindow::SetUp();
    }

    // A video of the resource `name`, two fifths of the screen wide.
    static std::shared_ptr<VideoElement> video(const QString& name)
    {
        auto e = element<VideoElement>();
        e->videoRef = name;
        // Forty hundredths of the screen width, the two fifths above.
        e->perWidth = 40;
        return e;
    }
    // The screen's video views once there are two; fewer when they never come.
    std::vector<std::shared_ptr<VideoElementView>> twoVideos(int timeoutMs = 60000) const
    {
        std::vector<std::shared_ptr<VideoElementView>> videos;
        // The subviews are read again on every pass, so the vector returned is the last one seen.
        // On timeout it can hold any other count, which callers catch with ASSERT_EQ on its size.
        platform::runMainLoopUntil([&] {
            videos = subviewsOfType<VideoElementView>(*screen->view());
            return videos.size() == 2;
        }, timeoutMs);
        return videos;
    }
    // The screen as it stands, for whoever runs the test with PLAYER_TEST_GRAB set to a file.
    static void saveGrabIfAsked()
    {
        // Only when the variable is set and not empty; its value is the file the grab is saved to.
        if (!qEnvironmentVariableIsEmpty("PLAYER_TEST_GRAB"))
            grabScreen().save(qEnvironmentVariable("PLAYER_TEST_GRAB"));
    }
};

// A section with an online video whose server does not answer and a phone's
// upright video from the bundle, in the desktop window as the player shows it.
class VideoOnScreenTest : public VideosInWindow {
protected:
    void SetUp() override
    {
        VideosInWindow::SetUp();
        if (IsSkipped())
            return;
        // Wrapped by server.held so that, as the fixture says, the request for the online clip
        // goes unanswered. The 404 is only what the held reply carries.
        server.on(QStringLiteral("/clip.mp4"), server.held([](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.status = 404};
        }));
        // Written into the home's data folder under the relative name the upright resource gives
        // below.
        QFile clip(home.dataPath() + QStringLiteral("/upright.mp4"));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        // Twenty frames of 64 by 48, wider than high, each red in one part and blue in the other.
        // Once turned a quarter, the view is higher than wide, and the red and blue land on
        // opposite sides.
        clip.write(motionJpegMp4(std::vector<QImage>(20, twoToneFrame(64, 48, Qt::red, Qt::blue)), 10, 90));
        clip.close();
        auto section = std::make_shared<InfoSection>(1);
        // The tests take the first view found as the online video and the second as the upright
        // one, in this order.
        section->mainContainer = container({video(QStringLiteral("online")), video(QStringLiteral("upright"))});
        // Wrapped so that a fatal failure inside showSection stops SetUp there, and the test does
        // not run on a section only half shown.
        ASSERT_NO_FATAL_FAILURE(showSection(
            {ResourceFixture::addressed(videoType, QStringLiteral("online"), server.url(QStringLiteral("/clip.mp4")).toString()),
             ResourceFixture::addressed(videoType, QStringLiteral("upright"), QStringLiteral("upright.mp4"))},
            section));
    }
};

TEST_F(VideoOnScreenTest, ASilentServerHoldsUpNothingAndPhoneVideosShowUpright)
{
    const auto videos = twoVideos();
    ASSERT_EQ(videos.size(), 2u);
    auto& online = *videos[0];
    auto& upright = *videos[1];
    // Turned a quarter clockwise: the top of the recorded picture on the right.
    const auto showsUpright = [&] {
        // Red is sought at three quarters across with screenShows, which takes a predicate. Blue
        // is read at one quarter across from a single grab. Both must hold.
        return screenShows(*host, hostPoint(upright, 0.75, 0.5), [](QRgb c) { return near(c, Qt::red); })
               && near(screenPixel(grabScreen(), *host, hostPoint(upright, 0.25, 0.5)), Qt::blue);
    };
    // Checked before any tap, while the online request is still unanswered: the upright thumbnail
    // must not wait on the other video.
    EXPECT_TRUE(showsUpright()) << "the thumbnail shows while the other video's server keeps silent";
    EXPECT_GT(upright.frame().height(), upright.frame().width());
    // With no answer, the online video keeps the generic play image as its thumbnail.
    EXPECT_EQ(online.thumbnailView().image(), VideoElementView::playImage());

    QTest::mouseClick(host.get(), Qt::LeftButton, {}, hostPoint(upright, 0.5, 0.5));
    // A tap counts as taken once the player view exists, sits in the view tree, and its player's
    // rate is not zero.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        return upright.avPlayerView() && upright.avPlayerView()->superview() && upright.avPlayer()->rate() != 0;
    })) << "the tap was taken";
    EXPECT_TRUE(showsUpright()) << "the played picture too";
    // Playing one video leaves the other's thumbnail as it was.
    EXPECT_EQ(online.thumbnailView().image(), VideoElementView::playImage());
}

} // namespace

namespace {

TEST_F(VideoOnScreenTest, ATappedVideoThatCannotPlaySaysSoAndTriesAgain)
{
    const auto videos = twoVideos(5000);
    ASSERT_EQ(videos.size(), 2u);
    auto& online = *videos[0];
    // The current open timeout is kept so it can be put back at the end. At 300 ms, the unanswered
    // online clip gives up opening within the test's waits.
    const int timeout = platform::ThreadedMediaPlayer::openTimeoutMs();
    platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(300);
    // Grabbed before the tap, so the toast's area can be compared pixel by pixel once it shows.
    const QImage before = grabScreen();
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, hostPoint(online, 0.5, 0.5));
    // Toast::current, keyed by the view, gives the toast shown for that video. The failure to open
    // raises it.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return platform::Toast::current(&online) != nullptr; }));
    const platform::View& toast = *platform::Toast::current(&online);
    // Its text, where the screen showed none before.
    const auto changed = [&] {
        const QImage after = grabScreen();
        // The toast's top-left and bottom-right corners in host coordinates bound the area
        // compared.
        const QPoint from = hostPoint(toast, 0, 0), to = hostPoint(toast, 1, 1);
        int count = 0;
        // Every second pixel in each direction is sampled. For a toast of 200 by 40 pixels, that
        // is 100 by 20, or 2000 samples, and more than 20 of them must differ from before.
        for (int y = from.y(); y < to.y(); y += 2)
            for (int x = from.x(); x < to.x(); x += 2)
                count += screenPixel(after, *host, {x, y}) != screenPixel(before, *host, {x, y});
        return count > 20;
    };
    EXPECT_TRUE(platform::runMainLoopUntil(changed)) << "the word shows";
    saveGrabIfAsked();

    // The player that failed is kept, so the second tap can be seen to make another in its place.
    const auto failed = online.avPlayer();
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, hostPoint(online, 0.5, 0.5));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return online.avPlayer() != failed; })) << "tried again";
    platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(timeout);
}

} // namespace

namespace {

// Two phones' upright videos below a dozen pictures of their own server, which
// keep its connections busy, as the player shows them.
class PortraitVideosBesideSlowPicturesTest : public VideosInWindow {
protected:
    void SetUp() override
    {
        VideosInWindow::SetUp();
        if (IsSkipped())
            return;
        // Every path starting with /pic goes to the gate, which holds its answers until let
        // releases them. Each answer is a green PNG of 40 by 30.
        server.onPrefix(QStringLiteral("/pic"), pictures.handler({.body = pngBytes(40, 30, Qt::green), .contentType = "image/png"}));
        // One frame is enough for a thumbnail. The same bytes serve both portrait paths.
        const QByteArray clip = motionJpegMp4({twoToneFrame(64, 48, Qt::red, Qt::blue)}, 10, 90);
        for (const QString& path : {QStringLiteral("/portrait0.mp4"), QStringLiteral("/portrait1.mp4")}) {
            // Answers 206 when the request has a range header and 200 otherwise, in both cases
            // with the whole clip as body.
            server.on(path, [clip](const LocalHttpServer::Request& request) {
                return LocalHttpServer::Reply{
                    .status = request.headers.contains("range") ? 206 : 200, .body = clip, .contentType = "video/mp4"};
            });
        }
        std::vector<ResourceFixture> resources;
        std::vector<std::shared_ptr<Element>> elements;
        // The twelve pictures go into the container before the two videos.
        for (int i = 0; i < 12; ++i) {
            const QString name = QStringLiteral("pic%1").arg(i);
            resources.push_back(ResourceFixture::image(name, server.url("/" + name + ".png").toString()));
            resources.back().onlineByte = 1;
            auto picture = element<ImageElement>(5);
            picture->ref = name;
            elements.push_back(picture);
        }
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("portrait%1").arg(i);
            resources.push_back(ResourceFixture::addressed(videoType, name, server.url("/" + name + ".mp4").toString()));
            auto video = element<VideoElement>(30);
            video->videoRef = name;
            elements.push_back(video);
        }
        auto section = std::make_shared<InfoSection>(1);
        section->mainContainer = container(elements);
        ASSERT_NO_FATAL_FAILURE(showSection(resources, section));
    }

    // Holds every picture answer until the test lets some through.
    AnswerGate pictures;
};

TEST_F(PortraitVideosBesideSlowPicturesTest, TheThumbnailsEndUpright)
{
    const auto videos = twoVideos();
    ASSERT_EQ(videos.size(), 2u);
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        // Six /pic requests must have reached the server, all held by the gate, before any is let
        // through.
        return std::ranges::count_if(server.allRequests(), [](const auto& r) { return r.path.startsWith("/pic"); }) == 6;
    }));
    // Two of the six pictures under way end; six more wait.
    pictures.let(2);
    // Each video must be higher than wide, with red three quarters across and blue one quarter
    // across. This must hold while ten picture requests still have no answer.
    EXPECT_TRUE(platform::runMainLoopUntil([&] {
        return std::ranges::all_of(videos, [&](const auto& video) {
            return video->frame().height() > video->frame().width()
                   && screenShows(*host, hostPoint(*video, 0.75, 0.5), [](QRgb c) { return near(c, Qt::red); })
                   && near(screenPixel(grabScreen(), *host, hostPoint(*video, 0.25, 0.5)), Qt::blue);
        });
    })) << "turned a quarter clockwise: the top of the recorded picture on the right";
}

} // namespace

namespace {

// A video sent without a length, slowly (red for its first frames, then blue),
// and one from a server that ignores ranges and cuts every answer at the same
// byte, as the player shows them.
class VideoStreamsOnScreenTest : public VideosInWindow {
protected:
    void SetUp() override
    {
        VideosInWindow::SetUp();
        if (IsSkipped())
            return;
        // Three red frames, then 297 blue, 300 in all, so only the very start of the stream is
        // red.
        std::vector<QImage> frames(3, twoToneFrame(64, 48, Qt::red, Qt::red));
        frames.resize(300, twoToneFrame(64, 48, Qt::blue, Qt::blue));
        live = motionJpegMp4(frames, 10, 0, true);
        server.on(QStringLiteral("/live.mp4"), [this](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply;
            reply.contentType = "video/mp4";
            // About twice as fast as it plays: the whole takes some fifteen seconds.
            reply.chunkIntervalMs = 50;
            reply.chunks = [this](int index) -> std::optional<QByteArray> {
                // A three-hundredth of the clip, rounded down. For 30,100 bytes, piece is 100:
                // chunk 300 still starts below the size and sends the last 100 bytes, and chunk
                // 301 ends the answer.
                const qint64 piece = live.size() / 300;
                if (index * piece >= live.size())
                    return std::nullopt;
                // Counts a whole piece for each chunk handed out. The test reads it to tell how
                // much of the stream had gone out at each check.
                liveSent += piece;
                return live.mid(index * piece, piece);
            };
            return reply;
        });
        cut = motionJpegMp4(std::vector<QImage>(60, twoToneFrame(64, 48, Qt::green, Qt::green)), 10, 0, true);
        server.on(QStringLiteral("/cut.mp4"), [this](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply;
            reply.contentType = "video/mp4";
            // The full length is promised, but pieces stops at half of it, so every answer breaks
            // off at the same byte whatever range was asked.
            reply.length = cut.size();
            reply.pieces = [this](qint64 offset) -> std::optional<QByteArray> {
                // From an offset at or past the half, nothing; below it, up to 16 KiB but never
                // past the half. For a clip of 100,000 bytes, offset 40,000 gives 10,000 bytes and
                // offset 50,000 gives nothing.
                if (offset >= cut.size() / 2)
                    return std::nullopt;
                return cut.mid(offset, std::min<qint64>(16 * 1024, cut.size() / 2 - offset));
            };
            return reply;
        });
        auto section = std::make_shared<InfoSection>(1);
        section->mainContainer = container({video(QStringLiteral("live")), video(QStringLiteral("cut"))});
        ASSERT_NO_FATAL_FAILURE(showSection(
            {ResourceFixture::addressed(videoType, QStringLiteral("live"), server.url(QStringLiteral("/live.mp4")).toString()),
             ResourceFixture::addressed(videoType, QStringLiteral("cut"), server.url(QStringLiteral("/cut.mp4")).toString())},
            section));
    }

    QByteArray live;
    QByteArray cut;
    // Atomic because the chunk callback writes it while the test reads it.
    std::atomic<qint64> liveSent{0};
};

TEST_F(VideoStreamsOnScreenTest, AStreamPlaysAsItComesAndAServerThatBringsNothingNewIsToldOf)
{
    const auto videos = twoVideos();
    ASSERT_EQ(videos.size(), 2u);
    auto& stream = *videos[0];
    auto& cutOff = *videos[1];
    // Only the first three frames are red. The thumbnail must come from them while less than half
    // the stream has been sent.
    EXPECT_TRUE(platform::runMainLoopUntil([&] {
        return screenShows(*host, hostPoint(stream, 0.5, 0.5), [](QRgb c) { return near(c, Qt::red); });
    })) << "its thumbnail, from its first frames";
    EXPECT_LT(liveSent.load(), live.size() / 2);

    QTest::mouseClick(host.get(), Qt::LeftButton, {}, hostPoint(stream, 0.5, 0.5));
    // Blue comes from the fourth frame on. Seeing it within 20 s, while the stream still has bytes
    // to send, shows that playback runs on a stream that is still arriving.
    EXPECT_TRUE(platform::runMainLoopUntil([&] {
        return screenShows(*host, hostPoint(stream, 0.5, 0.5), [](QRgb c) { return near(c, Qt::blue); });
    }, 20000)) << "it plays on as it comes";
    EXPECT_LT(liveSent.load(), live.size()) << "before it has all come";

    QTest::mouseClick(host.get(), Qt::LeftButton, {}, hostPoint(cutOff, 0.5, 0.5));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return platform::Toast::current(&cutOff) != nullptr; }, 30000))
        << "the cut video says it can't be played";
    saveGrabIfAsked();
    // The cut server is asked a bounded number of times. If maxRetries were 3, the bound would be
    // 4 × 4 = 16 requests.
    EXPECT_LE(server.requestCount(QStringLiteral("/cut.mp4")), 4 * (1 + platform::HttpMediaSource::maxRetries));
}

} // namespace

namespace {

// A video sent without a length and ended by closing, red and then blue,
// whose every read is cut in its red part while its server is refusing: asked
// again then, it answers 503 with a page. Otherwise it sends the whole.
class CutStreamOnScreenTest : public VideosInWindow {
protected:
    void SetUp() override
    {
        VideosInWindow::SetUp();
        if (IsSkipped())
            return;
        // Cut well past what its opening reads.
        std::vector<QImage> frames(80, twoToneFrame(320, 240, Qt::red, Qt::red));
        // Eighty red frames, then 120 blue. If frames take about equal room, the cut at a fifth of
        // the bytes falls among the red ones.
        frames.resize(200, twoToneFrame(320, 240, Qt::blue, Qt::blue));
        clip = motionJpegMp4(frames, 25, 0, true);
        server.on(QStringLiteral("/cut.mp4"), [this](const LocalHttpServer::Request& request) {
            LocalHttpServer::Reply reply;
            // A range header ending in '-' asks for the rest from some offset. That is how a read
            // again after a cut is told apart.
            const bool again = request.headers.value(QStringLiteral("range")).endsWith('-');
            // Only while refusing does a read again get a 503 with an HTML page instead of video.
            if (again && refusing) {
                reply.status = 503;
                reply.contentType = "text/html";
                reply.body = "<html><body><h1>Service Unavailable</h1></body></html>";
                return reply;
            }
            reply.contentType = "video/mp4";
            reply.closeEnded = true;
            reply.chunkIntervalMs = 20;
            // Each request reads refusing once, when it comes in. While refusing, it stops at a
            // fifth of the clip; otherwise it sends all of it.
            const qint64 end = refusing ? clip.size() / 5 : clip.size();
            reply.chunks = [this, end](int index) -> std::optional<QByteArray> {
                // A hundredth plus one, so 100 chunks always cover the clip. For 10,050 bytes,
                // piece is 101 and chunk 99 gives the last 51. With the end at 2,010, chunk 19
                // gives 91.
                const qint64 piece = clip.size() / 100 + 1;
                if (index * piece >= end)
                    return std::nullopt;
                return clip.mid(index * piece, std::min(piece, end - index * piece));
            };
            return reply;
        });
        auto section = std::make_shared<InfoSection>(1);
        section->mainContainer = container({video(QStringLiteral("cut"))});
        ASSERT_NO_FATAL_FAILURE(showSection(
            {ResourceFixture::addressed(videoType, QStringLiteral("cut"), server.url(QStringLiteral("/cut.mp4")).toString())},
            section));
    }

    QByteArray clip;
    // Switched by the test and read by each request's handler.
    std::atomic<bool> refusing{false};
};

// Cut while it plays and refused when asked again, the video says it can't
// be played; a tap once the server is back plays it on.
TEST_F(CutStreamOnScreenTest, ACutVideoSaysSoAndATapPlaysItOn)
{
    std::vector<std::shared_ptr<VideoElementView>> videos;
    // This section holds a single video, so twoVideos does not fit.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        videos = subviewsOfType<VideoElementView>(*screen->view());
        return videos.size() == 1;
    }));
    auto& video = *videos[0];
    const auto shows = [&](QColor colour) {
        return screenShows(*host, hostPoint(video, 0.5, 0.5), [&](QRgb c) { return near(c, colour); });
    };
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return shows(Qt::red); })) << "its thumbnail";
    // The player reads it anew, and is cut.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        // Called on every pass, since a kept copy may still be in use. The loop ends once no whole
        // copy of the URL is kept, so the tap that follows must read from the server.
        platform::HttpMediaSource::letKeptCopiesGoForTesting();
        return !platform::HttpMediaSource::hasWholeCopyForTesting(server.url(QStringLiteral("/cut.mp4")));
    })) << "the thumbnail lets its copy go";
    // From here, every read is cut at a fifth, and every read again is refused.
    refusing = true;
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, hostPoint(video, 0.5, 0.5));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return platform::Toast::current(&video) != nullptr; }, 30000))
        << "the cut video says it can't be played";
    saveGrabIfAsked();
    // Blue lies past the cut. None on screen shows that playback stopped at the bytes received.
    EXPECT_FALSE(near(screenPixel(grabScreen(), *host, hostPoint(video, 0.5, 0.5)), Qt::blue)) << "nothing past the cut was played";

    refusing = false;
    // Counted before the tap, so the check below can show that it went back to the server rather
    // than to a kept copy.
    const int asked = server.requestCount(QStringLiteral("/cut.mp4"));
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, hostPoint(video, 0.5, 0.5));
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return shows(Qt::blue); }, 30000)) << "a tap plays it on";
    EXPECT_GT(server.requestCount(QStringLiteral("/cut.mp4")), asked) << "read anew";
}

} // namespace
