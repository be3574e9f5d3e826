#include "Platform/Media/QtAudioBackend.h"

#include "Platform/Media/ThreadedMediaPlayer.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>

namespace platform {

namespace {

class QtAudioPlayer : public AudioPlayer {
public:
    // A sound is made only when an action asks to play it: asked on purpose,
    // it opens even an address that failed lately.
    QtAudioPlayer(AudioPlayerKind kind, const QUrl& url)
        : kind_(kind), url_(url), player_(url, ThreadedMediaPlayer::Options{false, true, false, true})
    {
        player_.setStatusHandler([this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                mediaDidEnd(true);
        });
        player_.setFailureHandler([this](const QString& description) { notifyFailed(description); });
        player_.setInfoHandler([this] { notifyInfoChanged(); });
    }

    AudioPlayerKind kind() const override { return kind_; }
    QUrl url() const override { return url_; }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    bool isPlaying() const override { return player_.isPlaying(); }
    // Reaches the player after its end was told, so it is not ended at once.
    void restart() override
    {
        player_.setPosition(0);
        player_.play();
    }

    double currentTime() const override { return player_.position() / 1000.0; }
    double duration() const override { return player_.duration() / 1000.0; }
    std::optional<QString> title() const override
    {
        const QString title = player_.metaData().stringValue(QMediaMetaData::Title);
        if (title.isEmpty())
            return std::nullopt;
        return title;
    }

private:
    AudioPlayerKind kind_;
    QUrl url_;
    ThreadedMediaPlayer player_;
};

// Qt's media backends may crash when asked to play with no output device, so
// nothing is made to play then.
bool hasOutputDevice()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

} // namespace

std::shared_ptr<AudioPlayer> QtAudioBackend::makeFilePlayer(const QUrl& url)
{
    if (!url.isValid() || !hasOutputDevice())
        return nullptr;
    if (url.isLocalFile()) {
        const QFileInfo file(url.toLocalFile());
        if (!file.isFile() || !file.isReadable())
            return nullptr;
    }
    return std::make_shared<QtAudioPlayer>(AudioPlayerKind::file, url);
}

std::shared_ptr<AudioPlayer> QtAudioBackend::makeStreamPlayer(const QUrl& url)
{
    if (!url.isValid() || !hasOutputDevice())
        return nullptr;
    return std::make_shared<QtAudioPlayer>(AudioPlayerKind::stream, url);
}

} // namespace platform
