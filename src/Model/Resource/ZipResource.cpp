/*
 * Builds a web archive resource by decoding its record.
 */
#include "Model/Resource/ZipResource.h"

namespace player {

std::shared_ptr<ZipResource> ZipResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<ZipResource>();
    resource->decode(reader);
    return resource;
}

} // namespace player
