/*
 * Tests NavigationController: the order of lifecycle callbacks on push, pop and popTo, edge cases,
 * stacks built before they are shown, subclass overrides, delayed work, safe areas, and layout
 * after the root is replaced or the window shrinks. Screen_ appends lifecycle events to the
 * fixture's shared Log, and take() moves that log out, so each expectation sees only what happened
 * since the previous take(). Scrolling builds a scroll view pinned to the safe area, with
 * 2000-point-tall content as wide as the scroller, so its contentSize and frame show which bounds
 * the layout used. The fixture resets the device before and after each test because one test
 * changes the device kind.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"
#include "support/GeometryPrinters.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

using Log = std::vector<std::string>;

// Logs each lifecycle callback as name plus a suffix: ".load", "+will", "+did", "-will" or "-did".
// The animated flag is ignored.
class Screen_ : public ViewController {
public:
    Screen_(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + "+will"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + "+did"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + "-will"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + "-did"); }

private:
    std::string name_;
    // Refers to the fixture's log, so a Screen_ must not outlive the test that made it.
    Log& log_;
};

// A screen built of a scroll view with constrained content, as most are.
class Scrolling : public ViewController {
public:
    // Calls the base loadView first so that view() exists before subviews are added to it.
    void loadView() override
    {
        ViewController::loadView();
        View* root = view().get();
        scroller = std::make_shared<ScrollView>();
        auto content = std::make_shared<View>();
        root->addSubview(scroller);
        scroller->addSubview(content);
        // Pinning to the safe area guide makes the scroller's frame reflect the insets; for
        // example, a 20-point top inset on a 568-point window gives height 548.
        scroller->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(root->safeAreaLayoutGuide()); });
        content->makeConstraints([&](ConstraintMaker& make) {
            make.edges().equalToSuperview();
            // Making the content as wide as the scroller ties contentSize's width to the width the
            // scroller was laid out with.
            make.width().equalTo(scroller.get());
            make.height().equalTo(2000.0);
        });
    }
    std::shared_ptr<ScrollView> scroller;
};

class NavigationControllerTest : public ::testing::Test {
protected:
    void SetUp() override { Device::current().resetForTesting(); }
    void TearDown() override { Device::current().resetForTesting(); }
    std::shared_ptr<Screen_> screen(const std::string& name) { return std::make_shared<Screen_>(name, log); }
    // Swapping leaves the log empty, so the next take() returns only events logged after this
    // call.
    Log take()
    {
        Log out;
        out.swap(log);
        return out;
    }
    Log log;
};

} // namespace

TEST_F(NavigationControllerTest, LifeCycleOrderOnPushPopAndPopTo)
{
    auto a = screen("A"), b = screen("B"), c = screen("C");
    auto nav = std::make_shared<NavigationController>(a);
    Window window;
    window.setRootViewController(nav);
    // Setting the root loads A's view right away, but A only appears once the window becomes
    // visible.
    EXPECT_EQ(take(), (Log{"A.load"}));
    window.makeKeyAndVisible();
    EXPECT_EQ(take(), (Log{"A+will", "A+did"}));

    nav->pushViewController(b, false);
    // The incoming screen loads first; then each will-callback comes before the did-callbacks,
    // with the outgoing screen first in each pair.
    EXPECT_EQ(take(), (Log{"B.load", "A-will", "B+will", "A-did", "B+did"}));
    EXPECT_EQ(nav->topViewController(), b.get());
    EXPECT_EQ(b->navigationController(), nav.get());
    // The shown screen fills the stack's view; the one below leaves the tree.
    EXPECT_EQ(b->view()->superview(), nav->view().get());
    EXPECT_EQ(b->view()->frame(), window.bounds());
    EXPECT_EQ(a->view()->superview(), nullptr);

    nav->pushViewController(c, false);
    take();
    // popTo returns the removed screens in stack order from bottom to top: B, then C.
    auto removed = nav->popToViewController(a.get(), false);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, (std::vector<std::shared_ptr<ViewController>>{b, c}));
    // B was covered all along: only C leaves the screen, and A comes back with will/did appear.
    EXPECT_EQ(take(), (Log{"C-will", "A+will", "C-did", "A+did"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // Removed screens are detached from the stack, not only taken off the screen.
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(c->parent(), nullptr);

    nav->pushViewController(b, false);
    take();
    EXPECT_EQ(nav->popViewController(false), b);
    EXPECT_EQ(take(), (Log{"B-will", "A+will", "B-did", "A+did"}));
}

TEST_F(NavigationControllerTest, EdgesOfPopAndPush)
{
    auto a = screen("A"), b = screen("B"), stranger = screen("X");
    auto nav = std::make_shared<NavigationController>(a);
    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    take();

    // The root stays; a target off the stack is none; the top as target removes nothing.
    EXPECT_EQ(nav->popViewController(false), nullptr);
    // A target that is not on the stack gives nullopt; a target that is already on top gives an
    // empty list and no callbacks.
    EXPECT_FALSE(nav->popToViewController(stranger.get(), false).has_value());
    auto none = nav->popToViewController(a.get(), false);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(take().empty());

    nav->pushViewController(b, false);
    take();
    testsupport::LogCapture logs;
    // Pushing a screen that is already on the stack logs a message and is ignored: the size stays
    // 2 and no callbacks run.
    nav->pushViewController(b, false);
    EXPECT_TRUE(logs.contains("already on a stack"));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(take().empty());
}

TEST_F(NavigationControllerTest, StackOffScreenMovesNoLifeCycleUntilShown)
{
    auto a = screen("A"), b = screen("B");
    auto nav = std::make_shared<NavigationController>(a);
    // A stack with no window runs no callbacks, not even the view loads.
    nav->pushViewController(b, false);
    EXPECT_TRUE(take().empty());

    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // Only the top screen is loaded and shown.
    EXPECT_EQ(take(), (Log{"B.load", "B+will", "B+did"}));
    EXPECT_FALSE(a->isViewLoaded());
}

// A subclass keeps its own bookkeeping around the moves: the stack it sees
// before and after the base call.
TEST_F(NavigationControllerTest, SubclassSeesTheStackAroundEachMove)
{
    class Counting : public NavigationController {
    public:
        using NavigationController::NavigationController;
        std::vector<std::pair<size_t, size_t>> sizes;
        std::shared_ptr<ViewController> popViewController(bool animated) override
        {
            // The size is read before and after the base call, so the recorded pair {2,1} shows
            // that the base removed exactly one screen.
            const size_t before = viewControllers().size();
            auto popped = NavigationController::popViewController(animated);
            sizes.push_back({before, viewControllers().size()});
            return popped;
        }
    };
    auto nav = std::make_shared<Counting>(screen("A"));
    nav->pushViewController(screen("B"), false);
    nav->popViewController(false);
    EXPECT_EQ(nav->sizes, (std::vector<std::pair<size_t, size_t>>{{2, 1}}));
}

TEST_F(NavigationControllerTest, DelayedWorkFromAScreenRunsWhileTheLoopIsPumped)
{
    class Timed : public ViewController {
    public:
        bool fired = false;
        void viewDidAppear(bool) override
        {
            auto self = std::static_pointer_cast<Timed>(shared_from_this());
            // Captures a shared pointer to the screen so that it is still alive when the delayed
            // block runs.
            DispatchQueue::main().asyncAfter(80, [self] { self->fired = true; });
        }
    };
    auto timed = std::make_shared<Timed>();
    Window window;
    window.setRootViewController(std::make_shared<NavigationController>(timed));
    window.makeKeyAndVisible();
    // The delayed work does not run during makeKeyAndVisible, only while the main loop is pumped.
    EXPECT_FALSE(timed->fired);
    // A pump bounded by 40 ends before the work scheduled with 80 runs; a pump with the default
    // bound then sees it run.
    EXPECT_FALSE(runMainLoopUntil([&] { return timed->fired; }, 40));
    EXPECT_TRUE(runMainLoopUntil([&] { return timed->fired; }));
}

TEST_F(NavigationControllerTest, ShownScreensGetTheWindowsSafeArea)
{
    // A notch phone has top and bottom safe-area insets; the fixture's TearDown undoes this
    // setting.
    Device::current().setKind(DeviceKind::notchPhone);
    auto a = screen("A");
    auto nav = std::make_shared<NavigationController>(a);
    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    auto b = screen("B");
    nav->pushViewController(b, false);
    auto content = std::make_shared<View>();
    b->view()->addSubview(content);
    content->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(b->view()->safeAreaLayoutGuide()); });
    window.layoutIfNeeded();
    EXPECT_EQ(b->view()->safeAreaInsets(), (EdgeInsets{44, 0, 34, 0}));
    // The content spans the safe area: the height is 812 - 44 - 34 = 734 starting at y = 44.
    EXPECT_EQ(content->frame(), Rect(0, 44, 375, 812 - 44 - 34));
}

TEST_F(NavigationControllerTest, ReplacedStackLeavesNothingOfItsScreensInTheWindowsLayout)
{
    Window window;
    window.makeKeyAndVisible();
    // The second pass replaces the root of the same window; a 2000-tall content size at the
    // window's width shows the new screen laid out correctly.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // The window and its engine stay; the previous stack and its screens go.
        auto nav = std::make_shared<NavigationController>(screen("launch"));
        window.setRootViewController(nav);
        auto shown = std::make_shared<Scrolling>();
        nav->pushViewController(shown, false);
        window.layoutIfNeeded();
        EXPECT_EQ(shown->scroller->contentSize(), Size(window.bounds().width(), 2000));
    }
}

// The stack fills its new bounds only once it lays out; the shown screen's safe
// area must come from that frame, not the one it had before.
TEST_F(NavigationControllerTest, ShownScreenSpansTheWindowAfterItShrinks)
{
    // Covers both orders: a screen pushed in the same layout pass as the resize, and one already
    // shown before the resize.
    for (const bool pushedAfterResize : {true, false}) {
        SCOPED_TRACE(pushedAfterResize ? "pushed in the pass of the resize" : "shown before the resize");
        auto nav = std::make_shared<NavigationController>(screen("launch"));
        Window window;
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        // The window starts at 375x667, so later values of 320 or 548 can only come from the
        // resize.
        ASSERT_EQ(window.bounds(), Rect(0, 0, 375, 667));
        auto shown = std::make_shared<Scrolling>();
        if (!pushedAfterResize) {
            nav->pushViewController(shown, false);
            window.layoutIfNeeded();
        }
        window.setFrame(Rect(0, 0, 320, 568));
        if (pushedAfterResize)
            nav->pushViewController(shown, false);
        window.layoutIfNeeded();
        EXPECT_EQ(shown->view()->frame(), Rect(0, 0, 320, 568));
        // The shrunken window keeps a 20-point top inset, so the scroller becomes 568 - 20 = 548
        // tall at y = 20.
        EXPECT_EQ(shown->view()->safeAreaInsets(), (EdgeInsets{20, 0, 0, 0}));
        EXPECT_EQ(shown->scroller->frame(), Rect(0, 20, 320, 548));
        EXPECT_EQ(shown->scroller->contentSize(), Size(320, 2000));
    }
}
