/*
 * Presents media at an HTTP address as a read-only QIODevice, fetched in blocks of blockBytes by
 * range requests. Reads block on the feed's condition variable while the main thread's HTTP
 * callbacks append bytes. For this reason all shared state lives in a Feed held by shared pointer,
 * and callbacks reach it through weak pointers. A cut reply is asked again from where it stopped,
 * after a back-off. Least recently read blocks beyond keptBlocks are dropped. When the server
 * ignores ranges, reading switches to a whole-file MediaCopy.
 */
#include "Platform/Media/HttpMediaSource.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Media/MediaCopy.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

using namespace mediaread;
using Clock = mediaread::Clock;

namespace {

// One block of the media: the bytes received so far from its start, its request in flight if any,
// and its retry state.
struct Block {
    QByteArray bytes;
    bool complete = false;
    std::shared_ptr<HttpTask> task;
    // Asked again after a cut, once its wait is over.
    bool retrying = false;
    // Counts cut replies in a row that brought no new bytes; it is reset when a reply adds bytes.
    int tries = 0;
    // The feed's read counter at this block's last request or read; the lowest value is trimmed
    // first.
    quint64 lastRead = 0;
};

} // namespace

// State shared by the device, its HTTP callbacks and its queued retries. Callbacks hold it weakly,
// so a destroyed source ends them.
struct HttpMediaSource::Feed {
    QUrl url;
    double idleTimeout = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> aborted{false};
    // Once set, every later read fails.
    QString failure;
    // Whether the failure came from an HTTP time-out.
    bool timedOut = false;
    // Called only on the first failure, and then cleared.
    std::function<void(const QString&)> failed;
    // Total bytes of the media, or -1 until the first Content-Range or the copy tells it.
    std::atomic<qint64> size{-1};
    std::map<qint64, Block> blocks;
    // A counter that orders block requests and reads, used by trimming.
    quint64 reads = 0;
    // The time of the last bytes received, as clock ticks.
    std::atomic<qint64> lastBytes{ticks(Clock::now())};
    // The number of reads blocked in a wait, as reported by isWaiting.
    std::atomic<int> waitingReads{0};
    // Until the backend has opened the media.
    std::atomic<bool> opening{true};
    // Set once the server showed that it ignores ranges; under the mutex.
    std::shared_ptr<MediaCopy> copy;

    // Takes the mutex to read copy, for callers that do not hold it.
    std::shared_ptr<MediaCopy> copyNow()
    {
        std::lock_guard lock(mutex);
        return copy;
    }

    // With the mutex held.
    void fail(const QString& why, bool timeOut = false)
    {
        // Only the first failure is kept and reported, and nothing is reported after abort.
        if (!failure.isEmpty() || aborted)
            return;
        failure = why;
        timedOut = timeOut;
        LOG_WARNING(QStringLiteral("Could not read the media %1: %2").arg(shown(url), why));
        changed.notify_all();
        // Exchanged out so the handler runs at most once; it runs with the mutex held.
        if (auto handler = std::exchange(failed, nullptr))
            handler(why);
    }

