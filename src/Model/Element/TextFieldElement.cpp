/*
 * Reads and copies text fields: the header with content alignment, the source and reference, the
 * bound variable, then layout, font, format and button-label bytes.
 */
#include "Model/Element/TextFieldElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool TextFieldElement::decode(BinaryReader& reader)
{
    if (!Element::decode(reader))
        return false;
    sourceType = sourceTypeFromRawValue(reader.readByte());
    ref = reader.readString();
    refreshTime = reader.readInt();
    reference = reader.readString();
    linesNumber = reader.readByte();
    borderShading = reader.readByte();
    // One byte here, unlike the text element's two.
    fontResource = reader.readByte();
    fontShading = reader.readByte();
    // Only a byte of 1 gives numeric. Every other value, 0 or unknown, gives normal.
    format = reader.readByte() == 1 ? TextFieldElementFormat::numeric : TextFieldElementFormat::normal;
    okLabel = reader.readByte();
    cancelLabel = reader.readByte();
    return true;
}

std::shared_ptr<Element> TextFieldElement::copy() const
{
    auto element = std::make_shared<TextFieldElement>();
    element->copyHeader(*this);
    element->sourceType = sourceType;
    element->ref = ref;
    element->reference = reference;
    element->borderShading = borderShading;
    element->fontResource = fontResource;
    element->fontShading = fontShading;
    element->format = format;
    element->okLabel = okLabel;
    element->cancelLabel = cancelLabel;
    return element;
}

} // namespace player
