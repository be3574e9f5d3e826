#pragma once

#include "Model/Element/PayPalCheckoutElement.h"
#include "Platform/UI/ImageView.h"
#include "Views/Element/ElementView.h"

namespace player {

// The checkout button: the checkout picture over the element's area, and the
// element's own tap.
class PayPalCheckoutElementView : public ElementView {
public:
    explicit PayPalCheckoutElementView(std::shared_ptr<Element> element);

    std::shared_ptr<PayPalCheckoutElement> paypalCheckoutElement() const;
    platform::ImageView& imageView() const { return *imageView_; }

private:
    std::shared_ptr<platform::ImageView> imageView_;
};

} // namespace player
