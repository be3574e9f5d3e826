/*
 * Checks that a PayPal checkout element inside a column fills the 300-point host's width, scales
 * its picture to fit and takes the picture's height, with the picture view sharing the element's
 * frame. A tap at its centre sends the model's action to the host exactly once.
 */
#include "Views/Element/PayPalCheckoutElementView.h"

#include "Factories/ElementFactory.h"
#include "support/ElementViewHost.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;

TEST(PayPalCheckoutElementViewTest, ShowsThePictureAndRunsItsAction)
{
    testsupport::ElementViewHost host(300);
    auto model = testsupport::element<PayPalCheckoutElement>();
    model->action = std::make_shared<Action>(ActionType::section, "2");
    auto column = std::static_pointer_cast<ContainerElementView>(
        ElementFactory::elementView(testsupport::container({model})));
    host.show(column);
    auto view = std::dynamic_pointer_cast<PayPalCheckoutElementView>(column->childViews()[0]);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->imageView().image());
    EXPECT_EQ(view->imageView().contentMode(), platform::ContentMode::scaleAspectFit);
    // Full width; the picture's own height decides the view's.
    const auto frame = host.frameOf(*view);
    EXPECT_EQ(frame.width(), 300);
    EXPECT_EQ(frame.height(), view->imageView().image()->size().height);
    EXPECT_EQ(host.frameOf(view->imageView()), frame);

    testsupport::TouchDriver(host.window).tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_EQ(host.actions.size(), 1u);
    // The smart pointers are compared directly, so the host must receive the very Action object
    // the model holds, not an equal one.
    EXPECT_EQ(host.actions[0], model->action);
}
