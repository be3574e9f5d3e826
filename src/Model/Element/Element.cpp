/*
 * Reads the fields every element kind shares and copies them into new elements. Subclasses call
 * `decode` before their own fields and `copyHeader` from their `copy`.
 */
#include "Model/Element/Element.h"

#include "Managers/ActionManager.h"
#include "Utils/BinaryReader.h"

namespace player {

// The text read first is skipped. The action record comes next and is handed to the shared action
// manager. Then come the alignments and two shorts. Always true.
bool Element::decode(BinaryReader& reader)
{
    reader.skipString();
    action = ActionManager::sharedInstance().addAction(reader);
    // The horizontal byte is read into its own statement because C++ leaves the order of argument
    // evaluation unspecified. Two reads in one call could swap the axes.
    const int parentH = reader.readUnsignedByte();
    parentAlignment = Alignment::fromRawValues(parentH, reader.readUnsignedByte());
    if (hasContentAlignment()) {
        const int contentH = reader.readUnsignedByte();
        contentAlignment = Alignment::fromRawValues(contentH, reader.readUnsignedByte());
    }
    perWidth = reader.readShort();
    backgroundShading = reader.readShort();
    return true;
}

std::shared_ptr<Element> Element::copy() const
{
    auto element = std::make_shared<Element>();
    element->copyHeader(*this);
    return element;
}

void Element::copyHeader(const Element& source)
{
    parentAlignment = source.parentAlignment;
    contentAlignment = source.contentAlignment;
    perWidth = source.perWidth;
    backgroundShading = source.backgroundShading;
    // Gives the copy its own action, with the source's parameter or an empty text. A null action
    // stays null.
    action = source.action ? Action::withParameter(*source.action, source.action->parameter.value_or(QString()))
                           : nullptr;
}

} // namespace player
