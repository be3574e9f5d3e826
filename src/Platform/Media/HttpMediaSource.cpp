#include "Platform/Media/HttpMediaSource.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

struct HttpMediaSource::Feed {
    QUrl url;
    double idleTimeout = 0;

    std::mutex mutex;
    std::condition_variable changed;
    bool aborted = false;
    // Once set, every later read fails.
    QString failure;
    bool timedOut = false;
    std::atomic<qint64> size{-1};
    std::map<qint64, QByteArray> blocks;
    // When each kept block was last read, to let the oldest go.
    std::map<qint64, quint64> lastRead;
    quint64 reads = 0;
    // Blocks asked for and not yet come; each request's task, so that an
    // abort can cancel it.
    std::map<qint64, std::shared_ptr<HttpTask>> pending;
    // A server that ignores ranges: the whole file, once read.
    bool wholeAsked = false;
    std::shared_ptr<HttpTask> wholeTask;
    QString wholePath;
    int wholeFile = -1;

    ~Feed()
    {
        if (wholeFile >= 0)
            ::close(wholeFile);
        if (!wholePath.isEmpty())
            QFile::remove(wholePath);
    }

    QString address() const { return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo); }

    // With the mutex held.
    void fail(const QString& why, bool timeOut = false)
    {
        if (!failure.isEmpty() || aborted)
            return;
        failure = why;
        timedOut = timeOut;
        LOG_WARNING(QStringLiteral("Could not read the media %1: %2").arg(address(), why));
    }

    int waitingReads = 0;

    bool settled(qint64 index) const { return aborted || !failure.isEmpty() || blocks.contains(index) || wholeFile >= 0; }
};

