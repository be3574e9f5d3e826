/*
 * Silent players, a session and a backend for tests. A player only tracks a playing flag, a
 * position and counters, which tests move by hand. End, failure and info events go to the
 * AudioPlayer base, which applies the loop count and calls the handlers. The backend records every
 * player it makes, each seeded with the duration and title registered for its address.
 */
#include "Platform/Media/FakeAudioBackend.h"

#include <QFileInfo>

namespace platform {

FakeAudioPlayer::FakeAudioPlayer(AudioPlayerKind kind, const QUrl& url, double duration, std::optional<QString> title)
    : kind_(kind), url_(url), duration_(duration), title_(std::move(title))
{
}

void FakeAudioPlayer::play()
{
    playing_ = true;
}

void FakeAudioPlayer::pause()
{
    playing_ = false;
}

void FakeAudioPlayer::stop()
{
    playing_ = false;
    position_ = 0;
    ++stops_;
}

void FakeAudioPlayer::advance(double seconds)
{
    position_ += seconds;
}

void FakeAudioPlayer::reachEnd(bool successfully)
{
    playing_ = false;
    // The position is set to the end before mediaDidEnd, which calls restart and puts it back to 0
    // when loops remain.
    position_ = duration_;
    mediaDidEnd(successfully);
}

void FakeAudioPlayer::restart()
{
    position_ = 0;
    playing_ = true;
    ++restarts_;
}

void FakeAudioPlayer::fail(const QString& description)
{
    playing_ = false;
    notifyFailed(description);
}

void FakeAudioPlayer::reportInfo(double duration, std::optional<QString> title)
{
    duration_ = duration;
    title_ = std::move(title);
    notifyInfoChanged();
}

bool FakeAudioSession::setCategory(AudioSessionCategory category, int options)
{
    // A refused category returns false before the base is touched, so the previous category and
    // options stay.
    return !refuseCategory && AudioSession::setCategory(category, options);
}

bool FakeAudioSession::setActive(bool active)
{
    if (active ? refuseActivation : refuseDeactivation)
        return false;
    return AudioSession::setActive(active);
}

std::shared_ptr<AudioPlayer> FakeAudioBackend::makeFilePlayer(const QUrl& url)
{
    // Only local paths are checked on disk; any valid non-local address gets a player.
    if (!url.isValid() || (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile()))
        return nullptr;
    return make(AudioPlayerKind::file, url);
}

std::shared_ptr<AudioPlayer> FakeAudioBackend::makeStreamPlayer(const QUrl& url)
{
    return make(AudioPlayerKind::stream, url);
}

void FakeAudioBackend::setMedia(const QUrl& url, double duration, std::optional<QString> title)
{
    media_.insert(url, {duration, std::move(title)});
}

std::shared_ptr<AudioPlayer> FakeAudioBackend::make(AudioPlayerKind kind, const QUrl& url)
{
    // An address with no registered media gets a duration of 0 and no title.
    const auto media = media_.value(url, {0.0, std::nullopt});
    auto player = std::make_shared<FakeAudioPlayer>(kind, url, media.first, media.second);
    players_.push_back(player);
    return player;
}

} // namespace platform
