/*
 * Reads and copies picture elements: the header, a source byte, the reference text and a four-byte
 * refresh time.
 */
#include "Model/Element/ImageElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool ImageElement::decode(BinaryReader& reader)
{
    if (!Element::decode(reader))
        return false;
    // Unsigned here, unlike the other elements' source bytes.
    sourceType = sourceTypeFromRawValue(reader.readUnsignedByte());
    ref = reader.readString();
    // `copy` carries the refresh time over along with the source and reference.
    refreshTime = reader.readInt();
    return true;
}

std::shared_ptr<Element> ImageElement::copy() const
{
    auto element = std::make_shared<ImageElement>();
    element->copyHeader(*this);
    element->ref = ref;
    element->sourceType = sourceType;
    element->refreshTime = refreshTime;
    return element;
}

} // namespace player