namespace {

using Feed = HttpMediaSource::Feed;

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

void cancelOnMain(std::vector<std::shared_ptr<HttpTask>> tasks)
{
    if (tasks.empty())
        return;
    auto cancel = [tasks = std::move(tasks)] {
        for (const auto& task : tasks)
            task->cancel();
    };
    if (isMainThread())
        cancel();
    else
        DispatchQueue::main().async(cancel);
}

void askWhole(const std::shared_ptr<Feed>& feed);

// With the mutex held; the answer comes on the main thread.
void ask(const std::shared_ptr<Feed>& feed, qint64 index)
{
    if (feed->aborted || !feed->failure.isEmpty() || feed->pending.contains(index) || feed->blocks.contains(index))
        return;
    const qint64 offset = index * HttpMediaSource::blockBytes;
    HttpRequest request = HttpRequest::get(feed->url);
    request.headers.append({"Range", "bytes=" + QByteArray::number(offset) + '-'
                                         + QByteArray::number(offset + HttpMediaSource::blockBytes - 1)});
    request.timeoutSeconds = feed->idleTimeout;
    request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    request.priority = HttpMediaSource::readPriority;
    request.maxBodyBytes = HttpMediaSource::blockBytes;
    std::weak_ptr<Feed> weak = feed;
    feed->pending[index] = HttpClient::shared().send(request, [weak, index, offset](const HttpResponse& response) {
        auto feed = weak.lock();
        if (!feed || response.errorKind == HttpErrorKind::cancelled)
            return;
        std::lock_guard lock(feed->mutex);
        feed->pending.erase(index);
        if (feed->aborted)
            return;
        const int status = response.statusCode;
        if (!response.ok()) {
            // A server that ignores the range sends the whole file, larger than a block.
            if (index == 0 && response.errorKind == HttpErrorKind::tooLarge)
                askWhole(feed);
            else
                feed->fail(*response.error, response.errorKind == HttpErrorKind::timedOut);
        } else if (status == 206) {
            const auto range = contentRange(response.header("Content-Range"));
            const qint64 total = feed->size >= 0 ? feed->size.load() : range ? range->total : -1;
            if (range && total < 0) {
                // Without the size, nothing past the start can be found.
                askWhole(feed);
            } else if (!range || range->first != offset || offset >= total
                       || response.body.size() != std::min(HttpMediaSource::blockBytes, total - offset)) {
                // A block holds what was asked for, or what is left of the file.
                feed->fail(QStringLiteral("The server sent another part of the media than was asked for."));
            } else {
                feed->size = total;
                feed->blocks[index] = response.body;
                feed->lastRead[index] = ++feed->reads;
            }
        } else if (status == 416 && feed->size >= 0) {
            // Past the end, which a read never asks for: the size changed under us.
            feed->fail(QStringLiteral("The media changed while it was read."));
        } else if (status >= 200 && status <= 299 && index == 0 && feed->size < 0) {
            // The range was ignored; the whole file fits in one block.
            feed->size = response.body.size();
            feed->blocks[0] = response.body;
            feed->lastRead[0] = ++feed->reads;
        } else {
            feed->fail(QStringLiteral("The server answered %1.").arg(status));
        }
        feed->changed.notify_all();
    });
}

// With the mutex held.
void askWhole(const std::shared_ptr<Feed>& feed)
{
    if (feed->wholeAsked) {
        feed->fail(QStringLiteral("The server sent the media in a way that cannot be read."));
        return;
    }
    feed->wholeAsked = true;
    feed->wholePath = AppEnvironment::temporaryPath() + QStringLiteral("/media-")
                      + QUuid::createUuid().toString(QUuid::WithoutBraces);
    HttpRequest request = HttpRequest::get(feed->url);
    request.timeoutSeconds = feed->idleTimeout;
    request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    request.priority = HttpMediaSource::readPriority;
    request.validateStatus = true;
    request.maxBodyBytes = HttpMediaSource::maxWholeFileBytes;
    request.bodyFile = feed->wholePath;
    std::weak_ptr<Feed> weak = feed;
    feed->wholeTask = HttpClient::shared().send(request, [weak](const HttpResponse& response) {
        auto feed = weak.lock();
        if (!feed) {
            if (response.bodyFile)
                QFile::remove(*response.bodyFile);
            return;
        }
        if (response.errorKind == HttpErrorKind::cancelled)
            return;
        std::lock_guard lock(feed->mutex);
        feed->wholeTask.reset();
        if (feed->aborted)
            return;
        if (!response.ok()) {
            feed->fail(*response.error, response.errorKind == HttpErrorKind::timedOut);
        } else if (const int file = response.bodyFile ? ::open(QFile::encodeName(*response.bodyFile).constData(),
                                                               O_RDONLY | O_CLOEXEC)
                                                      : -1;
                   file < 0) {
            feed->fail(QStringLiteral("The media could not be kept while it is played."));
        } else {
            feed->wholeFile = file;
            feed->size = ::lseek(file, 0, SEEK_END);
        }
        feed->changed.notify_all();
    });
}

// With the mutex held: lets the blocks read longest ago go, all but `keep`.
void trim(Feed& feed, qint64 keep)
{
    while (int(feed.blocks.size()) > HttpMediaSource::keptBlocks) {
        auto oldest = feed.lastRead.end();
        for (auto it = feed.lastRead.begin(); it != feed.lastRead.end(); ++it)
            if (it->first != keep && (oldest == feed.lastRead.end() || it->second < oldest->second))
                oldest = it;
        if (oldest == feed.lastRead.end())
            return;
        feed.blocks.erase(oldest->first);
        feed.lastRead.erase(oldest);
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
    abort();
}

void HttpMediaSource::abort()
{
    std::vector<std::shared_ptr<HttpTask>> tasks;
    {
        std::lock_guard lock(feed_->mutex);
        feed_->aborted = true;
        for (auto& [index, task] : feed_->pending)
            tasks.push_back(std::move(task));
        feed_->pending.clear();
        if (feed_->wholeTask)
            tasks.push_back(std::move(feed_->wholeTask));
    }
    feed_->changed.notify_all();
    cancelOnMain(std::move(tasks));
}

QString HttpMediaSource::failure() const
{
    std::lock_guard lock(feed_->mutex);
    return feed_->failure;
}

bool HttpMediaSource::isWaiting() const
{
    std::lock_guard lock(feed_->mutex);
    return feed_->waitingReads > 0;
}

bool HttpMediaSource::timedOut() const
{
    std::lock_guard lock(feed_->mutex);
    return feed_->timedOut;
}

bool HttpMediaSource::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    {
        std::unique_lock lock(feed_->mutex);
        ask(feed_, 0);
        ++feed_->waitingReads;
        feed_->changed.wait(lock, [this] { return feed_->settled(0); });
        --feed_->waitingReads;
        if (feed_->aborted || !feed_->failure.isEmpty()) {
            setErrorString(feed_->aborted ? QStringLiteral("The media was closed.") : feed_->failure);
            return false;
        }
    }
    return QIODevice::open(ReadOnly | Unbuffered);
}

qint64 HttpMediaSource::size() const
{
    return std::max<qint64>(feed_->size, 0);
}

qint64 HttpMediaSource::readData(char* data, qint64 maxSize)
{
    const qint64 at = pos();
    std::unique_lock lock(feed_->mutex);
    const qint64 size = feed_->size;
    if (at >= size || maxSize <= 0)
        return 0;
    const qint64 wanted = std::min(maxSize, size - at);
    const qint64 index = at / blockBytes;
    if (feed_->wholeFile < 0) {
        ask(feed_, index);
        // The next block is on its way while this one is read.
        if ((index + 1) * blockBytes < size)
            ask(feed_, index + 1);
    }
    ++feed_->waitingReads;
    feed_->changed.wait(lock, [&] { return feed_->settled(index); });
    --feed_->waitingReads;
    if (feed_->aborted || !feed_->failure.isEmpty()) {
        setErrorString(feed_->aborted ? QStringLiteral("The media was closed.") : feed_->failure);
        return -1;
    }
    if (feed_->wholeFile >= 0) {
        const ssize_t read = ::pread(feed_->wholeFile, data, size_t(wanted), off_t(at));
        return read < 0 ? -1 : qint64(read);
    }
    const QByteArray& block = feed_->blocks[index];
    const qint64 within = at - index * blockBytes;
    const qint64 count = std::min(wanted, qint64(block.size()) - within);
    if (count <= 0) {
        setErrorString(QStringLiteral("The server sent less of the media than it said it has."));
        return -1;
    }
    std::memcpy(data, block.constData() + within, size_t(count));
    feed_->lastRead[index] = ++feed_->reads;
    trim(*feed_, index);
    return count;
}

} // namespace platform
