/*
 * Reads text elements field by field in file order. Copying goes through `copyText`, which
 * subclasses can reuse.
 */
#include "Model/Element/TextElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool TextElement::decode(BinaryReader& reader)
{
    if (!Element::decode(reader))
        return false;
    sourceType = sourceTypeFromRawValue(reader.readByte());
    ref = reader.readString();
    refreshTime = reader.readInt();
    // The file order is source, reference, refresh time, perX, font resource, font size, then two
    // shading bytes. It differs from the declaration order.
    perX = reader.readByte();
    fontResource = reader.readShort();
    fontSize = reader.readString();
    fontShading = reader.readByte();
    fontBoldShading = reader.readByte();
    return true;
}

std::shared_ptr<Element> TextElement::copy() const
{
    auto element = std::make_shared<TextElement>();
    element->copyText(*this);
    return element;
}

// Protected so derived text kinds can copy the shared part and then add their own fields.
// `fieldId` is copied although decode never sets it.
void TextElement::copyText(const TextElement& source)
{
    copyHeader(source);
    sourceType = source.sourceType;
    ref = source.ref;
    fieldId = source.fieldId;
    perX = source.perX;
    fontResource = source.fontResource;
    fontSize = source.fontSize;
    fontShading = source.fontShading;
    fontBoldShading = source.fontBoldShading;
}

} // namespace player
