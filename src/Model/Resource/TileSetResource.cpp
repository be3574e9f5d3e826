/*
 * Builds a tile set from a record that holds only the common resource prefix.
 */
#include "Model/Resource/TileSetResource.h"

namespace player {

std::shared_ptr<TileSetResource> TileSetResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<TileSetResource>();
    resource->decode(reader);
    return resource;
}

} // namespace player
