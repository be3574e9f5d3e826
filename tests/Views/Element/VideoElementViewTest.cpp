/*
 * Tests for the view that VideoElementView's factory builds for a video element: the thumbnail it
 * picks, the size it takes, tap and onload playback, the end action, and what it does when online
 * sources fail, stall or cut off. SetUp writes a five-frame 64x48 motion-JPEG AVI and a 400x300
 * yellow PNG into the fixture's data folder and registers them, plus a "gone" video whose file is
 * never written. video() builds the element and show() puts it in a 200-wide host and waits for
 * its first image. Online tests serve clips from local HTTP servers whose answers can be held, cut
 * or broken. TearDown resets the ResourceManager singleton so one test's resource table does not
 * carry into the next.
 */
#include "Views/Element/VideoElementView.h"

#include "Factories/ElementFactory.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Element/ImageElement.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/AnswerGate.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/HeldAnswer.h"
#include "support/LocalHttpServer.h"
#include "support/MediaReading.h"
#include "support/PngBytes.h"
#include "support/ResourceTableLoader.h"
#include "support/SilentServer.h"
#include "support/ToastText.h"
#include "support/TouchDriver.h"
#include "support/VideoFileWriter.h"

#include "Platform/Media/HttpMediaSource.h"
#include "Platform/Media/ThreadedMediaPlayer.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <QImage>
#include <gtest/gtest.h>

using namespace player;
using testsupport::ResourceFixture;

namespace {

// Resource type given to ResourceFixture::addressed for every video resource these tests register.
constexpr int videoType = 10;

class VideoElementViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile clip(fixture.home.dataPath() + "/clip.avi");
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        // The first frame is red; WithoutAThumbnailAFrameOfTheVideoShows reads the cover's centre
        // to check that the cover came from this frame. 64x48 is 4:3, so at the host's width of
        // 200 the view is 200x150.
        clip.write(testsupport::motionJpegAvi({Qt::red, Qt::red, Qt::green, Qt::green, Qt::blue}, 64, 48, 10));
        clip.close();
        // Also 4:3, so a view using this thumbnail is 200x150 as well, the same as one using the
        // clip's own frame.
        QImage thumb(400, 300, QImage::Format_RGB32);
        thumb.fill(Qt::yellow);
        ASSERT_TRUE(thumb.save(fixture.home.dataPath() + "/thumb.png"));
        // "gone" names gone.avi, which nothing writes, so it stands for a registered video whose
        // file is missing.
        ASSERT_TRUE(testsupport::loadResourceTable({
            ResourceFixture::addressed(videoType, "clip", "clip.avi"),
            ResourceFixture::addressed(videoType, "gone", "gone.avi"),
            ResourceFixture::image("thumb", "thumb.png"),
        }));
    }
    void TearDown() override { ResourceManager::sharedInstance().resetForTesting(); }

    // Defaults to a res source and sets a section action with parameter "4", which
    // TapsPlayPauseAndTheEndRunsTheAction expects back when the clip ends. The play mode is left
    // at its default, which the tests treat as waiting for a tap.
    static std::shared_ptr<VideoElement> video(std::optional<QString> ref, SourceType source = SourceType::res)
    {
        auto e = testsupport::element<VideoElement>();
        e->videoRef = std::move(ref);
        e->videoSrcType = source;
        e->action = std::make_shared<Action>(ActionType::section, "4");
        return e;
    }

    // The casts assume the factory turns a container into a ContainerElementView whose first child
    // is the VideoElementView. It waits for any image, placeholder included, before laying out, so
    // the frame already reflects that image's shape; the wait's result is not checked here.
    std::shared_ptr<VideoElementView> show(const std::shared_ptr<VideoElement>& e)
    {
        auto column = std::static_pointer_cast<ContainerElementView>(
            ElementFactory::elementView(testsupport::container({e})));
        host.show(column);
        auto view = std::static_pointer_cast<VideoElementView>(column->childViews()[0]);
        platform::runMainLoopUntil([&] { return view->thumbnailView().image() != nullptr; });
        host.layout();
        return view;
    }

    bool playing(const VideoElementView& view)
    {
        // False both when no player exists yet and when one exists but is paused (rate 0).
        return view.avPlayer() && view.avPlayer()->rate() != 0;
    }

    testsupport::CollectionFixture fixture;
    // Host width 200; every expected frame in this file is scaled from it.
    testsupport::ElementViewHost host{200};
};

