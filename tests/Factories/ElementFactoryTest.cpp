/*
 * Checks that the element factory builds the right view class for each element class and gives the
 * view that same element. A null element gives no view. A plain container element and an HTML
 * element both get the base element view rather than a dedicated subclass. The host object lives
 * for the whole test while the views are built.
 */
#include "Factories/ElementFactory.h"

#include "Model/Element/BarElement.h"
#include "Model/Element/HtmlElement.h"
#include "Views/Element/CalculationElementView.h"
#include "Views/Element/HorizontalContainerElementView.h"
#include "Views/Element/ImageElementView.h"
#include "Views/Element/LineElementView.h"
#include "Views/Element/PayPalCheckoutElementView.h"
#include "Views/Element/SearchBoxContainerElementView.h"
#include "Views/Element/SwitchElementView.h"
#include "Views/Element/TextElementView.h"
#include "Views/Element/TextFieldElementView.h"
#include "Views/Element/VerticalContainerElementView.h"
#include "Views/Element/VideoElementView.h"
#include "support/ElementViewHost.h"

#include <gtest/gtest.h>
#include <typeinfo>

using namespace player;

TEST(ElementFactoryTest, BuildsTheViewOfTheElementsClass)
{
    testsupport::ElementViewHost host;
    EXPECT_EQ(ElementFactory::elementView(nullptr), nullptr);

    // Each case pairs an element with the exact dynamic type its view must have.
    const struct {
        std::shared_ptr<Element> element;
        const std::type_info& view;
    } cases[] = {
        {std::make_shared<BarElement>(), typeid(BarElementView)},
        {std::make_shared<SearchBoxContainerElement>(), typeid(SearchBoxContainerElementView)},
        {std::make_shared<VerticalContainerElement>(), typeid(VerticalContainerElementView)},
        {std::make_shared<HorizontalContainerElement>(), typeid(HorizontalContainerElementView)},
        {std::make_shared<SwitchElement>(), typeid(SwitchElementView)},
        {std::make_shared<ContainerElement>(), typeid(ElementView)},
        {std::make_shared<CalculationElement>(), typeid(CalculationElementView)},
        {std::make_shared<TextElement>(), typeid(TextElementView)},
        {std::make_shared<TextFieldElement>(), typeid(TextFieldElementView)},
        {std::make_shared<ImageElement>(), typeid(ImageElementView)},
        {std::make_shared<VideoElement>(), typeid(VideoElementView)},
        {std::make_shared<LineElement>(), typeid(LineElementView)},
        {std::make_shared<PayPalCheckoutElement>(), typeid(PayPalCheckoutElementView)},
        {std::make_shared<HtmlElement>(), typeid(ElementView)},
    };
    // One table drives every class, so adding an element kind needs only one new row.
    for (const auto& c : cases) {
        auto view = ElementFactory::elementView(c.element);
        ASSERT_TRUE(view);
        // typeid on the dereferenced view compares exact dynamic types, so a view of a subclass
        // would fail the check; the message prints the implementation-defined name of the type
        // actually built.
        EXPECT_EQ(typeid(*view), c.view) << typeid(*view).name();
        // The view must hold the very pointer it was given, not merely an equal element.
        EXPECT_EQ(view->element(), c.element);
    }
}
