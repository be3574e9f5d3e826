/*
 * Tests AudioManager against a FakeAudioBackend. SetUp writes small sound files into the test home
 * and resets the manager with a fresh backend. The backend records every player the manager makes,
 * so player(n) is the n-th player made. The tests follow the manager's list of playing sounds, the
 * session category and options it sets, the now-playing record and remote-control notifications.
 * The last test uses the real desktop output and a local HTTP server that holds back its answer.
 */
#include "Managers/AudioManager.h"

#include "Constants/Constants.h"
#include "Model/Resource/AudioResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/FakeAudioBackend.h"
#include "Platform/Media/NowPlayingInfoCenter.h"
#include "Platform/Media/ThreadedMediaPlayer.h"
#include "support/HeldAnswer.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <gtest/gtest.h>
#include <thread>

using namespace player;
using platform::AudioSessionCategory;
using platform::FakeAudioPlayer;
using platform::NowPlayingInfo;
using platform::NowPlayingInfoCenter;

namespace {

// Runs everything queued on the main queue so far.
void drainMainQueue()
{
    // An ASSERT inside this void helper returns only from the helper, so the calling test carries
    // on after a failure.
    bool done = false;
    platform::DispatchQueue::main().async([&] { done = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return done; }));
}

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "titled.mp3"}) {
            QFile file(home.dataPath() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // missing.mp3 is never written, which RefusedSessionOrMissingFileStartsNothing relies
            // on.
            file.write("sound");
        }
        backend = std::make_shared<platform::FakeAudioBackend>();
        AudioManager::resetForTesting(backend);
        // The default center is shared, so a record left by an earlier test is cleared.
        NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
    }
    // A fresh backend is installed so that the next test does not see this test's players.
    void TearDown() override { AudioManager::resetForTesting(std::make_shared<platform::FakeAudioBackend>()); }

    static std::shared_ptr<AudioResource> file(const QString& name)
    {
        auto resource = AudioResource::fromUrlString(name);
        // Not online, so the name is looked up as a file in the data path; a missing file leaves
        // the resource without an address.
        resource->setOnline(false);
        return resource;
    }
    static std::shared_ptr<AudioResource> stream(const QString& address)
    {
        return AudioResource::fromUrlString(address);
    }
    static AudioManager& audio() { return AudioManager::sharedInstance(); }

    // The addresses' file names in list order.
    static QStringList playing()
    {
        QStringList names;
        for (const auto& player : audio().audioPlayers())
            names << player->url().fileName();
        return names;
    }
    // Indexes by making order, so player(1) is the second player the manager created.
    FakeAudioPlayer& player(size_t made) { return *backend->players().at(made); }

    testsupport::TestHome home;
    testsupport::LogCapture log;
    std::shared_ptr<platform::FakeAudioBackend> backend;
};

} // namespace

TEST_F(AudioManagerTest, AnAddressInTheListIsNotStartedAgain)
{
    auto a = file("a.mp3");
    // A local file played with both flags false gets an active ambient session that ducks other
    // audio.
    audio().play(a, false, false);
    ASSERT_EQ(backend->players().size(), 1u);
    EXPECT_TRUE(player(0).isPlaying());
    EXPECT_EQ(player(0).numberOfLoops(), 0);
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::ambient);
    EXPECT_EQ(audio().session().options(), platform::AudioSessionOption::duckOthers);
    EXPECT_TRUE(audio().session().isActive());

    // The second play changes nothing: no player, no category, no now-playing record.
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(NowPlayingInfo{"marker", 1, 2});
    audio().play(file("a.mp3"), true, true);
    EXPECT_EQ(backend->players().size(), 1u);
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::ambient);
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo()->title, "marker");

    // A, B, then A again while A is in the list.
    audio().play(file("b.mp3"), false, true);
    audio().play(a, false, true);
    // a is not added again and keeps its first place in the list.
    EXPECT_EQ(playing(), QStringList({"a.mp3", "b.mp3"}));
    // Playing with the last flag true switched the session to playback with no options.
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::playback);
    EXPECT_EQ(audio().session().options(), platform::AudioSessionOption::none);
    EXPECT_TRUE(audio().isPlaying(*a->audioUrl()));
}

