/*
 * Reads HTML elements and copies them. After the header come a source byte and the source's
 * payload, then four reserved bytes.
 */
#include "Model/Element/HtmlElement.h"

#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

namespace player {

bool HtmlElement::decode(BinaryReader& reader)
{
    if (!Element::decode(reader))
        return false;
    const int raw = reader.readByte();
    // A byte of 0, 6 or -1 reads as text, so the payload read next is an inline string.
    sourceType = (raw >= 1 && raw <= 5) ? static_cast<HTMLSourceType>(raw) : HTMLSourceType::text;
    switch (sourceType) {
    case HTMLSourceType::text:
        source = reader.readString();
        break;
    case HTMLSourceType::resource:
        // The resource number is read only to step past it.
        reader.readShort();
        break;
    case HTMLSourceType::field:
    case HTMLSourceType::reference:
    case HTMLSourceType::url:
        reader.skipString();
        break;
    }
    // Only this last step can make decode return false.
    return skipTail(reader);
}

bool HtmlElement::skipTail(BinaryReader& reader)
{
    try {
        reader.skipBytes(4);
    } catch (BinaryReaderError) {
        LOG_ERROR(QStringLiteral("Could't skip bytes."));
        return false;
    }
    return true;
}

std::shared_ptr<Element> HtmlElement::copy() const
{
    auto element = std::make_shared<HtmlElement>();
    element->copyHeader(*this);
    element->sourceType = sourceType;
    element->source = source;
    return element;
}

} // namespace player
