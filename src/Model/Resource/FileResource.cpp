/*
 * Builds a FileResource either by decoding a binary record or from an address given as text.
 */
#include "Model/Resource/FileResource.h"

namespace player {

std::shared_ptr<FileResource> FileResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<FileResource>();
    resource->decode(reader);
    return resource;
}

std::shared_ptr<FileResource> FileResource::fromUrlString(const QString& urlString)
{
    auto resource = std::make_shared<FileResource>();
    resource->initWithAddress(urlString);
    return resource;
}

} // namespace player
