#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testsupport {

// A real HTTP server on 127.0.0.1 at a free port, serving on its own threads
// for as long as it lives. Handlers are registered by path (without the
// query) and may be added or replaced while it runs; other paths get 404.
class LocalHttpServer {
public:
    struct Request {
        QString method;
        QString path;
        QMap<QString, QString> query;
        // Header names in lower case.
        QMap<QString, QString> headers;
        QByteArray body;
        // Form fields of an application/x-www-form-urlencoded body, decoded.
        QMap<QString, QString> form;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain";
        QList<QPair<QByteArray, QByteArray>> headers;
        // When set, the body is sent chunked instead: the chunk of each index
        // from 0, `chunkIntervalMs` apart, until it gives none or the client
        // goes. For servers that trickle or never end. An empty chunk cuts
        // the connection there.
        std::function<std::optional<QByteArray>(int index)> chunks;
        int chunkIntervalMs = 0;
        // With `chunks`: sent neither chunked nor with a length, ended by
        // closing the connection, as old servers and proxies do.
        bool closeEnded = false;
        // When set, a body of `length` bytes is sent as it is made, with its
        // length and not chunked: the piece at each offset (the server cuts
        // an asked range from it), `chunkIntervalMs` apart. No piece cuts
        // the connection there.
        std::function<std::optional<QByteArray>(qint64 offset)> pieces;
        qint64 length = 0;
    };
    using Handler = std::function<Reply(const Request&)>;

    LocalHttpServer();
    // At that port, for a server that comes back where an earlier one was;
    // port() is -1 when it is taken.
    explicit LocalHttpServer(int port);
    // Speaks https only, showing a certificate made for the name
    // "other.test", not for 127.0.0.1, that nobody vouches for.
    struct WrongCertificate {};
    explicit LocalHttpServer(WrongCertificate);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https for a server with a certificate)
    // followed by the path (which starts with "/").
    QUrl url(const QString& pathAndQuery) const;

    void on(const QString& path, Handler handler);
    // For every path under the prefix that has no handler of its own.
    void onPrefix(const QString& prefix, Handler handler);
    // A fixed reply for every method.
    void reply(const QString& path, int status, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& headers = {});

    int requestCount(const QString& path) const;
    std::vector<Request> requests(const QString& path) const;
    std::vector<Request> allRequests() const;

    // A body that never ends, in blocks of 64 KiB, as fast as the client reads.
    void serveEndless(const QString& path);

    // Wraps a handler so that its reply waits until release() or the end of
    // the server: a server that doesn't answer, for time-out tests.
    Handler held(Handler handler);
    void release();

private:
    LocalHttpServer(int port, std::unique_ptr<httplib::Server> server, const char* scheme);

    std::unique_ptr<httplib::Server> server_;
    const char* scheme_ = "http";
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopped_{false};

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    bool isReleased_ = false;
    QMap<QString, Handler> handlers_;
    QMap<QString, Handler> prefixHandlers_;
    std::vector<Request> log_;
};

} // namespace testsupport
