#include "Platform/Media/HttpMediaSource.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

qint64 ticks(Clock::time_point when)
{
    return when.time_since_epoch().count();
}

QString shown(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

void onMain(std::function<void()> work)
{
    if (isMainThread())
        work();
    else
        DispatchQueue::main().async(std::move(work));
}

void cancelOnMain(std::vector<std::shared_ptr<HttpTask>> tasks)
{
    if (tasks.empty())
        return;
    onMain([tasks = std::move(tasks)] {
        for (const auto& task : tasks)
            task->cancel();
    });
}

// Waits between tries of a read cut short: twice as long each time, all of
// them well within the idle time-out.
int backOffMs(int tries, double idleTimeout)
{
    const int cap = std::max(1, int(idleTimeout * 1000 / (2 * HttpMediaSource::maxRetries)));
    return std::min(100 << std::min(tries, 10), cap);
}

// A transfer the network cut, which asking again may mend; a time-out already
// waited as long as a read may.
bool worthAgain(const HttpResponse& response)
{
    return response.errorKind == HttpErrorKind::transport;
}

// "bytes FIRST-LAST/TOTAL"; TOTAL may be "*".
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};

std::optional<ContentRange> contentRange(const std::optional<QString>& header)
{
    if (!header)
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(*header);
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    range.first = match.captured(1).toLongLong();
    range.last = match.captured(2).toLongLong();
    if (match.captured(3) != u"*")
        range.total = match.captured(3).toLongLong();
    if (range.last < range.first)
        return std::nullopt;
    return range;
}

// The whole file of a server that ignores ranges, read once for every source
// of its address: on disk as it comes, or, too large to keep, as a stream of
// which only a window is held.
struct Copy {
    QUrl url;
    QString address;
    double idleTimeout = 0;

    std::mutex mutex;
    std::condition_variable changed;
    // The status and headers have come.
    bool started = false;
    // -1 while unknown.
    qint64 size = -1;
    qint64 written = 0;
    bool complete = false;
    QString failure;
    bool timedOut = false;
    std::atomic<qint64> lastBytes{ticks(Clock::now())};

    QString path;
    int file = -1;

    bool streaming = false;
    // The stream's bytes [windowStart, written).
    QByteArray window;
    qint64 windowStart = 0;
    // The furthest byte any source asked for: the stream is read up to a
    // little past it, and held a little behind it.
    qint64 furthest = 0;
    bool paused = false;

    std::shared_ptr<HttpTask> task;
    // Tries since bytes last came that the copy did not hold yet.
    int tries = 0;
    // Bytes of a reply asked again that were had before, left out.
    qint64 skip = 0;
    // What the copy held when it was last asked for.
    qint64 heldWhenAsked = 0;

    ~Copy()
    {
        if (task)
            cancelOnMain({task});
        if (file >= 0)
            ::close(file);
        if (!path.isEmpty())
            QFile::remove(path);
    }

    // With the mutex held.
    void fail(const QString& why, bool timeOut = false)
    {
        if (!failure.isEmpty())
            return;
        failure = why;
        timedOut = timeOut;
        LOG_WARNING(QStringLiteral("Could not read the media %1: %2").arg(shown(url), why));
        changed.notify_all();
    }

    // The stream is held up while it runs ahead of its readers.
    bool shouldPause() const { return streaming && written - furthest > streamWindowAhead; }

    static constexpr qint64 streamWindowAhead = HttpMediaSource::streamWindowBytes / 2;
    static constexpr qint64 streamWindowBehind = HttpMediaSource::streamWindowBytes / 4;
};

// Never destroyed, as the copies it guards.
std::mutex& copiesMutex = *new std::mutex;

std::map<QString, std::weak_ptr<Copy>>& copies()
{
    // Never destroyed: copies may go after the process began to exit.
    static auto* all = new std::map<QString, std::weak_ptr<Copy>>;
    return *all;
}

void askCopy(const std::shared_ptr<Copy>& copy);

