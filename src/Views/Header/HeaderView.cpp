/*
 * Shows a section header's picture and sizes the view to the picture's proportions. The
 * constructor looks up the header's image resource, centres a turning indicator over the view and
 * asks for the picture at the screen's width. The answer reaches pictureArrived only while the
 * view's alive_ token still exists. pictureArrived removes the indicator, sets the picture and
 * swaps in a new height-to-width constraint. layoutSubviews asks the container for a new layout
 * whenever the view's size has changed.
 */
#include "Views/Header/HeaderView.h"

#include "Managers/ResourceManager.h"
#include "Model/Resource/ImageResource.h"
#include "Platform/Foundation/Device.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

namespace player {

namespace {

// The indicator is not kept in a field: it is found among the subviews.
void removeIndicator(platform::View& view)
{
    // The subviews are copied into a local first, so removing one inside the loop does not change
    // the list being walked.
    const auto subviews = view.subviews();
    for (const auto& subview : subviews)
        if (auto* indicator = dynamic_cast<platform::ActivityIndicator*>(subview.get())) {
            indicator->stopAnimating();
            indicator->removeFromSuperview();
        }
}

} // namespace

HeaderView::HeaderView(std::shared_ptr<Header> header)
    : header_(std::move(header))
{
    setContentMode(platform::ContentMode::scaleAspectFill);

    // The result is null when there is no header, no resource under that index, or a resource that
    // is not an ImageResource.
    auto resource = header_ ? std::dynamic_pointer_cast<ImageResource>(
                                  ResourceManager::sharedInstance().resource(header_->imageResource))
                            : nullptr;
    // Without a picture nothing loads, so nothing turns.
    if (!resource)
        return;
    auto indicator = std::make_shared<platform::ActivityIndicator>(platform::ActivityIndicatorStyle::gray);
    addSubview(indicator);
    indicator->makeConstraints([this](platform::ConstraintMaker& make) { make.center().equalTo(this); });
    indicator->startAnimating();
    // The callback holds only a weak copy of alive_. Once the view is destroyed, alive_ goes with
    // it and the answer is dropped before this is used.
    std::weak_ptr<int> alive = alive_;
    resource->image(platform::Screen::main().bounds().width(),
                    [this, alive](bool success, ImageResource::Picture image) {
                        if (alive.expired())
                            return;
                        pictureArrived(success, image);
                    });
}

void HeaderView::layoutSubviews()
{
    platform::ImageView::layoutSubviews();
    // An unchanged size returns early, so a container layout that gives this view the same size
    // does not ask for yet another round.
    if (frame().size == laidOutSize_)
        return;
    laidOutSize_ = frame().size;
    if (auto* container = superview())
        container->setNeedsLayout();
}

void HeaderView::pictureArrived(bool success, const std::shared_ptr<const platform::Image>& image)
{
    removeIndicator(*this);
    // A failed or empty answer still removes the indicator but leaves the view without a picture.
    // A zero width is refused because it is the divisor below.
    if (!success || !image || image->size().width <= 0)
        return;
    setImage(image);
    // Height follows the width the container gives, also after a rotation.
    if (aspectConstraint_)
        aspectConstraint_->deactivate();
    // Example: a 1200×600 picture gives a ratio of 0.5, so a header 320 wide becomes 160 high.
    const double ratio = image->size().height / image->size().width;
    makeConstraints([&](platform::ConstraintMaker& make) {
        aspectConstraint_ = make.height().equalTo(widthAnchor()).multipliedBy(ratio).constraint();
    });
}

} // namespace player
