#pragma once

#include "Model/Resource/Resource.h"

namespace player {

// A tile set: the record ends after the common prefix, and nothing reads more of it.
class TileSetResource : public Resource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<TileSetResource> make(BinaryReader& reader);
};

} // namespace player
