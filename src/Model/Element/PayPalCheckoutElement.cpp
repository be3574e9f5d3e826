/*
 * Copies checkout elements. Decoding is the element header alone, inherited unchanged.
 */
#include "Model/Element/PayPalCheckoutElement.h"

namespace player {

std::shared_ptr<Element> PayPalCheckoutElement::copy() const
{
    auto element = std::make_shared<PayPalCheckoutElement>();
    element->copyHeader(*this);
    return element;
}

} // namespace player
