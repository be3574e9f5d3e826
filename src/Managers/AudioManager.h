#pragma once

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Media/AudioPlayer.h"

#include <QUrl>
#include <memory>
#include <vector>

namespace player {

class AudioResource;

// Plays the app's sounds for the play and stop actions: an online resource
// through a stream, any other through a file player. Every player started
// stays in one ordered list until it is stopped, ends or fails, and a sound
// whose address is in the list is not started twice. When the list empties
// by itself the session goes back to plain ambient. Main thread only.
class AudioManager {
public:
    static AudioManager& sharedInstance();
    // A fresh manager playing through `backend`; null: the desktop's.
    static void resetForTesting(std::shared_ptr<platform::AudioBackend> backend = nullptr);

    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // `loopMode` repeats a file sound until stopped. `backgroundMode` plays a
    // file sound in the playback category; otherwise it is mixed with other
    // apps' sound, lowering theirs. A stream plays once, in the playback category.
    void play(const std::shared_ptr<AudioResource>& audioResource, bool loopMode, bool backgroundMode);
    // Stops and removes every player of the resource's address.
    void stop(const std::shared_ptr<AudioResource>& audioResource);
    void stopAll();
    // Whether the list holds a player of that address.
    bool isPlaying(const QUrl& audioUrl) const;

    const std::vector<std::shared_ptr<platform::AudioPlayer>>& audioPlayers() const { return audioPlayers_; }
    platform::AudioSession& session() const { return backend_->session(); }

private:
    explicit AudioManager(std::shared_ptr<platform::AudioBackend> backend);

    void playRemote(const QUrl& audioUrl);
    void playLocal(const QUrl& audioUrl, bool loopMode, bool backgroundMode);
    void start(const std::shared_ptr<platform::AudioPlayer>& player);
    // A player that ended or failed by itself leaves the list.
    void playerDidFinish(platform::AudioPlayer* player);
    void writeNowPlaying(const platform::AudioPlayer& player);
    void handleRemoteControl(const platform::Notification& notification);

    std::shared_ptr<platform::AudioBackend> backend_;
    std::vector<std::shared_ptr<platform::AudioPlayer>> audioPlayers_;
    std::weak_ptr<platform::AudioPlayer> lastStarted_;
};

} // namespace player
