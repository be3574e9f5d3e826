#pragma once

#include "Platform/Media/AudioSession.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

enum class AudioPlayerKind {
    // A whole file (or a clip read in full), with loops.
    file,
    // A stream from a server, played once.
    stream,
};

// One sound. Created paused; the handlers run on the main thread.
class AudioPlayer {
public:
    // `successfully` is false when decoding stopped early.
    using FinishHandler = std::function<void(bool successfully)>;
    using FailureHandler = std::function<void(const QString& description)>;
    using InfoHandler = std::function<void()>;

    virtual ~AudioPlayer() = default;

    virtual AudioPlayerKind kind() const = 0;
    virtual QUrl url() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Pauses and goes back to the start.
    virtual void stop() = 0;
    // Whether it is playing now (its rate is not 0).
    virtual bool isPlaying() const = 0;

    // -1 repeats until stopped; 0 plays once; n plays n + 1 times. Counted
    // here: media backends may ignore a loop count and report every end.
    void setNumberOfLoops(int loops)
    {
        loops_ = loops;
        loopsLeft_ = loops;
    }
    int numberOfLoops() const { return loops_; }

    // Seconds; 0 while unknown.
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
    // The media's own title, once known.
    virtual std::optional<QString> title() const = 0;

    // Reached its end by itself (not after stop or pause).
    void setFinishHandler(FinishHandler handler) { finished_ = std::move(handler); }
    // Could not load or play its media; it will not play.
    void setFailureHandler(FailureHandler handler) { failed_ = std::move(handler); }
    // Its duration or title became known.
    void setInfoHandler(InfoHandler handler) { infoChanged_ = std::move(handler); }

protected:
    // The media reached its end by itself: it starts over while loops remain,
    // so the finish handler hears only of the last end.
    void mediaDidEnd(bool successfully)
    {
        if (loopsLeft_ != 0) {
            if (loopsLeft_ > 0)
                --loopsLeft_;
            restart();
            return;
        }
        loopsLeft_ = loops_;
        if (auto handler = finished_)
            handler(successfully);
    }
    // From the start, playing.
    virtual void restart() = 0;
    void notifyFailed(const QString& description)
    {
        if (auto handler = failed_)
            handler(description);
    }
    void notifyInfoChanged()
    {
        if (auto handler = infoChanged_)
            handler();
    }

private:
    FinishHandler finished_;
    FailureHandler failed_;
    InfoHandler infoChanged_;
    int loops_ = 0;
    int loopsLeft_ = 0;
};

// Makes players and owns the session they play in.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Null when the file can't be opened or nothing can play.
    virtual std::shared_ptr<AudioPlayer> makeFilePlayer(const QUrl& url) = 0;
    // Null when nothing can play.
    virtual std::shared_ptr<AudioPlayer> makeStreamPlayer(const QUrl& url) = 0;
    virtual AudioSession& session() = 0;
};

} // namespace platform