// Noise does not compress: a few seconds of video over several blocks.
QByteArray noiseClip()
{
    // 40 frames of 480x360 random pixels compress badly, so the clip is large enough to span many
    // 64 KB pieces; the tests below assert it is over 2 MB.
    std::vector<QImage> frames(40, QImage(480, 360, QImage::Format_RGB32));
    quint32 seed = 7;
    for (QImage& frame : frames)
        for (int y = 0; y < frame.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                line[x] = (seed = seed * 1664525u + 1013904223u) >> 8;
        }
    return testsupport::motionJpegMp4(frames, 10, 0, true);
}

} // namespace

TEST_F(VideoElementViewTest, WithoutAVideoTheViewStaysEmpty)
{
    // Each case lacks a playable video: "missing" is not registered, "thumb" is an image resource,
    // the http, file and variable sources do not find "clip", and a db source has no collection to
    // read.
    const std::shared_ptr<VideoElement> cases[] = {video("missing"), video("thumb"), video("clip", SourceType::http),
                                                   video("clip", SourceType::file),
                                                   video("clip", SourceType::variable),
                                                   video("clip", SourceType::db)}; // no current collection
    for (const auto& e : cases) {
        auto view = std::static_pointer_cast<VideoElementView>(ElementFactory::elementView(e));
        // The view is built but never shown; with nothing to play it adds no subviews and no tap
        // recogniser.
        EXPECT_TRUE(view->subviews().empty());
        EXPECT_TRUE(view->thumbnailView().gestureRecognizers().empty());
    }
}

TEST_F(VideoElementViewTest, ThumbnailGivesTheAspectRatio)
{
    auto e = video("clip");
    e->thumbRef = "thumb";
    auto view = show(e);
    // The 400x300 thumbnail at width 200 gives height 150.
    EXPECT_EQ(host.frameOf(*view), platform::Rect(0, 0, 200, 150));
    EXPECT_EQ(view->thumbnailView().contentMode(), platform::ContentMode::scaleAspectFill);
    EXPECT_FALSE(view->avPlayer()) << "an ontouch video waits for a tap";

    // A missing file gives the play placeholder, square and fitted.
    auto gone = show(video("gone"));
    EXPECT_EQ(gone->thumbnailView().image(), VideoElementView::playImage());
    EXPECT_EQ(gone->thumbnailView().contentMode(), platform::ContentMode::scaleAspectFit);
    // Width equals height, so the placeholder makes the view 200x200.
    EXPECT_EQ(host.frameOf(*gone).width(), host.frameOf(*gone).height());
}

TEST_F(VideoElementViewTest, WithoutAThumbnailAFrameOfTheVideoShows)
{
    auto e = video("clip");
    // Because the thumbnail reference is ignored for a db source, the view has to fall back on
    // reading the video's first frame.
    e->thumbSrcType = SourceType::db; // only res gives a thumbnail
    e->thumbRef = "thumb";
    auto view = show(e);
    EXPECT_EQ(view->thumbnailView().image(), VideoElementView::playImage()) << "until the frame is read";
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return view->thumbnailView().image() != VideoElementView::playImage(); }));
    host.layout();
    const auto cover = view->thumbnailView().image();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->size(), platform::Size(64, 48));
    // (32, 24) is the centre of the 64x48 first frame, which is red; the loose limits allow for
    // JPEG loss.
    const QColor first = cover->pixels().pixelColor(32, 24);
    EXPECT_GT(first.red(), 200);
    EXPECT_LT(first.green() + first.blue(), 80);
    // The 64x48 frame gives the same 4:3 shape as the thumbnail, so the view is again 200x150.
    EXPECT_EQ(host.frameOf(*view), platform::Rect(0, 0, 200, 150));
}

