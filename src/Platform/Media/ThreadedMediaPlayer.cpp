#include "Platform/Media/ThreadedMediaPlayer.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Media/FrameView.h"
#include "Platform/Media/HttpMediaSource.h"
#include "Platform/Media/VideoRotation.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <QTransform>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

std::atomic<bool> ThreadedMediaPlayer::holdNextPictures_{false};

struct ThreadedMediaPlayer::Link {
    QUrl url;
    Options options;
    bool withSound = false;

    // Main thread only; null once the owner let go.
    ThreadedMediaPlayer* owner = nullptr;
    // Set on the main thread when the player's thread is told to end; no
    // command is sent after it.
    bool released = false;
    // Main thread: the opening's place among the others.
    QString address;
    QString host;
    bool started = false;
    // Holds its host's share of openings: from its start until it opened,
    // timed out or was let go, whichever comes first.
    bool counted = false;
    // Commands given before its turn came.
    std::vector<std::function<void()>> waitingCommands;
    // Lives on the player's thread until its loop ended.
    QObject* home = nullptr;
    QThread* thread = nullptr;

    // Made on the player's thread; aborted from the main thread, which ends
    // every read waiting in it.
    std::mutex sourceMutex;
    HttpMediaSource* source = nullptr;
    bool sourceAborted = false;
    // Last seen: its source holds only a window of a stream.
    std::atomic<bool> stream{false};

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
    std::atomic<bool> rotationFailed{false};

    // Frames the sink has been given, to tell a playback that shows nothing.
    std::atomic<quint64> framesGiven{0};
    // Hands no picture until sought.
    std::atomic<bool> picturesHeld{false};

    // The newest frame not yet taken by the main thread: frames come faster
    // than a busy main thread takes them, and only the newest is drawn.
    std::mutex frameMutex;
    QVideoFrame pendingFrame;
    bool framePosted = false;
    bool frameTaken = false;
};

