/*
 * Keeps an ordered list of audio players made by a backend, which is the Qt backend unless one is
 * given. play chooses a stream or a file player from the resource's online flag and sets up the
 * audio session. start then wires the finish, failure and info handlers, adds the player and
 * writes now-playing info. A player that finishes or fails removes itself through playerDidFinish,
 * which restores the ambient session once the list is empty. stop and stopAll detach handlers
 * before halting players, so no later callback reaches the manager. Remote-control notifications
 * act only when the last player is a stream.
 */
#include "Managers/AudioManager.h"

#include "Constants/Constants.h"
#include "Model/Resource/AudioResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Media/NowPlayingInfoCenter.h"
#include "Platform/Media/QtAudioBackend.h"

#include <algorithm>
#include <mutex>

namespace player {

using platform::AudioPlayer;
using platform::AudioPlayerKind;
using platform::AudioSessionCategory;
namespace AudioSessionOption = platform::AudioSessionOption;

namespace {

// The slot lets resetForTesting put a new manager in place of the old; instanceMutex guards it.
std::unique_ptr<AudioManager>& instanceSlot()
{
    static std::unique_ptr<AudioManager> instance;
    return instance;
}

// Players are matched by their fully encoded address text.
QString addressOf(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// The manager no longer hears from a player it let go.
void detach(AudioPlayer& player)
{
    player.setFinishHandler(nullptr);
    player.setFailureHandler(nullptr);
    player.setInfoHandler(nullptr);
}

// Subtypes of a remote-control event, given as the integer "event" of the notification.
enum RemoteControl { remotePlay = 100, remotePause = 101, remoteTogglePlayPause = 103 };

std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

AudioManager& AudioManager::sharedInstance()
{
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    // Made on first use with a null backend, which the constructor turns into the Qt backend.
    if (!slot)
        slot.reset(new AudioManager(nullptr));
    return *slot;
}

void AudioManager::resetForTesting(std::shared_ptr<platform::AudioBackend> backend)
{
    std::lock_guard lock(instanceMutex());
    // Resetting the slot destroys the previous manager, whose destructor removes its observer and
    // detaches its players.
    instanceSlot().reset(new AudioManager(std::move(backend)));
}

AudioManager::AudioManager(std::shared_ptr<platform::AudioBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_shared<platform::QtAudioBackend>())
{
    // Observing on the main queue keeps remote-control handling on the thread that uses the list.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::mediaEventReceivedNotification, platform::ObserverQueue::main,
        [this](const platform::Notification& notification) { handleRemoteControl(notification); });
}

AudioManager::~AudioManager()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The handlers capture this, so a player that outlives the manager must no longer call them.
    for (const auto& player : audioPlayers_)
        detach(*player);
}

void AudioManager::play(const std::shared_ptr<AudioResource>& audioResource, bool loopMode, bool backgroundMode)
{
    if (!audioResource)
        return;
    const auto url = audioResource->audioUrl();
    if (!url)
        return;
    // The resource's flag decides, not the address's scheme.
    if (audioResource->online())
        playRemote(*url);
    else
        playLocal(*url, loopMode, backgroundMode);
}

void AudioManager::playLocal(const QUrl& audioUrl, bool loopMode, bool backgroundMode)
{
    if (isPlaying(audioUrl))
        return;
    auto& audioSession = session();
    // A failed category or activation skips making the player and logs the same error as a failed
    // load.
    bool ready = backgroundMode ? audioSession.setCategory(AudioSessionCategory::playback)
                                : audioSession.setCategory(AudioSessionCategory::ambient, AudioSessionOption::duckOthers);
    ready = ready && audioSession.setActive(true);
    auto player = ready ? backend_->makeFilePlayer(audioUrl) : nullptr;
    if (!player) {
        LOG_ERROR(QStringLiteral("Couldn't load audio file."));
        return;
    }
    // -1 repeats until stopped; 0 plays once.
    player->setNumberOfLoops(loopMode ? -1 : 0);
    start(player);
}

void AudioManager::playRemote(const QUrl& audioUrl)
{
    if (isPlaying(audioUrl))
        return;
    auto& audioSession = session();
    if (!audioSession.setCategory(AudioSessionCategory::playback) || !audioSession.setActive(true)) {
        LOG_ERROR(QStringLiteral("Couldn't load audio file."));
        return;
    }
    auto player = backend_->makeStreamPlayer(audioUrl);
    if (!player) {
        LOG_ERROR(QStringLiteral("Couldn't load audio file."));
        return;
    }
    start(player);
}

void AudioManager::start(const std::shared_ptr<AudioPlayer>& player)
{
    // Handlers hold the raw pointer, so a player does not own itself through them; playerDidFinish
    // finds it in the list by comparing pointers.
    AudioPlayer* raw = player.get();
    player->setFinishHandler([this, raw](bool) { playerDidFinish(raw); });
    player->setFailureHandler([this, raw](const QString&) {
        LOG_ERROR(QStringLiteral("Couldn't load audio file."));
        playerDidFinish(raw);
    });
    player->setInfoHandler([this, raw] {
        // Only the player started last updates the now-playing display; updates from older players
        // are dropped.
        if (lastStarted_.lock().get() == raw)
            writeNowPlaying(*raw);
    });
    // The player joins the list before play(), so playerDidFinish can find it even if playing ends
    // at once.
    audioPlayers_.push_back(player);
    player->play();
    lastStarted_ = player;
    writeNowPlaying(*player);
}

bool AudioManager::isPlaying(const QUrl& audioUrl) const
{
    const QString address = addressOf(audioUrl);
    return std::any_of(audioPlayers_.begin(), audioPlayers_.end(),
                       [&](const auto& player) { return addressOf(player->url()) == address; });
}

void AudioManager::stop(const std::shared_ptr<AudioResource>& audioResource)
{
    if (!audioResource)
        return;
    const auto url = audioResource->audioUrl();
    if (!url)
        return;
    const QString address = addressOf(*url);
    // Players of other addresses keep their order. Matching players are detached, then streams
    // pause and files stop.
    std::vector<std::shared_ptr<AudioPlayer>> kept;
    for (const auto& player : audioPlayers_) {
        if (addressOf(player->url()) != address) {
            kept.push_back(player);
            continue;
        }
        detach(*player);
        if (player->kind() == AudioPlayerKind::stream)
            player->pause();
        else
            player->stop();
    }
    audioPlayers_ = std::move(kept);
}

void AudioManager::stopAll()
{
    // The list is emptied before any player is halted; clear makes sure the moved-from vector
    // holds nothing.
    auto players = std::move(audioPlayers_);
    audioPlayers_.clear();
    for (const auto& player : players) {
        detach(*player);
        if (player->kind() == AudioPlayerKind::stream)
            player->pause();
        else
            player->stop();
    }
}

void AudioManager::playerDidFinish(AudioPlayer* player)
{
    auto it = std::find_if(audioPlayers_.begin(), audioPlayers_.end(),
                           [player](const auto& entry) { return entry.get() == player; });
    if (it == audioPlayers_.end())
        return;
    // This copy keeps the player alive after it leaves the list.
    std::shared_ptr<AudioPlayer> finished = *it;
    audioPlayers_.erase(it);
    detach(*finished);
    // The player is still inside its own callback; it goes once that has returned.
    platform::DispatchQueue::main().async([finished] {});
    // The session is restored only when a finish or failure empties the list; stop and stopAll
    // leave it as it is.
    if (!audioPlayers_.empty())
        return;
    auto& audioSession = session();
    // Deactivate, switch to ambient and reactivate. The first failing step ends the chain and
    // logs.
    if (!audioSession.setActive(false) || !audioSession.setCategory(AudioSessionCategory::ambient)
        || !audioSession.setActive(true))
        LOG_ERROR(QStringLiteral("Couldn't restore AVAudioSession."));
}

void AudioManager::writeNowPlaying(const AudioPlayer& player)
{
    platform::NowPlayingInfo info;
    // A file player's title is used when present. A stream, or a file without a title, shows the
    // last segment of its address.
    const auto title = player.kind() == AudioPlayerKind::file ? player.title() : std::nullopt;
    info.title = title.value_or(player.url().fileName());
    info.elapsedPlaybackTime = player.currentTime();
    info.playbackDuration = player.duration();
    platform::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(info);
}

void AudioManager::handleRemoteControl(const platform::Notification& notification)
{
    const QVariant event = notification.userInfo.value(QStringLiteral("event"));
    // Only a stream as the last player in the list opens remote control. Play and pause then reach
    // every player, files included, while toggle reaches only that last one.
    if (!event.isValid() || audioPlayers_.empty() || audioPlayers_.back()->kind() != AudioPlayerKind::stream)
        return;
    bool ok = false;
    // The event must convert to an integer. 100 plays, 101 pauses and 103 toggles; any other value
    // does nothing.
    const int subtype = event.toInt(&ok);
    if (!ok)
        return;
    switch (subtype) {
    case remotePlay:
        for (const auto& player : audioPlayers_)
            player->play();
        break;
    case remotePause:
        for (const auto& player : audioPlayers_)
            player->pause();
        break;
    case remoteTogglePlayPause: {
        const auto& last = audioPlayers_.back();
        if (last->isPlaying())
            last->pause();
        else
            last->play();
        break;
    }
    default:
        break;
    }
}

} // namespace player
