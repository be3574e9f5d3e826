#pragma once

#include "Platform/UI/Map/TileSettings.h"

#include <QHash>
#include <QMap>
#include <QImage>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class HttpTask;
struct HttpRequest;

enum class MapType { standard, satellite, hybrid };

// One layer of square Web Mercator tiles, 256 pixels each, addressed z/x/y.
struct TileLayer {
    QString urlTemplate;
    // Drawn in a corner of the map while the layer shows.
    std::optional<QString> attribution;
    // Tiles beyond it are the ones of this level, enlarged.
    int maximumZoom = 19;
    bool operator==(const TileLayer&) const = default;
};

// Fetches and keeps the tiles of the map views: over HTTP through the shared
// client (so that its disk cache keeps them between runs, and an offline run
// shows the ones it kept), or from files. Decoded tiles stay in memory up to
// a number of bytes, the least recently used going first. Main thread only.
class TileSource {
public:
    static constexpr int tileSize = 256;
    // 384 tiles of 256 pixels; fewer when a server sends larger ones.
    static constexpr qint64 memoryBytes = 96LL << 20;
    // What the tiles' replies may take of the URL cache's memory level.
    static constexpr qint64 urlCacheMemoryBytes = 8LL << 20;
    // A larger reply is no tile of ours; it fails that tile.
    static constexpr qint64 maxTileBytes = 2LL << 20;
    // A tile that failed is asked for again after a wait that doubles with
    // each failure in a row, from the first to the longest.
    static constexpr int firstRetryMs = 2000;
    static constexpr int longestRetryMs = 60000;

    explicit TileSource(TileSettings settings);
    ~TileSource();
    TileSource(const TileSource&) = delete;
    TileSource& operator=(const TileSource&) = delete;

    // Made from TileSettings::current() at first use.
    static std::shared_ptr<TileSource> shared();
    static void setShared(std::shared_ptr<TileSource> source);

    const TileSettings& settings() const { return settings_; }
    // The layers a map type draws, bottom first; empty when there are none.
    // A type without tiles of its own gets the standard layer, said once in the log.
    std::vector<TileLayer> layers(MapType type);

    static QUrl tileUrl(const QString& urlTemplate, int z, int x, int y);
    // Names this program to the tile servers, as their usage rules ask.
    static QByteArray userAgent();

    // The tile when it is in memory. Otherwise none, and with `load` it is
    // fetched (once at a time; a failed one again once its wait is over,
    // when the observers are told so that the maps still showing it ask).
    QImage tile(const TileLayer& layer, int z, int x, int y, bool load);

    struct TileRequest {
        TileLayer layer;
        int z = 0, x = 0, y = 0;
    };
    // What one map shows, most wanted first, and the tiles just around it.
    // The tiles in view that are neither in memory nor loading are fetched,
    // ahead of every load asked for before; loads held only by the tiles
    // around a map wait behind those in view, and loads that no map wants
    // any more are cancelled unless already sent, so that a fling or a fast
    // zoom does not leave the final view waiting behind the tiles it passed.
    void want(const void* owner, const std::vector<TileRequest>& inView, const std::vector<TileRequest>& around);
    // Decoded tiles in memory, in bytes.
    qint64 memoryUsage() const { return memoryUsage_; }
    void setMemoryLimit(qint64 bytes);
    bool isLoading() const { return !loading_.isEmpty(); }
    int loadingCount() const { return int(loading_.size()); }
    // Every fetch started, for those who need to know what was asked.
    int fetchCount() const { return fetches_; }
    void clearMemory();
    void setRetryWaits(int firstMs, int longestMs);

    // Told whenever a tile arrived. Removing an observer also drops what it wanted.
    void addObserver(const void* owner, std::function<void()> observer);
    void removeObserver(const void* owner);

private:
    static QString key(const TileLayer& layer, int z, int x, int y);
    // Whether a tile that failed may be asked for again; if not, a wake is set for when it may.
    bool retryIsDue(const QString& key);
    void fetch(const QString& key, const QUrl& url, int priority);
    void send(const QString& key, quint64 serial, const HttpRequest& request, bool fallBackToCache);
    void finish(const QString& key, quint64 serial, QImage image, const std::optional<QString>& error);
    void unwant(const void* owner, const QSet<QString>& keys);
    void trim();
    void remember(const QString& key, QImage image);
    void notifyObservers();
    // Tells the observers once the soonest wait asked for is over.
    void wakeAfter(qint64 ms);

    TileSettings settings_;
    QHash<QString, std::pair<QImage, std::list<QString>::iterator>> memory_;
    std::list<QString> order_;
    qint64 memoryUsage_ = 0;
    qint64 memoryLimit_ = memoryBytes;
    struct Load {
        quint64 serial = 0;
        std::shared_ptr<HttpTask> task;
        // The maps that want it, with the priority each gives it.
        QHash<const void*, int> owners;
        // Asked for through tile(): it runs to its end.
        bool kept = false;
    };
    QHash<QString, Load> loading_;
    quint64 nextSerial_ = 0;
    QHash<const void*, QSet<QString>> wants_;
    struct Failure {
        int inARow = 0;
        qint64 retryAt = 0;
    };
    QHash<QString, Failure> failures_;
    int firstRetryMs_ = firstRetryMs;
    int longestRetryMs_ = longestRetryMs;
    qint64 wakeAt_ = 0;
    std::vector<std::pair<const void*, std::function<void()>>> observers_;
    bool saidSatellite_ = false;
    bool saidLabels_ = false;
    bool saidFailure_ = false;
    int fetches_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform
