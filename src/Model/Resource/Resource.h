#pragma once

#include "Model/Resource/ResourceType.h"
#include "Protocols/Decodable.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>

namespace player {

// A typed asset of the app (text, image, font, file, clip, feed, archive, tile
// set, collection), referred to by its position in the resource table or by
// its name. Every record starts with the same prefix: online flag, cache
// policy when online, name.
//
// Resources of the table are shared between the loader thread, the main thread
// and completions of the media cache, so their state sits behind a lock.
class Resource : public Decodable, public std::enable_shared_from_this<Resource> {
public:
    Resource() = default;
    // The five common fields of `other`.
    Resource(const Resource& other);
    Resource& operator=(const Resource&) = delete;

    // A plain resource read from the record prefix; kept whatever decode said.
    static std::shared_ptr<Resource> make(BinaryReader& reader);
    // An online resource named by an address given at run time.
    static std::shared_ptr<Resource> fromUrlString(const QString& urlString);

    // Reads the common prefix; true.
    bool decode(BinaryReader& reader) override;
    // A plain Resource with the common fields; kinds that copy their own fields override it.
    virtual std::shared_ptr<Resource> copy() const;
    // Drops content held in memory; nothing for the kinds without any.
    virtual void clearCache() {}

    bool online() const;
    void setOnline(bool online);
    std::optional<QString> name() const;
    void setName(const std::optional<QString>& name);
    bool downloaded() const;
    void setDownloaded(bool downloaded);
    std::optional<QUrl> url() const;
    void setUrl(const std::optional<QUrl>& url);
    ResourceCache resourceCache() const;
    void setResourceCache(ResourceCache cache);

protected:
    // For the kinds built from an address: online, named by it.
    void initWithUrlString(const QString& urlString);

    mutable std::mutex mutex_;

private:
    bool online_ = false;
    std::optional<QString> name_;
    bool downloaded_ = false;
    std::optional<QUrl> url_;
    ResourceCache resourceCache_ = ResourceCache::noCache;
};

} // namespace player
