/*
 * Builds a video resource either from its record or from an address given at run time; in the
 * second case the address is also its video address.
 */
#include "Model/Resource/VideoResource.h"

namespace player {

std::shared_ptr<VideoResource> VideoResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<VideoResource>();
    resource->decode(reader);
    return resource;
}

std::shared_ptr<VideoResource> VideoResource::fromUrlString(const QString& urlString)
{
    auto resource = std::make_shared<VideoResource>();
    resource->initWithAddress(urlString);
    return resource;
}

} // namespace player
