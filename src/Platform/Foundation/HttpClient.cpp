#include "Platform/Foundation/HttpClient.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/ContentDecoder.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/QtWorkarounds.h"
#include "Platform/Foundation/UrlCache.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QMetaMethod>
#include <QThread>
#include <QTimer>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace platform {

HttpRequest HttpRequest::get(const QUrl& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

HttpRequest HttpRequest::formPost(const QUrl& url, const QList<QPair<QString, QString>>& fields)
{
    HttpRequest request;
    request.url = url;
    request.method = QStringLiteral("POST");
    QStringList pairs;
    for (const auto& [name, value] : fields) {
        pairs << PercentEncoding::encode(name, PercentEncoding::Allowed::queryValue).value_or(QString()) +
                     QLatin1Char('=') +
                     PercentEncoding::encode(value, PercentEncoding::Allowed::queryValue).value_or(QString());
    }
    request.body = pairs.join(QLatin1Char('&')).toUtf8();
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8")));
    return request;
}

std::optional<QString> HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    return std::nullopt;
}

namespace {

std::atomic<int> inFlight{0};
std::atomic<qint64> sharedMemoryCapacity{256LL * 1024 * 1024};
std::atomic<qint64> sharedDiskCapacity{1024LL * 1024 * 1024};

// Kept for the caches made later; main thread only.
std::map<QString, qint64>& memoryShares()
{
    static std::map<QString, qint64> shares;
    return shares;
}

// The network stack; touched on the main thread only.
class TransferBinder;

struct Network {
    QNetworkAccessManager* manager = nullptr;
    TransferBinder* binder = nullptr;
    UrlCache* cache = nullptr;
    QString cacheFolder;
};

// Qt passes a reply's read-buffer size to its network thread by a queued
// signal, which it drops until its transfer exists there and which waits
// behind the reading of a fast body: a GET starts inside get(), so a fast
// endless body can be flowing before the caller holds the reply. Qt's
// transfer object is seen here as it moves to that thread, and the size is
// handed to it there as soon as it holds its transfer, before its connection
// reads anything. Should Qt's private names change, nothing is handed, the
// log says so once, and only the bound given through the reply remains.
class TransferBinder : public QObject {
public:
    using QObject::QObject;

    // Set while the calls that may start a transfer at once run.
    qint64 startingReadBuffer = 0;

    // From inside the reply's signal that starts a transfer, which Qt sends
    // right after moving that transfer's object: the last one moved.
    void bindLastMoved(qint64 size)
    {
        if (QObject* transfer = std::exchange(lastMoved_, nullptr).data())
            bindInItsThread(transfer, size, QDeadlineTimer(qtworkarounds::network::startLimit));
        else if (!seenAny_)
            off(QStringLiteral("no transfer object was seen as a transfer started"));
    }

    // Qt's names are checked as the first transfer starts: only then is there anything to find.
    static void off(const QString& why)
    {
        static std::atomic<bool> said{false};
        if (qtworkarounds::firstTime(said))
            LOG_WARNING(QStringLiteral("Qt is not as the player reads it: a reply's read-buffer bound reaches its "
                                       "transfer late, as Qt hands it: ")
                        + why);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ThreadChange && qtworkarounds::network::isTransfer(watched)) {
            lastMoved_ = watched;
            seenAny_ = true;
            if (startingReadBuffer > 0)
                bindInItsThread(std::exchange(lastMoved_, nullptr).data(), startingReadBuffer,
                                QDeadlineTimer(qtworkarounds::network::startLimit));
        }
        return false;
    }

private:
    // Posted before Qt's own start of the transfer, so it waits for that
    // start by posting itself again behind it, for a while.
    static void bindInItsThread(QObject* transfer, qint64 size, QDeadlineTimer limit)
    {
        QMetaObject::invokeMethod(transfer, [transfer, size, limit] {
            if (qtworkarounds::network::hasStarted(transfer)) {
                if (!qtworkarounds::network::handReadBufferSize(transfer, size))
                    off(QStringLiteral("the transfer takes no read-buffer size"));
            } else if (!limit.hasExpired()) {
                QThread::yieldCurrentThread();
                bindInItsThread(transfer, size, limit);
            } else {
                off(QStringLiteral("the transfer did not start in time"));
            }
        }, Qt::QueuedConnection);
    }

    QPointer<QObject> lastMoved_;
    bool seenAny_ = false;
};