    qint64 blockEnd(qint64 index) const
    {
        // The last block stops at the size. For example, with blockBytes of 1000 and a size of
        // 2500, block 2 ends at 2500 rather than 3000. While the size is unknown, the full block
        // end is used.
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
    // A block trimmed meanwhile, or a feed that has failed, aborted or switched to a copy, ignores
    // the reply.
    if (it == feed->blocks.end() || feed->aborted || !feed->failure.isEmpty() || feed->copy)
        return;
    Block& block = it->second;
    block.task.reset();
    // The bytes the block should hold in all, such as 500 for block 2 in the blockEnd example.
    const qint64 wanted = feed->blockEnd(index) - index * HttpMediaSource::blockBytes;
    // Whole, however its reply ended.
    if (feed->size >= 0 && block.bytes.size() == wanted) {
        block.complete = true;
        feed->changed.notify_all();
        return;
    }
    // A failure that is not worth asking again fails the whole feed, marked as a time-out when the
    // HTTP error was one.
    if (!response.ok() && !worthAgain(response)) {
        feed->fail(*response.error, response.errorKind == HttpErrorKind::timedOut);
        return;
    }
    // Cut short: a range is asked again from where it stopped.
    if (block.bytes.size() > had)
        block.tries = 0;
    // After maxRetries cut replies in a row without new bytes, the feed fails.
    if (block.tries >= HttpMediaSource::maxRetries) {
        feed->fail(response.ok() ? QStringLiteral("The server sent less of the media than it said it has.")
                                 : *response.error);
        return;
    }
    LOG_INFO(QStringLiteral("The media %1 was cut at byte %2; it is asked again.")
                 .arg(shown(feed->url))
                 .arg(index * HttpMediaSource::blockBytes + block.bytes.size()));
    // While retrying is set, ask and trim leave the block alone. The delay grows with the number
    // of tries.
    block.retrying = true;
    std::weak_ptr<Feed> weak = feed;
    DispatchQueue::main().asyncAfter(backOffMs(block.tries++, feed->idleTimeout), [weak, index] {
        auto feed = weak.lock();
        if (!feed)
            return;
        std::lock_guard lock(feed->mutex);
        // The block may have been trimmed during the back-off; in that case nothing is asked.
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
    // Returning false stops the body stream of this request.
    if (feed->aborted || !feed->failure.isEmpty() || feed->copy)
        return false;
    auto it = feed->blocks.find(index);
    if (it == feed->blocks.end())
        return false;
    Block& block = it->second;
    // checked is shared by the stream and the completion of one request, so the reply's head is
    // judged once per request.
    if (!checked) {
        checked = true;
        if (head.statusCode >= 200 && head.statusCode <= 299 && head.statusCode != 206 && index == 0 && from == 0
            && feed->size < 0) {
            // The range was ignored: the file comes whole, once for every source.
            feed->copy = MediaCopy::of(feed->url, feed->idleTimeout);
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
        // The reply must start at the byte asked for, and its total must agree with any size
        // already known.
        if (!range || total < 0 || range->first != from || (feed->size >= 0 && total != feed->size)) {
            feed->fail(QStringLiteral("The server sent another part of the media than was asked for."));
            return false;
        }
        // The first valid range sets the size, which open waits for.
        feed->size = total;
    }
    // Bytes past the block's end would overrun it, so such a reply fails the feed.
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
    // There is at most one request per block, and a block waiting out its back-off is not asked.
    if (block.complete || block.task || block.retrying)
        return;
    block.lastRead = ++feed->reads;
    const qint64 had = block.bytes.size();
    // A block that already has bytes resumes after them: block 1 holding 300 bytes, with
    // blockBytes of 1000, asks from byte 1300.
    const qint64 from = index * HttpMediaSource::blockBytes + had;
    const qint64 last = feed->blockEnd(index) - 1;
    // Nothing is left to ask, because the block's bytes already reach its known end.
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
    // Caps the reply at the range. A server that sends the whole file instead ends with a tooLarge
    // error, which the completion handles.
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
            feed->copy = MediaCopy::of(feed->url, feed->idleTimeout);
            feed->changed.notify_all();
            return;
        }
        // A reply with no body (a refusal, an empty file) is judged here.
        if (!*checked && response.ok()) {
            // The head is judged with an empty body. A false result with a copy or a failure
            // settles the reply; otherwise the reply goes on to blockEnded.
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
    // Evicts one block at a time, the one with the lowest lastRead, until keptBlocks remain or
    // only protected blocks are left.
    while (int(feed.blocks.size()) > HttpMediaSource::keptBlocks) {
        auto oldest = feed.blocks.end();
        for (auto it = feed.blocks.begin(); it != feed.blocks.end(); ++it)
            if (it->first != keep && it->first != keep + 1 && !it->second.retrying
                && (oldest == feed.blocks.end() || it->second.lastRead < oldest->second.lastRead))
                oldest = it;
        if (oldest == feed.blocks.end())
            return;
        // The evicted block's request is collected and cancelled by the caller after the mutex is
        // released.
        if (oldest->second.task)
            cancelled.push_back(std::move(oldest->second.task));
        feed.blocks.erase(oldest);
    }
}

} // namespace

HttpMediaSource::HttpMediaSource(const QUrl& url, double idleTimeoutSeconds) : feed_(std::make_shared<Feed>())
{
    feed_->url = url;
    feed_->idleTimeout = idleTimeoutSeconds;
}

HttpMediaSource::~HttpMediaSource()
{
    // abort wakes every blocked read and cancels the requests before the copy is taken out.
    abort();
    std::shared_ptr<MediaCopy> copy;
    {
        std::lock_guard lock(feed_->mutex);
        copy = std::move(feed_->copy);
    }
    // Only media that opened are worth reading on for the next reader.
    if (copy && !feed_->opening)
        MediaCopy::keepAwhile(std::move(copy));
}

void HttpMediaSource::abort()
{
    std::vector<std::shared_ptr<HttpTask>> tasks;
    std::shared_ptr<MediaCopy> copy;
    {
        std::lock_guard lock(feed_->mutex);
        feed_->aborted = true;
        // Cleared so that no failure handler runs after closing.
        feed_->failed = nullptr;
        for (auto& [index, block] : feed_->blocks)
            if (block.task)
                tasks.push_back(std::move(block.task));
        copy = feed_->copy;
    }
    // Readers waiting on the copy's own variable are woken too, so that they see aborted.
    feed_->changed.notify_all();
    if (copy) {
        std::lock_guard lock(copy->mutex);
        copy->changed.notify_all();
    }
    // The tasks are cancelled on the main thread, where their callbacks run.
    cancelOnMain(std::move(tasks));
}

QString HttpMediaSource::failure() const
{
    std::lock_guard lock(feed_->mutex);
    // While the feed itself has not failed, the copy's failure is the source's failure.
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
    // The later of the two times, so bytes reaching the copy also count as activity.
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
    // Only read-only opening is accepted.
    if ((mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    std::shared_ptr<MediaCopy> copy;
    {
        std::unique_lock lock(feed_->mutex);
        // Opening asks for block 0 and waits until a reply tells the size, a copy takes over, or
        // the feed fails or is aborted.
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
            // Counted as a waiting read of the feed, although it waits on the copy's variable.
            ++feed_->waitingReads;
            // Without its length it opens on its first bytes, of a size not known.
            copy->changed.wait(lock, [&] {
                return feed_->aborted || !copy->failure.isEmpty() || copy->complete
                       || (copy->started && (copy->size >= 0 || copy->written > 0));
            });
            --feed_->waitingReads;
            failure = copy->failure;
            timedOut = copy->timedOut;
            // The copy's size becomes the feed's size, and it may still be -1.
            feed_->size = copy->size;
        }
        if (feed_->aborted || !failure.isEmpty()) {
            setErrorString(feed_->aborted ? QStringLiteral("The media was closed.") : failure);
            // Not under the copy's lock: the feed's is taken before it.
            std::lock_guard lock(feed_->mutex);
            feed_->fail(failure, timedOut);
            return false;
        }
    }
    // Unbuffered, so every read goes through readData and pos follows it exactly.
    return QIODevice::open(ReadOnly | Unbuffered);
}

qint64 HttpMediaSource::size() const
{
    // A known size comes first; otherwise the copy's size is used, or 0 when there is no copy.
    if (feed_->size >= 0)
        return feed_->size;
    const auto copy = feed_->copyNow();
    if (!copy)
        return 0;
    std::lock_guard lock(copy->mutex);
    return copy->sizeToTell();
}

bool HttpMediaSource::seek(qint64 pos)
{
    // An unknown size, asked for as an offset from the end, gives a place
    // before the start.
    return pos >= 0 && QIODevice::seek(pos);
}

bool HttpMediaSource::isStream() const
{
    const auto copy = feed_->copyNow();
    if (!copy)
        return false;
    std::lock_guard lock(copy->mutex);
    return copy->streaming;
}

qint64 HttpMediaSource::bytesAvailable() const
{
    const auto copy = feed_->copyNow();
    // With a known size, or without a copy, the base works the answer out from size and pos.
    if (feed_->size >= 0 || !copy)
        return QIODevice::bytesAvailable();
    std::lock_guard lock(copy->mutex);
    return std::max<qint64>(copy->written - pos(), 0);
}

bool HttpMediaSource::atEnd() const
{
    const auto copy = feed_->copyNow();
    if (feed_->size >= 0 || !copy)
        return QIODevice::atEnd();
    if (!isOpen() || feed_->aborted)
        return true;
    std::lock_guard lock(copy->mutex);
    // While more may come a read waits for it rather than ending the media.
    return !copy->failure.isEmpty() || (copy->complete && pos() >= copy->written);
}

qint64 HttpMediaSource::readData(char* data, qint64 maxSize)
{
    const qint64 at = pos();
    const qint64 size = feed_->size;
    // Without a length, what comes is read to its end, whatever size was told.
    const bool sized = size >= 0;
    // Nothing is read at or past a known end, or when no room is given.
    if ((sized && at >= size) || maxSize <= 0)
        return 0;
    const qint64 wanted = sized ? std::min(maxSize, size - at) : maxSize;
    std::unique_lock lock(feed_->mutex);
    // With a copy, the feed's lock is released before reading, and MediaCopy::read waits under the
    // copy's own lock.
    if (auto copy = feed_->copy) {
        lock.unlock();
        QString error;
        const qint64 read = MediaCopy::read(copy, {feed_->aborted, feed_->waitingReads, feed_->opening}, at, data, wanted, error);
        if (read < 0) {
            setErrorString(error);
            lock.lock();
            if (!feed_->aborted)
                feed_->fail(error);
        }
        return read;
    }
    // The block and the offset inside it: with blockBytes of 1000, position 2350 is byte 350 of
    // block 2.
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
        // Wakes once the block has a byte at the offset, is complete, or has been trimmed, in
        // which case it is asked again.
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
            // A switch to a copy can happen during the wait, so the read starts over along the
            // copy path.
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
    // Marks this block as the most recently read before trimming; trimming never evicts this block
    // or the next one.
    block.lastRead = ++feed_->reads;
    std::vector<std::shared_ptr<HttpTask>> cancelled;
    trim(*feed_, index, cancelled);
    lock.unlock();
    // The evicted requests are cancelled only after the feed's lock is released.
    cancelOnMain(std::move(cancelled));
    return count;
}

QString HttpMediaSource::copiesFolder()
{
    return MediaCopy::folder();
}

void HttpMediaSource::removeLeftCopies()
{
    MediaCopy::removeLeft();
}

void HttpMediaSource::letKeptCopiesGoForTesting()
{
    MediaCopy::letKeptGo();
}

bool HttpMediaSource::hasWholeCopyForTesting(const QUrl& url)
{
    return MediaCopy::isWhole(url);
}

} // namespace platform
