/*
 * Checks behaviour shared by every element view built by ElementFactory. That covers painting the
 * background shading, solid, gradient or out of the table, and adding a tap recognizer only where
 * the element's action can run. A tap moves the current collection to the row the element is bound
 * to and then hands the action to the host. Share and route actions record their view as the
 * source. A touch dims each view on its path that has an action. When the test handler is cleared,
 * actions reach ActionManager subscribers.
 */
#include "Views/Element/ElementView.h"

#include "Factories/ElementFactory.h"
#include "Managers/ActionManager.h"
#include "Model/Element/HtmlElement.h"
#include "Model/Element/LineElement.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Views/Element/VerticalContainerElementView.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using platform::Color;
using testsupport::container;
using testsupport::element;

namespace {

std::shared_ptr<Action> action(ActionType type, std::optional<QString> parameter = std::nullopt)
{
    return std::make_shared<Action>(type, std::move(parameter));
}

bool hasTapRecognizer(const platform::View& view)
{
    // Any TapGestureRecognizer among the view's recognizers counts.
    for (const auto& r : view.gestureRecognizers())
        if (dynamic_cast<platform::TapGestureRecognizer*>(r.get()))
            return true;
    return false;
}

} // namespace

TEST(ElementViewTest, PaintsTheBackgroundShadingOnItsOwnLayer)
{
    // The host is 100 points wide, the width the render below uses.
    testsupport::ElementViewHost host(100);
    // Shading 0 is solid red, and shading 1 is a gradient from red to blue.
    testsupport::ElementViewHost::loadShadings({testsupport::ShadingFixture::solid(QColor(255, 0, 0)),
                                                testsupport::ShadingFixture::gradient(2, Qt::red, Qt::blue)});
    auto plain = element<HtmlElement>();
    plain->backgroundShading = 0;
    auto gradient = element<HtmlElement>();
    gradient->backgroundShading = 1;
    auto outside = element<HtmlElement>();
    // Position 9 lies past the two loaded shadings.
    outside->backgroundShading = 9;

    auto plainView = ElementFactory::elementView(plain);
    EXPECT_EQ(plainView->backgroundColor(), Color(1, 0, 0, 1));
    EXPECT_FALSE(plainView->layer().gradient());
    auto gradientView = ElementFactory::elementView(gradient);
    EXPECT_TRUE(gradientView->layer().gradient());
    // A position outside the table is a transparent fill.
    auto outsideView = ElementFactory::elementView(outside);
    EXPECT_FALSE(outsideView->layer().gradient());
    EXPECT_TRUE(!outsideView->backgroundColor() || outsideView->backgroundColor()->alpha == 0);

    // The gradient follows the view's size: both ends show in a render.
    gradientView->setFrame({0, 0, 100, 40});
    const QImage image = platform::OffscreenRenderer::render(*gradientView, 1);
    // One pixel from the top row and one from the bottom row, both in the middle column.
    const QColor top = image.pixelColor(50, 0), bottom = image.pixelColor(50, 39);
    EXPECT_NE(top, bottom);
    // Red and blue each appear at one end or the other.
    EXPECT_GT(top.red() + bottom.red(), 0);
    EXPECT_GT(top.blue() + bottom.blue(), 0);
}

TEST(ElementViewTest, TapRunsTheActionOnTheElementsRecord)
{
    testsupport::CollectionFixture fixture;
    auto collection = fixture.load("shop", testsupport::CollectionFixture::sampleShop(1700000000));
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);

    testsupport::ElementViewHost host(300);
    auto leaf = element<LineElement>();
    leaf->action = action(ActionType::section, "3");
    auto tree = container({leaf});
    // The column is bound to row 2, and the leaf inside it has no binding of its own.
    tree->setAssociatedRowPosition(2);
    auto view = ElementFactory::elementView(tree);
    host.show(view);
    auto leafView = std::static_pointer_cast<VerticalContainerElementView>(view)->childViews()[0];
    EXPECT_TRUE(hasTapRecognizer(*leafView));
    EXPECT_FALSE(hasTapRecognizer(*view)) << "a column without a runnable action takes no tap";

    testsupport::TouchDriver finger(host.window);
    finger.tap(testsupport::TouchDriver::centerOf(*leafView));
    // host.actions records each action that reached the host's handler.
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0], leaf->action);
    // The tap moved the cursor to the column's row before the action ran.
    EXPECT_EQ(collection->currentPosition(), 2);
    EXPECT_TRUE(host.actions[0]->sourceView.expired()) << "only route and share carry their view";

    // Unbound (-1): the cursor stays where it is; the action still runs.
    collection->seek(0);
    tree->setAssociatedRowPosition(-1);
    finger.tap(testsupport::TouchDriver::centerOf(*leafView));
    EXPECT_EQ(host.actions.size(), 2u);
    EXPECT_EQ(collection->currentPosition(), 0);

    // Without a current collection the action runs and nothing moves.
    CollectionManager::resetForTesting();
    tree->setAssociatedRowPosition(1);
    finger.tap(testsupport::TouchDriver::centerOf(*leafView));
    EXPECT_EQ(host.actions.size(), 3u);
}

