/*
 * Builds audio resources by decoding a record, or from an address that initWithAddress stores both
 * as the URL string and as the address.
 */
#include "Model/Resource/AudioResource.h"

namespace player {

std::shared_ptr<AudioResource> AudioResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<AudioResource>();
    resource->decode(reader);
    return resource;
}

std::shared_ptr<AudioResource> AudioResource::fromUrlString(const QString& urlString)
{
    auto resource = std::make_shared<AudioResource>();
    resource->initWithAddress(urlString);
    return resource;
}

} // namespace player
