#pragma once

#include "Views/Element/ElementView.h"

#include <memory>

namespace player {

// Builds the view of an element, by the element's class.
class ElementFactory {
public:
    ElementFactory() = delete;

    // None for an absent element.
    static std::shared_ptr<ElementView> elementView(const std::shared_ptr<Element>& element);
};

} // namespace player
