/*
 * Checks how an image map section's screen shows its picture, places route and area views on it,
 * and opens, runs and closes callouts on taps. SetUp saves a 1000 × 500 picture as resource 0 and
 * registers resource 1 with a file that is never written. Each test builds a section with map(),
 * whose imageWidth of 2 makes the picture two screen widths wide. It adds routes and areas made
 * with node() and area(), then pushes the screen through SectionFactory with show(). Node
 * positions and area sizes are thousandths of the picture's width and height.
 */
#include "Controllers/ImageMapSectionViewController.h"

#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/SectionManager.h"
#include "Views/Maps/ImageMapViews.h"
#include "support/ActionRecorders.h"
#include "support/GeometryPrinters.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Rect;

namespace {

class ImageMapSectionViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage picture(1000, 500, QImage::Format_ARGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(stack.home.dataPath() + QStringLiteral("/plan.png")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture::image(QStringLiteral("plan"), QStringLiteral("plan.png")),
                                       ResourceFixture::image(QStringLiteral("gone"), QStringLiteral("gone.png"))}));
    }

    static std::shared_ptr<ImageMapNode> node(int x, int y)
    {
        auto n = std::make_shared<ImageMapNode>();
        n->position = QPoint(x, y);
        return n;
    }
    // Every area gets its own action object. The defaults, no text and noOperation, give the plain
    // area that the tap test uses to close callouts.
    static std::shared_ptr<ImageMapArea> area(std::shared_ptr<ImageMapNode> at, int width, int height,
                                              std::optional<QString> text = std::nullopt,
                                              ActionType action = ActionType::noOperation)
    {
        auto a = std::make_shared<ImageMapArea>();
        a->node = std::move(at);
        a->width = int16_t(width);
        a->height = int16_t(height);
        a->text = std::move(text);
        a->action = std::make_shared<Action>();
        a->action->actionType = action;
        return a;
    }
    // Two screen widths of a 1000 x 500 picture: 750 x 375 points.
    std::shared_ptr<ImageMapSection> map(int resource = 0)
    {
        auto section = std::make_shared<ImageMapSection>(1);
        section->imageResource = resource;
        section->imageWidth = 2;
        return section;
    }
    std::shared_ptr<ImageMapSectionViewController> show(std::shared_ptr<Section> section)
    {
        // Going through the factory checks that it picks this controller type for an image map
        // section; any other type leaves screen null.
        auto screen = std::dynamic_pointer_cast<ImageMapSectionViewController>(
            SectionFactory::sectionViewController(section));
        EXPECT_NE(screen, nullptr);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    platform::Point inWindow(const platform::View& view, platform::Point p)
    {
        return view.convertPointTo(p, nullptr);
    }
    // Callouts are found among the picture's own subviews, next to the route and area views.
    std::vector<ImageMapCalloutView*> callouts(const ImageMapSectionViewController& screen)
    {
        std::vector<ImageMapCalloutView*> found;
        for (const auto& sub : screen.imageView()->subviews())
            if (auto* c = dynamic_cast<ImageMapCalloutView*>(sub.get()))
                found.push_back(c);
        return found;
    }

    SectionStack stack;
};

TEST_F(ImageMapSectionViewControllerTest, PictureSpansWholeScreenWidthsAndKeepsTheImagesProportions)
{
    auto screen = show(map());
    auto picture = screen->imageView();
    ASSERT_NE(picture->image(), nullptr);
    // 2 × 375 = 750 points wide, and 750 × 500 / 1000 = 375 high, which keeps the picture's 2:1
    // ratio.
    EXPECT_EQ(picture->frame(), Rect(0, 0, 750, 375));
    EXPECT_EQ(screen->contentScrollView->contentSize(), platform::Size(750, 375));
    EXPECT_FALSE(screen->contentScrollView->bounces());
    EXPECT_TRUE(picture->clipsToBounds());
    EXPECT_TRUE(picture->isUserInteractionEnabled());
}

