/*
 * Builds a FeedResource from a binary record or from an address, and turns the stored address into
 * a URL.
 */
#include "Model/Resource/FeedResource.h"

namespace player {

std::shared_ptr<FeedResource> FeedResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<FeedResource>();
    resource->decode(reader);
    return resource;
}

std::shared_ptr<FeedResource> FeedResource::fromUrlString(const QString& urlString)
{
    auto resource = std::make_shared<FeedResource>();
    resource->initWithAddress(urlString);
    return resource;
}

// Gives no URL when there is no address, or when QUrl's strict mode rejects it.
std::optional<QUrl> FeedResource::feedUrl() const
{
    auto text = address();
    if (!text)
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace player
