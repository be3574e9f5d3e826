/*
 * A content view spans the column's width and may float vertically inside it, held at the top,
 * middle or bottom by the column's vertical alignment. Each child's view, built by ElementFactory,
 * is stacked under the one before it. Its width is its percentage of the column, and it is placed
 * left, centred or right. After all children are added, the content's bottom is tied to the last
 * child's, or its height is set to zero when none was built. childViews_ keeps every view that was
 * built.
 */
#include "Views/Element/VerticalContainerElementView.h"

#include "Factories/ElementFactory.h"
#include "Model/Element/ContainerElement.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

#include <algorithm>

namespace player {

VerticalContainerElementView::VerticalContainerElementView(std::shared_ptr<Element> element)
    : ContainerElementView(std::move(element))
{
    auto content = std::make_shared<platform::View>();
    content->setUserInteractionEnabled(true);
    addSubview(content);
    auto column = verticalContainerElement();
    content->makeConstraints([&](platform::ConstraintMaker& make) {
        make.left().equalTo(leftAnchor());
        make.right().equalTo(rightAnchor());
        // These inequalities only keep the content inside the column; the alignment below adds the
        // equality that places it.
        make.top().greaterThanOrEqualTo(topAnchor());
        make.bottom().lessThanOrEqualTo(bottomAnchor());
        // Without a column element the content is only bounded, with no alignment.
        if (!column)
            return;
        switch (column->contentAlignment.vertical) {
        case VerticalAlignment::top:
            make.top().equalTo(topAnchor());
            break;
        case VerticalAlignment::middle:
            // Middle centres the block, leaving equal room above and below.
            make.centerY().equalTo(centerYAnchor());
            break;
        case VerticalAlignment::bottom:
            make.bottom().equalTo(bottomAnchor());
            break;
        }
    });

    if (column) {
        for (const auto& child : column->childs) {
            // A child with no view is skipped, so fewer views than children may be stacked.
            auto view = ElementFactory::elementView(child);
            if (!view)
                continue;
            childViews_.push_back(view);
            // The previous view is taken before the new one is added, so it is the child directly
            // above.
            platform::View* previous = content->subviews().empty() ? nullptr : content->subviews().back().get();
            content->addSubview(view);
            // A negative share would give a negative width and push the next child
            // back over the earlier ones; it takes no room instead.
            const double multiplier = std::max(0.0, static_cast<float>(child->perWidth) / 100.0);
            view->makeConstraints([&](platform::ConstraintMaker& make) {
                // The width is measured against the column itself; the content view spans the same
                // width, being pinned left and right. Example: perWidth 50 gives 0.5 and -20 gives
                // 0.
                make.width().equalTo(widthAnchor()).multipliedBy(multiplier);
                switch (child->parentAlignment.horizontal) {
                case HorizontalAlignment::left:
                    make.leading().equalTo(content->leadingAnchor());
                    break;
                case HorizontalAlignment::center:
                    make.centerX().equalTo(content->centerXAnchor());
                    break;
                case HorizontalAlignment::right:
                    make.trailing().equalTo(content->trailingAnchor());
                    break;
                }
                // The first child starts at the content's top and each later one at the bottom of
                // the one before, leaving no gaps.
                if (previous)
                    make.top().equalTo(previous->bottomAnchor());
                else
                    make.top().equalTo(content->topAnchor());
            });
        }
    }

    // These constraints come after the loop, because they depend on which child ended up last.
    content->makeConstraints([&](platform::ConstraintMaker& make) {
        if (!content->subviews().empty())
            make.bottom().equalTo(content->subviews().back()->bottomAnchor());
        else
            make.height().equalTo(0); // an empty column asks for no height
    });
    // The column's "bottom >= content bottom" is the content's "bottom <= column
    // bottom" above; made from the content's side, it leaves the column free to
    // be placed by frame.
}

std::shared_ptr<VerticalContainerElement> VerticalContainerElementView::verticalContainerElement() const
{
    return std::dynamic_pointer_cast<VerticalContainerElement>(element());
}

} // namespace player