// Qt's start of a transfer, seen by the reply's signal that asks for it.
class TransferStartWatch : public QObject {
    Q_OBJECT
public:
    TransferStartWatch(TransferBinder* binder, qint64 size, QObject* reply)
        : QObject(reply), binder_(binder), size_(size)
    {
    }

public slots:
    void started() { binder_->bindLastMoved(size_); }

private:
    TransferBinder* binder_;
    qint64 size_;
};

Network& network()
{
    static Network n;
    if (!n.manager) {
        // Owned by the application so that it goes before the event loop does.
        n.manager = new QNetworkAccessManager(QCoreApplication::instance());
        n.manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        n.binder = new TransferBinder(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(n.binder);
    }
    // Tests and the shell may move the app's home; the cache follows it.
    QString folder = AppEnvironment::cachesPath() + QStringLiteral("/URLCache");
    if (!n.cache || n.cacheFolder != folder) {
        auto* cache = new UrlCache;
        cache->setCacheDirectory(folder);
        cache->setMaximumCacheSize(sharedDiskCapacity.load());
        cache->setMemoryCapacity(sharedMemoryCapacity.load());
        for (const auto& [prefix, bytes] : memoryShares())
            cache->setMemoryShare(prefix, bytes);
        n.manager->setCache(cache); // deletes the previous one
        n.cache = cache;
        n.cacheFolder = folder;
    }
    return n;
}

int toMilliseconds(double seconds)
{
    double ms = seconds * 1000.0;
    if (!(ms > 1.0))
        return 1;
    if (ms >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

QNetworkRequest::CacheLoadControl loadControl(CachePolicy policy)
{
    switch (policy) {
    case CachePolicy::useProtocolCachePolicy: return QNetworkRequest::PreferNetwork;
    case CachePolicy::returnCacheDataElseLoad: return QNetworkRequest::PreferNetwork;
    case CachePolicy::reloadIgnoringLocalCacheData: return QNetworkRequest::AlwaysNetwork;
    }
    return QNetworkRequest::PreferNetwork;
}

// Qt reports an HTTP status outside 2xx as an error too; those replies did
// arrive. Connection, proxy and parse failures are the transport's, and so is
// a body that can't be decoded (Qt stops a compressed body that expands too
// far), which comes with a success status and only part of the body.
bool isStatusError(QNetworkReply::NetworkError error, const QVariant& status)
{
    const int code = status.toInt();
    return (code < 200 || code > 299) && error >= QNetworkReply::ContentAccessDenied
        && error != QNetworkReply::ProtocolFailure;
}

HttpResponse failure(const QUrl& url, HttpErrorKind kind, const QString& description)
{
    HttpResponse response;
    response.url = url;
    response.errorKind = kind;
    response.error = description;
    return response;
}

HttpResponse writeFailure(const QUrl& url, const AtomicFile& file)
{
    return failure(url, HttpErrorKind::transport,
                   QStringLiteral("Could not write ") + file.fileName() + QStringLiteral(": ") + file.errorString());
}

// What a reply may hold beyond what its receiver keeps.
constexpr qint64 readBufferStep = 1 << 20;

// Qt's network thread reads a reply only as far as the reply's read buffer
// allows; unbounded, it reads a fast endless reply in one loop, the abort never
// reaches it and every other connection waits. Besides the binder's, the size
// goes through the reply, where Qt takes it only once the transfer exists on
// that thread: it is given again a turn later, after each redirect, and when
// Qt reports the request connecting or sent.
void boundReadBuffer(QNetworkReply* reply, qint64 size)
{
    reply->setReadBufferSize(size);
    QMetaObject::invokeMethod(reply, [reply, size] { reply->setReadBufferSize(size); }, Qt::QueuedConnection);
}

// Qt opens at most six connections to a host and queues further requests on
// its network thread, where their idle time-out would run out before they are
// sent. The client keeps that queue itself, and a request's clocks start when
// it is handed to Qt.
constexpr int connectionsPerHost = 6;

struct Waiting {
    std::shared_ptr<HttpTask> task;
    std::function<void()> start;
};

// The highest priority first, then in the order sent.
struct Place {
    int priority;
    quint64 order;
    bool operator<(const Place& other) const
    {
        return priority != other.priority ? priority > other.priority : order < other.order;
    }
};

struct HostQueue {
    int active = 0;
    // Set while waiting requests are being handed on, so that one that ends
    // at once does not hand on the next from inside itself.
    bool starting = false;
    // Ordered, with each task's place, so that a host with thousands waiting
    // hands on, drops and reorders each in logarithmic time.
    std::map<Place, Waiting> waiting;
    std::unordered_map<const HttpTask*, Place> places;
    quint64 sent = 0;
};

// Main thread only.
QHash<QString, HostQueue>& hostQueues()
{
    static QHash<QString, HostQueue> queues;
    return queues;
}

QString hostKey(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(scheme == u"https" ? 443 : 80));
}

// Starts waiting requests to the host while it has a free connection.
void startWaiting(const QString& key)
{
    if (hostQueues()[key].starting)
        return;
    hostQueues()[key].starting = true;
    for (;;) {
        // Looked up again each time: a hash's references do not outlive an insertion.
        HostQueue& queue = hostQueues()[key];
        if (queue.active >= connectionsPerHost || queue.waiting.empty()) {
            queue.starting = false;
            if (queue.active == 0)
                hostQueues().remove(key);
            return;
        }
        auto first = queue.waiting.begin();
        ++queue.active;
        auto next = std::move(first->second.start);
        queue.places.erase(first->second.task.get());
        queue.waiting.erase(first);
        next();
    }
}

} // namespace

struct HttpTaskAccess {
    static bool cancelled(const HttpTask& task) { return task.cancelled_; }
    static void setStop(HttpTask& task, std::function<void()> stop) { task.stop_ = std::move(stop); }
    static void start(HttpTask& task) { task.started_ = true; }
    static void setReorder(HttpTask& task, std::function<void()> reorder) { task.reorder_ = std::move(reorder); }
    static void setPauseBody(HttpTask& task, std::function<void(bool)> pause)
    {
        task.pauseBody_ = std::move(pause);
        if (task.bodyPaused_ && task.pauseBody_)
            task.pauseBody_(true);
    }
    static void complete(HttpTask& task)
    {
        task.completed_ = true;
        task.stop_ = nullptr;
        task.reorder_ = nullptr;
        task.pauseBody_ = nullptr;
    }
};

void HttpTask::setPriority(int priority)
{
    if (priority == priority_)
        return;
    priority_ = priority;
    if (reorder_ && !started_)
        reorder_();
}

void HttpTask::setBodyPaused(bool paused)
{
    if (paused == bodyPaused_ || completed_)
        return;
    bodyPaused_ = paused;
    if (pauseBody_)
        pauseBody_(paused);
}

void HttpTask::cancel()
{
    if (completed_ || cancelled_)
        return;
    cancelled_ = true;
    if (auto stop = std::exchange(stop_, nullptr))
        stop();
}

namespace {

HttpResponse cancelledResponse(const QUrl& url)
{
    HttpResponse response;
    response.url = url;
    response.errorKind = HttpErrorKind::cancelled;
    response.error = QStringLiteral("The request was cancelled.");
    return response;
}

// A waiting task's queue and place; no queue when it waits no more.
std::pair<HostQueue*, std::unordered_map<const HttpTask*, Place>::iterator> waitingPlace(const QString& key,
                                                                                         const HttpTask* task)
{
    auto found = hostQueues().find(key);
    if (found == hostQueues().end())
        return {nullptr, {}};
    auto place = found->places.find(task);
    if (place == found->places.end())
        return {nullptr, {}};
    return {&*found, place};
}

// Runs `transfer` now or once a connection to the host is free; the transfer
// calls the function it is given exactly once, when it is over, and the next
// request to the host starts there and then. A request cancelled while it
// waits leaves the queue and gets `cancelled`.
void whenHostIsFree(const QString& key, const std::shared_ptr<HttpTask>& task,
                    std::function<void(std::function<void()>)> transfer, std::function<void()> cancelled)
{
    HttpTask* raw = task.get();
    HttpTaskAccess::setStop(*task, [key, raw, cancelled = std::move(cancelled)] {
        const auto [found, place] = waitingPlace(key, raw);
        if (!found)
            return;
        found->waiting.erase(place->second);
        found->places.erase(place);
        HttpTaskAccess::setReorder(*raw, nullptr);
        if (found->active == 0 && found->waiting.empty() && !found->starting)
            hostQueues().remove(key);
        cancelled();
    });
    HttpTaskAccess::setReorder(*task, [key, raw] {
        const auto [found, place] = waitingPlace(key, raw);
        if (!found)
            return;
        auto node = found->waiting.extract(place->second);
        node.key().priority = raw->priority();
        place->second = node.key();
        found->waiting.insert(std::move(node));
    });
    HostQueue& queue = hostQueues()[key];
    const Place place{task->priority(), queue.sent++};
    queue.places[raw] = place;
    queue.waiting.emplace(place, Waiting{task, [key, transfer = std::move(transfer)] {
        transfer([key] {
            --hostQueues()[key].active;
            startWaiting(key);
        });
    }});
    startWaiting(key);
}

// One transfer's progress: the body so far (in memory or in its file), its
// limit and how the transfer ended. Main thread only.
struct TransferState {
    HttpClient::Completion completion;
    // Gives the host's connection to the next request; before the completion.
    std::function<void()> freeHost;
    qint64 limit = HttpRequest::defaultMaxBodyBytes;
    std::unique_ptr<AtomicFile> file;
    std::function<bool(const HttpResponse&, const QByteArray&)> stream;
    std::optional<HttpResponse> streamHead;
    bool paused = false;
    QByteArray body;
    qint64 received = 0;
    qint64 downloadMark = 0;
    qint64 uploadMark = 0;
    bool timedOut = false;
    bool cancelled = false;
    bool tooLarge = false;
    // The request wants the head only, and has it.
    bool headOnly = false;
    bool cut = false;
    bool writeFailed = false;
    bool aborting = false;
    // A body going to its file is decoded on its way there.
    bool codingKnown = false;
    std::unique_ptr<ContentDecoder> decoder;
    std::optional<QString> undecodable;
    std::optional<HttpResponse> endedInAbort;

    // Hands bytes to the stream's receiver; false once the transfer ended.
    bool deliver(QNetworkReply* reply, const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return true;
        if (!streamHead) {
            streamHead.emplace();
            streamHead->url = reply->url();
            streamHead->statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            streamHead->headers = reply->rawHeaderPairs();
        }
        if (stream(*streamHead, bytes))
            return !cancelled;
        cancelled = true;
        abort(reply);
        return false;
    }

    // Moves what has arrived out of the reply into the body, its file or its receiver.
    void take(QNetworkReply* reply, bool evenPaused = false)
    {
        if (tooLarge || cancelled || (paused && !evenPaused))
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (received > limit && headOnly && !file) {
            body += chunk.left(limit - body.size());
            cut = true;
            return;
        }
        if (received > limit) {
            passLimit(reply);
            return;
        }
        if (!file && !stream) {
            body += chunk;
            return;
        }
        if (writeFailed || undecodable)
            return;
        if (!codingKnown) {
            codingKnown = true;
            const QByteArray coding = reply->rawHeader("Content-Encoding");
            if (ContentDecoder::isEncoded(coding)) {
                QString why;
                decoder = ContentDecoder::make(coding, limit, [this, reply](QByteArrayView piece) {
                    return file ? file->write(piece.toByteArray()) : deliver(reply, piece.toByteArray());
                }, &why);
                if (!decoder) {
                    undecodable = why;
                    abort(reply);
                    return;
                }
            }
        }
        if (!decoder && stream) {
            deliver(reply, chunk);
            return;
        }
        if (!decoder) {
            if (!file->write(chunk)) {
                writeFailed = true;
                abort(reply);
            }
            return;
        }
        switch (decoder->feed(chunk)) {
        case ContentDecoder::Status::ok: break;
        case ContentDecoder::Status::tooLarge: passLimit(reply); break;
        case ContentDecoder::Status::refusedBySink:
            writeFailed = true;
            abort(reply);
            break;
        case ContentDecoder::Status::damaged:
            undecodable = decoder->errorString();
            abort(reply);
            break;
        }
    }

    void passLimit(QNetworkReply* reply)
    {
        if (tooLarge || cut)
            return;
        if (headOnly && !file) {
            // Until now the body stayed in the reply.
            cut = true;
            body += reply->read(limit - body.size());
            abort(reply);
            return;
        }
        tooLarge = true;
        body.clear();
        LOG_WARNING(QStringLiteral("Stopped a reply larger than %1 bytes: %2")
                        .arg(limit)
                        .arg(reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)));
        abort(reply);
    }

    // Qt reports the reply finished from inside abort() and sends the abort to
    // its network thread only on the way out; the transfer ends after that, so
    // that the thread has the abort before the next request for the connection.
    void abort(QNetworkReply* reply)
    {
        if (reply->isFinished())
            return;
        aborting = true;
        reply->abort();
        aborting = false;
        if (endedInAbort)
            finish(*std::exchange(endedInAbort, std::nullopt));
    }

    void finish(const HttpResponse& response)
    {
        if (aborting) {
            endedInAbort = response;
            return;
        }
        if (file && !response.bodyFile)
            file->cancel();
        if (auto free = std::exchange(freeHost, nullptr))
            free();
        auto done = std::exchange(completion, nullptr);
        if (done)
            done(response);
    }
};

// A body that came from the server is whole only as long as it said it is;
// a head, a 204 and a 304 carry none.
bool cutShortOfItsLength(const QNetworkReply& reply, int status, qint64 received)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() || reply.operation() == QNetworkAccessManager::HeadOperation
        || reply.attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool() || status < 200 || status == 204
        || status == 304)
        return false;
    return received < length.toLongLong();
}

