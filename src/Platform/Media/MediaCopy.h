#pragma once

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Media/HttpMediaSource.h"
#include "Platform/Media/MediaLayout.h"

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
// of its address: on disk as it comes, or, too large to keep, sent without
// its length past what may be kept, or with no room for it on disk, as a
// stream of which only a window is held. The file on disk has no name: it
// goes with its last descriptor, however the process ends.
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
    // up to `keptBytes`, or whole) is kept a while, its reading going on as
    // far as a copy runs ahead of its readers, so that a video's thumbnail
    // and then its player read it once; a few at most, the latest. A copy
    // that fails is let go.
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
    // Copies left by a player of an older make, which named them: regular
    // files named as copies are, in the folder alone.
    static void removeLeft();
    // The folder is a folder of its own, made when missing, not a link.
    static bool folderIsPlain();
    // What a copy leaves free of its disk: the player's own files (its
    // media cache's index) still have room.
    static qint64 diskMargin();
    static void setDiskMarginForTesting(qint64 bytes);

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

    // Unnamed; -1 while none.
    int file = -1;
    // Written up to here, the free space of its disk was looked at last.
    qint64 roomCheckedAt = 0;

    bool streaming = false;
    // The stream's bytes [windowStart, written).
    QByteArray window;
    qint64 windowStart = 0;
    // The furthest byte any source asked for: the copy is read up to some
    // way past it, and a stream's window held a little behind it.
    qint64 furthest = 0;
    bool paused = false;

    std::shared_ptr<HttpTask> task;
    // Tries since bytes last came that the copy did not hold yet.
    int tries = 0;
    // The try was refused (its status); it ends as cancelled.
    QString refusal;
    // Its first bytes, kept when the rest is only a window.
    QByteArray head;
    // A reply asked again that sent the file from its start is being matched
    // against what was had; how far it matched.
    bool matching = false;
    qint64 matched = 0;
    // What the copy held when it was last asked for.
    qint64 heldWhenAsked = 0;
    // Its first answer was a web page.
    bool firstWasPage = false;
    MediaLayout layout;

    ~MediaCopy()
    {
        if (task)
            mediaread::cancelOnMain({task});
        if (file >= 0)
            ::close(file);
    }

    // With the mutex held.
    void fail(const QString& why, bool timeOut = false);

    // With the mutex held: the copy goes on as a stream of which only the
    // window around its readers is held, in memory; `why` is logged.
    void holdOnlyAWindow(const QString& why);
    // With the mutex held: a file for the copy, unless its disk has no room
    // or can't be written; false then.
    bool makeFile();
    // With the mutex held: the disk still has room for `bytes` more.
    bool hasRoomFor(qint64 bytes);
    // With the mutex held: the bytes of the copy from `at` that `piece`
    // begins with, as far as it holds them; those it let go count as same.
    qint64 sameBytes(qint64 at, QByteArrayView piece);

    // With the mutex held: the size a reader is told. Without a length it is
    // unknown (-1) until the end has come, but for a file whose layout tells
    // where its reader needs it to end (see MediaLayout).
    qint64 sizeToTell() const;

    // The copy is held up while it runs ahead of its readers.
    bool shouldPause() const { return written - furthest > (streaming ? streamWindowAhead : fileAhead); }

    static constexpr qint64 headBytes = 4096;
    static constexpr qint64 streamWindowAhead = HttpMediaSource::streamWindowBytes / 2;
    static constexpr qint64 streamWindowBehind = HttpMediaSource::streamWindowBytes / 4;
    // A copy on disk runs this far ahead of its furthest reader at most: a
    // clip comes whole, an endless stream waits for its listener.
    static constexpr qint64 fileAhead = 32LL << 20;
    static constexpr qint64 roomCheckEvery = 1LL << 20;
};

} // namespace platform
