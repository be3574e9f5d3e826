/*
 * Serves and writes generated map tiles whose colour is derived from z, x and y, so a test can
 * tell which tile was drawn. The TileServer constructor builds a URL template with literal braces
 * and registers a handler for /tiles/. The handler holds its own copies of the shared atomic flag
 * and delay, so setFailing and setDelayMs change what it does on later requests, and those values
 * live as long as the handler does. Tests read back the requested tile paths from the HTTP
 * server's log. After stop() the server is gone and that log reads as empty.
 */
#include "support/TileServer.h"

#include <QBuffer>
#include <QDir>
#include <chrono>
#include <thread>

namespace testsupport {

QByteArray GeneratedTiles::png(int z, int x, int y)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image(z, x, y).save(&buffer, "PNG");
    return bytes;
}

bool GeneratedTiles::writeFolder(const QString& folder, int maxZoom, int x0, int x1, int y0, int y1)
{
    // The loop runs from the finest level down, halving the x and y bounds once per level. For
    // example, with maxZoom 3 and x from 4 to 5, level 2 covers x 2 and level 0 covers x 0, the
    // parents of the requested tiles.
    for (int z = maxZoom; z >= 0; --z) {
        const int shift = maxZoom - z;
        for (int x = x0 >> shift; x <= x1 >> shift; ++x) {
            for (int y = y0 >> shift; y <= y1 >> shift; ++y) {
                const QString dir = QStringLiteral("%1/%2/%3").arg(folder).arg(z).arg(x);
                // Stops at the first folder or file that cannot be made, and leaves the tiles
                // already written in place.
                if (!QDir().mkpath(dir) || !image(z, x, y).save(QStringLiteral("%1/%2.png").arg(dir).arg(y)))
                    return false;
            }
        }
    }
    return true;
}

TileServer::TileServer() : http_(std::make_unique<LocalHttpServer>())
{
    template_ = http_->url(QStringLiteral("/tiles/{z}/{x}/{y}.png")).toString();
    // QUrl::toString percent-encodes the braces, so they are put back to keep {z}, {x} and {y} as
    // literal placeholders.
    template_.replace(QStringLiteral("%7B"), QStringLiteral("{")).replace(QStringLiteral("%7D"), QStringLiteral("}"));
    http_->onPrefix(QStringLiteral("/tiles/"), [failing = failing_, delay = delayMs_](const LocalHttpServer::Request& request) {
        // The delay comes before the failing check, so a slow server also delays its 503 answers.
        if (*delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(int(*delay)));
        LocalHttpServer::Reply reply;
        if (*failing) {
            reply.status = 503;
            return reply;
        }
        // mid(7) drops "/tiles/" and chopped(4) drops the last four characters, so
        // "/tiles/3/4/5.png" gives "3/4/5". Paths not ending in .png are chopped too, which is why
        // the endsWith test below rejects them.
        const QStringList parts = request.path.mid(7).chopped(4).split(u'/');
        bool okZ = false, okX = false, okY = false;
        const int z = parts.size() == 3 ? parts[0].toInt(&okZ) : 0;
        const int x = parts.size() == 3 ? parts[1].toInt(&okX) : 0;
        const int y = parts.size() == 3 ? parts[2].toInt(&okY) : 0;
        if (!request.path.endsWith(u".png") || !okZ || !okX || !okY) {
            reply.status = 404;
            return reply;
        }
        reply.body = GeneratedTiles::png(z, x, y);
        reply.contentType = "image/png";
        reply.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
        return reply;
    });
}

QString TileServer::urlTemplate() const
{
    return template_;
}

QStringList TileServer::requestedTiles() const
{
    QStringList tiles;
    // http_ is null after stop().
    if (!http_)
        return tiles;
    for (const auto& r : http_->allRequests())
        if (r.path.startsWith(u"/tiles/"))
            tiles << r.path.mid(7).chopped(4);
    return tiles;
}

std::shared_ptr<platform::TileSource> TileServer::source(bool allLayers) const
{
    platform::TileSettings settings;
    settings.standard = template_;
    if (allLayers) {
        settings.satellite = template_;
        settings.labels = template_;
    }
    return std::make_shared<platform::TileSource>(settings);
}

} // namespace testsupport