TEST_F(VideoElementViewTest, AVideoIsReadOnceHoweverManyViewsShowIt)
{
    auto e = video("clip");
    auto column = std::static_pointer_cast<ContainerElementView>(
        ElementFactory::elementView(testsupport::container({e, e, e})));
    host.show(column);
    // Checked straight after showing, before the main loop runs, so the three views sharing one
    // reader depends on how they register, not on timing.
    EXPECT_EQ(VideoElementView::firstFrameReaders(), 1) << "views waiting together share a reader";
    std::vector<std::shared_ptr<VideoElementView>> views;
    for (const auto& child : column->childViews())
        views.push_back(std::static_pointer_cast<VideoElementView>(child));
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        return std::ranges::all_of(views, [](const auto& v) {
            return v->thumbnailView().image() != VideoElementView::playImage();
        });
    }));
    const auto cover = views[0]->thumbnailView().image();
    for (const auto& v : views)
        EXPECT_EQ(v->thumbnailView().image(), cover);

    // Rows shown again, as a scrolled list reuses them.
    for (int i = 0; i < 5; ++i) {
        // Each show() finds the image already kept, so it gets it at once and no reader starts.
        auto again = show(e);
        EXPECT_EQ(again->thumbnailView().image(), cover) << "shown at once, not read again";
        EXPECT_EQ(VideoElementView::firstFrameReaders(), 0);
    }
}

TEST_F(VideoElementViewTest, TapsPlayPauseAndTheEndRunsTheAction)
{
    auto view = show(video("clip"));
    testsupport::TouchDriver finger(host.window);
    // The first tap creates the player; before it, avPlayer() is null.
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_TRUE(view->avPlayer());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return playing(*view); }));
    EXPECT_TRUE(view->avPlayerView()->superview()) << "the picture covers the thumbnail";

    // The driver's clock moves by one between taps, so every tap is delivered on its own.
    finger.advance(1);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    EXPECT_FALSE(playing(*view));
    finger.advance(1);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    EXPECT_TRUE(playing(*view));

    // The five-frame clip runs to its end during this wait, which runs the element's action once.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !host.actions.empty(); }));
    EXPECT_EQ(host.actions[0]->parameter, "4");
    // After the end the player is rewound and left paused, not looping.
    EXPECT_FALSE(playing(*view)) << "back at the start, paused";
}

TEST_F(VideoElementViewTest, OnloadStartsByItselfAndLeavingTheWindowPauses)
{
    auto e = video("clip");
    e->playMode = VideoPlayMode::onload;
    // A default Action, so the end would add nothing to host.actions.
    e->action = std::make_shared<Action>(); // noOperation: nothing runs at the end
    auto view = show(e);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return playing(*view); }));
    // Removes the view's grandparent, taking the view out of the window while it is playing.
    view->superview()->superview()->removeFromSuperview();
    EXPECT_FALSE(playing(*view));
    // The view was removed before the clip ended, so no action was recorded either.
    EXPECT_TRUE(host.actions.empty());
}

TEST_F(VideoElementViewTest, TheEndActionMayCloseTheScreenThatHoldsTheView)
{
    // The action opens another section, which releases the screen holding the
    // view while its player is still telling of the end.
    auto view = show(video("clip"));
    bool ran = false;
    // The handler removes the screen that holds the view while the player is still reporting the
    // end.
    player::setElementActionHandlerForTesting([&](const std::shared_ptr<Action>&) {
        ran = true;
        host.root->subviews().front()->removeFromSuperview();
    });
    testsupport::TouchDriver(host.window).tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return playing(*view); }));
    std::weak_ptr<platform::View> gone = view;
    // Drops the test's own reference so that, once the screen is removed, nothing should still
    // keep the view alive.
    view.reset();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return ran; }));
    // An expired pointer shows the view was freed by the removal, with no crash during the end
    // callback that caused it.
    EXPECT_TRUE(gone.expired());
}

