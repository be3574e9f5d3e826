#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

enum class CachePolicy {
    // What the reply's cache headers allow.
    useProtocolCachePolicy,
    // A cached reply however old, else the network.
    returnCacheDataElseLoad,
    // Always the network; the reply still refreshes the cache.
    reloadIgnoringLocalCacheData,
};

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse;

struct HttpRequest {
    static constexpr qint64 defaultMaxBodyBytes = 8LL << 20;
    // For requests whose reply is read for its status only.
    static constexpr qint64 statusOnlyMaxBodyBytes = 64LL << 10;

    QUrl url;
    QString method = QStringLiteral("GET");
    QByteArray body;
    HttpHeaderList headers;
    // Longest wait for the next bytes; absent: the client's default.
    std::optional<double> timeoutSeconds;
    // Longest time for the whole transfer; absent: the client's default.
    std::optional<double> resourceTimeoutSeconds;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    // Off for replies that hold personal data: they never reach the URL cache.
    bool storesReply = true;
    // When set, a status outside 200-299 is an error.
    bool validateStatus = false;
    // Longest body accepted; a longer one fails the request as soon as it is
    // known. Every request has one: a server must not be able to fill memory
    // or the disk.
    qint64 maxBodyBytes = defaultMaxBodyBytes;
    // When set, the body goes to this file as it arrives, instead of into
    // memory; the file appears only once the body is complete.
    std::optional<QString> bodyFile;
    // Among the requests waiting for a connection to one host, the highest
    // goes out first; equal ones in the order they were sent.
    int priority = 0;
    // When set, a body longer than maxBodyBytes is cut there and the transfer
    // ended: a success with the body's head, for readers that need only the
    // start of a reply that may come whole. Such a reply is not cached. Only
    // for bodies kept in memory.
    bool headOnly = false;
    // When set, the body is handed over as it arrives, in order, on the main
    // thread, instead of being kept: `head` holds the status and headers, and
    // the completion then carries no body. Returning false ends the transfer
    // as a cancel does. maxBodyBytes still bounds what may come.
    std::function<bool(const HttpResponse& head, const QByteArray& bytes)> bodyStream;
    // The streamed body may be paused (HttpTask::setBodyPaused): it is asked
    // for over HTTP/1.1 alone, where the reply's read buffer bounds it.
    bool bodyMayPause = false;

    static HttpRequest get(const QUrl& url);
    // POST with the fields percent-encoded as "name=value" pairs joined by "&",
    // in the given order, as application/x-www-form-urlencoded UTF-8.
    static HttpRequest formPost(const QUrl& url, const QList<QPair<QString, QString>>& fields);
};

enum class HttpErrorKind { none, invalidUrl, timedOut, transport, unacceptableStatus, tooLarge, cancelled };

struct HttpResponse {
    QUrl url;
    // 0 when no HTTP response arrived.
    int statusCode = 0;
    HttpHeaderList headers;
    // Empty when the request named a body file.
    QByteArray body;
    // The request's body file, once the body is written there.
    std::optional<QString> bodyFile;
    // Description of the failure; absent on success.
    std::optional<QString> error;
    HttpErrorKind errorKind = HttpErrorKind::none;
    bool fromCache = false;

    // Case-insensitive; absent when the reply has no such header.
    std::optional<QString> header(const QByteArray& name) const;
    bool ok() const { return !error.has_value(); }
};

// A request once sent. Main thread only.
class HttpTask {
public:
    int priority() const { return priority_; }
    // Moves a request that still waits for a connection up or down its host's queue.
    void setPriority(int priority);
    // Ends the request, waiting or under way, with HttpErrorKind::cancelled;
    // nothing once it has completed.
    void cancel();
    bool isCompleted() const { return completed_; }
    // Handed to the network: it no longer waits for a connection.
    bool hasStarted() const { return started_; }
    // For a streamed body: while paused, no more is handed over and the
    // server is read no further than a small buffer, and the idle time-out
    // does not run. That bound is the reply's read buffer, which Qt honours
    // over HTTP/1.1 alone: only a request with `bodyMayPause` may be paused.
    void setBodyPaused(bool paused);

private:
    friend struct HttpTaskAccess;
    int priority_ = 0;
    bool started_ = false;
    bool cancelled_ = false;
    bool completed_ = false;
    // How to end the request where it stands: unqueue it or abort its transfer.
    std::function<void()> stop_;
    // Moves it in its host's queue while it waits there.
    std::function<void()> reorder_;
    std::function<void(bool)> pauseBody_;
    bool bodyPaused_ = false;
};

// Sends HTTP requests through one process-wide network stack on the main
// thread, with a shared URL cache (memory over disk) and TLS peer
// verification always on. Instances differ only in their default time-outs.
class HttpClient {
public:
    using Completion = std::function<void(const HttpResponse&)>;

    static constexpr double defaultRequestTimeout = 60.0;
    static constexpr double defaultResourceTimeout = 7 * 24 * 3600.0;
    // A transfer counts as idle until this many more bytes have moved, so
    // that a server trickling a byte now and then still times out.
    static constexpr qint64 minimumProgressBytes = 1024;

    HttpClient() = default;
    HttpClient(double requestTimeoutSeconds, double resourceTimeoutSeconds);
    HttpClient(const HttpClient& other);
    HttpClient& operator=(const HttpClient& other);

    static HttpClient& shared();

    // Defaults for requests that don't set their own; apply to later sends.
    void setTimeouts(double requestTimeoutSeconds, double resourceTimeoutSeconds);
    double requestTimeout() const;
    double resourceTimeout() const;

    // Callable from any thread. The transfer runs on the main thread's event
    // loop and the completion runs once on the main queue, so a background
    // thread may block until it has run. At most six requests to one host are
    // under way at a time; the others wait unsent, and a request's time-outs
    // count from when it goes out.
    std::shared_ptr<HttpTask> send(const HttpRequest& request, Completion completion) const;
    // Requests sent and not yet completed, by every client.
    static int requestsInFlight();

    // The shared URL cache: memory and disk capacities in bytes. The disk part
    // lives in the app's caches folder and follows that folder when it moves.
    static void configureSharedCache(qint64 memoryCapacity, qint64 diskCapacity);
    static qint64 memoryCacheCapacity();
    static qint64 diskCacheCapacity();
    // A part of the memory level for the replies whose address starts with
    // the prefix (see UrlCache::setMemoryShare). Main thread only.
    static void setMemoryCacheShare(const QString& urlPrefix, qint64 bytes);
    static qint64 memoryCacheShareSize(const QString& urlPrefix);
    // Empties both levels of the shared cache. Main thread only.
    static void clearSharedCache();
    // Forgets the shared cache's copy of a reply that its receiver could not
    // use, so that it is fetched again. Any thread.
    static void removeCachedResponse(const QUrl& url);

    void resetForTesting();

private:
    mutable std::mutex mutex_;
    double requestTimeout_ = defaultRequestTimeout;
    double resourceTimeout_ = defaultResourceTimeout;
};

} // namespace platform
