/*
 * Reads and copies separators: the header, a two-byte font resource and a style byte.
 */
#include "Model/Element/LineElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool LineElement::decode(BinaryReader& reader)
{
    if (!Element::decode(reader))
        return false;
    fontResource = reader.readShort();
    const int raw = reader.readByte();
    // A byte outside 0 to 4, such as 7 or -1, reads as no style.
    style = (raw >= 0 && raw <= 4) ? static_cast<LineStyle>(raw) : LineStyle::none;
    return true;
}

std::shared_ptr<Element> LineElement::copy() const
{
    auto element = std::make_shared<LineElement>();
    element->copyHeader(*this);
    element->fontResource = fontResource;
    element->style = style;
    return element;
}

} // namespace player