TEST_F(VideoElementViewTest, RecordFieldsNameAVideoOrAnAddress)
{
    testsupport::CollectionDatabaseBuilder db;
    db.field("clip", FieldType::video).field("link", FieldType::remoteVideo).field("pic", FieldType::image);
    db.record(1, {{"clip", "clip"}, {"link", "https://example.invalid/a.mp4"}, {"pic", "clip"}});
    auto collection = fixture.load("videos", db);
    ASSERT_TRUE(collection);
    // prepare, setCurrent and seek(0) make record 1 the current row, which db-sourced elements
    // read their field values from.
    collection->prepare();
    CollectionManager::setCurrent(collection);
    collection->seek(0);

    auto byName = elementVideoResource(*video("clip", SourceType::db));
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->name(), "clip");
    auto byAddress = elementVideoResource(*video("link", SourceType::db));
    ASSERT_TRUE(byAddress);
    EXPECT_EQ(byAddress->videoUrlString(), "https://example.invalid/a.mp4");
    // The "pic" field holds "clip" too, but it is an image field, so it gives no video; an unknown
    // field also gives none.
    EXPECT_FALSE(elementVideoResource(*video("pic", SourceType::db)));
    EXPECT_FALSE(elementVideoResource(*video("nothing", SourceType::db)));
}

// A phone's upright video is stored sideways with a turn in its header.
TEST_F(VideoElementViewTest, AnUprightPhoneVideoShowsUprightAndTall)
{
    QFile clip(fixture.home.dataPath() + "/upright.mp4");
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    // A single two-tone 64x48 frame stored with a 90-degree turn, as the comment above describes.
    clip.write(testsupport::motionJpegMp4({testsupport::twoToneFrame(64, 48, Qt::red, Qt::blue)}, 10, 90));
    clip.close();
    ASSERT_TRUE(testsupport::loadResourceTable({ResourceFixture::addressed(videoType, "upright", "upright.mp4")}));
    auto view = show(video("upright"));
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return view->thumbnailView().image() != VideoElementView::playImage(); }));
    host.layout();
    const auto cover = view->thumbnailView().image();
    ASSERT_TRUE(cover);
    // The turn swaps the cover's sides, giving 48x64.
    EXPECT_EQ(cover->size(), platform::Size(48, 64));
    EXPECT_GT(cover->pixels().pixelColor(40, 32).red(), 200) << "the top of the picture on the right";
    EXPECT_EQ(host.frameOf(*view).width(), 200);
    // 200 * 64 / 48 is about 266.67; the 0.5 tolerance allows for rounding of the laid-out frame.
    EXPECT_NEAR(host.frameOf(*view).height(), 200 * 64 / 48.0, 0.5);
}

