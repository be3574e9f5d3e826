#include "Platform/UI/Map/TileSource.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

namespace platform {

namespace {

std::shared_ptr<TileSource>& sharedSource()
{
    static std::shared_ptr<TileSource> source;
    return source;
}

// A layer as drawn: the default server's tiles carry its attribution.
TileLayer layerFor(const QString& urlTemplate)
{
    TileLayer layer;
    layer.urlTemplate = urlTemplate;
    if (urlTemplate == TileSettings::openStreetMapTemplate)
        layer.attribution = TileSettings::openStreetMapAttribution;
    return layer;
}

} // namespace

TileSource::TileSource(TileSettings settings) : settings_(std::move(settings)) {}

TileSource::~TileSource()
{
    *alive_ = false;
}

std::shared_ptr<TileSource> TileSource::shared()
{
    auto& source = sharedSource();
    if (!source)
        source = std::make_shared<TileSource>(TileSettings::current());
    return source;
}

void TileSource::setShared(std::shared_ptr<TileSource> source)
{
    sharedSource() = std::move(source);
}

std::vector<TileLayer> TileSource::layers(MapType type)
{
    std::vector<TileLayer> result;
    auto standard = [&] {
        if (settings_.standard)
            result.push_back(layerFor(*settings_.standard));
        return result;
    };
    if (type == MapType::standard)
        return standard();
    if (!settings_.satellite) {
        if (!saidSatellite_) {
            saidSatellite_ = true;
            LOG_INFO(QStringLiteral("No satellite map tiles are set; the map shows the standard tiles"));
        }
        return standard();
    }
    result.push_back(layerFor(*settings_.satellite));
    if (type == MapType::hybrid) {
        if (settings_.labels) {
            result.push_back(layerFor(*settings_.labels));
        } else if (!saidLabels_) {
            saidLabels_ = true;
            LOG_INFO(QStringLiteral("No map label tiles are set; the hybrid map shows the satellite tiles alone"));
        }
    }
    return result;
}

QUrl TileSource::tileUrl(const QString& urlTemplate, int z, int x, int y)
{
    QString s = urlTemplate;
    s.replace(QStringLiteral("{z}"), QString::number(z));
    s.replace(QStringLiteral("{x}"), QString::number(x));
    s.replace(QStringLiteral("{y}"), QString::number(y));
    return QUrl(s);
}

QByteArray TileSource::userAgent()
{
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("player");
    QString version = AppEnvironment::bundleVersion();
    if (version.isEmpty())
        version = QStringLiteral("1.0");
    return QStringLiteral("%1/%2 (%3; app player on Qt %4)")
        .arg(program, version, AppEnvironment::appName(), QString::fromLatin1(qVersion()))
        .toUtf8();
}

QString TileSource::key(const TileLayer& layer, int z, int x, int y)
{
    return layer.urlTemplate + u'|' + QString::number(z) + u'/' + QString::number(x) + u'/' + QString::number(y);
}

QImage TileSource::tile(const TileLayer& layer, int z, int x, int y, bool load)
{
    const QString k = key(layer, z, x, y);
    auto found = memory_.find(k);
    if (found != memory_.end()) {
        order_.splice(order_.begin(), order_, found->second);
        return found->first;
    }
    if (!load || loading_.contains(k))
        return {};
    if (auto failed = failures_.find(k); failed != failures_.end()) {
        const qint64 wait = failed->retryAt - QDateTime::currentMSecsSinceEpoch();
        if (wait > 0) {
            // Still in view: asked for again once the wait is over.
            wakeAfter(wait);
            return {};
        }
    }
    fetch(k, tileUrl(layer.urlTemplate, z, x, y));
    return {};
}

void TileSource::fetch(const QString& k, const QUrl& url)
{
    loading_.insert(k);
    ++fetches_;
    std::weak_ptr<bool> alive = alive_;
    auto done = [this, alive, k](QImage image, std::optional<QString> error) {
        DispatchQueue::main().async([this, alive, k, image = std::move(image), error] {
            if (alive.lock())
                finish(k, image, error);
        });
    };

    if (url.isLocalFile()) {
        DispatchQueue::global(QoS::userInitiated).async([path = url.toLocalFile(), done] {
            QImage image(path);
            done(image, image.isNull() ? std::optional<QString>(QStringLiteral("no tile at ") + path) : std::nullopt);
        });
        return;
    }

    HttpRequest request = HttpRequest::get(url);
    request.headers.append({QByteArray("User-Agent"), userAgent()});
    request.timeoutSeconds = 20;
    request.maxBodyBytes = maxTileBytes;
    auto decode = [done](const HttpResponse& response) {
        if (!response.ok() || response.statusCode < 200 || response.statusCode >= 300) {
            done({}, response.error.value_or(QStringLiteral("HTTP status %1").arg(response.statusCode)));
            return;
        }
        DispatchQueue::global(QoS::userInitiated).async([body = response.body, done] {
            QImage image = QImage::fromData(body);
            done(image, image.isNull() ? std::optional<QString>(QStringLiteral("a tile that is no picture")) : std::nullopt);
        });
    };
    HttpClient::shared().send(request, [request, decode](const HttpResponse& response) {
        // Offline, a tile kept in the cache shows however old it is.
        if (response.errorKind == HttpErrorKind::transport || response.errorKind == HttpErrorKind::timedOut) {
            HttpRequest kept = request;
            kept.cachePolicy = CachePolicy::returnCacheDataElseLoad;
            kept.timeoutSeconds = 5;
            HttpClient::shared().send(kept, [decode, response](const HttpResponse& again) {
                decode(again.ok() ? again : response);
            });
            return;
        }
        decode(response);
    });
}

void TileSource::finish(const QString& k, QImage image, const std::optional<QString>& error)
{
    loading_.remove(k);
    if (error) {
        Failure& failure = failures_[k];
        const int doublings = std::min(failure.inARow++, 16);
        const qint64 wait = std::min<qint64>(qint64(firstRetryMs_) << doublings, longestRetryMs_);
        failure.retryAt = QDateTime::currentMSecsSinceEpoch() + wait;
        if (!saidFailure_) {
            saidFailure_ = true;
            LOG_WARNING(QStringLiteral("Could not load map tiles: ") + *error);
        }
    } else {
        failures_.remove(k);
        saidFailure_ = false;
        // Opaque tiles stay opaque, which Qt copies without blending.
        remember(k, image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    }
    notifyObservers();
}

void TileSource::notifyObservers()
{
    const auto observers = observers_;
    for (const auto& [owner, observer] : observers)
        observer();
}

void TileSource::setRetryWaits(int firstMs, int longestMs)
{
    firstRetryMs_ = std::max(1, firstMs);
    longestRetryMs_ = std::max(firstRetryMs_, longestMs);
}

void TileSource::wakeAfter(qint64 ms)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 at = now + ms;
    // A wake whose time has passed without it firing was dropped: it holds nothing back.
    if (wakeAt_ > now && wakeAt_ <= at)
        return;
    wakeAt_ = at;
    std::weak_ptr<bool> alive = alive_;
    // Waits that end later are asked for again by the redraws this one brings.
    DispatchQueue::main().asyncAfter(int(ms), [this, alive, at] {
        if (!alive.lock() || wakeAt_ != at)
            return;
        wakeAt_ = 0;
        notifyObservers();
    });
}

void TileSource::remember(const QString& k, QImage image)
{
    order_.push_front(k);
    memory_.insert(k, {std::move(image), order_.begin()});
    while (int(order_.size()) > memoryTiles) {
        memory_.remove(order_.back());
        order_.pop_back();
    }
}

void TileSource::clearMemory()
{
    memory_.clear();
    order_.clear();
}

void TileSource::addObserver(const void* owner, std::function<void()> observer)
{
    observers_.emplace_back(owner, std::move(observer));
}

void TileSource::removeObserver(const void* owner)
{
    std::erase_if(observers_, [owner](const auto& entry) { return entry.first == owner; });
}

} // namespace platform
