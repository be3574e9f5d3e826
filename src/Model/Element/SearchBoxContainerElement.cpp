/*
 * Reads and copies search-box columns: the column record, a skipped text, then the filter records.
 */
#include "Model/Element/SearchBoxContainerElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool SearchBoxContainerElement::decode(BinaryReader& reader)
{
    if (!ContainerElement::decode(reader))
        return false;
    reader.skipString();
    // A count of zero or less adds no filter. Filters are appended, so decode expects a fresh
    // element.
    const int count = reader.readByte();
    for (int i = 0; i < count; ++i)
        filters.push_back(CollectionFilter::make(reader));
    return true;
}

std::shared_ptr<Element> SearchBoxContainerElement::copy() const
{
    auto element = std::make_shared<SearchBoxContainerElement>();
    element->copyContainer(*this);
    element->filters = filters;
    return element;
}

} // namespace player
