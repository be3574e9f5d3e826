#pragma once

#include <QCache>
#include <QHash>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QUrl>
#include <map>
#include <memory>

namespace platform {

// The URL cache of the HTTP client: a disk cache with a memory level in front
// of it, so that replies read often are not read from disk each time. The
// memory level holds what was read or revalidated lately, least recently used
// out first. Used on the main thread only, as the network stack is.
class UrlCache : public QNetworkDiskCache {
public:
    explicit UrlCache(QObject* parent = nullptr);

    void setMemoryCapacity(qint64 bytes);
    qint64 memoryCapacity() const;
    qint64 memoryCacheSize() const;
    // Replies whose address starts with the prefix keep to a part of the
    // memory level of their own, so that many of them cannot push the others
    // out; 0 keeps them on disk only.
    void setMemoryShare(const QString& urlPrefix, qint64 bytes);
    qint64 memoryShareSize(const QString& urlPrefix) const;

    QNetworkCacheMetaData metaData(const QUrl& url) override;
    void updateMetaData(const QNetworkCacheMetaData& metaData) override;
    QIODevice* data(const QUrl& url) override;
    bool remove(const QUrl& url) override;
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;
    void insert(QIODevice* device) override;
    void clear() override;

private:
    struct Entry {
        QNetworkCacheMetaData metaData;
        QByteArray data;
    };
    using Level = QCache<QUrl, Entry>;
    Level& levelFor(const QUrl& url);

    Level memory_;
    std::map<QString, std::unique_ptr<Level>> shares_;
    QHash<QIODevice*, QUrl> pending_;
};

} // namespace platform
