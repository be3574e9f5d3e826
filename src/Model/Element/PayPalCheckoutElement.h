#pragma once

#include "Model/Element/Element.h"

namespace player {

// The checkout button: the element header alone.
class PayPalCheckoutElement : public Element {
public:
    std::shared_ptr<Element> copy() const override;
};

} // namespace player
