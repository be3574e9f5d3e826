#include "Platform/Media/ThreadedMediaPlayer.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Media/FrameView.h"
#include "Platform/Media/VideoRotation.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>
#include <QThreadPool>
#include <QTransform>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace platform {

struct ThreadedMediaPlayer::Link {
    // Main thread only; null once the owner let go.
    ThreadedMediaPlayer* owner = nullptr;
    // Set on the main thread when the player's thread is told to end; no
    // command is sent after it.
    bool released = false;
    QObject* home = nullptr;

    // The player's thread only.
    QMediaPlayer* player = nullptr;
    QVideoSink* sink = nullptr;
    QAudioOutput* output = nullptr;
    int commandsDone = 0;

    std::atomic<bool> opening{false};
    // -1 until the player's thread has made its media player.
    std::atomic<int> outputAttached{-1};
    // Read beside the opening; frames wait for it.
    std::atomic<int> rotation{0};
    std::atomic<bool> rotationKnown{true};

    // The newest frame not yet taken by the main thread: frames come faster
    // than a busy main thread takes them, and only the newest is drawn.
    std::mutex frameMutex;
    QVideoFrame pendingFrame;
    bool framePosted = false;
};

namespace {

using Link = ThreadedMediaPlayer::Link;

std::atomic<int> openTimeout{20000};

// Player threads not finished yet, so that quitting can let the ones that
// are not stuck tidy up first.
struct Threads {
    std::mutex mutex;
    std::condition_variable finished;
    std::set<std::shared_ptr<Link>> live;
};

Threads& threads()
{
    // Never destroyed: threads let go may finish after the process began to exit.
    static auto* all = new Threads;
    return *all;
}

// Reads of a video's turn wait for the network, as the opening does, and
// like it are not work that an idle app waits for.
QThreadPool& rotationReaders()
{
    // Never destroyed: its destructor would wait for reads of silent servers.
    static auto* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(8);
        return p;
    }();
    return *pool;
}

void post(std::function<void()> work)
{
    DispatchQueue::main().async(std::move(work));
}

// On the player's thread: the players, then the thread itself.
void endThread(const std::shared_ptr<Link>& link)
{
    delete link->player;
    link->player = nullptr;
    delete link->sink;
    link->sink = nullptr;
    delete link->output;
    link->output = nullptr;
    link->home->deleteLater();
    QThread::currentThread()->quit();
}

// Tells the player's thread to end. Main thread.
void releaseLink(const std::shared_ptr<Link>& link)
{
    if (link->released)
        return;
    link->released = true;
    link->owner = nullptr;
    QMetaObject::invokeMethod(link->home, [link] { endThread(link); }, Qt::QueuedConnection);
}

// Before the application goes, every player is stopped and its thread given a
// moment to end; one stuck opening its media is not waited for.
void endAllThreads()
{
    auto& all = threads();
    std::vector<std::shared_ptr<Link>> live;
    {
        std::lock_guard lock(all.mutex);
        live.assign(all.live.begin(), all.live.end());
    }
    for (const auto& link : live)
        releaseLink(link);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::unique_lock lock(all.mutex);
    all.finished.wait_until(lock, deadline, [&] {
        return std::all_of(all.live.begin(), all.live.end(), [](const auto& link) { return link->opening.load(); });
    });
}

QImage upright(const QVideoFrame& frame, int rotation)
{
    QImage image = frame.toImage();
    if (image.isNull() || rotation == 0)
        return image;
    return image.transformed(QTransform().rotate(rotation));
}

} // namespace

void ThreadedMediaPlayer::open(const std::shared_ptr<Link>& link, const QUrl& url, Options options, bool withSound)
{
    auto* player = new QMediaPlayer;
    link->player = player;
    if (withSound) {
        link->output = new QAudioOutput;
        player->setAudioOutput(link->output);
    }
    link->outputAttached = player->audioOutput() ? 1 : 0;
    if (options.video) {
        link->sink = new QVideoSink;
        player->setVideoSink(link->sink);
        // Sent from the backend's rendering thread.
        QObject::connect(link->sink, &QVideoSink::videoFrameChanged, link->sink, [link](const QVideoFrame& frame) {
            std::lock_guard lock(link->frameMutex);
            link->pendingFrame = frame;
            if (link->framePosted)
                return;
            link->framePosted = true;
            post([link] {
                QVideoFrame newest;
                {
                    std::lock_guard lock(link->frameMutex);
                    newest = std::move(link->pendingFrame);
                    link->pendingFrame = QVideoFrame();
                    link->framePosted = false;
                }
                if (auto* owner = link->owner; owner && newest.isValid())
                    owner->frameArrived(std::move(newest));
            });
        }, Qt::DirectConnection);
    }
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [link](QMediaPlayer::MediaStatus status) {
        post([link, status] {
            if (auto* owner = link->owner)
                owner->report(status);
        });
    });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, [link](QMediaPlayer::Error, const QString& description) {
        post([link, description] {
            if (auto* owner = link->owner)
                owner->fail(description);
        });
    });
    QObject::connect(player, &QMediaPlayer::playbackStateChanged, player, [link](QMediaPlayer::PlaybackState state) {
        const int done = link->commandsDone;
        post([link, state, done] {
            if (auto* owner = link->owner)
                owner->stateArrived(state == QMediaPlayer::PlayingState, done);
        });
    });
    QObject::connect(player, &QMediaPlayer::positionChanged, player, [link](qint64 position) {
        post([link, position] {
            if (auto* owner = link->owner)
                owner->position_ = position;
        });
    });
    auto info = [link, player] {
        const qint64 duration = player->duration();
        const QMediaMetaData metaData = player->metaData();
        post([link, duration, metaData] {
            if (auto* owner = link->owner)
                owner->infoArrived(duration, metaData);
        });
    };
    QObject::connect(player, &QMediaPlayer::durationChanged, player, info);
    QObject::connect(player, &QMediaPlayer::metaDataChanged, player, info);

    link->opening = true;
    player->setSource(url);
    link->opening = false;
    threads().finished.notify_all();
}

