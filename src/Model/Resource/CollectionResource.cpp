#include "Model/Resource/CollectionResource.h"

#include "Utils/BinaryReader.h"

namespace player {

std::shared_ptr<CollectionResource> CollectionResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<CollectionResource>();
    resource->decode(reader);
    return resource;
}

bool CollectionResource::decode(BinaryReader& reader)
{
    if (!Resource::decode(reader))
        return false;
    if (online()) {
        auto key = reader.readString();
        std::lock_guard lock(mutex_);
        key_ = key;
    }
    return true;
}

std::optional<QString> CollectionResource::key() const
{
    std::lock_guard lock(mutex_);
    return key_;
}

} // namespace player
