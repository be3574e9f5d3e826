/*
 * Reads a trigger's generic body: its name and a list of key–value attribute pairs. Kinds with
 * their own rules build on this.
 */
#include "Model/ExternalTriggers/ExternalTrigger.h"

#include "Utils/BinaryReader.h"

namespace player {

std::shared_ptr<ExternalTrigger> ExternalTrigger::make(BinaryReader& reader, ExternalTriggerType type)
{
    auto trigger = std::make_shared<ExternalTrigger>(type);
    trigger->decode(reader);
    return trigger;
}

bool ExternalTrigger::decode(BinaryReader& reader)
{
    name = reader.readString();
    // A count of zero or less reads no pairs. Both texts of a pair are read even when the pair is
    // dropped, to keep the reader in step.
    const int pairs = reader.readByte();
    for (int i = 0; i < pairs; ++i) {
        std::optional<QString> key = reader.readString();
        std::optional<QString> value = reader.readString();
        if (!key)
            continue;
        // A later pair with the same key replaces the earlier value.
        if (value)
            attributes.insert(*key, *value);
        else
            attributes.remove(*key);
    }
    return true;
}

} // namespace player
