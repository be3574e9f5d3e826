/*
 * Keeps the decoded map tiles for the map views and loads the missing ones. layers() turns the
 * settings into the layers a map type draws, and want() and tile() start loads keyed by template
 * and z/x/y. Local files are decoded on a global queue and HTTP replies through the shared client,
 * and every result is handed to finish() on the main queue. finish() either stores the image in a
 * byte-bounded least-recently-used map or records a failure with a doubling retry wait. Each load
 * carries a serial, so a reply for a cancelled or replaced load is dropped, and observers are told
 * after each finished load and when a retry wait ends.
 */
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

// A function-local static, so the slot exists at first use; shared() fills it lazily, and after
// setShared() clears it, the next shared() builds a new source from the current settings.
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

TileSource::TileSource(TileSettings settings) : settings_(std::move(settings))
{
    // Decoded tiles are kept here; their replies get a small part of the URL cache's memory.
    for (const auto& urlTemplate : {settings_.standard, settings_.satellite, settings_.labels}) {
        // Only http and https templates get a cache share; file templates and cleared layers are
        // skipped.
        if (!urlTemplate || !urlTemplate->startsWith(u"http"))
            continue;
        const QString prefix = urlTemplate->left(urlTemplate->indexOf(u'{'));
        // A template that names its host in full; a placeholder before it would take every address.
        if (prefix.count(u'/') >= 3)
            HttpClient::setMemoryCacheShare(prefix, urlCacheMemoryBytes);
    }
}

TileSource::~TileSource()
{
    *alive_ = false;
}

std::shared_ptr<TileSource> TileSource::shared()
{
    // A reference into the static slot, so the source made here is the one later calls return.
    auto& source = sharedSource();
    if (!source)
        source = std::make_shared<TileSource>(TileSettings::current());
    return source;
}

void TileSource::setShared(std::shared_ptr<TileSource> source)
{
    sharedSource() = std::move(source);
}

// The standard type gets the standard layer alone, or nothing when it is cleared. Satellite and
// hybrid fall back to that same list when no satellite template is set, and hybrid stacks labels
// over satellite when labels are set. Each saidX_ flag makes one missing layer log once for the
// life of this source.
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

// Every occurrence of each placeholder is replaced; the template {z}/{x}/{y}.png with z 3, x 5, y
// 2 gives 3/5/2.png.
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
    // The player names itself by its organisation: its application name is the app's folder.
    QString program = QCoreApplication::organizationName();
    if (program.isEmpty())
        program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("player");
    QString version = AppEnvironment::bundleVersion();
    if (version.isEmpty())
        version = QStringLiteral("1.0");
    return QStringLiteral("%1/%2 (%3; app player on Qt %4)")
        .arg(program, version, AppEnvironment::appName(), QString::fromLatin1(qVersion()))
        .toUtf8();
}

// The template, a bar, then z/x/y: template T at z 3, x 5, y 2 gives T|3/5/2. The same coordinates
// on another layer get another key, while attribution and maximumZoom play no part.
QString TileSource::key(const TileLayer& layer, int z, int x, int y)
{
    return layer.urlTemplate + u'|' + QString::number(z) + u'/' + QString::number(x) + u'/' + QString::number(y);
}

QImage TileSource::tile(const TileLayer& layer, int z, int x, int y, bool load)
{
    const QString k = key(layer, z, x, y);
    auto found = memory_.find(k);
    if (found != memory_.end()) {
        // Moving the hit to the front of the order list makes trim() drop it last.
        order_.splice(order_.begin(), order_, found->second);
        return found->first;
    }
    if (!load)
        return {};
    if (auto loading = loading_.find(k); loading != loading_.end()) {
        // kept stops unwant() from cancelling this load when the maps that wanted it let go.
        loading->kept = true;
        return {};
    }
    if (retryIsDue(k)) {
        fetch(k, tileUrl(layer.urlTemplate, z, x, y), 0);
        // fetch() has just created the entry; kept is set on it after the call, and a load started
        // here gets priority 0.
        loading_[k].kept = true;
    }
    return {};
}

bool TileSource::retryIsDue(const QString& k)
{
    auto failed = failures_.find(k);
    if (failed == failures_.end())
        return true;
    const qint64 wait = failed->retryAt - QDateTime::currentMSecsSinceEpoch();
    if (wait <= 0)
        return true;
    // Still in view: asked for again once the wait is over.
    wakeAfter(wait);
    return false;
}

