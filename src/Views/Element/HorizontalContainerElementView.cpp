/*
 * Lays out a horizontal container's children left to right, each as wide as its percent of the
 * row. When the percents add up to more than 100, the children go on a strip inside a horizontal
 * scroll view, and the strip's width grows to the last child's right edge. Otherwise they sit
 * directly in this view. The view is the scroll view's delegate and pins its vertical offset to 0,
 * and the destructor detaches it as delegate.
 */
#include "Views/Element/HorizontalContainerElementView.h"

#include "Factories/ElementFactory.h"
#include "Model/Element/ContainerElement.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

#include <algorithm>

namespace player {

HorizontalContainerElementView::HorizontalContainerElementView(std::shared_ptr<Element> element)
    : ContainerElementView(std::move(element))
{
    auto row = horizontalContainerElement();
    // Children of 60 and 70 percent total 130, so the row scrolls, while 40 and 60 total 100 and
    // fit.
    const bool scrolling = row && totalWidth(*row) > 100;

    platform::View* holder = this;
    platform::View* reference = this;
    std::shared_ptr<platform::View> strip;
    if (scrolling) {
        auto scrollView = std::make_shared<platform::ScrollView>();
        scrollView->setDelegate(this);
        scrollView->setAlwaysBounceVertical(false);
        addSubview(scrollView);
        scrollView->makeConstraints([&](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        scrollView_ = scrollView;

        strip = std::make_shared<platform::View>();
        strip->setUserInteractionEnabled(true);
        scrollView->addSubview(strip);
        strip->makeConstraints([&](platform::ConstraintMaker& make) {
            make.edges().equalTo(scrollView->contentLayoutGuide());
            // The width may give way, so the strip can grow beyond the row, while the height is
            // held more firmly to the row's.
            make.width().equalTo(widthAnchor()).priority(platform::LayoutPriority::defaultLow);
            make.height().equalTo(heightAnchor()).priority(platform::LayoutPriority::defaultHigh);
        });
        holder = strip.get();
        // Children then size against the scroll view, which matches the row's bounds.
        reference = scrollView.get();
    }

    if (row) {
        for (const auto& child : row->childs) {
            auto view = ElementFactory::elementView(child);
            if (!view)
                continue;
            childViews_.push_back(view);
            // Each child chains right of the holder's last subview, so children appear in list
            // order.
            platform::View* previous = holder->subviews().empty() ? nullptr : holder->subviews().back().get();
            holder->addSubview(view);
            // A negative share would give a negative width and push the next child
            // back over the earlier ones; it takes no room instead.
            const double multiplier = std::max(0.0, static_cast<float>(child->perWidth) / 100.0);
            view->makeConstraints([&](platform::ConstraintMaker& make) {
                make.top().equalTo(holder->topAnchor());
                make.bottom().equalTo(holder->bottomAnchor()).priority(platform::LayoutPriority::defaultHigh);
                if (previous)
                    make.left().equalTo(previous->rightAnchor());
                else
                    make.left().equalTo(holder->leftAnchor());
                // At 60 percent the child is 0.6 of the row's width, or of the scroll view's width
                // when the row scrolls.
                make.width().equalTo(reference->widthAnchor()).multipliedBy(multiplier);
            });
        }
    }

    if (strip) {
        strip->makeConstraints([&](platform::ConstraintMaker& make) {
            // Pinning the strip's right edge to the last child makes the content as wide as all
            // the children together.
            if (!strip->subviews().empty())
                make.right().equalTo(strip->subviews().back()->rightAnchor());
            // The row's "bottom = strip bottom", made from the strip's side so the
            // row itself stays free to be placed by frame.
            make.bottom().equalTo(bottomAnchor());
        });
    }
}

HorizontalContainerElementView::~HorizontalContainerElementView()
{
    // The scroll view may outlive this view, and clearing its delegate stops it calling back into
    // a destroyed object.
    if (auto scrollView = scrollView_.lock())
        scrollView->setDelegate(nullptr);
}

std::shared_ptr<HorizontalContainerElement> HorizontalContainerElementView::horizontalContainerElement() const
{
    return std::dynamic_pointer_cast<HorizontalContainerElement>(element());
}

long HorizontalContainerElementView::totalWidth(const HorizontalContainerElement& row)
{
    long total = 0;
    for (const auto& child : row.childs)
        total += child->perWidth;
    return total;
}

void HorizontalContainerElementView::scrollViewDidScroll(platform::ScrollView& scrollView)
{
    const auto offset = scrollView.contentOffset();
    // Only horizontal scrolling is allowed, so any vertical offset snaps back to 0.
    if (offset.y != 0)
        scrollView.setContentOffset({offset.x, 0});
}

} // namespace player