// Once decoded, the body is no longer what these described.
void dropEncodingHeaders(HttpHeaderList& headers)
{
    headers.removeIf([](const auto& header) {
        return header.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0
            || header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
    });
}

// A cached body goes where a fresh one would: into memory or the body file,
// within the request's limit.
std::optional<HttpResponse> fromCachedDevice(const HttpRequest& request, HttpResponse response, QIODevice& device)
{
    if (device.size() > request.maxBodyBytes)
        return std::nullopt;
    if (const std::optional<QString> coding = response.header("Content-Encoding");
        coding && ContentDecoder::isEncoded(coding->toLatin1())) {
        QByteArray body;
        if (!ContentDecoder::decodeAll(coding->toLatin1(), device.readAll(), request.maxBodyBytes, body, nullptr))
            return std::nullopt;
        dropEncodingHeaders(response.headers);
        if (!request.bodyFile) {
            response.body = std::move(body);
            return response;
        }
        if (!AtomicFile::save(*request.bodyFile, body))
            return std::nullopt;
        response.bodyFile = *request.bodyFile;
        return response;
    }
    if (!request.bodyFile) {
        response.body = device.readAll();
        return response;
    }
    if (!AtomicFile::save(*request.bodyFile, device))
        return std::nullopt;
    response.bodyFile = *request.bodyFile;
    return response;
}

