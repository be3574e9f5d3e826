#pragma once

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Media/HttpMediaSource.h"

#include <QFile>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

namespace mediaread {

using Clock = std::chrono::steady_clock;

inline qint64 ticks(Clock::time_point when)
{
    return when.time_since_epoch().count();
}

inline QString shown(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

inline void onMain(std::function<void()> work)
{
    if (isMainThread())
        work();
    else
        DispatchQueue::main().async(std::move(work));
}

inline void cancelOnMain(std::vector<std::shared_ptr<HttpTask>> tasks)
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
inline int backOffMs(int tries, double idleTimeout)
{
    const int cap = std::max(1, int(idleTimeout * 1000 / (2 * HttpMediaSource::maxRetries)));
    return std::min(100 << std::min(tries, 10), cap);
}

// A transfer the network cut, which asking again may mend; a time-out already
// waited as long as a read may.
inline bool worthAgain(const HttpResponse& response)
{
    return response.errorKind == HttpErrorKind::transport;
}

// "bytes FIRST-LAST/TOTAL"; TOTAL may be "*" (-1).
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};
std::optional<ContentRange> contentRange(const std::optional<QString>& header);

} // namespace mediaread

// The whole file of a server that ignores ranges, read once for every source
// of its address: on disk as it comes, or, too large to keep or sent without
// its length, as a stream of which only a window is held.
struct MediaCopy {
    // What a source reading the copy brings to a read.
    struct Reader {
        const std::atomic<bool>& aborted;
        std::atomic<int>& waitingReads;
        // The backend has not opened the media yet.
        bool opening;
    };

    // The copy of an address, made and asked for on its first use; shared
    // with every source of the address while it lives and has not failed.
    static std::shared_ptr<MediaCopy> of(const QUrl& url, double idleTimeout);
    // Reads at `at`, on the reading thread, waiting for bytes not there yet;
    // -1 with `error` set when it can't.
    static qint64 read(const std::shared_ptr<MediaCopy>& copy, const Reader& reader, qint64 at, char* data,
                       qint64 maxSize, QString& error);
    // Any thread: a source of `copy` went. A copy of a clip (of a known size
    // up to `keptBytes`, or whole) is kept a while, its reading going on, so
    // that a video's thumbnail and then its player read it once; a few at
    // most, the latest.
    static void keepAwhile(std::shared_ptr<MediaCopy> copy);
    static void letKeptGo();
    // Whether the live copy of `url` has come whole.
    static bool isWhole(const QUrl& url);
    static constexpr int keptMs = 60000;
    static constexpr int keptCopies = 8;
    static constexpr qint64 keptBytes = 64LL << 20;
    // Where copies are kept: a folder of the home's temporary folder that
    // holds nothing else.
    static QString folder();
    // Copies no live source holds, of this process or another: regular
    // files named as copies are, in the folder alone.
    static void removeLeft();
    // The folder is a folder of its own, made when missing, not a link.
    static bool folderIsPlain();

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
    std::atomic<qint64> lastBytes{mediaread::ticks(mediaread::Clock::now())};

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
    // Its first bytes, to tell whether a reply asked again without a length
    // is the same file sent anew or a live stream going on.
    QByteArray head;
    // A reply asked again is being matched against `head`; how far it matched.
    bool matching = false;
    qint64 matched = 0;
    // What the copy held when it was last asked for.
    qint64 heldWhenAsked = 0;

    ~MediaCopy()
    {
        if (task)
            mediaread::cancelOnMain({task});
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
        LOG_WARNING(QStringLiteral("Could not read the media %1: %2").arg(mediaread::shown(url), why));
        changed.notify_all();
    }

    // With the mutex held: a copy without a length that outgrew what may be
    // kept lets its file go, keeping only the window around its readers.
    void holdOnlyAWindow();

    // With the mutex held: the size a reader is told. Without a length it is
    // unknown (-1) until the end has come, but for an ISO media file whose
    // index came before its media data: it is told to end where the boxes
    // seen so far end, which is all its reader looks for before it plays.
    qint64 sizeToTell();
    // Of the top-level boxes of an ISO media file: where the next begins, and
    // what was seen before it.
    qint64 nextBox = 0;
    bool notIso = false;
    bool indexSeen = false;
    bool mediaAfterIndex = false;

    // The stream is held up while it runs ahead of its readers.
    bool shouldPause() const { return streaming && written - furthest > streamWindowAhead; }

    static constexpr qint64 headBytes = 4096;
    static constexpr qint64 streamWindowAhead = HttpMediaSource::streamWindowBytes / 2;
    static constexpr qint64 streamWindowBehind = HttpMediaSource::streamWindowBytes / 4;
};

} // namespace platform
