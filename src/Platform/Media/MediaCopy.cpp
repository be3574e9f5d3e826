#include "Platform/Media/MediaCopy.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Media/HttpMediaSource.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <deque>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>

namespace platform {

using namespace mediaread;

namespace {

// Never destroyed, as the copies it guards.
std::mutex& copiesMutex = *new std::mutex;

std::map<QString, std::weak_ptr<MediaCopy>>& copies()
{
    // Never destroyed: copies may go after the process began to exit.
    static auto* all = new std::map<QString, std::weak_ptr<MediaCopy>>;
    return *all;
}

void askCopy(const std::shared_ptr<MediaCopy>& copy);

} // namespace

std::optional<ContentRange> mediaread::contentRange(const std::optional<QString>& header)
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

namespace {

// With the copy's mutex held; on the main thread.
bool takeCopyBytes(MediaCopy& copy, const HttpResponse& head, const QByteArray& bytes)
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
        if (head.statusCode == 206) {
            // Asked again from the byte reached, and answered so.
            const auto range = contentRange(head.header("Content-Range"));
            if (!range || range->first != copy.written || (copy.size >= 0 && range->total != copy.size)) {
                copy.fail(QStringLiteral("The server sent another part of the media than was asked for."));
                return false;
            }
            copy.skip = 0;
            length = copy.size;
        } else if (copy.skip > 0 && copy.size >= 0 && length != copy.size) {
            copy.fail(QStringLiteral("The media changed while it was read."));
            return false;
        } else if (copy.skip > 0 && copy.size < 0) {
            // Sent anew from its start, or a live stream that goes on from
            // here: its first bytes tell.
            copy.skip = 0;
            copy.matching = true;
            copy.matched = 0;
            length = -1;
        }
        copy.size = length;
        // Without a length it is kept as it comes, as far as a copy may be;
        // past that (a live stream, a radio) only a window is held.
        copy.streaming = length > HttpMediaSource::maxCopyBytes || (length < 0 && copy.written > 0 && copy.file < 0);
        if (!copy.streaming && copy.file < 0) {
            const QString folder = MediaCopy::folder();
            copy.path = folder + QStringLiteral("/copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            if (MediaCopy::folderIsPlain())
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
    QByteArray liveStart;
    if (copy.matching) {
        const qint64 same = std::min<qint64>(piece.size(), copy.head.size() - copy.matched);
        if (same > 0 && piece.first(same) == QByteArrayView(copy.head).sliced(copy.matched, same)) {
            copy.matched += same;
            piece = piece.sliced(same);
            if (copy.matched < copy.head.size())
                return true;
            // The file again: what was had is left out.
            copy.matching = false;
            copy.skip = copy.written - copy.matched;
        } else {
            copy.matching = false;
            LOG_INFO(QStringLiteral("The media %1 goes on from its new answer.").arg(shown(copy.url)));
            liveStart = copy.head.left(copy.matched) + QByteArray(piece.data(), piece.size());
            piece = QByteArrayView(liveStart);
        }
    }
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
    if (!copy.streaming && copy.size < 0 && copy.written + piece.size() > HttpMediaSource::maxCopyBytes)
        copy.holdOnlyAWindow();
    if (copy.streaming) {
        copy.window.append(piece.data(), piece.size());
        // What lies well behind the furthest read is let go, a few MiB at a
        // time: the window is not moved for every piece.
        const qint64 keepFrom = copy.furthest - MediaCopy::streamWindowBehind;
        if (keepFrom - copy.windowStart >= MediaCopy::streamWindowBehind) {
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
    if (copy.head.size() < MediaCopy::headBytes)
        copy.head.append(piece.data(), std::min<qint64>(piece.size(), MediaCopy::headBytes - copy.head.size()));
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
void askCopy(const std::shared_ptr<MediaCopy>& copy)
{
    HttpRequest request = HttpRequest::get(copy->url);
    request.timeoutSeconds = copy->idleTimeout;
    // A film on a slow link, or a stream held up while it plays, takes its
    // time; only silence ends it.
    request.resourceTimeoutSeconds = HttpClient::defaultResourceTimeout;
    request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    request.priority = HttpMediaSource::readPriority;
    request.maxBodyBytes = std::numeric_limits<qint64>::max() / 4;
    // A stream is held up while it runs ahead of its readers.
    request.bodyMayPause = true;
    // Asked again as a range is; a server that ignores it sends the whole.
    if (copy->written > 0)
        request.headers.append({"Range", "bytes=" + QByteArray::number(copy->written) + '-'});
    copy->skip = copy->written;
    copy->matching = false;
    copy->heldWhenAsked = copy->written;
    copy->started = false;
    copy->paused = false;
    std::weak_ptr<MediaCopy> weak = copy;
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
        // A cancelled read may have been taken up again by a new one.
        if (response.errorKind == HttpErrorKind::cancelled)
            return;
        std::lock_guard lock(copy->mutex);
        copy->task.reset();
        if (!copy->failure.isEmpty())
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
            // A failure before the head is a try as any other; a stream
            // without a length is asked again as a file is.
            if (copy->tries < HttpMediaSource::maxRetries) {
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

// Applies what the copy's readers last wanted: a stream goes on once they
// have caught up. Not under the copy's lock: going on hands bytes at once.
void applyPause(const std::weak_ptr<MediaCopy>& weak)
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

struct KeptCopy {
    std::shared_ptr<MediaCopy> copy;
    Clock::time_point until;
};

// Main thread only. Never destroyed, as the copies it holds.
std::deque<KeptCopy>& keptList()
{
    static auto* all = new std::deque<KeptCopy>;
    return *all;
}

} // namespace

void MediaCopy::keepAwhile(std::shared_ptr<MediaCopy> held)
{
    onMain([held = std::move(held)] {
        auto& kept = keptList();
        std::erase_if(kept, [&](const KeptCopy& entry) { return entry.copy == held; });
        {
            // A clip, not a film; nor a body without a length still coming,
            // which may be a live stream: played again, it plays live.
            std::lock_guard lock(held->mutex);
            if (!held->failure.isEmpty() || held->streaming || held->size < 0 || held->size > keptBytes)
                return;
        }
        kept.push_back({held, Clock::now() + std::chrono::milliseconds(keptMs)});
        while (int(kept.size()) > keptCopies)
            kept.pop_front();
        DispatchQueue::main().asyncAfter(keptMs + 10, [] {
            std::erase_if(keptList(), [](const KeptCopy& entry) { return entry.until <= Clock::now(); });
        });
    });
}

void MediaCopy::letKeptGo()
{
    keptList().clear();
}

bool MediaCopy::isWhole(const QUrl& url)
{
    // Let go after the copy's own lock: its going takes the registry's.
    std::shared_ptr<MediaCopy> copy;
    {
        std::lock_guard registry(copiesMutex);
        const auto it = copies().find(url.adjusted(QUrl::RemoveFragment).toString());
        if (it != copies().end())
            copy = it->second.lock();
    }
    if (!copy)
        return false;
    std::lock_guard lock(copy->mutex);
    return copy->complete;
}

std::shared_ptr<MediaCopy> MediaCopy::of(const QUrl& url, double idleTimeout)
{
    const QString address = url.adjusted(QUrl::RemoveFragment).toString();
    // Outlives the registry's lock: the last holder's going takes that lock.
    std::shared_ptr<MediaCopy> existing;
    std::shared_ptr<MediaCopy> copy;
    {
        std::lock_guard registry(copiesMutex);
        auto& entry = copies()[address];
        existing = entry.lock();
        if (existing) {
            std::lock_guard lock(existing->mutex);
            // A failed copy is not shared: a new source asks again; nor is a
            // stream that has let its start go, which a new source reads first,
            // whether its length is known or not.
            if (existing->failure.isEmpty() && !(existing->streaming && existing->windowStart > 0)) {
                return existing;
            }
        }
        copy = std::shared_ptr<MediaCopy>(new MediaCopy, [](MediaCopy* copy) {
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


qint64 MediaCopy::read(const std::shared_ptr<MediaCopy>& shared, const Reader& reader, qint64 at, char* data,
                       qint64 maxSize, QString& error)
{
    MediaCopy& copy = *shared;
    std::unique_lock lock(copy.mutex);
    // An opening that looks far ahead of the stream looks for an index at its
    // end, and will have to come back for the frames before it, which the
    // stream will have let go: it fails now rather than after the whole.
    // Nor can a body without a length come back from past what a copy holds.
    const bool beyondACopy = copy.size < 0 && at > HttpMediaSource::maxCopyBytes;
    if (reader.opening && ((copy.streaming && at > copy.written + HttpMediaSource::streamWindowBytes) || beyondACopy)) {
        error = QStringLiteral("The media is too large to go back in.");
        return -1;
    }
    if (at > copy.furthest) {
        copy.furthest = at;
        if (copy.streaming && copy.paused && !copy.shouldPause()) {
            copy.paused = false;
            applyPause(shared);
        }
    }
    ++reader.waitingReads;
    copy.changed.wait(lock, [&] {
        return reader.aborted || !copy.failure.isEmpty() || copy.written > at || copy.complete
               || (copy.streaming && at < copy.windowStart);
    });
    --reader.waitingReads;
    if (reader.aborted) {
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

void MediaCopy::holdOnlyAWindow()
{
    const qint64 from = std::max<qint64>({0, furthest - streamWindowBehind, written - HttpMediaSource::streamWindowBytes});
    window = QByteArray(written - from, Qt::Uninitialized);
    if (::pread(file, window.data(), size_t(window.size()), off_t(from)) != window.size())
        window.clear();
    windowStart = written - window.size();
    ::close(file);
    file = -1;
    QFile::remove(path);
    path.clear();
    streaming = true;
    LOG_INFO(QStringLiteral("The media %1 goes on past %2 bytes; only a window of it is held.")
                 .arg(mediaread::shown(url))
                 .arg(HttpMediaSource::maxCopyBytes));
}

qint64 MediaCopy::sizeToTell()
{
    if (complete || size >= 0)
        return size;
    while (!notIso && !streaming && file >= 0 && nextBox + 16 <= written) {
        uchar head[16];
        if (::pread(file, head, sizeof head, off_t(nextBox)) != qint64(sizeof head))
            break;
        const QByteArray type(reinterpret_cast<const char*>(head + 4), 4);
        qint64 boxSize = qFromBigEndian<quint32>(head);
        if (boxSize == 1)
            boxSize = qint64(qFromBigEndian<quint64>(head + 8));
        if ((nextBox == 0 && type != "ftyp") || boxSize < 8 || boxSize > std::numeric_limits<qint64>::max() - nextBox) {
            // Not one, or a box that runs to the end, which is not known.
            notIso = true;
            break;
        }
        indexSeen = indexSeen || type == "moov";
        mediaAfterIndex = mediaAfterIndex || (indexSeen && type == "mdat");
        nextBox += boxSize;
    }
    return !notIso && mediaAfterIndex ? nextBox : -1;
}

QString MediaCopy::folder()
{
    return AppEnvironment::temporaryPath() + QStringLiteral("/playing-media");
}

bool MediaCopy::folderIsPlain()
{
    const QByteArray path = QFile::encodeName(folder());
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        QDir().mkpath(folder());
        if (::lstat(path.constData(), &status) != 0)
            return false;
    }
    if (S_ISDIR(status.st_mode))
        return true;
    LOG_ERROR(QStringLiteral("%1 is not a plain folder: no media is kept or cleared there.").arg(folder()));
    return false;
}

void MediaCopy::removeLeft()
{
    // A link to a folder would have us clear someone else's files.
    if (!folderIsPlain())
        return;
    const QDir folder(MediaCopy::folder());
    for (const QString& name : folder.entryList({QStringLiteral("copy-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        // Not a file we can look into (a link, say): not one of ours.
        if (file < 0)
            continue;
        struct stat status {};
        // A copy whose source lives holds its lock.
        if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) && ::flock(file, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(file);
    }
}

} // namespace platform
