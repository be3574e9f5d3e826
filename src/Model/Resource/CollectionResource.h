#pragma once

#include "Model/Resource/Resource.h"

namespace player {

// A collection of records in an SQLite database, as the resource table reads
// it: the common prefix and, for an online collection, the key under which
// its database is downloaded.
class CollectionResource : public Resource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<CollectionResource> make(BinaryReader& reader);

    bool decode(BinaryReader& reader) override;

    std::optional<QString> key() const;

private:
    std::optional<QString> key_;
};

} // namespace player
