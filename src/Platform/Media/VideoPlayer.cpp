#include "Platform/Media/VideoPlayer.h"

#include "Platform/Media/ThreadedMediaPlayer.h"

#include <QVideoFrame>

namespace platform {

void chooseMediaBackend()
{
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        return true;
    }();
    (void)chosen;
}

namespace {

// The backend is fixed by the first media object, which may come before any
// player: choose it before main runs.
const bool backendChosen = (chooseMediaBackend(), true);

} // namespace

VideoPlayer::VideoPlayer(const QUrl& url, bool again) : VideoPlayer(url, Opening{true, false, again}) {}

VideoPlayer::VideoPlayer(const QUrl& url, Opening opening)
    : url_(url),
      player_(std::make_unique<ThreadedMediaPlayer>(
          url, ThreadedMediaPlayer::Options{true, opening.sound, opening.firstFrame, opening.again}))
{
    player_->setFrameHandler([this](const QImage& frame) { takeImage(frame); });
    player_->setStatusHandler([this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
            setStatus(Status::readyToPlay);
            break;
        case QMediaPlayer::EndOfMedia:
            if (auto handler = finished_)
                handler();
            break;
        default:
            break;
        }
    });
    player_->setFailureHandler([this](const QString&) { setStatus(Status::failed); });
}

VideoPlayer::~VideoPlayer()
{
    // No handler may run while the player is taken apart.
    player_->setFrameHandler({});
    player_->setStatusHandler({});
    player_->setFailureHandler({});
}

double VideoPlayer::rate() const
{
    return player_->isPlaying() ? 1.0 : 0.0;
}

void VideoPlayer::setRate(double rate)
{
    if (rate != 0)
        player_->play();
    else
        player_->pause();
}

void VideoPlayer::seekToStart()
{
    player_->setPosition(0);
}

std::optional<bool> VideoPlayer::hasAudioOutput() const
{
    return player_->hasAudioOutput();
}

void VideoPlayer::setStatus(Status status)
{
    if (status == status_)
        return;
    status_ = status;
    if (auto handler = statusChanged_)
        handler();
}

void FrameSource::takeFrame(const QVideoFrame& frame)
{
    takeImage(frame.toImage());
}

void FrameSource::takeImage(QImage image)
{
    if (image.isNull())
        return;
    frame_ = std::move(image);
    if (auto handler = frameChanged_)
        handler();
}

std::shared_ptr<VideoPlayer> VideoPlayer::firstFrame(const QUrl& url, std::function<void(QImage)> completion)
{
    std::shared_ptr<VideoPlayer> player(new VideoPlayer(url, Opening{false, true, false}));
    VideoPlayer* raw = player.get();
    // Handlers belong to the player, so they never outlive it; each answers once.
    auto answer = std::make_shared<std::function<void(QImage)>>(std::move(completion));
    auto finish = [raw, answer](QImage frame) {
        if (!*answer)
            return;
        auto done = std::move(*answer);
        *answer = nullptr;
        raw->player_->stop();
        done(std::move(frame));
    };
    player->setFrameHandler([raw, finish] { finish(raw->currentFrame()); });
    player->setStatusHandler([raw, finish] {
        if (raw->status() == Status::failed)
            finish(QImage());
        else if (raw->status() == Status::readyToPlay)
            raw->play();
    });
    player->setFinishHandler([finish] { finish(QImage()); });
    return player;
}

VideoPlayerView::VideoPlayerView(std::shared_ptr<VideoPlayer> player) : FrameView(std::move(player))
{
    setBackgroundColor(std::nullopt);
    setClipsToBounds(true);
}

} // namespace platform