namespace {

using Link = ThreadedMediaPlayer::Link;

std::atomic<int> openTimeout{20000};

// Longest wait for a picture once playing, before the backend is nudged; it
// doubles at each try.
constexpr int stallCheckMs = 1000;
constexpr int stallNudges = 3;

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

// Openings under way and waiting. Main thread only.
struct Openings {
    std::map<QString, int> perHost;
    std::set<QString> addresses;
    std::deque<std::shared_ptr<Link>> waiting;
    // Addresses whose opening timed out, until when they fail at once.
    std::map<QString, std::chrono::steady_clock::time_point> failedUntil;
    bool closing = false;
};

Openings& openings()
{
    // Never destroyed: openings may end after the process began to exit.
    static auto* all = new Openings;
    return *all;
}

bool recentlyFailed(const QString& address)
{
    auto& failed = openings().failedUntil;
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(failed, [&](const auto& entry) { return entry.second <= now; });
    return failed.contains(address);
}

// Each host has a share of its own, so that silent ones never keep another's
// media waiting.
bool mayStart(const Link& link)
{
    const auto& all = openings();
    const auto host = all.perHost.find(link.host);
    return !all.addresses.contains(link.address)
           && (host == all.perHost.end() || host->second < ThreadedMediaPlayer::maxOpeningsPerHost);
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void post(std::function<void()> work)
{
    DispatchQueue::main().async(std::move(work));
}

// On the player's thread once its loop ended.
void endThread(const std::shared_ptr<Link>& link)
{
    delete link->player;
    link->player = nullptr;
    {
        std::lock_guard lock(link->sourceMutex);
        delete link->source;
        link->source = nullptr;
    }
    delete link->sink;
    link->sink = nullptr;
    delete link->output;
    link->output = nullptr;
    delete link->home;
    link->home = nullptr;
}

// Any thread.
bool streamOf(Link& link)
{
    std::lock_guard lock(link.sourceMutex);
    if (link.source)
        link.stream = link.source->isStream();
    return link.stream;
}

// On the player's thread.
void seek(Link& link, qint64 milliseconds)
{
    // Asked to go back, the backend would retry the failed read for good.
    if (streamOf(link))
        return;
    link.picturesHeld = false;
    link.player->setPosition(milliseconds);
}

// On the player's thread. The backend now and then starts playing and never
// hands a picture (its threads wait on each other); a seek to where it
// stands starts it again. Reads waiting for the network are not a stall.
void watchForPictures(const std::shared_ptr<Link>& link, quint64 framesBefore, int nudge = 0)
{
    if (!link->player || !link->sink || nudge >= stallNudges)
        return;
    QTimer::singleShot(stallCheckMs << nudge, link->player, [link, framesBefore, nudge] {
        auto* player = link->player;
        if (!player || !player->hasVideo() || player->playbackState() != QMediaPlayer::PlayingState
            || link->framesGiven != framesBefore)
            return;
        const auto status = player->mediaStatus();
        bool reading = status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::StalledMedia;
        {
            std::lock_guard lock(link->sourceMutex);
            reading = reading || (link->source && link->source->isWaiting());
        }
        if (reading) {
            watchForPictures(link, framesBefore, nudge);
            return;
        }
        LOG_INFO(QStringLiteral("The video %1 showed nothing while playing; it is started again where it stands.")
                     .arg(link->url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
        seek(*link, player->position());
        watchForPictures(link, framesBefore, nudge + 1);
    });
}

// Told to end by quit(), never by an event posted to it: Qt wakes a thread's
// dispatcher after it let go of the thread's lock, and a thread that ended
// in between has its dispatcher destroyed under the poster's hands. quit()
// holds the lock the thread needs to destroy it.
class PlayerThread : public QThread {
public:
    explicit PlayerThread(std::shared_ptr<Link> link) : link_(std::move(link)) {}

protected:
    void run() override
    {
        exec();
        endThread(link_);
    }

private:
    std::shared_ptr<Link> link_;
};

} // namespace

void ThreadedMediaPlayer::startWaiting()
{
    auto& all = openings();
    if (all.closing)
        return;
    for (auto it = all.waiting.begin(); it != all.waiting.end();) {
        if (!mayStart(**it)) {
            ++it;
            continue;
        }
        auto link = *it;
        it = all.waiting.erase(it);
        all.addresses.insert(link->address);
        ++all.perHost[link->host];
        link->counted = true;
        start(link);
    }
}

void ThreadedMediaPlayer::openingEnded(const std::shared_ptr<Link>& link)
{
    if (!link->counted)
        return;
    link->counted = false;
    auto& all = openings();
    all.addresses.erase(link->address);
    if (auto host = all.perHost.find(link->host); host != all.perHost.end() && --host->second <= 0)
        all.perHost.erase(host);
    startWaiting();
}

void ThreadedMediaPlayer::release(const std::shared_ptr<Link>& link)
{
    if (link->released)
        return;
    link->released = true;
    link->owner = nullptr;
    link->waitingCommands.clear();
    if (!link->started) {
        std::erase(openings().waiting, link);
        return;
    }
    {
        // An opening waiting for the network comes back at once.
        std::lock_guard lock(link->sourceMutex);
        link->sourceAborted = true;
        if (link->source)
            link->source->abort();
    }
    openingEnded(link);
    if (link->thread)
        link->thread->quit();
}


namespace {

QImage upright(const QVideoFrame& frame, int rotation)
{
    QImage image = frame.toImage();
    if (image.isNull() || rotation == 0)
        return image;
    return image.transformed(QTransform().rotate(rotation));
}

} // namespace

void ThreadedMediaPlayer::endAllThreads()
{
    auto& gate = openings();
    gate.closing = true;
    for (const auto& link : std::deque(gate.waiting))
        release(link);
    auto& all = threads();
    std::vector<std::shared_ptr<Link>> live;
    {
        std::lock_guard lock(all.mutex);
        live.assign(all.live.begin(), all.live.end());
    }
    for (const auto& link : live)
        release(link);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::unique_lock lock(all.mutex);
    all.finished.wait_until(lock, deadline, [&] {
        return std::all_of(all.live.begin(), all.live.end(), [](const auto& link) { return link->opening.load(); });
    });
}

void ThreadedMediaPlayer::start(const std::shared_ptr<Link>& link)
{
    link->started = true;
    auto* thread = new PlayerThread(link);
    thread->setObjectName(QStringLiteral("Media player"));
    link->thread = thread;
    link->home = new QObject;
    link->home->moveToThread(thread);
    {
        std::lock_guard lock(threads().mutex);
        threads().live.insert(link);
    }
    QObject::connect(thread, &QThread::finished, thread, [link, thread] {
        {
            std::lock_guard lock(threads().mutex);
            threads().live.erase(link);
        }
        threads().finished.notify_all();
        // It is at its very end: the wait is short.
        post([link, thread] {
            thread->wait();
            link->thread = nullptr;
            delete thread;
        });
    }, Qt::DirectConnection);
    thread->start();
    if (!thread->isRunning()) {
        // Out of threads: the opening fails now rather than at its time-out.
        {
            std::lock_guard lock(threads().mutex);
            threads().live.erase(link);
        }
        delete link->home;
        link->home = nullptr;
        link->thread = nullptr;
        delete thread;
        link->started = false;
        link->waitingCommands.clear();
        // Not from here: the waiting ones are being walked.
        post([link] {
            openingEnded(link);
            if (auto* owner = link->owner)
                owner->fail(QStringLiteral("The media cannot be played."));
        });
        return;
    }
    QMetaObject::invokeMethod(link->home, [link] { open(link); }, Qt::QueuedConnection);
    for (auto& command : std::exchange(link->waitingCommands, {}))
        command();

    // From its own start: waiting for its turn costs it nothing.
    watchOpening(link, openTimeout);
}

void ThreadedMediaPlayer::watchOpening(const std::shared_ptr<Link>& link, int waitMs)
{
    DispatchQueue::main().asyncAfter(waitMs, [link] {
        auto* owner = link->owner;
        if (!owner || owner->status_ != QMediaPlayer::LoadingMedia)
            return;
        // Bytes still coming are no silence: a slow link opens in its own time.
        std::optional<std::chrono::steady_clock::time_point> lastBytes;
        {
            std::lock_guard lock(link->sourceMutex);
            if (link->source)
                lastBytes = link->source->lastBytes();
        }
        const auto limit = std::chrono::milliseconds(int(openTimeout));
        if (lastBytes && std::chrono::steady_clock::now() - *lastBytes < limit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*lastBytes + limit - std::chrono::steady_clock::now());
            watchOpening(link, std::max<int>(1, int(left.count())));
            return;
        }
        openings().failedUntil[link->address] = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * openTimeout);
        owner->fail(QStringLiteral("The media did not open in time."));
    });
}

void ThreadedMediaPlayer::open(const std::shared_ptr<Link>& link)
{
    const QUrl url = link->url;
    const Options options = link->options;
    link->opening = true;
    // A local file's turn is read at once, before any frame can come.
    if (options.video && url.isLocalFile()) {
        link->rotation = readVideoRotation(url);
        link->rotationKnown = true;
    }
    auto* player = new QMediaPlayer;
    link->player = player;
    if (link->withSound) {
        link->output = new QAudioOutput;
        player->setAudioOutput(link->output);
    }
    link->outputAttached = player->audioOutput() ? 1 : 0;
    if (options.video) {
        link->sink = new QVideoSink;
        player->setVideoSink(link->sink);
        // Sent from the backend's rendering thread.
        link->picturesHeld = holdNextPictures_.exchange(false);
        QObject::connect(link->sink, &QVideoSink::videoFrameChanged, link->sink, [link](const QVideoFrame& frame) {
            if (link->picturesHeld)
                return;
            ++link->framesGiven;
            std::lock_guard lock(link->frameMutex);
            if (link->options.firstFrame) {
                if (link->frameTaken || !frame.isValid())
                    return;
                link->frameTaken = true;
            }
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
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
            std::lock_guard lock(link->sourceMutex);
            if (link->source)
                link->source->setOpened();
        }
        post([link, status] {
            if (auto* owner = link->owner)
                owner->report(status);
        });
    });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, [link](QMediaPlayer::Error, const QString& backendWords) {
        // The network's own words say more than the backend's.
        const QString sourceWords = link->source ? link->source->failure() : QString();
        const QString description = sourceWords.isEmpty() ? backendWords : sourceWords;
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

    if (isWebAddress(url)) {
        auto* source = new HttpMediaSource(url, openTimeout / 1000.0);
        {
            std::lock_guard lock(link->sourceMutex);
            link->source = source;
            if (link->sourceAborted)
                source->abort();
        }
        if (source->open(QIODevice::ReadOnly)) {
            // The backend does not tell a read that failed for good: the player fails here.
            source->setFailureHandler([link](const QString& why) {
                post([link, why] {
                    if (auto* owner = link->owner)
                        owner->fail(why);
                });
            });
            if (options.video) {
                // From the bytes the backend reads next anyway.
                link->rotation = videoRotation([source](qint64 offset, qint64 length) {
                    QByteArray bytes;
                    if (!source->seek(offset))
                        return bytes;
                    while (bytes.size() < length) {
                        const QByteArray part = source->read(length - bytes.size());
                        if (part.isEmpty())
                            break;
                        bytes += part;
                    }
                    return bytes;
                });
                link->rotationFailed = !source->failure().isEmpty();
                link->rotationKnown = true;
                source->seek(0);
            }
            player->setSourceDevice(source, url);
        } else {
            post([link, why = source->errorString(), timedOut = source->timedOut()] {
                auto* owner = link->owner;
                if (!owner)
                    return;
                // The server kept it waiting as long as the time-out would have.
                if (timedOut)
                    openings().failedUntil[link->address] = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * openTimeout);
                owner->fail(why);
            });
        }
    } else {
        player->setSource(url);
    }
    link->opening = false;
    threads().finished.notify_all();
    post([link] { openingEnded(link); });
}

int ThreadedMediaPlayer::waitingOpenings()
{
    return int(openings().waiting.size());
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
        qAddPostRoutine(&ThreadedMediaPlayer::endAllThreads);
        return true;
    }();
    (void)hooked;

