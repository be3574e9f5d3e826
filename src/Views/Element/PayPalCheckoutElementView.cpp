/*
 * Shows the checkout picture, scaled to fit, over the whole of the element's area, with user
 * interaction enabled on the image view. The picture comes from the asset catalogue once, when the
 * view is made.
 */
#include "Views/Element/PayPalCheckoutElementView.h"

#include "Generated/Asset.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

namespace player {

namespace {

// Null when the asset is missing or empty, which leaves the image view without a picture. A
// 200×100 pixel asset becomes a 100×50 point picture.
std::shared_ptr<const platform::Image> checkoutPicture()
{
    // The catalogue's pictures are drawn for a screen of scale 2.
    if (auto pixels = imageForAsset(Asset::buyLogoLarge); pixels && !pixels->isNull())
        return std::make_shared<platform::Image>(*pixels, 2);
    return nullptr;
}

} // namespace

PayPalCheckoutElementView::PayPalCheckoutElementView(std::shared_ptr<Element> element)
    : ElementView(std::move(element)), imageView_(std::make_shared<platform::ImageView>(checkoutPicture()))
{
    setClipsToBounds(true);
    imageView_->setClipsToBounds(true);
    imageView_->setContentMode(platform::ContentMode::scaleAspectFit);
    imageView_->setUserInteractionEnabled(true);
    addSubview(imageView_);
    makeConstraints([](platform::ConstraintMaker& make) {
        // The view's only height of its own is this low-priority floor, so stronger constraints,
        // such as those through the image view's edges, settle it.
        make.height().greaterThanOrEqualTo(0).priority(platform::LayoutPriority::defaultLow);
    });
    imageView_->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

std::shared_ptr<PayPalCheckoutElement> PayPalCheckoutElementView::paypalCheckoutElement() const
{
    return std::dynamic_pointer_cast<PayPalCheckoutElement>(element());
}

} // namespace player