// Online pictures of the videos' own host keep its connections busy: the
// videos' turns go out ahead of the pictures still waiting, the thumbnails
// end upright, and the one kept for later visits is upright.
TEST_F(VideoElementViewTest, PortraitThumbnailsEndUprightBesideSlowPicturesOfTheirHost)
{
    // Reset before and after so no queued or kept online media crosses into other tests.
    OnlineMediaManager::resetForTesting();
    testsupport::LocalHttpServer server;
    testsupport::AnswerGate pictures;
    // Every /pic request is held at the gate until let() releases it, so these pictures stay in
    // flight for as long as the test wants.
    server.onPrefix("/pic", pictures.handler({.body = testsupport::pngBytes(40, 30, Qt::green), .contentType = "image/png"}));
    const QByteArray clip = testsupport::motionJpegMp4({testsupport::twoToneFrame(64, 48, Qt::red, Qt::blue)}, 10, 90, true);
    for (const char* path : {"/portrait1.mp4", "/portrait2.mp4"}) {
        server.on(path, [clip](const testsupport::LocalHttpServer::Request& request) {
            return testsupport::LocalHttpServer::Reply{
                .status = request.headers.contains("range") ? 206 : 200, .body = clip, .contentType = "video/mp4"};
        });
    }
    std::vector<ResourceFixture> resources{
        ResourceFixture::addressed(videoType, "portrait1", server.url("/portrait1.mp4").toString()),
        ResourceFixture::addressed(videoType, "portrait2", server.url("/portrait2.mp4").toString()),
    };
    std::vector<std::shared_ptr<Element>> elements;
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("pic%1").arg(i);
        resources.push_back(ResourceFixture::image(name, server.url("/" + name + ".png").toString()));
        // Marks each picture resource as online so it is fetched from the server.
        resources.back().onlineByte = 1;
        auto picture = testsupport::element<ImageElement>();
        picture->ref = name;
        elements.push_back(picture);
    }
    ASSERT_TRUE(testsupport::loadResourceTable(resources));
    elements.push_back(video("portrait1"));
    elements.push_back(video("portrait2"));
    auto column = std::static_pointer_cast<ContainerElementView>(
        ElementFactory::elementView(testsupport::container(elements)));
    host.show(column);
    std::vector<std::shared_ptr<VideoElementView>> videos;
    // The twelve pictures come first, so the two videos are children 12 and 13.
    for (int i : {12, 13})
        videos.push_back(std::static_pointer_cast<VideoElementView>(column->childViews()[i]));

    // Six pictures hold the host's connections, six more wait for them, then two come free.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        // Exactly six picture requests have arrived; the other six are still waiting for a
        // connection.
        return std::ranges::count_if(server.allRequests(), [](const auto& r) { return r.path.startsWith("/pic"); }) == 6;
    }));
    // Releases two held picture answers, freeing two connections for the videos' requests.
    pictures.let(2);
    auto upright = [](const std::shared_ptr<const platform::Image>& cover) {
        // A 48x64 cover with red at (40, 32) on the right and blue at (8, 32) on the left is the
        // turned frame the right way up.
        return cover && cover->size() == platform::Size(48, 64) && cover->pixels().pixelColor(40, 32).red() > 200
               && cover->pixels().pixelColor(8, 32).blue() > 200;
    };
    EXPECT_TRUE(platform::runMainLoopUntil([&] {
        return std::ranges::all_of(videos, [&](const auto& v) { return upright(v->thumbnailView().image()); });
    }));

    // The cover kept from the first read is reused here, so this checks that what was kept is
    // upright too.
    auto again = show(video("portrait1"));
    EXPECT_TRUE(upright(again->thumbnailView().image())) << "the kept thumbnail is upright";
    // Releases every answer still held so the server can shut down.
    pictures.let(1 << 20);
    OnlineMediaManager::resetForTesting();
}