TEST_F(AudioManagerTest, StoppingOneSoundLeavesTheOthersInOrder)
{
    audio().play(file("a.mp3"), false, true);
    audio().play(stream("https://radio.test/live/b.mp3"), false, true);
    audio().play(file("c.mp3"), false, true);
    ASSERT_EQ(playing(), QStringList({"a.mp3", "b.mp3", "c.mp3"}));

    // Stop matches by address, so a new resource for the same stream stops the second player.
    audio().stop(stream("https://radio.test/live/b.mp3"));
    EXPECT_EQ(playing(), QStringList({"a.mp3", "c.mp3"}));
    EXPECT_FALSE(player(1).isPlaying());
    EXPECT_TRUE(player(0).isPlaying());
    EXPECT_TRUE(player(2).isPlaying());

    // Nothing to stop for a resource without an address.
    auto nowhere = file("a.mp3");
    nowhere->setAudioUrlString(std::nullopt);
    audio().stop(nowhere);
    // The resource without an address leaves both listed sounds playing.
    EXPECT_EQ(playing().size(), 2);

    audio().stopAll();
    EXPECT_TRUE(playing().isEmpty());
    // stopAll stops each listed player once; the second call has an empty list to work on.
    EXPECT_EQ(player(0).stopCount(), 1);
    EXPECT_EQ(player(2).stopCount(), 1);
    audio().stopAll();
    // Stopping never changes the session.
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::playback);
}

TEST_F(AudioManagerTest, AStreamInTheListKeepsTheSessionUntilItEnds)
{
    // Both sounds are played with the last flag false, yet the stream alone makes the category
    // playback.
    audio().play(file("a.mp3"), false, false);
    audio().play(stream("https://radio.test/s.mp3"), false, false);
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::playback);

    // The file ends, the stream stays listed, and the playback category stays.
    player(0).reachEnd();
    EXPECT_EQ(playing(), QStringList({"s.mp3"}));
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::playback);

    // An ended stream leaves the list, which restores the ambient session...
    player(1).reachEnd();
    EXPECT_TRUE(playing().isEmpty());
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::ambient);
    EXPECT_EQ(audio().session().options(), platform::AudioSessionOption::none);
    EXPECT_TRUE(audio().session().isActive());
    // ...and no longer blocks playing that address.
    audio().play(stream("https://radio.test/s.mp3"), false, false);
    // A third player is made because s.mp3 is no longer listed.
    EXPECT_EQ(backend->players().size(), 3u);

    // Neither does a stream that could not load.
    player(2).fail("unreachable");
    EXPECT_TRUE(playing().isEmpty());
    EXPECT_TRUE(log.contains("Couldn't load audio file."));
    audio().play(stream("https://radio.test/s.mp3"), false, false);
    EXPECT_EQ(playing(), QStringList({"s.mp3"}));
    // Runs main-queue work queued during the test before TearDown resets the manager.
    drainMainQueue();
}

TEST_F(AudioManagerTest, LoopingSoundNeverEndsByItself)
{
    audio().play(file("a.mp3"), true, true);
    EXPECT_EQ(player(0).numberOfLoops(), -1);
    // Each end after advancing 2 restarts the same player instead of removing it from the list.
    for (int end = 0; end < 3; ++end) {
        player(0).advance(2);
        player(0).reachEnd();
    }
    // Started over each time, from the beginning.
    EXPECT_EQ(player(0).restartCount(), 3);
    EXPECT_TRUE(player(0).isPlaying());
    EXPECT_EQ(player(0).currentTime(), 0);
    EXPECT_EQ(playing(), QStringList({"a.mp3"}));
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::playback);
}

TEST_F(AudioManagerTest, RefusedSessionOrMissingFileStartsNothing)
{
    // A bundle file that isn't there has no address: nothing happens, silently.
    audio().play(file("missing.mp3"), false, true);
    EXPECT_TRUE(backend->players().empty());
    EXPECT_FALSE(log.contains("Couldn't load audio file."));

    // With the category refused, both a file and a stream fail with the load message and no player
    // is made.
    backend->fakeSession().refuseCategory = true;
    audio().play(file("a.mp3"), false, true);
    audio().play(stream("https://radio.test/s.mp3"), false, true);
    EXPECT_TRUE(backend->players().empty());
    EXPECT_EQ(log.count("Couldn't load audio file."), 2);

    backend->fakeSession().refuseCategory = false;
    backend->fakeSession().refuseActivation = true;
    audio().play(file("a.mp3"), false, true);
    EXPECT_TRUE(backend->players().empty());
    // The category set before the refusal stays.
    EXPECT_EQ(audio().session().category(), AudioSessionCategory::playback);

    backend->fakeSession().refuseActivation = false;
    // When the last sound ends, the refused deactivation is logged and the duck-others options
    // stay in place.
    backend->fakeSession().refuseDeactivation = true;
    audio().play(file("a.mp3"), false, false);
    player(0).reachEnd();
    EXPECT_TRUE(log.contains("Couldn't restore AVAudioSession."));
    EXPECT_EQ(audio().session().options(), platform::AudioSessionOption::duckOthers);
    drainMainQueue();
}

