#include "Platform/Foundation/UrlCache.h"

#include <QBuffer>
#include <limits>

namespace platform {

UrlCache::UrlCache(QObject* parent) : QNetworkDiskCache(parent) {}

void UrlCache::setMemoryCapacity(qint64 bytes)
{
    memory_.setMaxCost(static_cast<qsizetype>(std::clamp<qint64>(bytes, 0, std::numeric_limits<qsizetype>::max())));
}

qint64 UrlCache::memoryCapacity() const { return memory_.maxCost(); }

qint64 UrlCache::memoryCacheSize() const { return memory_.totalCost(); }

QNetworkCacheMetaData UrlCache::metaData(const QUrl& url)
{
    if (Entry* entry = memory_.object(url))
        return entry->metaData;
    return QNetworkDiskCache::metaData(url);
}

void UrlCache::updateMetaData(const QNetworkCacheMetaData& metaData)
{
    QNetworkDiskCache::updateMetaData(metaData);
    if (Entry* entry = memory_.object(metaData.url()))
        entry->metaData = metaData;
}

QIODevice* UrlCache::data(const QUrl& url)
{
    if (Entry* entry = memory_.object(url)) {
        auto* buffer = new QBuffer;
        buffer->setData(entry->data);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    QIODevice* device = QNetworkDiskCache::data(url);
    if (!device)
        return nullptr;
    QByteArray bytes = device->readAll();
    delete device;
    QNetworkCacheMetaData meta = QNetworkDiskCache::metaData(url);
    if (meta.isValid()) {
        // Larger than the whole memory level: QCache refuses it and deletes the entry.
        memory_.insert(url, new Entry{meta, bytes}, std::max<qsizetype>(1, bytes.size()));
    }
    auto* buffer = new QBuffer;
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

bool UrlCache::remove(const QUrl& url)
{
    memory_.remove(url);
    // An aborted write ends here instead of in insert(); its device is gone then.
    pending_.removeIf([&](const auto& it) { return it.value() == url; });
    return QNetworkDiskCache::remove(url);
}

QIODevice* UrlCache::prepare(const QNetworkCacheMetaData& metaData)
{
    QIODevice* device = QNetworkDiskCache::prepare(metaData);
    if (device)
        pending_.insert(device, metaData.url());
    return device;
}

void UrlCache::insert(QIODevice* device)
{
    // A newer reply replaces the one held in memory; it is read back from disk on demand.
    if (auto it = pending_.find(device); it != pending_.end()) {
        memory_.remove(it.value());
        pending_.erase(it);
    }
    QNetworkDiskCache::insert(device);
}

void UrlCache::clear()
{
    memory_.clear();
    QNetworkDiskCache::clear();
}

} // namespace platform