// A section with an online video whose server does not answer shows at once,
// with the placeholder, and goes on taking taps; the video simply does not play.
TEST_F(VideoElementViewTest, AnOnlineVideoWhoseServerDoesNotAnswerHoldsUpNothing)
{
    // The default open timeout is saved and restored after the block, so the shorter one does not
    // reach later tests.
    const int timeout = platform::ThreadedMediaPlayer::openTimeoutMs();
    platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(800);
    {
        testsupport::LocalHttpServer server;
        const testsupport::HeldAnswer late;
        // The 404 answer is held, so during the test the server never actually replies.
        server.on("/clip.mp4", late.handler({404, {}, "text/plain", {}, {}, 0}));
        ASSERT_TRUE(testsupport::loadResourceTable({
            ResourceFixture::addressed(videoType, "online", server.url("/clip.mp4").toString()),
        }));
        auto e = video("online");
        e->playMode = VideoPlayMode::onload;
        // With onload the player is created during show(), before any tap.
        auto view = show(e);
        EXPECT_EQ(view->thumbnailView().image(), VideoElementView::playImage());
        ASSERT_TRUE(view->avPlayer());
        testsupport::TouchDriver finger(host.window);
        // The tap has to be delivered while the server is still holding its answer, showing the
        // main loop was not blocked.
        finger.tap(testsupport::TouchDriver::centerOf(*view));
        // The window turned its loop and took the tap while the server held its answer.
        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            // The player fails on the 800 ms open timeout; the reader count of zero shows the
            // thumbnail read also gave up.
            return view->avPlayer()->status() == platform::VideoPlayer::Status::failed
                   && VideoElementView::firstFrameReaders() == 0;
        }));
        // The failure came from the timeout, not from the server's 404.
        EXPECT_FALSE(late.answered()) << "the window waited for the server";
        EXPECT_EQ(view->thumbnailView().image(), VideoElementView::playImage());
        EXPECT_FALSE(view->avPlayerView()->superview()) << "no picture covers the placeholder";
        EXPECT_FALSE(playing(*view));
    }
    platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(timeout);
}

// A video the user asked for that could not be played says so, and a tap on
// it tries again instead of being ignored for good.
TEST_F(VideoElementViewTest, ATapOnAVideoThatFailedTriesAgain)
{
    const int timeout = platform::ThreadedMediaPlayer::openTimeoutMs();
    // A 300 ms open timeout lets the silent server's failure arrive well inside the 5000 ms wait
    // below.
    platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(300);
    {
        testsupport::SilentServer silent;
        ASSERT_TRUE(testsupport::loadResourceTable({
            ResourceFixture::addressed(videoType, "silent", silent.url("/clip.mp4").toString()),
        }));
        auto view = show(video("silent"));
        auto toastText = [&] { return testsupport::toastText(view.get()); };
        testsupport::TouchDriver finger(host.window);
        finger.tap(testsupport::TouchDriver::centerOf(*view));
        ASSERT_TRUE(view->avPlayer());
        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            return view->avPlayer()->status() == platform::VideoPlayer::Status::failed && !toastText().isEmpty();
        }, 5000));
        EXPECT_EQ(toastText(), VideoElementView::failureText());

        const auto failed = view->avPlayer();
        finger.tap(testsupport::TouchDriver::centerOf(*view));
        ASSERT_TRUE(view->avPlayer());
        // The second tap throws away the failed player and creates a new one, which starts with
        // unknown status.
        EXPECT_NE(view->avPlayer(), failed) << "a new attempt";
        EXPECT_EQ(view->avPlayer()->status(), platform::VideoPlayer::Status::unknown);
    }
    platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(timeout);
}