void TileSource::want(const void* owner, const std::vector<TileRequest>& inView, const std::vector<TileRequest>& around)
{
    QSet<QString> wanted;
    auto hold = [&](const TileRequest& r, int priority, bool load) {
        const QString k = key(r.layer, r.z, r.x, r.y);
        wanted.insert(k);
        if (memory_.contains(k))
            return;
        auto loading = loading_.find(k);
        if (loading == loading_.end()) {
            // Tiles around the view only join loads already running; they never start one.
            if (!load || !retryIsDue(k))
                return;
            fetch(k, tileUrl(r.layer.urlTemplate, r.z, r.x, r.y), priority);
            loading = loading_.find(k);
        }
        // The task runs at the highest priority any owner gives it, so a tile that one map has in
        // view is not held back by another map that has it only around.
        loading->owners[owner] = priority;
        if (loading->task) {
            int highest = priority;
            for (int p : std::as_const(loading->owners))
                highest = std::max(highest, p);
            loading->task->setPriority(highest);
        }
    };
    // Everything asked for before waits behind what is in view now, the middle first.
    const int top = int(inView.size());
    // With four tiles in view, they get priorities 4, 3, 2 and 1 in the order given; tiles around
    // get 0.
    for (int i = 0; i < top; ++i)
        hold(inView[size_t(i)], top - i, true);
    for (const auto& r : around)
        if (!wanted.contains(key(r.layer, r.z, r.x, r.y)))
            hold(r, 0, false);
    // The keys this owner wanted last time but not now; wants_ is replaced before they are
    // released.
    QSet<QString> gone = wants_.value(owner);
    gone.subtract(wanted);
    wants_[owner] = std::move(wanted);
    unwant(owner, gone);
}

void TileSource::unwant(const void* owner, const QSet<QString>& keys)
{
    for (const QString& k : keys) {
        auto loading = loading_.find(k);
        if (loading == loading_.end())
            continue;
        loading->owners.remove(owner);
        // One on its way ends and is kept: the server does its work anyway,
        // and a map that comes back finds it.
        if (!loading->owners.isEmpty() || loading->kept || !loading->task || loading->task->hasStarted())
            continue;
        // Its reply, should one still come, finds no load to finish.
        auto task = loading->task;
        // Erasing before cancelling makes the serial check in finish() drop any reply that still
        // arrives; a reply flagged as cancelled returns at once in send().
        loading_.erase(loading);
        task->cancel();
    }
}

void TileSource::fetch(const QString& k, const QUrl& url, int priority)
{
    // Each fetch gets a new serial, so a later fetch of the same key outdates every reply to an
    // earlier one.
    const quint64 serial = ++nextSerial_;
    // Creates the entry or reuses one, keeping its owners and kept flag.
    Load& load = loading_[k];
    load.serial = serial;
    ++fetches_;
    std::weak_ptr<bool> alive = alive_;

    if (url.isLocalFile()) {
        DispatchQueue::global(QoS::userInitiated).async([this, alive, k, serial, path = url.toLocalFile()] {
            QImage image(path);
            std::optional<QString> error;
            if (image.isNull())
                error = QStringLiteral("no tile at ") + path;
            DispatchQueue::main().async([this, alive, k, serial, image = std::move(image), error] {
                if (alive.lock())
                    finish(k, serial, image, error);
            });
        });
        return;
    }

    HttpRequest request = HttpRequest::get(url);
    request.headers.append({QByteArray("User-Agent"), userAgent()});
    request.timeoutSeconds = 20;
    request.maxBodyBytes = maxTileBytes;
    request.priority = priority;
    send(k, serial, request, true);
}

