/*
 * Reads the one-byte style entries and falls back to the kind's default on the byte that reads as
 * -1.
 */
#include "Model/Section/StyleEntries.h"

#include "Managers/ResourceManager.h"
#include "Model/Resource/FontResource.h"
#include "Utils/BinaryReader.h"

namespace player::StyleEntries {

int entry(BinaryReader& reader, int defaultValue)
{
    const int value = reader.readByte();
    // For example, a byte read as -1 with a default of 4 gives 4. A byte of 7 gives 7.
    return value == -1 ? defaultValue : value;
}

int fontEntry(BinaryReader& reader, int defaultValue)
{
    const int value = reader.readByte();
    if (value == -1)
        return defaultValue;
    // An empty cast means the resource at that position is not a `FontResource`, so the position
    // is dropped to -1.
    auto font = std::dynamic_pointer_cast<FontResource>(ResourceManager::sharedInstance().resource(value));
    return font ? value : -1;
}

bool available(const BinaryReader& reader, int count)
{
    // Compares the bytes left after the current offset with `count`.
    return reader.length() - reader.currentOffset() >= count;
}

} // namespace player::StyleEntries