// A video whose connection breaks off while it plays, and stays broken past
// a few tries, says so; once the network is back a tap plays it on from
// where it stopped, not from its start.
TEST_F(VideoElementViewTest, AVideoWhoseConnectionBreaksOffSaysSoAndATapPlaysOnFromThere)
{
    const QByteArray clip = noiseClip();
    // Over 2 MB, four times 512 KB, so the player cannot have the whole clip before the connection
    // is broken.
    ASSERT_GT(clip.size(), 4 * 512 * 1024);
    // Atomic because the server's thread reads it while the test thread sets it.
    std::atomic<bool> broken{false};
    testsupport::LocalHttpServer server;
    server.on("/clip.mp4", [&](const testsupport::LocalHttpServer::Request& request) {
        testsupport::LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        reply.status = request.headers.contains("range") ? 206 : 200;
        reply.length = clip.size();
        // About as fast as it plays.
        reply.chunkIntervalMs = 40;
        reply.pieces = [&](qint64 offset) -> std::optional<QByteArray> {
            // While broken, every connection ends at its next piece, so retries fail too.
            if (broken)
                return std::nullopt;
            return clip.mid(offset, 64 * 1024);
        };
        return reply;
    });
    ASSERT_TRUE(testsupport::loadResourceTable({
        ResourceFixture::addressed(videoType, "online", server.url("/clip.mp4").toString()),
    }));
    auto view = show(video("online"));
    auto toastText = [&] { return testsupport::toastText(view.get()); };
    testsupport::TouchDriver finger(host.window);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_TRUE(view->avPlayer());
    // Half a second of playback means the player is well into the clip before the break.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return view->avPlayer()->positionMs() >= 500; }, 30000));
    broken = true;
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        return view->avPlayer()->status() == platform::VideoPlayer::Status::failed && !toastText().isEmpty();
    }, 30000)) << "the picture froze without a word";
    EXPECT_EQ(toastText(), VideoElementView::failureText());
    const qint64 stoppedAt = view->avPlayer()->positionMs();
    // The player keeps the position it failed at, which the next attempt resumes from.
    EXPECT_GE(stoppedAt, 500);

    broken = false;
    const auto failed = view->avPlayer();
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    // A tap after the failure creates a new player.
    ASSERT_NE(view->avPlayer(), failed) << "a new attempt";
    // Every position it tells, once it plays, on its way past where it stopped.
    qint64 lowest = stoppedAt;
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        if (playing(*view))
            lowest = std::min(lowest, view->avPlayer()->positionMs());
        // Positions are sampled only while playing, until playback is 300 ms past where it
        // stopped.
        return playing(*view) && view->avPlayer()->positionMs() > stoppedAt + 300;
    }, 30000));
    // Allows 200 ms before the stop point; a restart from the start would drop far lower.
    EXPECT_GE(lowest, stoppedAt - 200) << "on from where it stopped, not from the start";
}

// A video from a server that ignores ranges and cuts every answer at the same
// byte says so once its tries bring nothing new, and asks nothing more until
// the user taps it.
TEST_F(VideoElementViewTest, AVideoWhoseServerCutsEveryAnswerAtOneByteSaysSoAndWaitsForATap)
{
    const QByteArray clip = noiseClip();
    // Every answer ends at the same halfway byte, whatever range was asked.
    const qint64 cutAt = clip.size() / 2;
    testsupport::LocalHttpServer server;
    server.on("/clip.mp4", [&](const testsupport::LocalHttpServer::Request&) {
        testsupport::LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        // No status is set, so the range a request asks for is not honoured.
        reply.length = clip.size();
        reply.pieces = [&](qint64 offset) -> std::optional<QByteArray> {
            if (offset >= cutAt)
                return std::nullopt;
            // The last piece is shortened so nothing at or past cutAt is ever sent.
            return clip.mid(offset, std::min<qint64>(64 * 1024, cutAt - offset));
        };
        return reply;
    });
    ASSERT_TRUE(testsupport::loadResourceTable({
        ResourceFixture::addressed(videoType, "online", server.url("/clip.mp4").toString()),
    }));
    auto view = show(video("online"));
    testsupport::TouchDriver finger(host.window);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_TRUE(view->avPlayer());
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        return view->avPlayer()->status() == platform::VideoPlayer::Status::failed
               && !testsupport::toastText(view.get()).isEmpty();
    }, 30000)) << "the picture froze without a word";
    EXPECT_EQ(testsupport::toastText(view.get()), VideoElementView::failureText());
    // The thumbnail's read and the player's, each a few tries; Qt sends a
    // request again once when a kept connection closes at its start.
    const int asked = server.requestCount("/clip.mp4");
    // Two readers, each trying 1 + maxRetries times, doubled for Qt's one resend, gives 4 * (1 +
    // maxRetries); with maxRetries 3 that is 16 at most.
    EXPECT_LE(asked, 4 * (1 + platform::HttpMediaSource::maxRetries));

    finger.tap(testsupport::TouchDriver::centerOf(*view));
    // After the failure nothing more is asked until this tap.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount("/clip.mp4") > asked; }))
        << "a tap asks again";
}

