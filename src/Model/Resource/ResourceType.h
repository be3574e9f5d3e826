#pragma once

#include <cstdint>
#include <optional>

namespace player {

// The kind of a resource record, with the file's raw values.
enum class ResourceType : uint8_t {
    file = 0,
    text = 1,
    image = 2,
    font = 3,
    textItem = 4,
    cardFile = 5,
    tileSet = 6,
    collection = 7,
    feed = 8,
    audio = 9,
    video = 10,
    zip = 11,
};

// Cache policy of an online resource; kept, nothing acts on it.
enum class ResourceCache : uint8_t { noCache = 0, session = 1, persistent = 2, full = 3 };

namespace ResourceTypes {
// None for 12 and above.
std::optional<ResourceType> fromRawValue(int raw);
} // namespace ResourceTypes

namespace ResourceCaches {
// noCache for an unknown value.
ResourceCache fromRawValue(int raw);
} // namespace ResourceCaches

} // namespace player
