/*
 * Puts in-memory QCache levels in front of QNetworkDiskCache: a main level, plus one level per URL
 * prefix share, picked by levelFor. Reads try memory first and fill it from disk on a miss. Writes
 * go to disk: prepare records each device's URL, so insert drops the stale memory copy only when
 * the new reply is committed. Costs are body sizes in bytes.
 */
#include "Platform/Foundation/UrlCache.h"

#include <QBuffer>
#include <limits>

namespace platform {

UrlCache::UrlCache(QObject* parent) : QNetworkDiskCache(parent) {}

void UrlCache::setMemoryCapacity(qint64 bytes)
{
    // Negative values clamp to 0, and values beyond qsizetype clamp to its maximum.
    memory_.setMaxCost(static_cast<qsizetype>(std::clamp<qint64>(bytes, 0, std::numeric_limits<qsizetype>::max())));
}

qint64 UrlCache::memoryCapacity() const { return memory_.maxCost(); }

qint64 UrlCache::memoryCacheSize() const
{
    qint64 size = memory_.totalCost();
    for (const auto& [prefix, level] : shares_)
        size += level->totalCost();
    return size;
}

void UrlCache::setMemoryShare(const QString& urlPrefix, qint64 bytes)
{
    // Only a new share pulls matching entries out of the main level, so no URL stays cached in two
    // levels; resizing an existing share moves nothing.
    auto& level = shares_[urlPrefix];
    if (!level) {
        level = std::make_unique<Level>();
        // What the main level held of these moves over.
        const auto keys = memory_.keys();
        for (const QUrl& url : keys)
            if (url.toString().startsWith(urlPrefix))
                memory_.remove(url);
    }
    level->setMaxCost(static_cast<qsizetype>(std::clamp<qint64>(bytes, 0, std::numeric_limits<qsizetype>::max())));
}

qint64 UrlCache::memoryShareSize(const QString& urlPrefix) const
{
    auto it = shares_.find(urlPrefix);
    return it == shares_.end() ? 0 : it->second->totalCost();
}

UrlCache::Level& UrlCache::levelFor(const QUrl& url)
{
    if (!shares_.empty()) {
        const QString text = url.toString();
        for (auto& [prefix, level] : shares_)
            if (text.startsWith(prefix))
                return *level;
    }
    return memory_;
}

QNetworkCacheMetaData UrlCache::metaData(const QUrl& url)
{
    if (Entry* entry = levelFor(url).object(url))
        return entry->metaData;
    return QNetworkDiskCache::metaData(url);
}

void UrlCache::updateMetaData(const QNetworkCacheMetaData& metaData)
{
    // Disk is updated first, then the memory copy, if any, takes the same metadata, so both answer
    // alike.
    QNetworkDiskCache::updateMetaData(metaData);
    if (Entry* entry = levelFor(metaData.url()).object(metaData.url()))
        entry->metaData = metaData;
}

QIODevice* UrlCache::data(const QUrl& url)
{
    Level& level = levelFor(url);
    if (Entry* entry = level.object(url)) {
        // Each call gets its own buffer over a copy of the held bytes.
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
    // The disk device is read to the end and deleted. The entry goes into memory only with valid
    // metadata, at a cost of its byte count, and at least 1 for an empty body.
    QNetworkCacheMetaData meta = QNetworkDiskCache::metaData(url);
    if (meta.isValid()) {
        // Larger than the whole memory level: QCache refuses it and deletes the entry.
        level.insert(url, new Entry{meta, bytes}, std::max<qsizetype>(1, bytes.size()));
    }
    auto* buffer = new QBuffer;
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

bool UrlCache::remove(const QUrl& url)
{
    levelFor(url).remove(url);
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
        // The old copy is removed only now, so reads made while the new reply was being written
        // still got the old one.
        levelFor(it.value()).remove(it.value());
        pending_.erase(it);
    }
    QNetworkDiskCache::insert(device);
}

void UrlCache::clear()
{
    memory_.clear();
    for (auto& [prefix, level] : shares_)
        level->clear();
    QNetworkDiskCache::clear();
}

} // namespace platform