int ThreadedMediaPlayer::openTimeoutMs()
{
    return openTimeout;
}

void ThreadedMediaPlayer::setOpenTimeoutMsForTesting(int milliseconds)
{
    openTimeout = milliseconds;
}

int ThreadedMediaPlayer::liveThreads()
{
    std::lock_guard lock(threads().mutex);
    return int(threads().live.size());
}

ThreadedMediaPlayer::ThreadedMediaPlayer(const QUrl& url, Options options) : link_(std::make_shared<Link>())
{
    chooseMediaBackend();
    static const bool hooked = [] {
        qAddPostRoutine(endAllThreads);
        return true;
    }();
    (void)hooked;

    link_->owner = this;
    // Asked here first, so that the media backend and its devices are made on
    // the main thread. Qt's media backends may crash when asked to sound with
    // no output device.
    const bool hasOutputDevice = !QMediaDevices::defaultAudioOutput().isNull();
    const bool withSound = options.sound && hasOutputDevice;

    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("Media player"));
    link_->home = new QObject;
    link_->home->moveToThread(thread);
    {
        std::lock_guard lock(threads().mutex);
        threads().live.insert(link_);
    }
    QObject::connect(thread, &QThread::finished, thread, [link = link_, thread] {
        {
            std::lock_guard lock(threads().mutex);
            threads().live.erase(link);
        }
        threads().finished.notify_all();
        // It is at its very end: the wait is short.
        post([thread] {
            thread->wait();
            delete thread;
        });
    }, Qt::DirectConnection);
    thread->start();
    if (options.video) {
        link_->rotationKnown = false;
        rotationReaders().start([link = link_, url] {
            link->rotation = readVideoRotation(url);
            link->rotationKnown = true;
            post([link] {
                if (auto* owner = link->owner)
                    owner->frameArrived({});
            });
        });
    }
    QMetaObject::invokeMethod(link_->home, [link = link_, url, options, withSound] {
        open(link, url, options, withSound);
    }, Qt::QueuedConnection);

    DispatchQueue::main().asyncAfter(openTimeout, [link = link_] {
        auto* owner = link->owner;
        if (owner && owner->status_ == QMediaPlayer::LoadingMedia)
            owner->fail(QStringLiteral("The media did not open in time."));
    });
}

ThreadedMediaPlayer::~ThreadedMediaPlayer()
{
    releaseLink(link_);
}

std::optional<bool> ThreadedMediaPlayer::hasAudioOutput() const
{
    const int attached = link_->outputAttached;
    return attached < 0 ? std::nullopt : std::optional<bool>(attached == 1);
}

void ThreadedMediaPlayer::send(std::function<void(QMediaPlayer&)> command)
{
    if (link_->released)
        return;
    const int number = ++commands_;
    QMetaObject::invokeMethod(link_->home, [link = link_, command = std::move(command), number] {
        link->commandsDone = number;
        if (link->player)
            command(*link->player);
    }, Qt::QueuedConnection);
}

void ThreadedMediaPlayer::play()
{
    if (hasFailed_)
        return;
    playing_ = true;
    send([](QMediaPlayer& player) { player.play(); });
}

void ThreadedMediaPlayer::pause()
{
    playing_ = false;
    send([](QMediaPlayer& player) { player.pause(); });
}

void ThreadedMediaPlayer::stop()
{
    playing_ = false;
    position_ = 0;
    send([](QMediaPlayer& player) { player.stop(); });
}

void ThreadedMediaPlayer::setPosition(qint64 milliseconds)
{
    position_ = milliseconds;
    send([milliseconds](QMediaPlayer& player) { player.setPosition(milliseconds); });
}

void ThreadedMediaPlayer::report(QMediaPlayer::MediaStatus status)
{
    if (hasFailed_ || status == status_)
        return;
    if (status == QMediaPlayer::InvalidMedia) {
        fail(QStringLiteral("The media cannot be played."));
        return;
    }
    status_ = status;
    if (auto handler = statusChanged_)
        handler(status);
}

void ThreadedMediaPlayer::fail(const QString& description)
{
    if (hasFailed_)
        return;
    hasFailed_ = true;
    playing_ = false;
    status_ = QMediaPlayer::InvalidMedia;
    // Nothing more will be asked of the player: its thread may end.
    releaseLink(link_);
    if (auto handler = failed_)
        handler(description);
}

void ThreadedMediaPlayer::stateArrived(bool playing, int commandsDone)
{
    // A later command already set what it will be.
    if (commandsDone == commands_)
        playing_ = playing;
}

void ThreadedMediaPlayer::infoArrived(qint64 duration, const QMediaMetaData& metaData)
{
    duration_ = duration;
    metaData_ = metaData;
    if (auto handler = infoChanged_)
        handler();
}

void ThreadedMediaPlayer::frameArrived(QVideoFrame frame)
{
    if (frame.isValid())
        heldFrame_ = std::move(frame);
    if (!link_->rotationKnown || !heldFrame_.isValid())
        return;
    const QImage image = upright(heldFrame_, link_->rotation);
    heldFrame_ = QVideoFrame();
    if (auto handler = frame_; handler && !image.isNull())
        handler(image);
}

} // namespace platform
