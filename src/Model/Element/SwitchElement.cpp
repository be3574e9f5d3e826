/*
 * Reads and copies switches. The container record comes first, then the bound reference, the field
 * and the starting state.
 */
#include "Model/Element/SwitchElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool SwitchElement::decode(BinaryReader& reader)
{
    if (!ContainerElement::decode(reader))
        return false;
    reference = reader.readString();
    field = reader.readString();
    initialValue = reader.readByte();
    // Every freshly decoded switch shows its initial state until something changes `currentValue`.
    currentValue = initialValue;
    return true;
}

std::shared_ptr<Element> SwitchElement::copy() const
{
    auto element = std::make_shared<SwitchElement>();
    element->copyContainer(*this);
    element->field = field;
    element->reference = reference;
    element->initialValue = initialValue;
    element->currentValue = currentValue;
    return element;
}

} // namespace player
