#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace testsupport {

// An HTTP server on 127.0.0.1 that answers each request with bytes written
// exactly as given, status line and headers included, and then closes the
// connection: for replies no well-behaved server sends, such as a body cut
// short of its length. Serves on the main thread's event loop.
class CannedHttpServer {
public:
    CannedHttpServer();

    QUrl url(const QString& path) const;
    // Other paths get a 404.
    void answer(const QString& path, const QByteArray& raw);
    // "200 OK" with the headers given and the body as it is.
    static QByteArray reply(const QByteArray& headers, const QByteArray& body);
    // Each request's head (request line and headers), in order.
    QList<QByteArray> requests() const { return requests_; }

    // The body compressed as a server sends it.
    static QByteArray gzip(const QByteArray& body);
    static QByteArray deflate(const QByteArray& body);

private:
    QTcpServer server_;
    QHash<QString, QByteArray> answers_;
    QList<QByteArray> requests_;
};

} // namespace testsupport
