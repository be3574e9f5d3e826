#pragma once

#include <QImage>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include "Platform/Media/VideoRotation.h"
#include <QUrl>
#include <QVideoFrame>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// A media player that lives on a thread of its own. The media backend opens
// its input, and seeks in it, on the thread of the player: a local file
// directly, an http(s) address through the HTTP client (HttpMediaSource), so
// that its time-outs, certificate rule and host shares hold; the main thread
// never waits for it. Other addresses are refused. An opening fails once no
// byte has come for the open time-out, counted from the opening's own start.
//
// Openings are bounded per host, so that silent servers cannot pile up
// threads however often their media is asked for, nor keep another host's
// media waiting: a few at a time to one host, one at a time per address; the
// others wait their turn without a thread. An opening gives its place back
// once it opened, failed, timed out or was let go. An address whose opening
// timed out fails at once for a while (three open time-outs) unless asked
// again on purpose.
//
// Calls and handlers are on the main thread; what it reports (status, state,
// times, metadata) is what the player's thread last told.
class ThreadedMediaPlayer {
public:
    struct Options {
        // Frames go to the frame handler, turned upright by the rotation of
        // the video's track.
        bool video = false;
        // Plays through the default audio output, when there is one.
        bool sound = false;
        // The first frame is the one handed over, not the newest.
        bool firstFrame = false;
        // Opens even an address that failed lately (the user asked again).
        bool again = false;
    };

    ThreadedMediaPlayer(const QUrl& url, Options options);
    // Never waits for the player's thread.
    ~ThreadedMediaPlayer();
    ThreadedMediaPlayer(const ThreadedMediaPlayer&) = delete;
    ThreadedMediaPlayer& operator=(const ThreadedMediaPlayer&) = delete;

    // LoadingMedia until the player told otherwise; InvalidMedia once it failed or timed out.
    QMediaPlayer::MediaStatus mediaStatus() const { return status_; }
    // Playing as last asked, until the player tells that it stopped by itself.
    bool isPlaying() const { return playing_; }
    qint64 position() const { return position_; }
    qint64 duration() const { return duration_; }
    const QMediaMetaData& metaData() const { return metaData_; }
    // What is known of the turn of the pictures handed over so far.
    PictureTurn pictureTurn() const;
    // Only a window of its media is held (a file too large to keep, or one
    // sent without a length that went on past it), which can't go back:
    // seeks are not made, and once ended it plays no more. As last seen.
    bool isStream() const;
    // Whether its media player sounds through an audio output; unknown until
    // the player's thread has made that player.
    std::optional<bool> hasAudioOutput() const;

    void play();
    void pause();
    void stop();
    void setPosition(qint64 milliseconds);

    void setStatusHandler(std::function<void(QMediaPlayer::MediaStatus)> handler) { statusChanged_ = std::move(handler); }
    // Could not open or play its media (or timed out opening it); once.
    void setFailureHandler(std::function<void(const QString&)> handler) { failed_ = std::move(handler); }
    // Duration or metadata became known.
    void setInfoHandler(std::function<void()> handler) { infoChanged_ = std::move(handler); }
    // A new picture, upright.
    void setFrameHandler(std::function<void(const QImage&)> handler) { frame_ = std::move(handler); }

    // Longest time from the opening's start until the media is loaded.
    static int openTimeoutMs();
    static void setOpenTimeoutMsForTesting(int milliseconds);
    // Player threads not yet finished, stuck ones included.
    static int liveThreads();
    // Players waiting for their turn to open.
    static int waitingOpenings();
    // Before the application goes: every player is stopped and its thread
    // given a moment to end; one stuck opening its media is not waited for.
    static void endAllThreads();

    // Openings under way at once to one host; each host has its own.
    static constexpr int maxOpeningsPerHost = 4;

    struct Link;

private:
    // Tests reach the stall below through it alone.
    friend struct ThreadedMediaPlayerSeam;
    // The next player opened hands no picture until it is sought, as the
    // backend now and then does.
    static std::atomic<bool> holdNextPictures_;

    // Starts the waiting openings whose turn has come.
    static void startWaiting();
    // Its turn came: its thread starts and opens the media.
    static void start(const std::shared_ptr<Link>& link);
    // Its opening is over, done or not worth waiting for: the next may go. Once.
    static void openingEnded(const std::shared_ptr<Link>& link);
    // Fails the opening once no byte has come for the open time-out.
    static void watchOpening(const std::shared_ptr<Link>& link, int waitMs);
    // Tells the player's thread to end, ending any read it waits for.
    static void release(const std::shared_ptr<Link>& link);
    // On the player's thread: makes the player and opens the media.
    static void open(const std::shared_ptr<Link>& link);
    void send(std::function<void(QMediaPlayer&)> command);
    void report(QMediaPlayer::MediaStatus status);
    void fail(const QString& description);
    void stateArrived(bool playing, int commandsDone);
    void infoArrived(qint64 duration, const QMediaMetaData& metaData);
    // A new frame, turned upright.
    void frameArrived(QVideoFrame frame);

    std::shared_ptr<Link> link_;
    QMediaPlayer::MediaStatus status_ = QMediaPlayer::LoadingMedia;
    bool playing_ = false;
    bool hasFailed_ = false;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    QMediaMetaData metaData_;
    int commands_ = 0;

    std::function<void(QMediaPlayer::MediaStatus)> statusChanged_;
    std::function<void(const QString&)> failed_;
    std::function<void()> infoChanged_;
    std::function<void(const QImage&)> frame_;
};

} // namespace platform