    link_->owner = this;
    link_->url = url;
    link_->options = options;
    link_->address = url.adjusted(QUrl::RemoveFragment).toString();
    link_->host = url.isLocalFile() ? QStringLiteral("file:")
                                    : url.scheme().toLower() + "://" + url.host().toLower() + ':' + QString::number(url.port());
    // Asked here first, so that the media backend and its devices are made on
    // the main thread. Qt's media backends may crash when asked to sound with
    // no output device.
    const bool hasOutputDevice = !QMediaDevices::defaultAudioOutput().isNull();
    link_->withSound = options.sound && hasOutputDevice;

    // Every byte from the network comes through the HTTP client; the backend
    // reaches no server of its own.
    const bool refused = !url.isLocalFile() && !isWebAddress(url);
    if (refused || (!options.again && recentlyFailed(link_->address))) {
        // After the owner has set its handlers.
        post([link = link_, refused] {
            if (auto* owner = link->owner)
                owner->fail(refused ? QStringLiteral("The media cannot be played.")
                                    : QStringLiteral("The media did not open in time."));
        });
        return;
    }
    // Read on the player's thread before any frame can come.
    if (options.video)
        link_->rotationKnown = false;
    openings().waiting.push_back(link_);
    startWaiting();
}

ThreadedMediaPlayer::~ThreadedMediaPlayer()
{
    release(link_);
}