// With the copy's mutex held; on the main thread.
bool takeCopyBytes(Copy& copy, const HttpResponse& head, const QByteArray& bytes)
{
    if (!copy.failure.isEmpty())
        return false;
    if (head.statusCode < 200 || head.statusCode > 299) {
        copy.fail(QStringLiteral("The server answered %1.").arg(head.statusCode));
        return false;
    }
    if (!copy.started) {
        copy.started = true;
        qint64 length = -1;
        if (const auto header = head.header("Content-Length"); header && !head.header("Content-Encoding")) {
            bool ok = false;
            length = header->trimmed().toLongLong(&ok);
            if (!ok || length < 0)
                length = -1;
        }
        if (copy.skip > 0 && length != copy.size) {
            copy.fail(QStringLiteral("The media changed while it was read."));
            return false;
        }
        copy.size = length;
        // Without a length there may be no end (a live stream): it plays as it comes.
        copy.streaming = length < 0 || length > HttpMediaSource::maxCopyBytes;
        if (!copy.streaming && copy.file < 0) {
            const QString folder = HttpMediaSource::copiesFolder();
            copy.path = folder + QStringLiteral("/copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            QDir().mkpath(folder);
            copy.file = ::open(QFile::encodeName(copy.path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            // Held for the copy's life: the start-up clearing leaves a held copy alone. Should a
            // clearing take it first, this file descriptor still reads and writes it.
            if (copy.file >= 0)
                ::flock(copy.file, LOCK_EX | LOCK_NB);
            if (copy.file < 0) {
                copy.path.clear();
                copy.fail(QStringLiteral("The media could not be kept while it is played."));
                return false;
            }
        }
    }
    QByteArrayView piece(bytes);
    if (copy.skip > 0) {
        const qint64 dropped = std::min<qint64>(copy.skip, piece.size());
        copy.skip -= dropped;
        piece = piece.sliced(dropped);
        if (piece.isEmpty())
            return true;
    }
    if (copy.size >= 0 && copy.written + piece.size() > copy.size) {
        copy.fail(QStringLiteral("The server sent more of the media than it said it has."));
        return false;
    }
    if (copy.streaming) {
        copy.window.append(piece.data(), piece.size());
        // What lies well behind the furthest read is let go, a few MiB at a
        // time: the window is not moved for every piece.
        const qint64 keepFrom = copy.furthest - Copy::streamWindowBehind;
        if (keepFrom - copy.windowStart >= Copy::streamWindowBehind) {
            const qint64 drop = std::min<qint64>(keepFrom - copy.windowStart, copy.window.size());
            copy.window.remove(0, drop);
            copy.windowStart += drop;
        }
    } else {
        if (copy.written + piece.size() > HttpMediaSource::maxCopyBytes) {
            copy.fail(QStringLiteral("The media is larger than %1 bytes.").arg(HttpMediaSource::maxCopyBytes));
            return false;
        }
        for (qint64 done = 0; done < piece.size();) {
            const ssize_t wrote = ::pwrite(copy.file, piece.data() + done, size_t(piece.size() - done), off_t(copy.written + done));
            if (wrote <= 0) {
                copy.fail(QStringLiteral("The media could not be kept while it is played."));
                return false;
            }
            done += wrote;
        }
    }
    copy.written += piece.size();
    copy.lastBytes = ticks(Clock::now());
    if (copy.shouldPause() && !copy.paused && copy.task) {
        copy.paused = true;
        copy.task->setBodyPaused(true);
    }
    copy.changed.notify_all();
    return true;
}

// On the main thread, with the copy's mutex held.
void askCopy(const std::shared_ptr<Copy>& copy)
{
    HttpRequest request = HttpRequest::get(copy->url);
    request.timeoutSeconds = copy->idleTimeout;
    // A film on a slow link, or a stream held up while it plays, takes its
    // time; only silence ends it.
    request.resourceTimeoutSeconds = HttpClient::defaultResourceTimeout;
    request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    request.priority = HttpMediaSource::readPriority;
    request.maxBodyBytes = std::numeric_limits<qint64>::max() / 4;
    copy->skip = copy->written;
    copy->heldWhenAsked = copy->written;
    copy->started = false;
    copy->paused = false;
    std::weak_ptr<Copy> weak = copy;
    request.bodyStream = [weak](const HttpResponse& head, const QByteArray& bytes) {
        auto copy = weak.lock();
        if (!copy)
            return false;
        std::lock_guard lock(copy->mutex);
        return takeCopyBytes(*copy, head, bytes);
    };
    copy->task = HttpClient::shared().send(request, [weak](const HttpResponse& response) {
        auto copy = weak.lock();
        if (!copy)
            return;
        std::lock_guard lock(copy->mutex);
        copy->task.reset();
        if (!copy->failure.isEmpty() || response.errorKind == HttpErrorKind::cancelled)
            return;
        if (response.ok() && (copy->size < 0 || copy->written == copy->size)) {
            copy->complete = true;
            copy->size = copy->written;
            copy->started = true;
            copy->changed.notify_all();
            return;
        }
        if (response.ok() || worthAgain(response)) {
            // Only bytes past what was held are progress: a server that cuts
            // every answer at one byte sends again what was had, and no more.
            if (copy->written > copy->heldWhenAsked)
                copy->tries = 0;
            if (copy->size >= 0 && copy->tries < HttpMediaSource::maxRetries) {
                const int wait = backOffMs(copy->tries++, copy->idleTimeout);
                LOG_INFO(QStringLiteral("The media %1 was cut at byte %2; it is asked again.").arg(shown(copy->url)).arg(copy->written));
                DispatchQueue::main().asyncAfter(wait, [weak] {
                    if (auto copy = weak.lock()) {
                        std::lock_guard lock(copy->mutex);
                        if (copy->failure.isEmpty() && !copy->task)
                            askCopy(copy);
                    }
                });
                return;
            }
            copy->fail(response.ok() ? QStringLiteral("The server sent less of the media than it said it has.")
                                     : *response.error);
            return;
        }
        copy->fail(*response.error, response.errorKind == HttpErrorKind::timedOut);
    });
}

// The copy of an address, made and asked for on its first use.
std::shared_ptr<Copy> copyOf(const QUrl& url, double idleTimeout)
{
    const QString address = url.adjusted(QUrl::RemoveFragment).toString();
    // Outlives the registry's lock: the last holder's going takes that lock.
    std::shared_ptr<Copy> existing;
    std::shared_ptr<Copy> copy;
    {
        std::lock_guard registry(copiesMutex);
        auto& entry = copies()[address];
        existing = entry.lock();
        if (existing) {
            std::lock_guard lock(existing->mutex);
            // A failed copy is not shared: a new source asks again; nor is a
            // stream that has let its start go, which a new source reads first.
            if (existing->failure.isEmpty() && !(existing->streaming && existing->size < 0 && existing->windowStart > 0))
                return existing;
        }
        copy = std::shared_ptr<Copy>(new Copy, [](Copy* copy) {
            {
                std::lock_guard registry(copiesMutex);
                auto it = copies().find(copy->address);
                if (it != copies().end() && it->second.expired())
                    copies().erase(it);
            }
            delete copy;
        });
        copy->url = url;
        copy->address = address;
        copy->idleTimeout = idleTimeout;
        entry = copy;
    }
    onMain([copy] {
        std::lock_guard lock(copy->mutex);
        askCopy(copy);
    });
    return copy;
}

// Applies what the copy's readers last wanted: a stream goes on once they
// have caught up. Not under the copy's lock: going on hands bytes at once.
void applyPause(const std::weak_ptr<Copy>& weak)
{
    onMain([weak] {
        auto copy = weak.lock();
        if (!copy)
            return;
        std::shared_ptr<HttpTask> task;
        bool paused = false;
        {
            std::lock_guard lock(copy->mutex);
            task = copy->task;
            paused = copy->paused;
        }
        if (task)
            task->setBodyPaused(paused);
    });
}

struct Block {
    QByteArray bytes;
    bool complete = false;
    std::shared_ptr<HttpTask> task;
    // Asked again after a cut, once its wait is over.
    bool retrying = false;
    int tries = 0;
    quint64 lastRead = 0;
};

} // namespace

struct HttpMediaSource::Feed {
    QUrl url;
    double idleTimeout = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> aborted{false};
    // Once set, every later read fails.
    QString failure;
    bool timedOut = false;
    std::function<void(const QString&)> failed;
    std::atomic<qint64> size{-1};
    std::map<qint64, Block> blocks;
    quint64 reads = 0;
    std::atomic<qint64> lastBytes{ticks(Clock::now())};
    std::atomic<int> waitingReads{0};
    // Until the backend has opened the media.
    std::atomic<bool> opening{true};
    // Set once the server showed that it ignores ranges.
    std::shared_ptr<Copy> copy;

    // With the mutex held.
    void fail(const QString& why, bool timeOut = false)
    {
        if (!failure.isEmpty() || aborted)
            return;
        failure = why;
        timedOut = timeOut;
        LOG_WARNING(QStringLiteral("Could not read the media %1: %2").arg(shown(url), why));
        changed.notify_all();
        if (auto handler = std::exchange(failed, nullptr))
            handler(why);
    }

    qint64 blockEnd(qint64 index) const
    {
        const qint64 end = (index + 1) * blockBytes;
        return size >= 0 ? std::min(end, size.load()) : end;
    }
};

namespace {

using Feed = HttpMediaSource::Feed;

void ask(const std::shared_ptr<Feed>& feed, qint64 index);

// With the feed's mutex held, on the main thread: a block's read ended.
void blockEnded(const std::shared_ptr<Feed>& feed, qint64 index, qint64 had, const HttpResponse& response)
{
    auto it = feed->blocks.find(index);
    if (it == feed->blocks.end() || feed->aborted || !feed->failure.isEmpty() || feed->copy)
        return;
    Block& block = it->second;
    block.task.reset();
    const qint64 wanted = feed->blockEnd(index) - index * HttpMediaSource::blockBytes;
    // Whole, however its reply ended.
    if (feed->size >= 0 && block.bytes.size() == wanted) {
        block.complete = true;
        feed->changed.notify_all();
        return;
    }
    if (!response.ok() && !worthAgain(response)) {
        feed->fail(*response.error, response.errorKind == HttpErrorKind::timedOut);
        return;
    }
    // Cut short: a range is asked again from where it stopped.
    if (block.bytes.size() > had)
        block.tries = 0;
    if (block.tries >= HttpMediaSource::maxRetries) {
        feed->fail(response.ok() ? QStringLiteral("The server sent less of the media than it said it has.")
                                 : *response.error);
        return;
    }
    LOG_INFO(QStringLiteral("The media %1 was cut at byte %2; it is asked again.")
                 .arg(shown(feed->url))
                 .arg(index * HttpMediaSource::blockBytes + block.bytes.size()));
    block.retrying = true;
    std::weak_ptr<Feed> weak = feed;
    DispatchQueue::main().asyncAfter(backOffMs(block.tries++, feed->idleTimeout), [weak, index] {
        auto feed = weak.lock();
        if (!feed)
            return;
        std::lock_guard lock(feed->mutex);
        if (auto it = feed->blocks.find(index); it != feed->blocks.end()) {
            it->second.retrying = false;
            ask(feed, index);
        }
    });
}

// With the feed's mutex held, on the main thread: bytes of a block's read.
bool blockBytesCame(const std::shared_ptr<Feed>& feed, qint64 index, qint64 from, bool& checked,
                    const HttpResponse& head, const QByteArray& bytes)
{
    if (feed->aborted || !feed->failure.isEmpty() || feed->copy)
        return false;
    auto it = feed->blocks.find(index);
    if (it == feed->blocks.end())
        return false;
    Block& block = it->second;
    if (!checked) {
        checked = true;
        if (head.statusCode >= 200 && head.statusCode <= 299 && head.statusCode != 206 && index == 0 && from == 0
            && feed->size < 0) {
            // The range was ignored: the file comes whole, once for every source.
            feed->copy = copyOf(feed->url, feed->idleTimeout);
            feed->changed.notify_all();
            return false;
        }
        if (head.statusCode == 416 && feed->size >= 0) {
            // Past the end, which a read never asks for: the size changed under us.
            feed->fail(QStringLiteral("The media changed while it was read."));
            return false;
        }
        if (head.statusCode != 206) {
            feed->fail(QStringLiteral("The server answered %1.").arg(head.statusCode));
            return false;
        }
        const auto range = contentRange(head.header("Content-Range"));
        const qint64 total = range ? range->total : -1;
        if (!range || total < 0 || range->first != from || (feed->size >= 0 && total != feed->size)) {
            feed->fail(QStringLiteral("The server sent another part of the media than was asked for."));
            return false;
        }
        feed->size = total;
    }
    const qint64 room = feed->blockEnd(index) - index * HttpMediaSource::blockBytes - block.bytes.size();
    if (bytes.size() > room) {
        feed->fail(QStringLiteral("The server sent another part of the media than was asked for."));
        return false;
    }
    block.bytes += bytes;
    feed->lastBytes = ticks(Clock::now());
    feed->changed.notify_all();
    return true;
}

// With the feed's mutex held; the answer comes on the main thread.
void ask(const std::shared_ptr<Feed>& feed, qint64 index)
{
    if (feed->aborted || !feed->failure.isEmpty() || feed->copy)
        return;
    Block& block = feed->blocks[index];
    if (block.complete || block.task || block.retrying)
        return;
    block.lastRead = ++feed->reads;
    const qint64 had = block.bytes.size();
    const qint64 from = index * HttpMediaSource::blockBytes + had;
    const qint64 last = feed->blockEnd(index) - 1;
    if (from > last && feed->size >= 0) {
        block.complete = true;
        feed->changed.notify_all();
        return;
    }
    HttpRequest request = HttpRequest::get(feed->url);
    request.headers.append({"Range", "bytes=" + QByteArray::number(from) + '-' + QByteArray::number(last)});
    request.timeoutSeconds = feed->idleTimeout;
    request.resourceTimeoutSeconds = HttpClient::defaultResourceTimeout;
    request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    request.priority = HttpMediaSource::readPriority;
    request.maxBodyBytes = last - from + 1;
    std::weak_ptr<Feed> weak = feed;
    auto checked = std::make_shared<bool>(false);
    request.bodyStream = [weak, index, from, checked](const HttpResponse& head, const QByteArray& bytes) {
        auto feed = weak.lock();
        if (!feed)
            return false;
        std::lock_guard lock(feed->mutex);
        return blockBytesCame(feed, index, from, *checked, head, bytes);
    };
    block.task = HttpClient::shared().send(request, [weak, index, had, checked](const HttpResponse& response) {
        auto feed = weak.lock();
        if (!feed || response.errorKind == HttpErrorKind::cancelled)
            return;
        std::lock_guard lock(feed->mutex);
        if (response.errorKind == HttpErrorKind::tooLarge && index == 0 && had == 0 && feed->size < 0 && !feed->aborted
            && feed->failure.isEmpty()) {
            // Told by its length before a byte came: the range was ignored and the file comes whole.
            feed->copy = copyOf(feed->url, feed->idleTimeout);
            feed->changed.notify_all();
            return;
        }
        // A reply with no body (a refusal, an empty file) is judged here.
        if (!*checked && response.ok()) {
            if (!blockBytesCame(feed, index, index * HttpMediaSource::blockBytes + had, *checked, response, {})
                && (feed->copy || !feed->failure.isEmpty()))
                return;
        }
        blockEnded(feed, index, had, response);
    });
}

// With the feed's mutex held: lets the blocks read longest ago go, all but
// the one read and the next.
void trim(Feed& feed, qint64 keep, std::vector<std::shared_ptr<HttpTask>>& cancelled)
{
    while (int(feed.blocks.size()) > HttpMediaSource::keptBlocks) {
        auto oldest = feed.blocks.end();
        for (auto it = feed.blocks.begin(); it != feed.blocks.end(); ++it)
            if (it->first != keep && it->first != keep + 1 && !it->second.retrying
                && (oldest == feed.blocks.end() || it->second.lastRead < oldest->second.lastRead))
                oldest = it;
        if (oldest == feed.blocks.end())
            return;
        if (oldest->second.task)
            cancelled.push_back(std::move(oldest->second.task));
        feed.blocks.erase(oldest);
    }
}

// Reads from a copy, waiting for bytes not there yet.
qint64 readCopy(Feed& feed, const std::shared_ptr<Copy>& shared, qint64 at, char* data, qint64 maxSize, QString& error)
{
    Copy& copy = *shared;
    std::unique_lock lock(copy.mutex);
    // An opening that looks far ahead of the stream looks for an index at its
    // end, and will have to come back for the frames before it, which the
    // stream will have let go: it fails now rather than after the whole.
    if (copy.streaming && feed.opening && at > copy.written + HttpMediaSource::streamWindowBytes) {
        error = QStringLiteral("The media is too large to go back in.");
        return -1;
    }
    if (copy.streaming && at > copy.furthest) {
        copy.furthest = at;
        if (copy.paused && !copy.shouldPause()) {
            copy.paused = false;
            applyPause(shared);
        }
    }
    ++feed.waitingReads;
    copy.changed.wait(lock, [&] {
        return feed.aborted || !copy.failure.isEmpty() || copy.written > at || copy.complete
               || (copy.streaming && at < copy.windowStart);
    });
    --feed.waitingReads;
    if (feed.aborted) {
        error = QStringLiteral("The media was closed.");
        return -1;
    }
    if (copy.written <= at) {
        if (copy.complete)
            return 0;
        error = copy.failure;
        return -1;
    }
    const qint64 count = std::min(maxSize, copy.written - at);
    if (copy.streaming) {
        if (at < copy.windowStart) {
            error = QStringLiteral("The media is too large to go back in.");
            return -1;
        }
        std::memcpy(data, copy.window.constData() + (at - copy.windowStart), size_t(count));
        return count;
    }
    const ssize_t read = ::pread(copy.file, data, size_t(count), off_t(at));
    if (read < 0) {
        error = QStringLiteral("The media could not be read back.");
        return -1;
    }
    return qint64(read);
}

} // namespace

HttpMediaSource::HttpMediaSource(const QUrl& url, double idleTimeoutSeconds) : feed_(std::make_shared<Feed>())
{
    feed_->url = url;
    feed_->idleTimeout = idleTimeoutSeconds;
}

HttpMediaSource::~HttpMediaSource()
{
    abort();
}

void HttpMediaSource::abort()
{
    std::vector<std::shared_ptr<HttpTask>> tasks;
    std::shared_ptr<Copy> copy;
    {
        std::lock_guard lock(feed_->mutex);
        feed_->aborted = true;
        feed_->failed = nullptr;
        for (auto& [index, block] : feed_->blocks)
            if (block.task)
                tasks.push_back(std::move(block.task));
        copy = feed_->copy;
    }
    feed_->changed.notify_all();
    if (copy) {
        std::lock_guard lock(copy->mutex);
        copy->changed.notify_all();
    }
    cancelOnMain(std::move(tasks));
}

QString HttpMediaSource::failure() const
{
    std::lock_guard lock(feed_->mutex);
    if (feed_->failure.isEmpty() && feed_->copy) {
        std::lock_guard copyLock(feed_->copy->mutex);
        return feed_->copy->failure;
    }
    return feed_->failure;
}

bool HttpMediaSource::isWaiting() const
{
    return feed_->waitingReads > 0;
}

bool HttpMediaSource::timedOut() const
{
    std::lock_guard lock(feed_->mutex);
    if (feed_->failure.isEmpty() && feed_->copy) {
        std::lock_guard copyLock(feed_->copy->mutex);
        return feed_->copy->timedOut;
    }
    return feed_->timedOut;
}

Clock::time_point HttpMediaSource::lastBytes() const
{
    std::lock_guard lock(feed_->mutex);
    qint64 last = feed_->lastBytes;
    if (feed_->copy)
        last = std::max(last, feed_->copy->lastBytes.load());
    return Clock::time_point(Clock::duration(last));
}

void HttpMediaSource::setOpened()
{
    feed_->opening = false;
}

void HttpMediaSource::setFailureHandler(std::function<void(const QString&)> handler)
{
    std::lock_guard lock(feed_->mutex);
    if (!feed_->failure.isEmpty()) {
        if (handler)
            handler(feed_->failure);
        return;
    }
    feed_->failed = std::move(handler);
}

bool HttpMediaSource::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    std::shared_ptr<Copy> copy;
    {
        std::unique_lock lock(feed_->mutex);
        ask(feed_, 0);
        ++feed_->waitingReads;
        feed_->changed.wait(lock, [this] {
            return feed_->aborted || !feed_->failure.isEmpty() || feed_->copy || feed_->size >= 0;
        });
        --feed_->waitingReads;
        if (feed_->aborted || !feed_->failure.isEmpty()) {
            setErrorString(feed_->aborted ? QStringLiteral("The media was closed.") : feed_->failure);
            return false;
        }
        copy = feed_->copy;
    }
    if (copy) {
        QString failure;
        bool timedOut = false;
        {
            std::unique_lock lock(copy->mutex);
            ++feed_->waitingReads;
            // Without its length it opens on its first bytes, of a size not known.
            copy->changed.wait(lock, [&] {
                return feed_->aborted || !copy->failure.isEmpty() || copy->complete || (copy->started && copy->size >= 0)
                       || (copy->streaming && copy->written > 0);
            });
            --feed_->waitingReads;
            failure = copy->failure;
            timedOut = copy->timedOut;
            feed_->size = copy->size;
            sequential_ = copy->size < 0;
        }
        if (feed_->aborted || !failure.isEmpty()) {
            setErrorString(feed_->aborted ? QStringLiteral("The media was closed.") : failure);
            // Not under the copy's lock: the feed's is taken before it.
            std::lock_guard lock(feed_->mutex);
            feed_->fail(failure, timedOut);
            return false;
        }
    }
    return QIODevice::open(ReadOnly | Unbuffered);
}

qint64 HttpMediaSource::size() const
{
    if (sequential_)
        return bytesAvailable();
    return std::max<qint64>(feed_->size, 0);
}

qint64 HttpMediaSource::bytesAvailable() const
{
    if (!sequential_)
        return QIODevice::bytesAvailable();
    const auto copy = feed_->copy;
    std::lock_guard lock(copy->mutex);
    return std::max<qint64>(copy->written - streamed_, 0) + QIODevice::bytesAvailable();
}

bool HttpMediaSource::atEnd() const
{
    if (!sequential_)
        return QIODevice::atEnd();
    if (!isOpen() || feed_->aborted)
        return true;
    const auto copy = feed_->copy;
    std::lock_guard lock(copy->mutex);
    // While more may come a read waits for it rather than ending the stream.
    return !copy->failure.isEmpty() || (copy->complete && streamed_ >= copy->written);
}

qint64 HttpMediaSource::readData(char* data, qint64 maxSize)
{
    const qint64 at = sequential_ ? streamed_ : pos();
    const qint64 size = feed_->size;
    if ((!sequential_ && at >= size) || maxSize <= 0)
        return 0;
    const qint64 wanted = sequential_ ? maxSize : std::min(maxSize, size - at);
    std::unique_lock lock(feed_->mutex);
    if (auto copy = feed_->copy) {
        lock.unlock();
        QString error;
        const qint64 read = readCopy(*feed_, copy, at, data, wanted, error);
        if (read < 0) {
            setErrorString(error);
            lock.lock();
            if (!feed_->aborted)
                feed_->fail(error);
        } else if (sequential_) {
            streamed_ += read;
        }
        return read;
    }
    const qint64 index = at / blockBytes;
    const qint64 within = at - index * blockBytes;
    auto it = feed_->blocks.end();
    // A block let go by another read meanwhile is asked again.
    while (it == feed_->blocks.end()) {
        ask(feed_, index);
        // The next block is on its way while this one is read.
        if ((index + 1) * blockBytes < size)
            ask(feed_, index + 1);
        ++feed_->waitingReads;
        feed_->changed.wait(lock, [&] {
            if (feed_->aborted || !feed_->failure.isEmpty() || feed_->copy)
                return true;
            const auto found = feed_->blocks.find(index);
            return found == feed_->blocks.end() || found->second.bytes.size() > within || found->second.complete;
        });
        --feed_->waitingReads;
        if (feed_->aborted || !feed_->failure.isEmpty()) {
            setErrorString(feed_->aborted ? QStringLiteral("The media was closed.") : feed_->failure);
            return -1;
        }
        if (feed_->copy) {
            lock.unlock();
            return readData(data, maxSize);
        }
        it = feed_->blocks.find(index);
    }
    if (it->second.bytes.size() <= within) {
        // Whole and short of the byte.
        feed_->fail(QStringLiteral("The server sent less of the media than it said it has."));
        setErrorString(feed_->failure);
        return -1;
    }
    Block& block = it->second;
    const qint64 count = std::min(wanted, qint64(block.bytes.size()) - within);
    std::memcpy(data, block.bytes.constData() + within, size_t(count));
    block.lastRead = ++feed_->reads;
    std::vector<std::shared_ptr<HttpTask>> cancelled;
    trim(*feed_, index, cancelled);
    lock.unlock();
    cancelOnMain(std::move(cancelled));
    return count;
}

QString HttpMediaSource::copiesFolder()
{
    return AppEnvironment::temporaryPath() + QStringLiteral("/playing-media");
}

void HttpMediaSource::removeLeftCopies()
{
    const QDir folder(copiesFolder());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (file < 0) {
            // Not a file we can look into (a link, say): nothing of ours.
            ::unlink(path.constData());
            continue;
        }
        // A copy whose source lives holds its lock.
        if (::flock(file, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(file);
    }
}

} // namespace platform
