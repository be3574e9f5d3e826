#pragma once

#include "Model/Collection/CollectionFilter.h"
#include "Model/Element/ContainerElement.h"

#include <memory>
#include <vector>

namespace player {

// A column whose inputs narrow a data view's collection through its filters.
class SearchBoxContainerElement : public VerticalContainerElement {
public:
    // The column record, an unused text, then a count and the filter records.
    bool decode(BinaryReader& reader) override;
    // Children copied deeply; the filters are shared.
    std::shared_ptr<Element> copy() const override;

    std::vector<std::shared_ptr<CollectionFilter>> filters;
};

} // namespace player