std::optional<HttpResponse> cachedResponse(const HttpRequest& request)
{
    const QUrl& url = request.url;
    UrlCache* cache = network().cache;
    QNetworkCacheMetaData meta = cache->metaData(url);
    if (!meta.isValid() || !meta.saveToDisk())
        return std::nullopt;
    std::unique_ptr<QIODevice> device(cache->data(url));
    if (!device)
        return std::nullopt;
    HttpResponse response;
    response.url = url;
    response.statusCode = meta.attributes().value(QNetworkRequest::HttpStatusCodeAttribute, 200).toInt();
    response.headers = meta.rawHeaders();
    response.fromCache = true;
    return fromCachedDevice(request, response, *device);
}

// The network part of a request, once a connection to its host is free.
void transfer(const HttpRequest& request, const std::shared_ptr<HttpTask>& task, int idleMs, int totalMs,
              std::function<void()> freeHost, HttpClient::Completion completion)
{
    const QUrl& url = request.url;
    auto state = std::make_shared<TransferState>();
    state->completion = std::move(completion);
    state->freeHost = std::move(freeHost);
    state->limit = request.maxBodyBytes;
    state->headOnly = request.headOnly && !request.bodyStream;
    state->stream = request.bodyStream;
    if (request.bodyFile) {
        state->file = std::make_unique<AtomicFile>(*request.bodyFile);
        if (!state->file->open()) {
            state->finish(writeFailure(url, *state->file));
            return;
        }
    }

    QNetworkRequest qrequest(url);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, loadControl(request.cachePolicy));
    // Personal replies stay out of the cache, and a head must never pass for the whole body.
    if (!request.storesReply || request.headOnly || request.bodyStream)
        qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : request.headers)
        qrequest.setRawHeader(name, value);
    // Qt decodes a compressed body itself and takes one cut short for whole,
    // into the URL cache too; a plain body's end is known from its length or
    // its chunks. A body that comes compressed all the same is decoded here,
    // where only the compressed stream's own end makes it whole.
    if (!qrequest.hasRawHeader("Accept-Encoding"))
        qrequest.setRawHeader("Accept-Encoding", "identity");
    // A paused body is held back by the reply's read buffer, which Qt keeps
    // to over HTTP/1.1 only: over HTTP/2 it reads the whole body regardless.
    if (request.bodyStream && request.bodyMayPause)
        qrequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkAccessManager* manager = network().manager;
    TransferBinder* binder = network().binder;
    const QByteArray verb = request.method.toUpper().toLatin1();
    // A body kept in the reply has room past its limit, where the abort comes.
    const qint64 readBuffer = state->file || state->stream ? readBufferStep
                                          : std::min(request.maxBodyBytes, std::numeric_limits<qint64>::max() / 2)
                                                + readBufferStep;
    QNetworkReply* reply = nullptr;
    binder->startingReadBuffer = readBuffer;
    // Only the dedicated calls let Qt cache GET replies.
    if (verb == "GET")
        reply = manager->get(qrequest);
    else if (verb == "HEAD")
        reply = manager->head(qrequest);
    else if (verb == "POST")
        reply = manager->post(qrequest, request.body);
    else if (verb == "PUT")
        reply = manager->put(qrequest, request.body);
    else
        reply = manager->sendCustomRequest(qrequest, verb, request.body);
    binder->startingReadBuffer = 0;
    // A transfer Qt starts later, after a body is read or a redirect, is
    // bound as the reply starts it.
    if (const std::optional<int> start = qtworkarounds::network::startSignalOf(reply)) {
        auto* watch = new TransferStartWatch(binder, readBuffer, reply);
        QObject::connect(reply, reply->metaObject()->method(*start), watch,
                         watch->metaObject()->method(watch->metaObject()->indexOfSlot("started()")),
                         Qt::DirectConnection);
    } else if (url.scheme().startsWith(QStringLiteral("http"), Qt::CaseInsensitive)) {
        TransferBinder::off(QStringLiteral("the reply has no signal that starts its transfer"));
    }
    boundReadBuffer(reply, readBuffer);
    // The reply outlives the transfer's end by a turn of the event loop; the task's stop goes with that end.
    HttpTaskAccess::start(*task);
    HttpTaskAccess::setStop(*task, [state, reply] {
        state->cancelled = true;
        state->abort(reply);
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, readBuffer] { boundReadBuffer(reply, readBuffer); });
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply,
                     [reply, readBuffer] { reply->setReadBufferSize(readBuffer); });
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [reply, readBuffer] { reply->setReadBufferSize(readBuffer); });

    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(idleMs);
    auto* total = new QTimer(reply);
    total->setSingleShot(true);
    total->setInterval(totalMs);
    auto expire = [state, reply] {
        if (reply->isFinished())
            return;
        state->timedOut = true;
        state->abort(reply);
    };
    QObject::connect(idle, &QTimer::timeout, reply, expire);
    QObject::connect(total, &QTimer::timeout, reply, expire);
    // Only real progress, in either direction, puts off the idle time-out.
    auto progress = [idle](qint64& mark, qint64 bytes) {
        if (bytes - mark >= HttpClient::minimumProgressBytes || bytes < mark) {
            mark = bytes;
            idle->start();
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle, [state, reply, progress](qint64 bytes, qint64) {
        // A paused receiver holds the server up: that is no idleness.
        if (!state->paused)
            progress(state->downloadMark, bytes);
        if (bytes > state->limit)
            state->passLimit(reply);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, idle,
                     [state, progress](qint64 bytes, qint64) { progress(state->uploadMark, bytes); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply, idle] {
        idle->start();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A head is cut once it has come.
        if (length.isValid() && length.toLongLong() > state->limit && !state->headOnly)
            state->passLimit(reply);
    });
    // Held in memory, the body stays in the reply: reading it early would keep
    // the reply out of the URL cache. Its size is checked as it grows.
    if (state->stream) {
        HttpTaskAccess::setPauseBody(*task, [state, reply, idle](bool paused) {
            if (reply->isFinished() || state->paused == paused)
                return;
            state->paused = paused;
            if (paused) {
                idle->stop();
                return;
            }
            idle->start();
            state->take(reply);
        });
    }
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply] {
        if (state->file || state->stream)
            state->take(reply);
        else if (reply->bytesAvailable() > state->limit)
            state->passLimit(reply);
    });
    idle->start();
    total->start();

    const bool freshOnly = request.cachePolicy == CachePolicy::reloadIgnoringLocalCacheData;
    QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply, url, freshOnly] {
        reply->deleteLater();
        for (auto* timer : reply->findChildren<QTimer*>())
            timer->stop();
        HttpResponse response;
        response.url = reply->url().isEmpty() ? url : reply->url();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        if (!state->tooLarge && !state->timedOut && !state->cancelled && !state->cut)
            state->take(reply, true);
        if (state->cancelled) {
            response = cancelledResponse(response.url);
        } else if (state->cut) {
            response.statusCode = status.toInt();
            response.headers = reply->rawHeaderPairs();
            response.body = std::move(state->body);
            // Compressed, the head can't be decoded on its own.
            if (ContentDecoder::isEncoded(reply->rawHeader("Content-Encoding")))
                response = failure(response.url, HttpErrorKind::transport,
                                   QStringLiteral("The head of a compressed reply cannot be read."));
        } else if (state->tooLarge) {
            response = failure(response.url, HttpErrorKind::tooLarge,
                               QStringLiteral("The reply is larger than %1 bytes.").arg(state->limit));
        } else if (state->timedOut) {
            response = failure(response.url, HttpErrorKind::timedOut, QStringLiteral("The request timed out."));
        } else if (state->writeFailed) {
            response = writeFailure(response.url, *state->file);
        } else if (state->undecodable) {
            network().cache->remove(url);
            network().cache->remove(reply->url());
            response = failure(response.url, HttpErrorKind::transport, *state->undecodable);
        } else if (freshOnly && reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool()) {
            // Qt answers a failed reload with the cached body, which would
            // pass for the newer one.
            response = failure(response.url, HttpErrorKind::transport,
                               QStringLiteral("The server sent no fresh reply."));
        } else if (status.isValid() && (error == QNetworkReply::NoError || isStatusError(error, status))
                   && cutShortOfItsLength(*reply, status.toInt(), state->received)) {
            // Qt ends some replies whose connection closed early as whole.
            network().cache->remove(url);
            network().cache->remove(reply->url());
            response = failure(response.url, HttpErrorKind::transport,
                               QStringLiteral("The reply ended before its %1 bytes.")
                                   .arg(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()));
        } else if (status.isValid() && (error == QNetworkReply::NoError || isStatusError(error, status))) {
            response.statusCode = status.toInt();
            response.headers = reply->rawHeaderPairs();
            response.body = std::move(state->body);
            response.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
            const QByteArray coding = reply->rawHeader("Content-Encoding");
            QString why;
            ContentDecoder::Status decoded = ContentDecoder::Status::ok;
            if (state->decoder) {
                decoded = state->decoder->finish();
                why = state->decoder->errorString();
            } else if (!state->file && ContentDecoder::isEncoded(coding)) {
                QByteArray plain;
                ContentDecoder::decodeAll(coding, response.body, state->limit, plain, &why, &decoded);
                response.body = std::move(plain);
            }
            if (ContentDecoder::isEncoded(coding))
                dropEncodingHeaders(response.headers);
            if (decoded != ContentDecoder::Status::ok) {
                network().cache->remove(url);
                network().cache->remove(reply->url());
                response = decoded == ContentDecoder::Status::tooLarge
                    ? failure(response.url, HttpErrorKind::tooLarge,
                              QStringLiteral("The reply is larger than %1 bytes.").arg(state->limit))
                    : failure(response.url, HttpErrorKind::transport, why);
            } else if (state->file) {
                if (state->file->commit())
                    response.bodyFile = state->file->fileName();
                else
                    response = writeFailure(response.url, *state->file);
            }
        } else {
            // Qt gives some failures no words of their own.
            const QString why = reply->errorString();
            response = failure(response.url, HttpErrorKind::transport,
                               why.isEmpty() ? QStringLiteral("The transfer failed (network error %1).").arg(int(error)) : why);
        }
        state->finish(response);
    });
}

