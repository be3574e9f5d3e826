/*
 * Checks the online-map callout and pin views by hosting them in a plain view, laying them out
 * with constraints and rendering them offscreen. The callout wraps its template in a container
 * inset 5 points, with extra room below for the arrow. arrowX is read after each render and is
 * expected at half the current width. The pin test checks that points inside its subviews count as
 * inside the pin.
 */
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Views/Element/VerticalContainerElementView.h"
#include "Views/Maps/OnlineMapCalloutView.h"
#include "Views/Maps/OnlineMapPinAnnotationView.h"
#include "support/ElementViewHost.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::ConstraintMaker;
using platform::Rect;

TEST(OnlineMapCalloutViewTest, TheBubbleGrowsAroundItsContentWithTheArrowBelowTheMiddle)
{
    auto host = std::make_shared<platform::View>(Rect(0, 0, 400, 400));
    // An empty template still gives a vertical container view.
    auto callout = std::make_shared<OnlineMapCalloutView>(container({}));
    EXPECT_TRUE(std::dynamic_pointer_cast<VerticalContainerElementView>(callout->containerView));
    host->addSubview(callout);
    callout->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalTo(host.get()).offset(20);
        make.width().equalTo(210.0);
    });
    // A fixed content height of 100 sets the callout's height: 5 above the container and 15 below
    // it give 120.
    callout->containerView->makeConstraints([&](ConstraintMaker& make) { make.height().equalTo(100.0); });
    host->layoutIfNeeded();
    EXPECT_EQ(callout->frame(), Rect(20, 20, 210, 120));
    EXPECT_EQ(callout->containerView->frame(), Rect(5, 5, 200, 100));

    const QImage image = platform::OffscreenRenderer::render(*callout, 1);
    // Half of the 210-point width.
    EXPECT_DOUBLE_EQ(callout->arrowX, 105);
    // Below the bubble the arrow, white, in the middle; beside it only the shadow.
    auto white = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.alpha() > 200 && c.red() > 200 && c.blue() > 200;
    };
    // y 113 is below the container's bottom at 105, inside the arrow.
    EXPECT_TRUE(white(105, 113));
    // At the bubble's left edge and below the container, only faint shadow lies there, not white.
    EXPECT_FALSE(white(20, 115));
    EXPECT_TRUE(white(20, 60));

    // A new size draws again, the arrow again in the middle.
    callout->remakeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalTo(host.get()).offset(20);
        make.width().equalTo(300.0);
    });
    host->layoutIfNeeded();
    platform::OffscreenRenderer::render(*callout, 1);
    // After the width changes to 300, a new render moves the arrow to 300 / 2 = 150.
    EXPECT_DOUBLE_EQ(callout->arrowX, 150);
}

TEST(OnlineMapCalloutViewTest, WithoutATemplateTheBubbleIsEmpty)
{
    // With no template the container is a plain, empty view, never null.
    OnlineMapCalloutView callout(nullptr);
    ASSERT_TRUE(callout.containerView);
    EXPECT_FALSE(std::dynamic_pointer_cast<VerticalContainerElementView>(callout.containerView));
    EXPECT_TRUE(callout.containerView->subviews().empty());
}

TEST(OnlineMapPinAnnotationViewTest, TouchesOnItsSubviewsCountAsTouchesOfThePin)
{
    OnlineMapPinAnnotationView pin;
    auto above = std::make_shared<platform::View>(Rect(-60, -100, 150, 100));
    pin.addSubview(above);
    // The pin's own area.
    EXPECT_TRUE(pin.pointInside({15, 20}, nullptr));
    EXPECT_TRUE(pin.pointInside({-50, -50}, nullptr));
    // The subview spans x −60 to 90, so x −70 lies just outside it.
    EXPECT_FALSE(pin.pointInside({-70, -50}, nullptr));
    // Neither the pin's own area nor the subview reaches y 60.
    EXPECT_FALSE(pin.pointInside({15, 60}, nullptr));
}