TEST_F(AudioManagerTest, NowPlayingDescribesTheLastSoundStarted)
{
    const auto titled = file("titled.mp3");
    // The backend reports a length of 42.5 and this title for the file's address.
    backend->setMedia(*titled->audioUrl(), 42.5, QStringLiteral("Morning Song"));
    audio().play(titled, false, true);
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo(), (NowPlayingInfo{"Morning Song", 0, 42.5}));

    audio().play(file("a.mp3"), false, true);
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo(), (NowPlayingInfo{"a.mp3", 0, 0}));
    // Media report their length late; only the last sound's report counts.
    player(0).reportInfo(50, QStringLiteral("Other"));
    player(1).advance(3);
    player(1).reportInfo(61, std::nullopt);
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo(), (NowPlayingInfo{"a.mp3", 3, 61}));

    // A stream is named by its address, whatever its metadata; a stop keeps the record.
    backend->setMedia(QUrl("https://radio.test/live/news.aac"), 0, QStringLiteral("Ignored"));
    audio().play(stream("https://radio.test/live/news.aac"), false, true);
    audio().stopAll();
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo()->title, "news.aac");
}

TEST_F(AudioManagerTest, RemoteControlActsOnlyWhenAStreamWasStartedLast)
{
    // Posts a media event with the given subtype and drains the main queue so the handler runs
    // before any check.
    auto post = [](int subtype) {
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::mediaEventReceivedNotification,
                                                           {{QStringLiteral("event"), subtype}});
        drainMainQueue();
    };
    audio().play(stream("https://radio.test/s.mp3"), false, true);
    audio().play(file("a.mp3"), false, true);
    // A file was started last, so the event leaves the stream's player 0 playing.
    post(101);
    EXPECT_TRUE(player(0).isPlaying());

    audio().stop(file("a.mp3"));
    audio().play(file("b.mp3"), false, true);
    audio().play(stream("https://radio.test/t.mp3"), false, true);
    // The stream t was started last, so events now act; after this one, players 0 and 2 are no
    // longer playing.
    post(101);
    EXPECT_FALSE(player(0).isPlaying());
    EXPECT_FALSE(player(2).isPlaying());
    // After this event player 3 plays and player 0 stays stopped.
    post(103);
    EXPECT_TRUE(player(3).isPlaying());
    EXPECT_FALSE(player(0).isPlaying());
    // This event sets players 0 and 2 playing again.
    post(100);
    EXPECT_TRUE(player(0).isPlaying());
    EXPECT_TRUE(player(2).isPlaying());
    // The same subtype as before now leaves player 3 not playing.
    post(103);
    EXPECT_FALSE(player(3).isPlaying());
    // An unhandled subtype leaves player 3 as it was.
    post(7);
    EXPECT_FALSE(player(3).isPlaying());
}

// Through the desktop's audio output: an online sound whose server does not
// answer holds up nothing; it simply does not play, and leaves the list.
TEST_F(AudioManagerTest, AnOnlineSoundWhoseServerDoesNotAnswerHoldsUpNothing)
{
    // The test needs a real audio output, so it is skipped on machines without one.
    if (QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has no audio output";
    const int timeout = platform::ThreadedMediaPlayer::openTimeoutMs();
    // A short open timeout keeps the wait brief; the old value is restored at the end of the test.
    platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(800);
    AudioManager::resetForTesting();
    {
        testsupport::LocalHttpServer server;
        const testsupport::HeldAnswer late;
        // The server holds back its 404 answer, and answered tells whether it was ever sent.
        server.on("/song.mp3", late.handler({404, {}, "text/plain", {}, {}, 0}));
        audio().play(stream(server.url("/song.mp3").toString()), true, true);
        audio().play(stream(server.url("/song.mp3?again").toString()), false, true);
        audio().stop(stream(server.url("/song.mp3?again").toString()));
        // Both plays and the stop returned while the server still had not answered.
        EXPECT_FALSE(late.answered()) << "played and stopped without waiting for the server";
        EXPECT_EQ(playing(), QStringList({"song.mp3"}));
        // Runs the main loop until the unanswered sound has left the list.
        EXPECT_TRUE(platform::runMainLoopUntil([] { return audio().audioPlayers().empty(); }));
        EXPECT_FALSE(late.answered()) << "not held until the server answered";
        EXPECT_TRUE(log.contains("Couldn't load audio file."));
    }
    platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(timeout);
}