void start(const HttpRequest& request, const std::shared_ptr<HttpTask>& task, int idleMs, int totalMs,
           HttpClient::Completion completion)
{
    const QUrl& url = request.url;
    if (HttpTaskAccess::cancelled(*task)) {
        completion(cancelledResponse(url));
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        completion(failure(url, HttpErrorKind::invalidUrl, QStringLiteral("unsupported URL")));
        return;
    }

    // Qt's own cache preference still checks freshness; a stale reply is wanted here.
    if (request.cachePolicy == CachePolicy::returnCacheDataElseLoad && request.method.toUpper() == u"GET"
        && !request.bodyStream) {
        if (std::optional<HttpResponse> cached = cachedResponse(request)) {
            completion(*cached);
            return;
        }
    }

    auto shared = std::make_shared<HttpClient::Completion>(std::move(completion));
    whenHostIsFree(
        hostKey(url), task,
        [request, task, idleMs, totalMs, shared](std::function<void()> done) {
            transfer(request, task, idleMs, totalMs, std::move(done), std::move(*shared));
        },
        [shared, url] {
            if (*shared)
                (*shared)(cancelledResponse(url));
        });
}

} // namespace

HttpClient::HttpClient(double requestTimeoutSeconds, double resourceTimeoutSeconds)
    : requestTimeout_(requestTimeoutSeconds), resourceTimeout_(resourceTimeoutSeconds)
{
}

