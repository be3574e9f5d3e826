/*
 * Builds the process-wide resource table from the app file's table block and serves it by position
 * and by name. decode reads a signed count, then for each record a type byte and a body read by
 * makeResource, stopping at the first overrun or unknown type. Named records are appended to
 * resources_ and inserted into resourcesByName_. Both containers are touched only under mutex_, so
 * lookups may run while a decode appends. Records added before a failure stay in the table.
 */
#include "Managers/ResourceManager.h"

#include "Model/Resource/AudioResource.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Resource/FeedResource.h"
#include "Model/Resource/FileResource.h"
#include "Model/Resource/FontResource.h"
#include "Model/Resource/ImageResource.h"
#include "Model/Resource/TextResource.h"
#include "Model/Resource/TileSetResource.h"
#include "Model/Resource/VideoResource.h"
#include "Model/Resource/ZipResource.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

namespace player {

namespace {

// Each type reads its own body layout; text, text items and card files share one reader. Yields
// null for a value outside the listed cases.
std::shared_ptr<Resource> makeResource(ResourceType type, BinaryReader& reader)
{
    switch (type) {
    case ResourceType::file: return FileResource::make(reader);
    case ResourceType::text:
    case ResourceType::textItem:
    case ResourceType::cardFile: return TextResource::make(reader);
    case ResourceType::image: return ImageResource::make(reader);
    case ResourceType::font: return FontResource::make(reader);
    case ResourceType::tileSet: return TileSetResource::make(reader);
    case ResourceType::collection: return CollectionResource::make(reader);
    case ResourceType::feed: return FeedResource::make(reader);
    case ResourceType::audio: return AudioResource::make(reader);
    case ResourceType::video: return VideoResource::make(reader);
    case ResourceType::zip: return ZipResource::make(reader);
    }
    return nullptr;
}

// Returns false so decode can return the result directly after logging the record index.
bool endsEarly(int record)
{
    LOG_ERROR(QStringLiteral("The resource table ends inside record %1.").arg(record));
    return false;
}

} // namespace

ResourceManager& ResourceManager::sharedInstance()
{
    // A function-local static is built once, on the first call, with thread-safe initialisation.
    static ResourceManager manager;
    return manager;
}

void ResourceManager::resetForTesting()
{
    std::lock_guard lock(mutex_);
    // Callers still holding a resource keep it alive through its shared pointer.
    resourcesByName_.clear();
    resources_.clear();
}

bool ResourceManager::decode(BinaryReader& reader)
{
    const int count = reader.readShort();
    if (count < 0) {
        LOG_ERROR(QStringLiteral("Invalid resource count: %1").arg(count));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Capacity grows by what reader.reservable grants for count, not by count itself.
        resources_.reserve(resources_.size() + reader.reservable(count));
        resourcesByName_.reserve(resourcesByName_.size() + qsizetype(reader.reservable(count)));
    }
    for (int i = 0; i < count; ++i) {
        const int raw = reader.readUnsignedByte();
        // A missing byte reads as 0, a valid type: a cut-short file would
        // otherwise count out up to 32767 empty file records and pass.
        if (reader.overran())
            return endsEarly(i);
        auto type = ResourceTypes::fromRawValue(raw);
        if (!type) {
            // The table carries no lengths: the body can't be skipped, and
            // every later byte would be read out of step.
            LOG_ERROR(QStringLiteral("Unknown resource type %1 at record %2: the resource table can't be read.")
                          .arg(raw)
                          .arg(i));
            return false;
        }
        auto resource = makeResource(*type, reader);
        // A record whose body ran past the end is dropped, not added.
        if (reader.overran())
            return endsEarly(i);
        // The file's positions count only named records: a nameless one takes none.
        auto name = resource->name();
        if (!name)
            continue;
        // The lock is held for one record at a time, so lookups are not blocked for the whole
        // decode.
        std::lock_guard lock(mutex_);
        resources_.push_back(resource);
        // insert replaces an earlier entry of the same name while resources_ keeps both: each
        // stays reachable by position, and the name finds the latest.
        resourcesByName_.insert(*name, resource);
    }
    return true;
}

std::shared_ptr<Resource> ResourceManager::resource(int index) const
{
    std::lock_guard lock(mutex_);
    // Positions count named records only: index 2 is the third named record.
    if (index < 0 || size_t(index) >= resources_.size())
        return nullptr;
    return resources_[size_t(index)];
}

std::shared_ptr<Resource> ResourceManager::resource(const std::optional<QString>& name) const
{
    if (!name)
        return nullptr;
    std::lock_guard lock(mutex_);
    return resourcesByName_.value(*name);
}

std::optional<QString> ResourceManager::sharedName(const QString& name) const
{
    std::lock_guard lock(mutex_);
    const auto found = resourcesByName_.constFind(name);
    if (found == resourcesByName_.cend())
        return std::nullopt;
    return found.key();
}

void ResourceManager::clearCaches()
{
    std::vector<std::shared_ptr<Resource>> all;
    {
        std::lock_guard lock(mutex_);
        // Copying the list lets clearCache run without mutex_ held.
        all = resources_;
    }
    for (const auto& resource : all)
        resource->clearCache();
}

} // namespace player
