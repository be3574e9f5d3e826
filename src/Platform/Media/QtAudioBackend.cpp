#include "Platform/Media/QtAudioBackend.h"

#include "Platform/Media/FrameView.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>

namespace platform {

namespace {

class QtAudioPlayer : public AudioPlayer {
public:
    QtAudioPlayer(AudioPlayerKind kind, const QUrl& url) : kind_(kind), url_(url)
    {
        chooseMediaBackend();
        player_.setAudioOutput(&output_);
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                mediaDidEnd(true);
            else if (status == QMediaPlayer::InvalidMedia)
                notifyFailed(player_.errorString());
        });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                         [this](QMediaPlayer::Error, const QString& description) {
                             // InvalidMedia reports the same failure once.
                             if (player_.mediaStatus() != QMediaPlayer::InvalidMedia)
                                 notifyFailed(description);
                         });
        QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_, [this] { notifyInfoChanged(); });
        QObject::connect(&player_, &QMediaPlayer::metaDataChanged, &player_, [this] { notifyInfoChanged(); });
        player_.setSource(url);
    }

    AudioPlayerKind kind() const override { return kind_; }
    QUrl url() const override { return url_; }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
    void restart() override
    {
        // Not from inside the end's own signal, where the backend may still be
        // finishing the last play and would end the new one at once.
        QMetaObject::invokeMethod(&player_, [this] {
            player_.setPosition(0);
            player_.play();
        }, Qt::QueuedConnection);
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
    QAudioOutput output_;
    QMediaPlayer player_;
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
