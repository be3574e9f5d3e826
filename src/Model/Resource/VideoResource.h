#pragma once

#include "Model/Resource/AddressedResource.h"

namespace player {

// A video clip: a server address or a bundle file name; the resource's name stands in for an absent address.
class VideoResource : public AddressedResource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<VideoResource> make(BinaryReader& reader);
    // An online resource named by the address, which is also its videoUrlString.
    static std::shared_ptr<VideoResource> fromUrlString(const QString& urlString);

    std::optional<QString> videoUrlString() const { return address(); }
    void setVideoUrlString(const std::optional<QString>& value) { setAddress(value); }
    // Takes the name as address when there is none, then resolves it as files do.
    std::optional<QUrl> videoUrl() { return resolvedUrlOrName(); }
};

} // namespace player
