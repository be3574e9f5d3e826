#pragma once

#include "Platform/Media/FrameView.h"
#include "Platform/Media/VideoRotation.h"

#include <QImage>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class ThreadedMediaPlayer;

// Plays one video with its sound; its frames, upright, are drawn by a
// VideoPlayerView. Its media is opened off the main thread: until it is
// ready the status stays unknown, and media that does not open in time fails.
// Created paused; the handlers run on the main thread.
class VideoPlayer : public FrameSource {
public:
    enum class Status { unknown, readyToPlay, failed };

    // `again`: the user asks again for a video that failed, which opens even
    // an address that failed lately.
    explicit VideoPlayer(const QUrl& url, bool again = false);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    QUrl url() const { return url_; }
    Status status() const { return status_; }
    // 0 paused, 1 playing.
    double rate() const;
    void setRate(double rate);
    void play() { setRate(1); }
    void pause() { setRate(0); }
    // Its media comes as a stream, which can't go back to its start: seeks do
    // nothing and, once ended, it plays no more. Known once it is ready.
    bool isStream() const;
    void seekToStart();
    void seekTo(qint64 milliseconds);
    // Where it plays, as its player last told.
    qint64 positionMs() const;
    // Whether its media player sounds through an audio output (none without an
    // output device); unknown until the player's thread has made that player.
    std::optional<bool> hasAudioOutput() const;

    void setStatusHandler(std::function<void()> handler) { statusChanged_ = std::move(handler); }
    // Reached its end by itself.
    void setFinishHandler(std::function<void()> handler) { finished_ = std::move(handler); }

    // Reads the first frame without showing or sounding anything, and hands
    // it to `progress` on the main thread with what is known of its turn: a
    // frame that came before the turn is handed as it is (pending) and again
    // once the turn is known or can't be read. The last call is the one that
    // is not pending; its frame is null when the video can't be read. The
    // returned player does the work: dropping it cancels the request.
    static std::shared_ptr<VideoPlayer> firstFrame(const QUrl& url,
                                                   std::function<void(QImage, PictureTurn)> progress);
    // The same, answered once, with that last frame.
    static std::shared_ptr<VideoPlayer> firstFrame(const QUrl& url, std::function<void(QImage)> completion);

private:
    struct Opening {
        bool sound = true;
        bool firstFrame = false;
        bool again = false;
    };
    VideoPlayer(const QUrl& url, Opening opening);
    void setStatus(Status status);

    QUrl url_;
    std::unique_ptr<ThreadedMediaPlayer> player_;
    Status status_ = Status::unknown;
    std::function<void()> statusChanged_;
    std::function<void()> finished_;
};

// Draws the frames of a video player, filling its bounds (aspect fill).
class VideoPlayerView : public FrameView<VideoPlayer> {
public:
    explicit VideoPlayerView(std::shared_ptr<VideoPlayer> player);
    const std::shared_ptr<VideoPlayer>& player() const { return source(); }
};

} // namespace platform
