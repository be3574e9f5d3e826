/*
 * Checks how view controllers load their views, run appearance callbacks while presenting and
 * dismissing, refuse bad presentations, place popovers, follow orientation and adjust scroll view
 * insets. Each Recorder appends strings such as "Root+will" or "Modal-did" to one Log owned by the
 * fixture, so the order of callbacks across several controllers can be compared as a single list.
 * take() drains that list, so each check sees only the events since the previous drain. The
 * fixture resets the shared Device before and after each test, because tests change its kind and
 * orientation.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"
#include "support/GeometryPrinters.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

using Log = std::vector<std::string>;

// Writes "+" for appearing and "-" for disappearing, then "will" or "did", after the controller's
// name. Layout passes are only counted, because their number is not part of the ordered log.
class Recorder : public ViewController {
public:
    Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewWillAppear(bool) override { log_.push_back(name_ + "+will"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + "+did"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + "-will"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + "-did"); }
    void viewDidLayoutSubviews() override { ++layouts; }
    int layouts = 0;

private:
    std::string name_;
    // A reference to the fixture's Log, so each Recorder must be gone or unused before the fixture
    // is destroyed.
    Log& log_;
};

class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override { Device::current().resetForTesting(); }
    void TearDown() override { Device::current().resetForTesting(); }
    // Swaps the log with an empty vector: the caller gets every event so far, and the next take()
    // starts from nothing.
    Log take()
    {
        Log out;
        out.swap(log);
        return out;
    }
    Log log;
};

} // namespace

TEST_F(ViewControllerTest, ViewLoadsOnceOnFirstUseAndHearsLayoutPasses)
{
    // The local subclass raises this counter through a reference, so the test can read how many
    // times viewDidLoad ran.
    int loads = 0;
    class Counting : public ViewController {
    public:
        explicit Counting(int& n) : n_(n) {}
        void viewDidLoad() override { ++n_; }
        int& n_;
    };
    auto c = std::make_shared<Counting>(loads);
    EXPECT_FALSE(c->isViewLoaded());
    auto v = c->view();
    // A second view() call must not load again, which is why loads is still 1.
    c->view();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(v->frame().size, Size(375, 667));
    // The controller answers for its view in the responder chain.
    EXPECT_EQ(v->nextResponder(), c.get());

    auto r = std::make_shared<Recorder>("R", log);
    Window window;
    window.setRootViewController(r);
    r->view()->addSubview(std::make_shared<View>(Rect(0, 0, 10, 10)));
    window.layoutIfNeeded();
    // GE and not EQ, so the window may run more than one layout pass.
    EXPECT_GE(r->layouts, 1);
}

TEST_F(ViewControllerTest, FullScreenPresentationCoversThePresenterUntilDismissed)
{
    auto root = std::make_shared<Recorder>("Root", log);
    auto modal = std::make_shared<Recorder>("Modal", log);
    Window window;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    // Drops Root's own appearance from makeKeyAndVisible, so the next check sees only presentation
    // events.
    take();

    bool presented = false, dismissed = false;
    root->present(modal, true, [&] { presented = true; });
    // The completion has already run when present returns, even though the presentation is
    // animated.
    EXPECT_TRUE(presented);
    // The incoming screen's will comes before the outgoing one's, and the outgoing did comes
    // before the incoming did.
    EXPECT_EQ(take(), (Log{"Modal+will", "Root-will", "Root-did", "Modal+did"}));
    EXPECT_EQ(root->presentedViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_EQ(window.controllerInCharge(), modal.get());
    EXPECT_EQ(modal->view()->window(), &window);

    // Dismissing from the presented screen itself goes through its presenter.
    modal->dismiss(true, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    // On dismissal the order is the mirror image: Modal leaves and Root returns.
    EXPECT_EQ(take(), (Log{"Modal-will", "Root+will", "Modal-did", "Root+did"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    EXPECT_FALSE(root->view()->isHidden());
}

TEST_F(ViewControllerTest, OverFullScreenLeavesThePresenterShown)
{
    auto root = std::make_shared<Recorder>("Root", log);
    auto over = std::make_shared<Recorder>("Over", log);
    // With this style Root gets no disappear callbacks and stays the controller in charge.
    over->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    Window window;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    take();
    root->present(over, false);
    EXPECT_EQ(take(), (Log{"Over+will", "Over+did"}));
    EXPECT_EQ(window.controllerInCharge(), root.get());
}

TEST_F(ViewControllerTest, RefusedPresentationsWarnAndCallNoCompletion)
{
    auto root = std::make_shared<Recorder>("Root", log);
    auto first = std::make_shared<Recorder>("First", log);
    auto second = std::make_shared<Recorder>("Second", log);
    auto offscreen = std::make_shared<Recorder>("Off", log);
    Window window;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    root->present(first, false);
    take();

    testsupport::LogCapture logs;
    bool called = false;
    // Refused because root already presents first.
    root->present(second, false, [&] { called = true; });
    EXPECT_TRUE(logs.contains("while another one is presented"));
    // Refused because offscreen was never given to a window.
    offscreen->present(second, false, [&] { called = true; });
    EXPECT_TRUE(logs.contains("not in a window"));
    EXPECT_FALSE(called);
    // Refused presentations add no appearance events either.
    EXPECT_TRUE(take().empty());

    // Presenting on the top of the chain works, and dismissing the root's takes both.
    first->present(second, false);
    root->dismiss(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), nullptr);
}

TEST_F(ViewControllerTest, PopoverSitsNextToItsAnchorOnTablets)
{
    Device::current().setKind(DeviceKind::tablet);
    auto root = std::make_shared<ViewController>();
    Window window;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto anchor = std::make_shared<View>(Rect(100, 200, 50, 40));
    root->view()->addSubview(anchor);

    auto pop = std::make_shared<ViewController>();
    pop->setModalPresentationStyle(ModalPresentationStyle::popover);
    pop->setPreferredContentSize({200, 300});
    pop->popoverPresentationController().sourceView = anchor;
    root->present(pop, true);
    // The anchor spans x 100 to 150 and ends at y 240, so the popover is centred on x 125 (125 -
    // 100 = 25) and starts 8 points under the anchor at y 248.
    EXPECT_EQ(pop->view()->frame(), Rect(25, 248, 200, 300));
    // A popover covers only part of the window: the root stays in charge.
    EXPECT_EQ(window.controllerInCharge(), root.get());

    // The anchor goes while the popover is up: it moves to the middle.
    anchor->removeFromSuperview();
    anchor.reset();
    window.setInterfaceOrientation(InterfaceOrientation::landscapeLeft);
    // With no anchor left, the popover is centred in the 1024 by 768 landscape window, at (412,
    // 234).
    EXPECT_EQ(pop->view()->frame(), Rect((1024 - 200) / 2, (768 - 300) / 2, 200, 300));
}

TEST_F(ViewControllerTest, SupportedOrientationsAndRotationFollowTheScreenInCharge)
{
    class PortraitOnly : public ViewController {
    public:
        unsigned supportedInterfaceOrientations() const override { return InterfaceOrientationMask::portrait; }
    };
    auto plain = std::make_shared<ViewController>();
    // A plain controller allows every orientation but upside down.
    EXPECT_EQ(plain->supportedInterfaceOrientations(), unsigned(InterfaceOrientationMask::allButUpsideDown));

    auto portrait = std::make_shared<PortraitOnly>();
    Window window;
    window.setRootViewController(portrait);
    window.makeKeyAndVisible();
    Device::current().setOrientation(DeviceOrientation::landscapeLeft);
    // The device turned, but the portrait-only root keeps the window in portrait.
    EXPECT_EQ(window.interfaceOrientation(), InterfaceOrientation::portrait);

    window.setRootViewController(plain);
    ViewController::attemptRotationToDeviceOrientation();
    // After asking again with a plain root, device landscapeLeft gives interface landscapeRight,
    // and the bounds swap to 667 by 375.
    EXPECT_EQ(window.interfaceOrientation(), InterfaceOrientation::landscapeRight);
    EXPECT_EQ(window.bounds().size, Size(667, 375));
    EXPECT_EQ(plain->view()->frame().size, Size(667, 375));

    // Forcing: set the device's orientation and ask the screens to follow.
    Device::current().setOrientation(DeviceOrientation::portrait);
    ViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(window.bounds().size, Size(375, 667));
}

TEST_F(ViewControllerTest, FirstScrollViewStartsBelowTheStatusBarUnlessTurnedOff)
{
    Device::current().setKind(DeviceKind::notchPhone);
    // The same screen is built twice, once with the adjustment on and once with it off.
    for (const bool adjusts : {true, false}) {
        auto screen = std::make_shared<ViewController>();
        auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 375, 812));
        scroll->setContentInset({5, 0, 0, 0});
        scroll->setContentOffset({0, -5});
        screen->view()->addSubview(scroll);
        screen->setAutomaticallyAdjustsScrollViewInsets(adjusts);
        Window window;
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
        window.layoutIfNeeded();
        if (adjusts) {
            // With the adjustment on, the inset of 5 the test set is not kept as is: the notch
            // phone's bars give 49 at the top and 34 at the bottom, and the offset moves to -49 so
            // the content still starts at the top of the inset.
            EXPECT_EQ(scroll->contentInset(), (EdgeInsets{49, 0, 34, 0}));
            EXPECT_EQ(scroll->contentOffset(), Point(0, -49));
        } else {
            EXPECT_EQ(scroll->contentInset(), (EdgeInsets{5, 0, 0, 0}));
        }
    }
}