HttpClient::HttpClient(const HttpClient& other)
{
    std::lock_guard lock(other.mutex_);
    requestTimeout_ = other.requestTimeout_;
    resourceTimeout_ = other.resourceTimeout_;
}

HttpClient& HttpClient::operator=(const HttpClient& other)
{
    if (this != &other) {
        std::scoped_lock lock(mutex_, other.mutex_);
        requestTimeout_ = other.requestTimeout_;
        resourceTimeout_ = other.resourceTimeout_;
    }
    return *this;
}

HttpClient& HttpClient::shared()
{
    static HttpClient client;
    return client;
}

void HttpClient::setTimeouts(double requestTimeoutSeconds, double resourceTimeoutSeconds)
{
    std::lock_guard lock(mutex_);
    requestTimeout_ = requestTimeoutSeconds;
    resourceTimeout_ = resourceTimeoutSeconds;
}

double HttpClient::requestTimeout() const
{
    std::lock_guard lock(mutex_);
    return requestTimeout_;
}

double HttpClient::resourceTimeout() const
{
    std::lock_guard lock(mutex_);
    return resourceTimeout_;
}

std::shared_ptr<HttpTask> HttpClient::send(const HttpRequest& request, Completion completion) const
{
    const int idleMs = toMilliseconds(request.timeoutSeconds.value_or(requestTimeout()));
    const int totalMs = toMilliseconds(request.resourceTimeoutSeconds.value_or(resourceTimeout()));
    auto task = std::make_shared<HttpTask>();
    task->setPriority(request.priority);
    ++inFlight;
    DispatchQueue::main().async([request, task, idleMs, totalMs, completion = std::move(completion)]() mutable {
        // Held weakly from here on: a task nobody holds needs no stopping.
        start(request, task, idleMs, totalMs, [request, weak = std::weak_ptr<HttpTask>(task), completion = std::move(completion)](HttpResponse response) {
            if (auto task = weak.lock())
                HttpTaskAccess::complete(*task);
            if (response.ok() && request.validateStatus && (response.statusCode < 200 || response.statusCode > 299)) {
                response.errorKind = HttpErrorKind::unacceptableStatus;
                response.error = QStringLiteral("Response status code was unacceptable: %1.").arg(response.statusCode);
            }
            if (completion)
                completion(response);
            // After the completion: work it hands on is under way by now.
            --inFlight;
        });
    });
    return task;
}

