/*
 * Lays element views across and along a container with constraints. placeAcross fixes a view's
 * horizontal edge and width from its element. stackBars builds each bar's view, adds it to the
 * container and chains it either to the stacking edge or to the bar placed before it.
 */
#include "Views/Bars/BarStack.h"

#include "Factories/ElementFactory.h"
#include "Model/Element/BarElement.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

namespace player {

using platform::ConstraintMaker;
using platform::View;

void placeAcross(ConstraintMaker& make, View* container, const Element& element)
{
    switch (element.contentAlignment.horizontal) {
    case HorizontalAlignment::left: make.left().equalTo(container->leftAnchor()); break;
    case HorizontalAlignment::center: make.centerX().equalTo(container->centerXAnchor()); break;
    case HorizontalAlignment::right: make.right().equalTo(container->rightAnchor()); break;
    }
    // perWidth is a percent of the container's width, so 50 gives a multiplier of 0.5.
    make.width().equalTo(container->widthAnchor()).multipliedBy(double(element.perWidth) / 100.0);
}

View* stackBars(View* container, std::span<const std::shared_ptr<BarElement>> bars, BarStackEdge edge)
{
    View* previous = nullptr;
    auto place = [&](const std::shared_ptr<BarElement>& bar) {
        auto barView = bar ? ElementFactory::elementView(bar) : nullptr;
        // A bar without a view is skipped and leaves `previous` as it was, so the next bar chains
        // to the last bar that was placed.
        if (!barView)
            return;
        container->addSubview(barView);
        barView->makeConstraints([&](ConstraintMaker& make) {
            placeAcross(make, container, *bar);
            if (edge == BarStackEdge::top)
                make.top().equalTo(previous ? previous->bottomAnchor() : container->topAnchor());
            else
                make.bottom().equalTo(previous ? previous->topAnchor() : container->bottomAnchor());
        });
        previous = barView.get();
    };
    // The walk order decides the chain, because each bar attaches to the one placed just before
    // it.
    if (edge == BarStackEdge::top)
        std::for_each(bars.begin(), bars.end(), place);
    else
        std::for_each(bars.rbegin(), bars.rend(), place);
    return previous;
}

} // namespace player