TEST(ElementViewTest, ShareAndRouteCarryTheirViewAsSource)
{
    testsupport::ElementViewHost host;
    for (ActionType type : {ActionType::share, ActionType::route, ActionType::section}) {
        auto e = element<LineElement>();
        e->action = action(type, "x");
        auto view = ElementFactory::elementView(e);
        // handle is called directly here, with no tap.
        view->handle(e->action);
        // Section is the only type in the loop that must not carry its view.
        const bool carries = type != ActionType::section;
        EXPECT_EQ(e->action->sourceView.lock() == view, carries) << ActionTypes::caseName(type).toStdString();
    }
    // An absent action does nothing.
    ElementFactory::elementView(element<LineElement>())->handle(nullptr);
    // Three actions came from the loop, and the null one added none.
    EXPECT_EQ(host.actions.size(), 3u);
}

TEST(ElementViewTest, TouchDimsEveryViewWithARunnableActionOnThePath)
{
    testsupport::ElementViewHost host(300);
    auto leaf = element<LineElement>(); // noOperation: no tap, no dimming
    auto tree = container({leaf});
    // Only the column has an action.
    tree->action = action(ActionType::section, "1");
    auto view = std::static_pointer_cast<VerticalContainerElementView>(ElementFactory::elementView(tree));
    host.show(view);
    auto leafView = view->childViews()[0];
    EXPECT_FALSE(hasTapRecognizer(*leafView));

    const auto point = testsupport::TouchDriver::centerOf(*leafView);
    // The touch begins at time 10.0. The timestamps of the later phases set how long the press
    // lasts.
    host.window.sendTouch(platform::TouchPhase::began, point, 10.0);
    EXPECT_EQ(leafView->alpha(), 1.0);
    // The column, which has an action, is dimmed to half. The leaf, which has none, stays opaque.
    EXPECT_EQ(view->alpha(), 0.5);
    // Ending 0.05 later at the same point makes the touch a tap.
    host.window.sendTouch(platform::TouchPhase::ended, point, 10.05);
    EXPECT_EQ(leafView->alpha(), 1.0);
    EXPECT_EQ(view->alpha(), 1.0);
    // The column's tap ran its action, through the leaf that has none.
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0], tree->action);

    // A drag that becomes no tap still lifts the dimming on cancel or end.
    host.window.sendTouch(platform::TouchPhase::began, point, 20.0);
    // The finger moves 80 points sideways before lifting, so the gesture is no tap.
    host.window.sendTouch(platform::TouchPhase::moved, {point.x + 80, point.y}, 20.1);
    host.window.sendTouch(platform::TouchPhase::ended, {point.x + 80, point.y}, 20.2);
    EXPECT_EQ(view->alpha(), 1.0);
    // The drag ran no action.
    EXPECT_EQ(host.actions.size(), 1u);
}

TEST(ElementViewTest, ActionsReachTheDispatcher)
{
    // A subscriber that records each back action it receives.
    struct Receiver : Actionable {
        void handle(const std::shared_ptr<Action>& action) override { received.push_back(action); }
        std::vector<std::shared_ptr<Action>> received;
    };
    auto receiver = std::make_shared<Receiver>();
    ActionManager::sharedInstance().subscribe(receiver, {ActionType::back});
    {
        testsupport::ElementViewHost host;
        // The handler is cleared after the host is made, so the tap's action goes on to
        // ActionManager, where the receiver gets it.
        setElementActionHandlerForTesting({});
        auto e = element<LineElement>();
        e->action = action(ActionType::back);
        ElementFactory::elementView(e)->handleTap();
    }
    // The receiver is unsubscribed before the checks, so the shared ActionManager no longer holds
    // it after the test.
    ActionManager::sharedInstance().unsubscribe(receiver);
    ASSERT_EQ(receiver->received.size(), 1u);
    EXPECT_EQ(receiver->received[0]->actionType, ActionType::back);
}
