/*
 * Tests a page view controller driven by simulated finger drags and wheel events. Each gesture
 * turns at most one page, only the shown page's neighbours are built, and each turn or fall-back
 * is reported to the delegate. Page writes its load, appear and disappear calls into a shared log.
 * Pages is both data source and delegate: it builds pages 0 to count-1 on demand and logs each
 * gesture's outcome. After each gesture the test waits for the pager's scroll view to stop
 * decelerating, then checks the shown index and the order of entries in the log.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/PageViewController.h"
#include "Platform/UI/Window.h"
#include "support/GeometryPrinters.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace platform;
using testsupport::TouchDriver;

namespace {

using Log = std::vector<std::string>;

// Logs each lifecycle call with its index, so the test can see which pages were built and in what
// order they appeared and disappeared.
class Page : public ViewController {
public:
    Page(int index, Log& log) : index(index), log_(log) {}
    void viewDidLoad() override { log_.push_back("load " + std::to_string(index)); }
    void viewDidAppear(bool) override { log_.push_back("appear " + std::to_string(index)); }
    void viewDidDisappear(bool) override { log_.push_back("disappear " + std::to_string(index)); }
    const int index;

private:
    // Held by reference, so the Log must outlive every Page built from it.
    Log& log_;
};

class Pages : public PageViewControllerDataSource, public PageViewControllerDelegate {
public:
    explicit Pages(Log& log) : log_(log) {}
    // Returns nullptr outside 0..count-1, which tells the pager there is nothing before page 0 or,
    // with the default count of 5, after page 4.
    std::shared_ptr<ViewController> make(int i) { return i < 0 || i >= count ? nullptr : std::make_shared<Page>(i, log_); }
    std::shared_ptr<ViewController> viewControllerBefore(PageViewController&, ViewController& page) override
    {
        // The static_cast relies on every page the pager passes back having been built by make;
        // for page 2 this asks for page 1.
        return make(static_cast<Page&>(page).index - 1);
    }
    std::shared_ptr<ViewController> viewControllerAfter(PageViewController&, ViewController& page) override
    {
        return make(static_cast<Page&>(page).index + 1);
    }
    void pageViewControllerDidFinishAnimating(PageViewController&, bool, const std::shared_ptr<ViewController>& previous,
                                              bool completed) override
    {
        // previous is the page shown when the gesture began; completed picks "turned from N" over
        // "stayed on N".
        log_.push_back(std::string(completed ? "turned from " : "stayed on ") +
                       std::to_string(static_cast<Page&>(*previous).index));
    }
    int count = 5;

private:
    Log& log_;
};

// Gives -1 when the pager shows no page, otherwise the index of its first view controller.
int shownIndex(const PageViewController& pager)
{
    auto pages = pager.viewControllers();
    return pages.empty() ? -1 : static_cast<Page&>(*pages.front()).index;
}

} // namespace

TEST(PageViewControllerTest, SwipesTurnOnePageAndBuildOnlyThePagesThatMayShow)
{
    Device::current().resetForTesting();
    Log log;
    Pages pages(log);
    auto pager = std::make_shared<PageViewController>();
    pager->setDataSource(&pages);
    pager->setDelegate(&pages);
    Window window;
    window.setRootViewController(pager);
    window.makeKeyAndVisible();
    // Setting page 2 logs only its load and appearance; no neighbour is built until a drag starts.
    pager->setViewControllers({pages.make(2)}, PageViewControllerNavigationDirection::forward, true);
    EXPECT_EQ(log, (Log{"load 2", "appear 2"}));
    log.clear();

    TouchDriver finger(window);
    // Turns the main loop until the pager's scroll view stops decelerating; each check below runs
    // only after this succeeds.
    auto settled = [&] { return runMainLoopUntil([&] { return !pager->scrollView()->isDecelerating(); }); };
    // A slow drag over most of the page to the left shows the next one.
    finger.drag({300, 300}, {50, 300}, 2.0, 10);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shownIndex(*pager), 3);
    // Both neighbours, 1 and 3, are built before 2 disappears and 3 appears, and only then does
    // the delegate report the turn.
    EXPECT_EQ(log, (Log{"load 1", "load 3", "disappear 2", "appear 3", "turned from 2"}));
    // Only the shown page is kept; it fills the pager.
    EXPECT_EQ(pager->children().size(), 1u);
    // The shown page's bounds converted to window coordinates (nullptr target) must equal the
    // window's bounds.
    EXPECT_EQ(pager->viewControllers().front()->view()->convertRectTo(pager->viewControllers().front()->view()->bounds(), nullptr),
              window.bounds());

    // A short slow drag falls back.
    log.clear();
    // Only 50 points of travel at 2 seconds, too little to turn, so page 3 stays and the delegate
    // logs "stayed on 3".
    finger.drag({200, 300}, {150, 300}, 2.0, 5);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shownIndex(*pager), 3);
    EXPECT_EQ(log.back(), "stayed on 3");

    // Right, then past the last page nothing follows.
    finger.drag({50, 300}, {300, 300}, 2.0, 10);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shownIndex(*pager), 2);
    // Jumps straight to the last page without animation, so the next left drag has no page after
    // it.
    pager->setViewControllers({pages.make(4)}, PageViewControllerNavigationDirection::forward, false);
    finger.drag({300, 300}, {50, 300}, 2.0, 10);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shownIndex(*pager), 4);
    // With no page after 4, the drag leaves the scroll view at x offset 0.
    EXPECT_DOUBLE_EQ(pager->scrollView()->contentOffset().x, 0);

    // A wheel notch back turns one page; the pause after a turn swallows the next.
    EXPECT_TRUE(window.sendWheel({100, 300}, -40, 0));
    EXPECT_TRUE(window.sendWheel({100, 300}, -40, 0));
    EXPECT_EQ(shownIndex(*pager), 3);
}