TEST_F(ImageMapSectionViewControllerTest, AWidthOfLessThanOneScreenShowsOneScreen)
{
    // Both values fall back to one screen: 375 wide and 375 / 2 = 187.5 high.
    for (int width : {0, -1}) {
        SCOPED_TRACE(width);
        auto section = map();
        section->imageWidth = int16_t(width);
        auto screen = show(section);
        EXPECT_EQ(screen->imageView()->frame(), Rect(0, 0, 375, 187.5));
        // Each case pops its screen and clears the current section before the next case pushes
        // another.
        stack.navigation->popViewController(false);
        SectionManager::sharedInstance().setCurrentSection(nullptr);
    }
}

TEST_F(ImageMapSectionViewControllerTest, MissingImageIsLoggedAndLeavesThePictureEmpty)
{
    LogCapture log;
    // Resource 1 names gone.png, which SetUp never writes.
    auto screen = show(map(1));
    EXPECT_EQ(screen->imageView()->image(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("No image to show on the map.")));
    // The frame still follows imageWidth, so a missing picture does not change the layout.
    EXPECT_EQ(screen->imageView()->frame().size.width, 750);
}

TEST_F(ImageMapSectionViewControllerTest, RoutesAndAreasArePlacedInThousandthsOfThePicture)
{
    auto section = map();
    auto route = std::make_shared<ImageMapRoute>();
    for (auto n : {node(100, 200), node(300, 400), node(500, 250)}) {
        auto step = std::make_shared<ImageMapStep>();
        step->node = n;
        route->steps.push_back(step);
    }
    // Its nodeless first step counts as x 0, so nothing is drawn.
    auto broken = std::make_shared<ImageMapRoute>(*route);
    // A copy of route's steps with a step without a node put in front.
    broken->steps.insert(broken->steps.begin(), std::make_shared<ImageMapStep>());
    // Only route gets a view, so the picture holds one route view followed by the two area views.
    section->routes = {route, broken, std::make_shared<ImageMapRoute>()};
    section->areas = {area(node(500, 500), 100, 50), area(nullptr, 100, 100)};
    auto screen = show(section);

    const auto& subviews = screen->imageView()->subviews();
    ASSERT_EQ(subviews.size(), 3u);
    auto* routeView = dynamic_cast<ImageMapRouteView*>(subviews[0].get());
    ASSERT_NE(routeView, nullptr);
    EXPECT_EQ(routeView->route, route);
    // Nodes at x 100, 300, 500 and y 200, 400, 250 map to x 75–375 and y 75–150 points. The frame
    // is that box grown by 15 on each side: origin 60, 60, size 330 × 105.
    EXPECT_EQ(routeView->frame(), Rect(60, 60, 330, 105));
    auto* first = dynamic_cast<ImageMapAreaView*>(subviews[1].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tag(), 0);
    // Node (500, 500) is the point (375, 187.5). The 100 × 50 area is 75 × 18.75 points centred
    // there, so its origin is 337.5, 178.125.
    EXPECT_EQ(first->frame(), Rect(337.5, 178.125, 75, 18.75));
    // Tags follow the areas' order. The area without a node is centred on the picture's far
    // corner, 750 × 375.
    EXPECT_EQ(subviews[2]->tag(), 1);
    EXPECT_EQ(subviews[2]->center(), platform::Point(750, 375));
}