void TileSource::send(const QString& k, quint64 serial, const HttpRequest& request, bool fallBackToCache)
{
    std::weak_ptr<bool> alive = alive_;
    // Hands the result to finish() on the main queue, where it is dropped once this source is
    // gone.
    auto done = [this, alive, k, serial](QImage image, std::optional<QString> error) {
        DispatchQueue::main().async([this, alive, k, serial, image = std::move(image), error] {
            if (alive.lock())
                finish(k, serial, image, error);
        });
    };
    auto task = HttpClient::shared().send(request, [this, alive, k, serial, request, fallBackToCache, done](const HttpResponse& response) {
        if (response.errorKind == HttpErrorKind::cancelled)
            return;
        // Offline, a tile kept in the cache shows however old it is.
        if (fallBackToCache && alive.lock()
            && (response.errorKind == HttpErrorKind::transport || response.errorKind == HttpErrorKind::timedOut)) {
            auto load = loading_.find(k);
            // A cancelled or replaced load is not retried.
            if (load == loading_.end() || load->serial != serial)
                return;
            HttpRequest kept = request;
            kept.cachePolicy = CachePolicy::returnCacheDataElseLoad;
            kept.timeoutSeconds = 5;
            if (load->task)
                kept.priority = load->task->priority();
            send(k, serial, kept, false);
            return;
        }
        // A failed reply, or one outside 200 to 299, fails the tile, and the status is the error
        // text when the client gave none.
        if (!response.ok() || response.statusCode < 200 || response.statusCode >= 300) {
            done({}, response.error.value_or(QStringLiteral("HTTP status %1").arg(response.statusCode)));
            return;
        }
        // Decoding runs off the main thread; bytes that are no image fail the tile.
        DispatchQueue::global(QoS::userInitiated).async([body = response.body, done] {
            QImage image = QImage::fromData(body);
            done(image, image.isNull() ? std::optional<QString>(QStringLiteral("a tile that is no picture")) : std::nullopt);
        });
    });
    // The task is stored only while the load is still current, because a fast reply or a cancel
    // may already have removed or replaced it.
    if (auto load = loading_.find(k); load != loading_.end() && load->serial == serial)
        load->task = std::move(task);
}

void TileSource::finish(const QString& k, quint64 serial, QImage image, const std::optional<QString>& error)
{
    auto load = loading_.find(k);
    // Cancelled, and maybe asked for anew since.
    if (load == loading_.end() || load->serial != serial)
        return;
    loading_.erase(load);
    if (error) {
        Failure& failure = failures_[k];
        // inARow counts up from 0, so the waits run 2000, 4000, 8000, 16000 and 32000 ms, then
        // stop at 60000 on the sixth failure. Capping the shift at 16 keeps it from overflowing
        // however many failures come in a row.
        const int doublings = std::min(failure.inARow++, 16);
        const qint64 wait = std::min<qint64>(qint64(firstRetryMs_) << doublings, longestRetryMs_);
        failure.retryAt = QDateTime::currentMSecsSinceEpoch() + wait;
        // Failures log once until a success clears saidFailure_.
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
    // The copy lets an observer add or remove observers without breaking this loop.
    const auto observers = observers_;
    for (const auto& [owner, observer] : observers)
        observer();
}

void TileSource::setRetryWaits(int firstMs, int longestMs)
{
    // The first wait is at least 1 ms and the longest at least the first: (0, -5) gives 1 and 1.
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
        // A later wakeAfter() with an earlier time changed wakeAt_, so this older wake does
        // nothing.
        if (!alive.lock() || wakeAt_ != at)
            return;
        wakeAt_ = 0;
        notifyObservers();
    });
}

void TileSource::remember(const QString& k, QImage image)
{
    // Replacing a tile first takes the old image's bytes and order entry out, keeping memoryUsage_
    // the sum of the kept images.
    if (auto old = memory_.find(k); old != memory_.end()) {
        memoryUsage_ -= old->first.sizeInBytes();
        order_.erase(old->second);
        memory_.erase(old);
    }
    memoryUsage_ += image.sizeInBytes();
    order_.push_front(k);
    memory_.insert(k, {std::move(image), order_.begin()});
    trim();
}

void TileSource::trim()
{
    // The tile just come stays, whatever its size.
    while (order_.size() > 1 && memoryUsage_ > memoryLimit_) {
        // Evicts from the back, the least recently used.
        auto last = memory_.find(order_.back());
        memoryUsage_ -= last->first.sizeInBytes();
        memory_.erase(last);
        order_.pop_back();
    }
}

void TileSource::setMemoryLimit(qint64 bytes)
{
    // A negative limit counts as 0, after which trim() keeps only the newest tile.
    memoryLimit_ = std::max<qint64>(0, bytes);
    trim();
}

void TileSource::clearMemory()
{
    // Loads, failures and wants are left as they are.
    memory_.clear();
    order_.clear();
    memoryUsage_ = 0;
}

void TileSource::addObserver(const void* owner, std::function<void()> observer)
{
    observers_.emplace_back(owner, std::move(observer));
}

void TileSource::removeObserver(const void* owner)
{
    std::erase_if(observers_, [owner](const auto& entry) { return entry.first == owner; });
    // take() removes the owner's wants, and releasing them cancels the loads that only it held.
    unwant(owner, wants_.take(owner));
}

} // namespace platform
