/*
 * Decodes a section's side-button block: a count byte, then for each entry a position byte, a
 * label byte and an action record. Each entry goes into the left or right list in record order.
 */
#include "Model/Action/SectionActions.h"

#include "Utils/BinaryReader.h"

namespace player {

std::optional<ActionPosition> actionPositionFromRawValue(int raw)
{
    switch (raw) {
    case 0:
        return ActionPosition::left;
    case 1:
        return ActionPosition::right;
    default:
        return std::nullopt;
    }
}

std::shared_ptr<SectionActions> SectionActions::make(BinaryReader& reader)
{
    auto actions = std::make_shared<SectionActions>();
    actions->decode(reader);
    return actions;
}

const std::shared_ptr<SectionActions>& SectionActions::none()
{
    static const auto empty = std::make_shared<SectionActions>();
    return empty;
}

bool SectionActions::decode(BinaryReader& reader)
{
    // A count of zero or below reads no entries.
    const int count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        auto position = actionPositionFromRawValue(reader.readByte());
        if (!position)
            return false;
        SectionAction entry;
        entry.labelId = reader.readUnsignedByte();
        entry.action = Action::make(reader);
        (*position == ActionPosition::left ? leftActions : rightActions).push_back(std::move(entry));
    }
    return true;
}

} // namespace player