bool ThreadedMediaPlayer::isStream() const
{
    return streamOf(*link_);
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
    auto give = [link = link_, command = std::move(command), number] {
        QMetaObject::invokeMethod(link->home, [link, command, number] {
            link->commandsDone = number;
            if (link->player)
                command(*link->player);
        }, Qt::QueuedConnection);
    };
    if (link_->started)
        give();
    else
        link_->waitingCommands.push_back(std::move(give));
}

void ThreadedMediaPlayer::play()
{
    // Played again, an ended stream would be sought back to its start.
    if (hasFailed_ || (isStream() && status_ == QMediaPlayer::EndOfMedia))
        return;
    playing_ = true;
    send([link = link_](QMediaPlayer& player) {
        if (streamOf(*link) && player.mediaStatus() == QMediaPlayer::EndOfMedia)
            return;
        const bool wasPlaying = player.playbackState() == QMediaPlayer::PlayingState;
        player.play();
        if (!wasPlaying)
            watchForPictures(link, link->framesGiven);
    });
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
    send([link = link_, milliseconds](QMediaPlayer&) { seek(*link, milliseconds); });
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
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
        openings().failedUntil.erase(link_->address);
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
    release(link_);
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

PictureTurn ThreadedMediaPlayer::pictureTurn() const
{
    if (!link_->rotationKnown)
        return PictureTurn::pending;
    return link_->rotationFailed ? PictureTurn::unreadable : PictureTurn::known;
}

void ThreadedMediaPlayer::frameArrived(QVideoFrame frame)
{
    // The turn is read before the backend hands any picture.
    const QImage image = upright(frame, link_->rotationKnown ? link_->rotation.load() : 0);
    if (auto handler = frame_; handler && !image.isNull())
        handler(image);
}

} // namespace platform
