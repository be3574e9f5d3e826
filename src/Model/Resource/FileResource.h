#pragma once

#include "Model/Resource/AddressedResource.h"

namespace player {

// Address or bundle file name of a file.
class FileResource : public AddressedResource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<FileResource> make(BinaryReader& reader);
    // An online resource named by the address, which is also its fileUrlString.
    static std::shared_ptr<FileResource> fromUrlString(const QString& urlString);

    std::optional<QString> fileUrlString() const { return address(); }
    void setFileUrlString(const std::optional<QString>& value) { setAddress(value); }
    // Rewrites an old file-server address in place (see AddressedResource).
    std::optional<QUrl> fileUrl() { return resolvedUrl(); }
};

} // namespace player
