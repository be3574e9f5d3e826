#pragma once

#include "Platform/UI/Map/TileSource.h"
#include "support/LocalHttpServer.h"

#include <QColor>
#include <QImage>
#include <QStringList>
#include <atomic>
#include <memory>

namespace testsupport {

// Generated map tiles: 256-pixel PNGs, each one colour that names its tile.
struct GeneratedTiles {
    static QColor color(int z, int x, int y) { return QColor((z * 37) % 256, (x * 53 + 17) % 256, (y * 71 + 29) % 256); }
    static QImage image(int z, int x, int y)
    {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(color(z, x, y));
        return image;
    }
    static QByteArray png(int z, int x, int y);
    // Writes z/x/y.png for every tile of the levels up to `maxZoom` under the
    // given bounds of x and y at that level (coarser levels: their parents).
    static bool writeFolder(const QString& folder, int maxZoom, int x0, int x1, int y0, int y1);
};

// A tile server on 127.0.0.1: /tiles/z/x/y.png answers the generated tile,
// which may be kept for a day, and anything else under /tiles a 404.
class TileServer {
public:
    TileServer();

    LocalHttpServer& http() { return *http_; }
    QString urlTemplate() const;
    // "z/x/y" of every tile asked for, in order.
    QStringList requestedTiles() const;
    // A tile source with the standard layer from this server (and, when
    // asked, the satellite and labels layers from the same tiles).
    std::shared_ptr<platform::TileSource> source(bool allLayers = false) const;
    // Stops answering, as a server gone away.
    void stop() { http_.reset(); }
    // Answers every tile with 503 while set, as a server in trouble.
    void setFailing(bool failing) { *failing_ = failing; }
    // Answers each tile this long after it was asked for, as a slow server.
    void setDelayMs(int ms) { *delayMs_ = ms; }

private:
    std::unique_ptr<LocalHttpServer> http_;
    QString template_;
    std::shared_ptr<std::atomic<bool>> failing_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> delayMs_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace testsupport
