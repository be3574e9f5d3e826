/*
 * Keeps the fields every resource kind shares behind one mutex, reads their common record prefix,
 * and maps raw file bytes to resource kinds and cache policies. Subclasses call Resource::decode
 * first and read their own fields after it. The copy constructor and copy() carry the five common
 * fields over to a new object that has its own mutex.
 */
#include "Model/Resource/Resource.h"

#include "Utils/BinaryReader.h"

namespace player {

namespace ResourceTypes {
std::optional<ResourceType> fromRawValue(int raw)
{
    // Raw values 0 through 11 are kinds; a negative value such as -1 also gives none.
    if (raw < 0 || raw > int(ResourceType::zip))
        return std::nullopt;
    return static_cast<ResourceType>(raw);
}
} // namespace ResourceTypes

namespace ResourceCaches {
ResourceCache fromRawValue(int raw)
{
    // An unknown policy, for example 7, falls back to noCache instead of failing, so the record is
    // still read.
    if (raw < 0 || raw > int(ResourceCache::full))
        return ResourceCache::noCache;
    return static_cast<ResourceCache>(raw);
}
} // namespace ResourceCaches

Resource::Resource(const Resource& other)
    : Decodable()
    , std::enable_shared_from_this<Resource>()
{
    // Locking the source makes all five fields come from one state; the new object's mutex is a
    // fresh one.
    std::lock_guard lock(other.mutex_);
    online_ = other.online_;
    name_ = other.name_;
    downloaded_ = other.downloaded_;
    url_ = other.url_;
    resourceCache_ = other.resourceCache_;
}

std::shared_ptr<Resource> Resource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<Resource>();
    resource->decode(reader);
    return resource;
}

std::shared_ptr<Resource> Resource::fromUrlString(const QString& urlString)
{
    auto resource = std::make_shared<Resource>();
    resource->initWithUrlString(urlString);
    return resource;
}

void Resource::initWithUrlString(const QString& urlString)
{
    std::lock_guard lock(mutex_);
    // Every common field is reset, so the url and any earlier download state are dropped.
    online_ = true;
    name_ = urlString;
    downloaded_ = false;
    url_.reset();
    resourceCache_ = ResourceCache::noCache;
}

bool Resource::decode(BinaryReader& reader)
{
    // Only the byte 1 means online. Any other value means offline, and then no cache byte follows.
    const bool isOnline = reader.readUnsignedByte() == 1;
    std::optional<ResourceCache> cache;
    if (isOnline)
        cache = ResourceCaches::fromRawValue(reader.readUnsignedByte());
    // All reads finish before the lock is taken, so the lock covers only the assignments.
    auto readName = reader.readString();

    std::lock_guard lock(mutex_);
    online_ = isOnline;
    // An offline record leaves downloaded_ and resourceCache_ as they were; decode never touches
    // url_.
    if (isOnline) {
        downloaded_ = false;
        resourceCache_ = *cache;
    }
    name_ = readName;
    // Always true: this method does not check for reader failure.
    return true;
}

std::shared_ptr<Resource> Resource::copy() const
{
    return std::make_shared<Resource>(*this);
}

bool Resource::online() const
{
    std::lock_guard lock(mutex_);
    return online_;
}

void Resource::setOnline(bool online)
{
    std::lock_guard lock(mutex_);
    online_ = online;
}

std::optional<QString> Resource::name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

void Resource::setName(const std::optional<QString>& name)
{
    std::lock_guard lock(mutex_);
    name_ = name;
}

bool Resource::downloaded() const
{
    std::lock_guard lock(mutex_);
    return downloaded_;
}

void Resource::setDownloaded(bool downloaded)
{
    std::lock_guard lock(mutex_);
    downloaded_ = downloaded;
}

std::optional<QUrl> Resource::url() const
{
    std::lock_guard lock(mutex_);
    return url_;
}

void Resource::setUrl(const std::optional<QUrl>& url)
{
    std::lock_guard lock(mutex_);
    url_ = url;
}

ResourceCache Resource::resourceCache() const
{
    std::lock_guard lock(mutex_);
    return resourceCache_;
}

void Resource::setResourceCache(ResourceCache cache)
{
    std::lock_guard lock(mutex_);
    resourceCache_ = cache;
}

} // namespace player
