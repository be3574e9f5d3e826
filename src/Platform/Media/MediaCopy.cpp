#include "Platform/Media/MediaCopy.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Media/HttpMediaSource.h"

#include <QDir>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/file.h>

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
        if (copy.skip > 0 && length != copy.size) {
            copy.fail(QStringLiteral("The media changed while it was read."));
            return false;
        }
        copy.size = length;
        // Without a length there may be no end (a live stream): it plays as it comes.
        copy.streaming = length < 0 || length > HttpMediaSource::maxCopyBytes;
        if (!copy.streaming && copy.file < 0) {
            const QString folder = MediaCopy::folder();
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
    copy->skip = copy->written;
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

} // namespace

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
            if (existing->failure.isEmpty() && !(existing->streaming && existing->windowStart > 0))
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
    if (copy.streaming && reader.opening && at > copy.written + HttpMediaSource::streamWindowBytes) {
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

QString MediaCopy::folder()
{
    return AppEnvironment::temporaryPath() + QStringLiteral("/playing-media");
}

void MediaCopy::removeLeft()
{
    const QDir folder(MediaCopy::folder());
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
