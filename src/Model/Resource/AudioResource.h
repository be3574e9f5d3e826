#pragma once

#include "Model/Resource/AddressedResource.h"

namespace player {

// An audio clip: a server address or a bundle file name.
class AudioResource : public AddressedResource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<AudioResource> make(BinaryReader& reader);
    // An online resource named by the address, which is also its audioUrlString.
    static std::shared_ptr<AudioResource> fromUrlString(const QString& urlString);

    std::optional<QString> audioUrlString() const { return address(); }
    void setAudioUrlString(const std::optional<QString>& value) { setAddress(value); }
    // Rewrites an old file-server address in place (see AddressedResource).
    std::optional<QUrl> audioUrl() { return resolvedUrl(); }
};

} // namespace player
