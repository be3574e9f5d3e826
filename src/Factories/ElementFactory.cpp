/*
 * Chooses the view class for a model element by testing its runtime class, most specific first,
 * and builds that view over the element. Unknown element kinds, and containers of no recognised
 * layout, get a plain ElementView, so any present element yields some view.
 */
#include "Factories/ElementFactory.h"

#include "Model/Element/BarElement.h"
#include "Model/Element/CalculationElement.h"
#include "Model/Element/ContainerElement.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/LineElement.h"
#include "Model/Element/PayPalCheckoutElement.h"
#include "Model/Element/SearchBoxContainerElement.h"
#include "Model/Element/SwitchElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Model/Element/VideoElement.h"
#include "Views/Element/CalculationElementView.h"
#include "Views/Element/HorizontalContainerElementView.h"
#include "Views/Element/ImageElementView.h"
#include "Views/Element/LineElementView.h"
#include "Views/Element/PayPalCheckoutElementView.h"
#include "Views/Element/SearchBoxContainerElementView.h"
#include "Views/Element/SwitchElementView.h"
#include "Views/Element/TextFieldElementView.h"
#include "Views/Element/VideoElementView.h"
#include "Views/Element/VerticalContainerElementView.h"

namespace player {

namespace {

// True when the element's object is a T or derives from T; relies on the caller having already
// ruled out a null element.
template <class T>
bool is(const std::shared_ptr<Element>& element)
{
    return dynamic_cast<const T*>(element.get()) != nullptr;
}

} // namespace

std::shared_ptr<ElementView> ElementFactory::elementView(const std::shared_ptr<Element>& element)
{
    if (!element)
        return nullptr;
    // Order matters: a bar and a search box are columns, a calculation is a text.
    if (is<BarElement>(element))
        return std::make_shared<BarElementView>(element);
    // All container kinds are tested inside this branch. A container that matches none of them
    // falls back to a plain ElementView and never reaches the leaf checks below.
    if (is<ContainerElement>(element)) {
        // Search box comes before vertical because a search box container is itself a column; in
        // the other order it would get a plain vertical container view.
        if (is<SearchBoxContainerElement>(element))
            return std::make_shared<SearchBoxContainerElementView>(element);
        if (is<VerticalContainerElement>(element))
            return std::make_shared<VerticalContainerElementView>(element);
        if (is<HorizontalContainerElement>(element))
            return std::make_shared<HorizontalContainerElementView>(element);
        if (is<SwitchElement>(element))
            return std::make_shared<SwitchElementView>(element);
        return std::make_shared<ElementView>(element);
    }
    // Calculation comes before text because a calculation element is also a text element and would
    // otherwise get a TextElementView.
    if (is<CalculationElement>(element))
        return std::make_shared<CalculationElementView>(element);
    if (is<TextElement>(element))
        return std::make_shared<TextElementView>(element);
    if (is<TextFieldElement>(element))
        return std::make_shared<TextFieldElementView>(element);
    if (is<ImageElement>(element))
        return std::make_shared<ImageElementView>(element);
    if (is<VideoElement>(element))
        return std::make_shared<VideoElementView>(element);
    if (is<LineElement>(element))
        return std::make_shared<LineElementView>(element);
    if (is<PayPalCheckoutElement>(element))
        return std::make_shared<PayPalCheckoutElementView>(element);
    // Non-container elements of no listed kind.
    return std::make_shared<ElementView>(element);
}

} // namespace player