int HttpClient::requestsInFlight() { return inFlight.load(); }

void HttpClient::configureSharedCache(qint64 memoryCapacity, qint64 diskCapacity)
{
    sharedMemoryCapacity = memoryCapacity;
    sharedDiskCapacity = diskCapacity;
    auto apply = [] {
        Network& n = network();
        n.cache->setMemoryCapacity(sharedMemoryCapacity.load());
        n.cache->setMaximumCacheSize(sharedDiskCapacity.load());
    };
    if (isMainThread())
        apply();
    else
        DispatchQueue::main().async(apply);
}

qint64 HttpClient::memoryCacheCapacity() { return sharedMemoryCapacity.load(); }

qint64 HttpClient::diskCacheCapacity() { return sharedDiskCapacity.load(); }

void HttpClient::setMemoryCacheShare(const QString& urlPrefix, qint64 bytes)
{
    memoryShares()[urlPrefix] = bytes;
    network().cache->setMemoryShare(urlPrefix, bytes);
}

qint64 HttpClient::memoryCacheShareSize(const QString& urlPrefix) { return network().cache->memoryShareSize(urlPrefix); }

void HttpClient::clearSharedCache() { network().cache->clear(); }

void HttpClient::removeCachedResponse(const QUrl& url)
{
    auto remove = [url] { network().cache->remove(url); };
    if (isMainThread())
        remove();
    else
        DispatchQueue::main().async(remove);
}

void HttpClient::resetForTesting() { setTimeouts(defaultRequestTimeout, defaultResourceTimeout); }

} // namespace platform

#include "HttpClient.moc"
