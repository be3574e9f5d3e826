/*
 * Decodes a bar as a vertical container record followed by an optional name, and copies it deeply
 * by copying its children too.
 */
#include "Model/Element/BarElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool BarElement::decode(BinaryReader& reader)
{
    if (!ContainerElement::decode(reader))
        return false;
    // Read only after the container record decoded, so a failed column stops before the name.
    name = reader.readString();
    return true;
}

std::shared_ptr<Element> BarElement::copy() const
{
    auto element = std::make_shared<BarElement>();
    element->copyContainer(*this);
    element->name = name;
    return element;
}

} // namespace player
