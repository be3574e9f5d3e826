#pragma once

#include "Model/Resource/AddressedResource.h"

namespace player {

// A news feed's address.
class FeedResource : public AddressedResource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<FeedResource> make(BinaryReader& reader);
    // An online resource named by the address, which is also its feedUrlString.
    static std::shared_ptr<FeedResource> fromUrlString(const QString& urlString);

    std::optional<QString> feedUrlString() const { return address(); }
    void setFeedUrlString(const std::optional<QString>& value) { setAddress(value); }
    // The address as it stands: no rewrite, no bundle lookup.
    std::optional<QUrl> feedUrl() const;
};

} // namespace player
