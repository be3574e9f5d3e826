/*
 * Serves canned raw HTTP replies on loopback. Each connection is read until its request head ends;
 * the head is logged, the bytes stored for its path are sent, and the socket is closed. gzip and
 * deflate build the compressed bodies such replies carry, and crc32 supplies the check in the gzip
 * trailer.
 */
#include "support/CannedHttpServer.h"

#include <QTcpSocket>
#include <QtEndian>
#include <memory>

namespace testsupport {

namespace {

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

CannedHttpServer::CannedHttpServer()
{
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The head buffer belongs to one connection and is shared by the lambda's copies, so a
            // request split across several reads is joined.
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                const qsizetype end = head->indexOf("\r\n\r\n");
                // The answered flag limits a connection to one reply, even if more bytes arrive
                // after the head.
                if (end < 0 || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                const QByteArray request = head->left(end);
                requests_ << request;
                const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
                // Takes the second token of the request line and drops its query: "GET /a?b=1
                // HTTP/1.1" gives "/a".
                const QString path = QString::fromLatin1(line.value(1).split('?').value(0));
                // An unknown path gets the 200 reply rewritten as 404; Content-Length 9 matches
                // the nine bytes of "not found".
                socket->write(answers_.value(path, reply("Content-Type: text/plain\r\nContent-Length: 9", "not found")
                                                       .replace("200 OK", "404 Not Found")));
                socket->disconnectFromHost();
            });
        }
    });
}

QUrl CannedHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void CannedHttpServer::answer(const QString& path, const QByteArray& raw)
{
    answers_.insert(path, raw);
}

QByteArray CannedHttpServer::reply(const QByteArray& headers, const QByteArray& body)
{
    // The given headers must not end with a line break, because the blank line that ends the head
    // is added here.
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n" + headers + "\r\n\r\n" + body;
}

QByteArray CannedHttpServer::deflate(const QByteArray& body)
{
    // qCompress puts the length in front of a zlib stream.
    return qCompress(body, 9).mid(4);
}

QByteArray CannedHttpServer::gzip(const QByteArray& body)
{
    // The raw stream inside the zlib one, between its 2-byte head and 4-byte check.
    const QByteArray zlib = deflate(body);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    // The gzip body keeps only the middle of the zlib stream: mid(2, size - 6) drops the two head
    // bytes and the four check bytes.
    out += zlib.mid(2, zlib.size() - 6);
    char trailer[8];
    qToLittleEndian<quint32>(crc32(body), trailer);
    qToLittleEndian<quint32>(quint32(body.size()), trailer + 4);
    return out + QByteArray(trailer, 8);
}

} // namespace testsupport
