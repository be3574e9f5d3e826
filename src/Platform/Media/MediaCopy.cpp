#include "Platform/Media/MediaCopy.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Media/HttpMediaSource.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>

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

std::atomic<qint64> marginForTesting{-1};

// With the copy's mutex held; on the main thread.
bool takeCopyBytes(MediaCopy& copy, const HttpResponse& head, const QByteArray& bytes)
{
    if (!copy.failure.isEmpty())
        return false;
    if (head.statusCode < 200 || head.statusCode > 299) {
        // A try as a cut is, whatever the page that says so: it ends here.
        copy.refusal = QStringLiteral("The server answered %1.").arg(head.statusCode);
        return false;
    }
    if (!copy.started) {
        // A web page (a network's sign-in page, an error sent as a success)
        // in place of media that were not one: a try as a refusal is.
        const bool page = head.header("Content-Type").value_or(QString()).trimmed().startsWith(u"text/html", Qt::CaseInsensitive);
        if (copy.heldWhenAsked == 0)
            copy.firstWasPage = page;
        else if (page && !copy.firstWasPage) {
            copy.refusal = QStringLiteral("The server answered with a page in place of the media.");
            return false;
        }
        copy.started = true;
        qint64 length = -1;
        if (const auto header = head.header("Content-Length"); header && !head.header("Content-Encoding")) {
            bool ok = false;
            length = header->trimmed().toLongLong(&ok);
            if (!ok || length < 0)
                length = -1;
        }
        copy.matching = false;
        if (head.statusCode == 206) {
            // Asked again from the byte reached, and answered so.
            const auto range = contentRange(head.header("Content-Range"));
            if (!range || range->first != copy.written || (copy.size >= 0 && range->total != copy.size)) {
                copy.fail(QStringLiteral("The server sent another part of the media than was asked for."));
                return false;
            }
            length = copy.size;
        } else if (copy.heldWhenAsked > 0) {
            if (copy.size >= 0 && length != copy.size) {
                copy.fail(QStringLiteral("The media changed while it was read."));
                return false;
            }
            // Sent anew from its start, or, without a length, maybe a live
            // stream going on: every byte had before is matched.
            copy.matching = true;
            copy.matched = 0;
            length = copy.size;
        }
        copy.size = length;
        // Without a length it is kept as it comes, as far as a copy may be;
        // past that (a live stream, a radio), or with no room for it on
        // disk, only a window is held.
        if (length > HttpMediaSource::maxCopyBytes)
            copy.streaming = true;
        if (!copy.streaming && copy.file < 0 && !copy.makeFile())
            copy.holdOnlyAWindow(QStringLiteral("it can't be kept on disk"));
    }
    // Bytes sent again are no silence either: a slow link takes its time
    // over them before anything new.
    copy.lastBytes = ticks(Clock::now());
    QByteArrayView piece(bytes);
    if (copy.matching) {
        const qint64 same = copy.sameBytes(copy.matched, piece);
        copy.matched += same;
        piece = piece.sliced(same);
        if (copy.matched == copy.heldWhenAsked) {
            // The file again: what was had is left out.
            copy.matching = false;
        } else if (!piece.isEmpty()) {
            copy.matching = false;
            if (copy.size >= 0 || copy.layout.isStructured()) {
                copy.fail(QStringLiteral("The media changed while it was read."));
                return false;
            }
            LOG_INFO(QStringLiteral("The media %1 goes on from its new answer.").arg(shown(copy.url)));
        }
        if (piece.isEmpty())
            return true;
    }
    if (copy.size >= 0 && copy.written + piece.size() > copy.size) {
        copy.fail(QStringLiteral("The server sent more of the media than it said it has."));
        return false;
    }
    if (!copy.streaming && copy.size < 0 && copy.written + piece.size() > HttpMediaSource::maxCopyBytes)
        copy.holdOnlyAWindow(QStringLiteral("it goes on past %1 bytes").arg(HttpMediaSource::maxCopyBytes));
    if (!copy.streaming && !copy.hasRoomFor(piece.size()))
        copy.holdOnlyAWindow(QStringLiteral("its disk is nearly full"));
    if (!copy.streaming) {
        for (qint64 done = 0; done < piece.size();) {
            const ssize_t wrote = ::pwrite(copy.file, piece.data() + done, size_t(piece.size() - done), off_t(copy.written + done));
            if (wrote <= 0) {
                copy.holdOnlyAWindow(QStringLiteral("it can't be written on disk"));
                break;
            }
            done += wrote;
        }
    }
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
    }
    if (copy.head.size() < MediaCopy::headBytes)
        copy.head.append(piece.data(), std::min<qint64>(piece.size(), MediaCopy::headBytes - copy.head.size()));
    copy.layout.take(piece);
    copy.written += piece.size();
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
    // A copy is held up while it runs ahead of its readers.
    request.bodyMayPause = true;
    // Asked again as a range is; a server that ignores it sends the whole.
    if (copy->written > 0)
        request.headers.append({"Range", "bytes=" + QByteArray::number(copy->written) + '-'});
    copy->matching = false;
    copy->heldWhenAsked = copy->written;
    copy->started = false;
    copy->paused = false;
    copy->refusal.clear();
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
        std::lock_guard lock(copy->mutex);
        // Ended by the copy itself, for its status, or by its going.
        if (response.errorKind == HttpErrorKind::cancelled && copy->refusal.isEmpty())
            return;
        copy->task.reset();
        if (!copy->failure.isEmpty())
            return;
        if (copy->refusal.isEmpty() && response.statusCode != 0
            && (response.statusCode < 200 || response.statusCode > 299))
            copy->refusal = QStringLiteral("The server answered %1.").arg(response.statusCode);
        QString why = copy->refusal;
        if (why.isEmpty() && response.ok()) {
            // A body without a length ends where it stops, unless it stops
            // short of what its own layout announced, or of what it had.
            const bool whole = copy->size >= 0 ? copy->written == copy->size : !copy->layout.endsShort();
            if (!copy->matching && whole) {
                copy->complete = true;
                copy->size = copy->written;
                copy->started = true;
                copy->changed.notify_all();
                return;
            }
            why = QStringLiteral("The server sent less of the media than it said it has.");
            // Sent again all that was had and no more: the server has no more.
            if (copy->started && !copy->matching && copy->heldWhenAsked > 0 && copy->written == copy->heldWhenAsked) {
                copy->fail(why);
                return;
            }
        } else if (why.isEmpty()) {
            if (!worthAgain(response)) {
                copy->fail(*response.error, response.errorKind == HttpErrorKind::timedOut);
                return;
            }
            why = *response.error;
        }
        // Only bytes past what was held are progress: a server that cuts
        // every answer at one byte sends again what was had, and no more.
        if (copy->written > copy->heldWhenAsked)
            copy->tries = 0;
        // A failure before the head, or a refusal, is a try as any other; a
        // stream without a length is asked again as a file is.
        if (copy->tries >= HttpMediaSource::maxRetries) {
            copy->fail(why);
            return;
        }
        const int wait = backOffMs(copy->tries++, copy->idleTimeout);
        LOG_INFO(QStringLiteral("The media %1 was cut at byte %2 (%3); it is asked again.")
                     .arg(shown(copy->url))
                     .arg(copy->written)
                     .arg(why));
        DispatchQueue::main().asyncAfter(wait, [weak] {
            if (auto copy = weak.lock()) {
                std::lock_guard lock(copy->mutex);
                if (copy->failure.isEmpty() && !copy->task)
                    askCopy(copy);
            }
        });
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
            // whether its length is known or not; nor a body without a length
            // and of no file's layout well under way, which may be a live
            // stream: a new answer begins where it is now.
            const bool live = existing->size < 0 && !existing->complete && !existing->layout.isStructured()
                              && existing->written > HttpMediaSource::streamWindowBytes;
            if (existing->failure.isEmpty() && !(existing->streaming && existing->windowStart > 0) && !live)
                return existing;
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
        if (copy.paused && !copy.shouldPause()) {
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

void MediaCopy::fail(const QString& why, bool timeOut)
{
    if (!failure.isEmpty())
        return;
    failure = why;
    timedOut = timeOut;
    LOG_WARNING(QStringLiteral("Could not read the media %1: %2").arg(mediaread::shown(url), why));
    changed.notify_all();
    // Kept for a next reader, it would keep its file: it goes now.
    DispatchQueue::main().async([] {
        // An entry's going may end its copy: out of the list first.
        std::deque<KeptCopy> failed;
        auto& kept = keptList();
        for (auto it = kept.begin(); it != kept.end();) {
            std::unique_lock lock(it->copy->mutex);
            const bool sound = it->copy->failure.isEmpty();
            lock.unlock();
            if (sound) {
                ++it;
            } else {
                failed.push_back(std::move(*it));
                it = kept.erase(it);
            }
        }
    });
}

void MediaCopy::holdOnlyAWindow(const QString& why)
{
    const qint64 from = std::max<qint64>({0, furthest - streamWindowBehind, written - HttpMediaSource::streamWindowBytes});
    window = QByteArray(written - from, Qt::Uninitialized);
    if (file < 0 || ::pread(file, window.data(), size_t(window.size()), off_t(from)) != window.size())
        window.clear();
    windowStart = written - window.size();
    if (file >= 0)
        ::close(file);
    file = -1;
    streaming = true;
    LOG_INFO(QStringLiteral("The media %1 is held only as a window of %2 bytes: %3.")
                 .arg(mediaread::shown(url))
                 .arg(HttpMediaSource::streamWindowBytes)
                 .arg(why));
}

bool MediaCopy::makeFile()
{
    if (!folderIsPlain())
        return false;
    const QByteArray path = QFile::encodeName(folder());
    struct statvfs disk {};
    if (::statvfs(path.constData(), &disk) != 0 || qint64(disk.f_bavail) * qint64(disk.f_frsize) < diskMargin())
        return false;
    // Unnamed from the start: nothing of it outlives the process.
#ifdef O_TMPFILE
    file = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool unsupported = file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
#else
    const bool unsupported = true;
#endif
    // Else named for the moment it takes to unlink it.
    if (unsupported) {
        const QByteArray named = path + "/copy-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        file = ::open(named.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0)
            ::unlink(named.constData());
    }
    roomCheckedAt = 0;
    return file >= 0;
}

bool MediaCopy::hasRoomFor(qint64 bytes)
{
    if (written + bytes < roomCheckedAt + roomCheckEvery)
        return true;
    struct statvfs disk {};
    if (::fstatvfs(file, &disk) != 0)
        return false;
    roomCheckedAt = written;
    // Room for this and for what comes before it is looked at again.
    return qint64(disk.f_bavail) * qint64(disk.f_frsize) - bytes - roomCheckEvery >= diskMargin();
}

qint64 MediaCopy::sameBytes(qint64 at, QByteArrayView piece)
{
    const qint64 length = std::min<qint64>(piece.size(), heldWhenAsked - at);
    qint64 same = 0;
    char buffer[64 * 1024];
    while (same < length) {
        const qint64 position = at + same;
        QByteArrayView had;
        if (position < head.size()) {
            had = QByteArrayView(head).sliced(position, std::min<qint64>(head.size() - position, length - same));
        } else if (file >= 0) {
            const ssize_t got = ::pread(file, buffer, size_t(std::min<qint64>(sizeof buffer, length - same)), off_t(position));
            if (got <= 0)
                return same;
            had = QByteArrayView(buffer, got);
        } else if (position < windowStart) {
            // Let go: nothing to tell it by.
            same += std::min<qint64>(windowStart, at + length) - position;
            continue;
        } else {
            had = QByteArrayView(window).sliced(position - windowStart, std::min<qint64>(written - position, length - same));
        }
        const QByteArrayView now = piece.sliced(same, had.size());
        const auto differ = std::mismatch(now.begin(), now.end(), had.begin());
        same += differ.first - now.begin();
        if (differ.first != now.end())
            return same;
    }
    return same;
}

qint64 MediaCopy::sizeToTell() const
{
    if (complete || size >= 0)
        return size;
    return layout.toldEnd();
}

qint64 MediaCopy::diskMargin()
{
    if (const qint64 bytes = marginForTesting; bytes >= 0)
        return bytes;
    return 64LL << 20;
}

void MediaCopy::setDiskMarginForTesting(qint64 bytes)
{
    marginForTesting = bytes;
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
        struct stat status {};
        // Not a plain file (a link, say): not one of ours.
        if (::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode))
            ::unlink(path.constData());
    }
}

} // namespace platform
