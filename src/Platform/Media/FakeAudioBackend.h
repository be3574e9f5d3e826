#pragma once

#include "Platform/Media/AudioPlayer.h"

#include <QHash>
#include <vector>

namespace platform {

// A player that makes no sound, for machines without an audio device. Tests
// drive what real media would do: reach the end, fail, report their info.
class FakeAudioPlayer : public AudioPlayer {
public:
    FakeAudioPlayer(AudioPlayerKind kind, const QUrl& url, double duration, std::optional<QString> title);

    AudioPlayerKind kind() const override { return kind_; }
    QUrl url() const override { return url_; }
    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override { return playing_; }
    double currentTime() const override { return position_; }
    double duration() const override { return duration_; }
    std::optional<QString> title() const override { return title_; }

    // Moves the play position, in seconds.
    void advance(double seconds);
    // The media ends by itself, reported whatever the loop count, as real
    // backends do.
    void reachEnd(bool successfully = true);
    // How often it went back to the start to loop.
    int restartCount() const { return restarts_; }
    void fail(const QString& description);
    void reportInfo(double duration, std::optional<QString> title);
    int stopCount() const { return stops_; }

private:
    AudioPlayerKind kind_;
    QUrl url_;
    double duration_;
    std::optional<QString> title_;
    void restart() override;

    bool playing_ = false;
    double position_ = 0;
    int stops_ = 0;
    int restarts_ = 0;
};

// A session that can be told to refuse changes.
class FakeAudioSession : public AudioSession {
public:
    bool setCategory(AudioSessionCategory category, int options) override;
    bool setActive(bool active) override;

    bool refuseCategory = false;
    bool refuseActivation = false;
    bool refuseDeactivation = false;
};

class FakeAudioBackend : public AudioBackend {
public:
    // A local file opens when it exists; any other address always does.
    std::shared_ptr<AudioPlayer> makeFilePlayer(const QUrl& url) override;
    std::shared_ptr<AudioPlayer> makeStreamPlayer(const QUrl& url) override;
    AudioSession& session() override { return session_; }
    FakeAudioSession& fakeSession() { return session_; }

    // What the media at an address will report when a player is made for it.
    void setMedia(const QUrl& url, double duration, std::optional<QString> title = std::nullopt);
    // Every player made, in order.
    const std::vector<std::shared_ptr<FakeAudioPlayer>>& players() const { return players_; }

private:
    std::shared_ptr<AudioPlayer> make(AudioPlayerKind kind, const QUrl& url);

    FakeAudioSession session_;
    QHash<QUrl, std::pair<double, std::optional<QString>>> media_;
    std::vector<std::shared_ptr<FakeAudioPlayer>> players_;
};

} // namespace platform
