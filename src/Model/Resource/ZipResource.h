#pragma once

#include "Model/Resource/AddressedResource.h"

namespace player {

// An unpacked web archive in the data folder, by name.
class ZipResource : public AddressedResource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<ZipResource> make(BinaryReader& reader);

    std::optional<QString> zipName() const { return address(); }
    void setZipName(const std::optional<QString>& value) { setAddress(value); }
};

} // namespace player