// A video sent without a length is kept as it comes: played to its end it
// plays through once more from its start when tapped, from what it kept.
TEST_F(VideoElementViewTest, AVideoSentWithoutALengthPlaysAgainFromItsStartWhenTapped)
{
    // Past what the backend's own buffer holds of its start.
    const QByteArray clip = noiseClip();
    testsupport::LocalHttpServer server;
    server.on("/live.mp4", [&](const testsupport::LocalHttpServer::Request&) {
        testsupport::LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        // No reply.length is set, so the clip is sent with no length, in 64 KB chunks every 20 ms
        // until the chunks run out.
        reply.chunkIntervalMs = 20;
        reply.chunks = [&](int index) -> std::optional<QByteArray> {
            const qint64 piece = 64 * 1024;
            if (index * piece >= clip.size())
                return std::nullopt;
            return clip.mid(index * piece, piece);
        };
        return reply;
    });
    ASSERT_TRUE(testsupport::loadResourceTable({
        ResourceFixture::addressed(videoType, "live", server.url("/live.mp4").toString()),
    }));
    auto view = show(video("live"));
    testsupport::TouchDriver finger(host.window);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    // The first action shows the clip was played to its end.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return host.actions.size() == 1; }, 30000)) << "played to its end";
    EXPECT_FALSE(playing(*view));
    const int asked = server.requestCount("/live.mp4");

    finger.advance(1);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    // The positions it tells on its way through again, as far as a busy
    // main loop sees them; its end, told again, shows it played through.
    qint64 lowest = std::numeric_limits<qint64>::max();
    EXPECT_TRUE(platform::runMainLoopUntil([&] {
        if (playing(*view))
            lowest = std::min(lowest, view->avPlayer()->positionMs());
        return host.actions.size() == 2;
    }, 30000)) << "played through again";
    // If the loop never saw the player playing, lowest is still the maximum and there is nothing
    // to compare.
    if (lowest != std::numeric_limits<qint64>::max()) {
        EXPECT_LT(lowest, 1000) << "from its start";
    }
    // The second play-through made no new request, so it came from the data kept during the first.
    EXPECT_EQ(server.requestCount("/live.mp4"), asked) << "not asked of the server again";
}

// A list row that leaves the screen stops reading its video's first frame, so
// that its reads don't hold up the rows in sight; back, it reads it again.
TEST_F(VideoElementViewTest, ARowThatLeavesStopsReadingItsThumbnailAndReadsItAgainWhenBack)
{
    testsupport::LocalHttpServer server;
    const QByteArray clip = testsupport::motionJpegAvi({Qt::red, Qt::green}, 64, 48, 10);
    // held() keeps the reply back until release(), so the first-frame read stays pending.
    server.on("/clip.avi", server.held([clip](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.body = clip, .contentType = "video/x-msvideo"};
    }));
    ASSERT_TRUE(testsupport::loadResourceTable({
        ResourceFixture::addressed(videoType, "online", server.url("/clip.avi").toString()),
    }));
    // Shown on its own, not in a container, so tellRowSight can be sent to it directly.
    auto view = std::static_pointer_cast<VideoElementView>(ElementFactory::elementView(video("online")));
    host.show(view);
    EXPECT_EQ(VideoElementView::firstFrameReaders(), 1);

    ElementView::tellRowSight(*view, platform::TableViewCellSight::left);
    EXPECT_EQ(VideoElementView::firstFrameReaders(), 0);
    // Stopping the read leaves the placeholder in place.
    EXPECT_EQ(view->thumbnailView().image(), VideoElementView::playImage());

    ElementView::tellRowSight(*view, platform::TableViewCellSight::inSight);
    EXPECT_EQ(VideoElementView::firstFrameReaders(), 1);
    // Only now does the reply reach the reader started when the row came back.
    server.release();
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return view->thumbnailView().image() != VideoElementView::playImage(); }));
    EXPECT_EQ(view->thumbnailView().image()->size(), platform::Size(64, 48));
}
