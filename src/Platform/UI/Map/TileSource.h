#pragma once

#include "Platform/UI/Map/TileSettings.h"

#include <QHash>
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
// shows the ones it kept), or from files. Decoded tiles stay in memory, the
// least recently used going first. Main thread only.
class TileSource {
public:
    static constexpr int tileSize = 256;
    static constexpr int memoryTiles = 384;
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
    bool isLoading() const { return !loading_.isEmpty(); }
    int loadingCount() const { return int(loading_.size()); }
    // Every fetch started, for those who need to know what was asked.
    int fetchCount() const { return fetches_; }
    void clearMemory();
    void setRetryWaits(int firstMs, int longestMs);

    // Told whenever a tile arrived.
    void addObserver(const void* owner, std::function<void()> observer);
    void removeObserver(const void* owner);

private:
    static QString key(const TileLayer& layer, int z, int x, int y);
    void fetch(const QString& key, const QUrl& url);
    void finish(const QString& key, QImage image, const std::optional<QString>& error);
    void remember(const QString& key, QImage image);
    void notifyObservers();
    // Tells the observers once the soonest wait asked for is over.
    void wakeAfter(qint64 ms);

    TileSettings settings_;
    QHash<QString, std::pair<QImage, std::list<QString>::iterator>> memory_;
    std::list<QString> order_;
    QSet<QString> loading_;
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