TEST_F(ImageMapSectionViewControllerTest, TapsOpenCalloutsRunActionsAndCloseCallouts)
{
    auto subscriber = std::make_shared<RecordingSubscriber>();
    // Only filter actions are recorded, so a tap that runs noOperation adds nothing to received.
    ActionManager::sharedInstance().subscribe(subscriber, {ActionType::filter});
    auto section = map();
    section->imageWidth = 1; // all of it on screen
    // Bottom-right quarter with text and action; top-left runs its action at once; a plain area.
    section->areas = {area(node(600, 700), 200, 200, QStringLiteral("Hall"), ActionType::filter),
                      area(node(200, 200), 100, 100, std::nullopt, ActionType::filter),
                      area(node(200, 700), 100, 100)};
    auto screen = show(section);
    TouchDriver finger(*stack.window);
    const auto& views = screen->imageView()->subviews();
    // With imageWidth 1 the picture is 375 × 187.5. The hall area, centred at (225, 131.25) and
    // 150 × 37.5 points, only opens its callout when tapped.
    auto hall = views[0];

    finger.tap(TouchDriver::centerOf(*hall));
    // Lays the window out before the callout's frame and arrow are read.
    stack.window->layoutIfNeeded();
    ASSERT_EQ(callouts(*screen).size(), 1u);
    ImageMapCalloutView* callout = callouts(*screen)[0];
    EXPECT_EQ(callout->tag(), 0);
    EXPECT_EQ(callout->areaView, hall);
    EXPECT_EQ(callout->arrowPosition(), ImageMapCalloutView::ArrowPosition::bottomRight);
    EXPECT_EQ(callout->arrowX(), hall->bounds().center().x);
    // The callout sits right above its area, with its arrow at the area's horizontal middle.
    EXPECT_EQ(callout->frame().maxY(), hall->frame().minY());
    EXPECT_TRUE(subscriber->received.empty());

    // A tap on the callout runs the area's action and leaves the callout open.
    finger.tap(TouchDriver::centerOf(*callout));
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(callouts(*screen).size(), 1u);

    // An area without text runs its action at once and leaves the open callout as it is.
    finger.tap(TouchDriver::centerOf(*views[1]));
    EXPECT_EQ(subscriber->received.size(), 2u);
    EXPECT_EQ(callouts(*screen).size(), 1u);

    // An area with nothing to show or run lets the picture close the callout.
    finger.tap(TouchDriver::centerOf(*views[2]));
    EXPECT_TRUE(callouts(*screen).empty());
    EXPECT_EQ(subscriber->received.size(), 2u);
    // The action manager is shared, so the subscriber is removed before the test ends.
    ActionManager::sharedInstance().unsubscribe(subscriber.get());
}

TEST_F(ImageMapSectionViewControllerTest, CalloutAboveTheTopHalfHangsBelowItsArea)
{
    auto section = map();
    section->areas = {area(node(200, 200), 100, 100, QStringLiteral("Gate"))};
    auto screen = show(section);
    TouchDriver finger(*stack.window);
    // Gate is centred at (150, 75) on the 750 × 375 picture, in its top half. Its callout hangs
    // below it and keeps at least 8 points from the picture's left edge.
    auto gate = screen->imageView()->subviews()[0];
    finger.tap(TouchDriver::centerOf(*gate));
    stack.window->layoutIfNeeded();
    ASSERT_EQ(callouts(*screen).size(), 1u);
    ImageMapCalloutView* callout = callouts(*screen)[0];
    EXPECT_EQ(callout->arrowPosition(), ImageMapCalloutView::ArrowPosition::topLeft);
    EXPECT_EQ(callout->frame().minY(), gate->frame().maxY());
    EXPECT_GE(callout->frame().minX(), 8);
    // Opening another callout closes the first.
    finger.tap(TouchDriver::centerOf(*gate));
    EXPECT_EQ(callouts(*screen).size(), 1u);
}

TEST_F(ImageMapSectionViewControllerTest, OtherSectionsShowAnEmptyPicture)
{
    // A plain section gives the controller no map data, so the picture falls back to one screen
    // width and gets no route or area views.
    auto screen = std::make_shared<ImageMapSectionViewController>(SectionStack::section(3));
    stack.navigation->pushViewController(screen, false);
    stack.window->layoutIfNeeded();
    EXPECT_EQ(screen->imageMapSection(), nullptr);
    EXPECT_EQ(screen->imageView()->frame().size.width, 375);
    EXPECT_TRUE(screen->imageView()->subviews().empty());
}

} // namespace
