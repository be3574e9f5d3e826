/*
 * Wraps a ThreadedMediaPlayer as a VideoPlayer: it folds the threaded player's media statuses into
 * three states, turns rate into play or pause, and passes seeks and positions through. Upright
 * images from the player go through FrameSource::takeImage, which keeps the latest one and
 * notifies. firstFrame builds a silent player that starts playing once ready and stops at each
 * answer about the first frame. The ffmpeg backend is chosen before main unless the environment
 * already names one.
 */
#include "Platform/Media/VideoPlayer.h"

#include "Platform/Media/ThreadedMediaPlayer.h"

#include <QVideoFrame>

namespace platform {

// The backend is only set when QT_MEDIA_BACKEND is unset or empty, so a value from the environment
// wins. The function-local static makes this run once, however often it is called.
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

// Video is always on; Opening chooses sound, first-frame mode and whether an address that failed
// lately is opened.
VideoPlayer::VideoPlayer(const QUrl& url, Opening opening)
    : url_(url),
      player_(std::make_unique<ThreadedMediaPlayer>(
          url, ThreadedMediaPlayer::Options{true, opening.sound, opening.firstFrame, opening.again}))
{
    player_->setFrameHandler([this](const QImage& frame) { takeImage(frame); });
    // LoadedMedia and BufferedMedia both become readyToPlay. EndOfMedia reaches the finish handler
    // without changing the status, and other statuses are ignored.
    player_->setStatusHandler([this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
            setStatus(Status::readyToPlay);
            break;
        case QMediaPlayer::EndOfMedia:
            // The handler is copied before the call, so it may replace or clear finished_ while it
            // runs.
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
    // Any nonzero rate, a negative one included, plays at normal speed.
    if (rate != 0)
        player_->play();
    else
        player_->pause();
}

bool VideoPlayer::isStream() const
{
    return player_->isStream();
}

void VideoPlayer::seekToStart()
{
    player_->setPosition(0);
}

void VideoPlayer::seekTo(qint64 milliseconds)
{
    player_->setPosition(milliseconds);
}

qint64 VideoPlayer::positionMs() const
{
    return player_->position();
}

std::optional<bool> VideoPlayer::hasAudioOutput() const
{
    return player_->hasAudioOutput();
}

void VideoPlayer::setStatus(Status status)
{
    // Repeats are dropped, so Loaded followed by Buffered tells the handler once.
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
    // Null images are ignored, so the last good frame stays shown.
    if (image.isNull())
        return;
    frame_ = std::move(image);
    if (auto handler = frameChanged_)
        handler();
}

std::shared_ptr<VideoPlayer> VideoPlayer::firstFrame(const QUrl& url,
                                                     std::function<void(QImage, PictureTurn)> progress)
{
    std::shared_ptr<VideoPlayer> player(new VideoPlayer(url, Opening{false, true, false}));
    VideoPlayer* raw = player.get();
    // Handlers belong to the player, so they never outlive it; the last answer is given once.
    auto answer = std::make_shared<std::function<void(QImage, PictureTurn)>>(std::move(progress));
    // Each answer stops the player. A pending answer keeps the callback, while a final one clears
    // it through exchange, so any later call returns at the check above.
    auto tell = [raw, answer](PictureTurn turn) {
        if (!*answer)
            return;
        raw->player_->stop();
        if (turn == PictureTurn::pending) {
            (*answer)(raw->currentFrame(), turn);
            return;
        }
        auto done = std::exchange(*answer, nullptr);
        done(raw->currentFrame(), turn);
    };
    // Ended without a frame, or failed while its frame waited for the turn,
    // which then never comes.
    auto end = [raw, tell] {
        // A known turn stays known; any other turn, pending included, is reported as unreadable.
        tell(raw->player_->pictureTurn() == PictureTurn::known ? PictureTurn::known : PictureTurn::unreadable);
    };
    player->setFrameHandler([raw, tell] { tell(raw->player_->pictureTurn()); });
    player->setStatusHandler([raw, end] {
        // The player is created paused, and playing is what brings its first frame.
        if (raw->status() == Status::failed)
            end();
        else if (raw->status() == Status::readyToPlay)
            raw->play();
    });
    player->setFinishHandler([raw, end] {
        // An end that comes with a frame was already answered by the frame handler.
        if (raw->currentFrame().isNull())
            end();
    });
    return player;
}

std::shared_ptr<VideoPlayer> VideoPlayer::firstFrame(const QUrl& url, std::function<void(QImage)> completion)
{
    // Pending answers are swallowed, so the completion runs only once, with the final frame.
    return firstFrame(url, [completion = std::move(completion)](QImage frame, PictureTurn turn) {
        if (turn != PictureTurn::pending)
            completion(std::move(frame));
    });
}

VideoPlayerView::VideoPlayerView(std::shared_ptr<VideoPlayer> player) : FrameView(std::move(player))
{
    setBackgroundColor(std::nullopt);
    setClipsToBounds(true);
}

} // namespace platform
