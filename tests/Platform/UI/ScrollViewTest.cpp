#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "support/GeometryPrinters.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace platform;
using testsupport::TouchDriver;

namespace {

using Log = std::vector<std::string>;

class Content : public View {
public:
    Content(const Rect& frame, Log& log) : View(frame), log_(log) {}
    void touchesBegan(const TouchSet&, Event*) override { log_.push_back("began"); }
    void touchesMoved(const TouchSet&, Event*) override { log_.push_back("moved"); }
    void touchesEnded(const TouchSet&, Event*) override { log_.push_back("ended"); }
    void touchesCancelled(const TouchSet&, Event*) override { log_.push_back("cancelled"); }

private:
    Log& log_;
};

struct Events : ScrollViewDelegate {
    Log log;
    View* zoom = nullptr;
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override
    {
        log.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
    View* viewForZooming(ScrollView&) override { return zoom; }
    void scrollViewDidZoom(ScrollView&) override { log.push_back("didZoom"); }
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device::current().resetForTesting();
        auto controller = std::make_shared<ViewController>();
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        scroll = std::make_shared<ScrollView>(Rect(0, 100, 300, 400));
        scroll->setDelegate(&events);
        controller->view()->addSubview(scroll);
    }
    void TearDown() override { scroll->setDelegate(nullptr); }
    bool settled()
    {
        return runMainLoopUntil([&] { return !scroll->isDecelerating(); });
    }

    Window window;
    std::shared_ptr<ScrollView> scroll;
    Events events;
    Log touches;
};

} // namespace

TEST_F(ScrollViewTest, TapReachesTheContentWhileADragScrollsAndCancelsIt)
{
    scroll->setContentSize({300, 1200});
    auto content = std::make_shared<Content>(Rect(0, 0, 300, 1200), touches);
    scroll->addSubview(content);
    TouchDriver finger(window);

    finger.tap({150, 300});
    EXPECT_EQ(touches, (Log{"began", "ended"}));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));

    touches.clear();
    // Slowly, so that the scroll stops where the finger lifts.
    finger.drag({150, 400}, {150, 200}, 2.0, 10);
    EXPECT_EQ(touches, (Log{"began", "cancelled"}));
    // The first 20 points took the drag out of the dead zone.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 180);
    EXPECT_EQ(events.log.front(), "willBeginDragging");
    ASSERT_TRUE(settled());

    // A scroll view that may not cancel content touches leaves the content the whole touch.
    touches.clear();
    scroll->setCanCancelContentTouches(false);
    const double before = scroll->contentOffset().y;
    finger.drag({150, 400}, {150, 300}, 2.0, 2);
    EXPECT_EQ(touches, (Log{"began", "moved", "moved", "ended"}));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, before + 50);
}

TEST_F(ScrollViewTest, ContentSizeComesFromConstraintsToTheContentArea)
{
    auto content = std::make_shared<View>();
    scroll->addSubview(content);
    content->makeConstraints([&](ConstraintMaker& make) {
        make.edges().equalToSuperview();
        make.width().equalTo(scroll.get());
        make.height().equalTo(900);
    });
    window.layoutIfNeeded();
    EXPECT_EQ(scroll->contentSize(), Size(300, 900));
    EXPECT_EQ(content->frame(), Rect(0, 0, 300, 900));
    EXPECT_TRUE(scroll->canScrollVertically());
    EXPECT_FALSE(scroll->canScrollHorizontally());
    EXPECT_EQ(scroll->maximumContentOffset(), Point(0, 500));
    // Insets widen the range the content may rest in.
    scroll->setContentInset({50, 0, 20, 0});
    EXPECT_EQ(scroll->minimumContentOffset(), Point(0, -50));
    EXPECT_EQ(scroll->maximumContentOffset(), Point(0, 520));
    EXPECT_TRUE(window.sendWheel({150, 300}, 0, -100));
    EXPECT_EQ(scroll->contentOffset(), Point(0, -50));
}

TEST_F(ScrollViewTest, PagingSettlesOnAPage)
{
    scroll->setContentSize({900, 400});
    scroll->setPagingEnabled(true);
    TouchDriver finger(window);
    struct Case {
        Point from, to;
        double seconds;
        double page;
    };
    // Slow drags settle on the nearest page; a quick flick goes on to the next one.
    for (const Case& c : {Case{{250, 300}, {50, 300}, 2.0, 1}, Case{{250, 300}, {150, 300}, 2.0, 1},
                          Case{{250, 300}, {200, 300}, 0.05, 2}, Case{{50, 300}, {290, 300}, 2.0, 1}}) {
        finger.drag(c.from, c.to, c.seconds, 5);
        ASSERT_TRUE(settled());
        EXPECT_DOUBLE_EQ(scroll->contentOffset().x, c.page * 300) << c.from.x << " -> " << c.to.x;
    }
    EXPECT_EQ(events.log.back(), "didEndDecelerating");
    // A wheel turn moves a pager by one page.
    EXPECT_TRUE(window.sendWheel({150, 300}, 40, 0));
    ASSERT_TRUE(runMainLoopUntil([&] { return scroll->contentOffset().x == 600; }));
}

TEST_F(ScrollViewTest, PastTheEndItBouncesBackOrStops)
{
    scroll->setContentSize({300, 800});
    TouchDriver finger(window);
    finger.drag({150, 200}, {150, 400}, 2.0, 10, false);
    // Half speed past the top while the finger holds it there.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -90);
    window.sendTouch(TouchPhase::ended, {150, 400}, finger.time());
    ASSERT_TRUE(settled());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

    scroll->setBounces(false);
    finger.drag({150, 200}, {150, 400}, 2.0, 10, false);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    window.sendTouch(TouchPhase::cancelled, {150, 400}, finger.time());

    // Content no taller than the view doesn't scroll (the content keeps its touch) unless asked to bounce.
    scroll->setContentSize({300, 300});
    EXPECT_FALSE(scroll->canScrollVertically());
    scroll->setBounces(true);
    scroll->setAlwaysBounceVertical(true);
    EXPECT_TRUE(scroll->canScrollVertically());
}

TEST_F(ScrollViewTest, WheelScrollsTheInnermostScrollViewThatCanMoveThatWay)
{
    scroll->setContentSize({300, 1000});
    auto row = std::make_shared<ScrollView>(Rect(0, 0, 300, 100));
    row->setContentSize({600, 100});
    scroll->addSubview(row);

    EXPECT_TRUE(window.sendWheel({150, 150}, 0, 120));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 120));
    EXPECT_EQ(row->contentOffset(), Point(0, 0));
    // Over the row (now 120 points higher) an upward turn still moves the outer view, clamped.
    EXPECT_TRUE(window.sendWheel({150, 110}, 0, -1000));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    EXPECT_FALSE(window.sendWheel({150, 150}, 0, -10));
    EXPECT_TRUE(window.sendWheel({150, 150}, 1000, 0));
    EXPECT_EQ(row->contentOffset(), Point(300, 0));

    // A vertical drag on the row moves the outer view; a sideways one the row.
    TouchDriver finger(window);
    finger.drag({150, 190}, {150, 140}, 2.0, 5);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 40);
    ASSERT_TRUE(settled());
    const double outer = scroll->contentOffset().y;
    finger.drag({100, 150}, {200, 150}, 2.0, 5);
    EXPECT_DOUBLE_EQ(row->contentOffset().x, 220);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, outer);
}

TEST_F(ScrollViewTest, ZoomScalesTheViewForZoomingBetweenItsLimits)
{
    auto image = std::make_shared<Content>(Rect(0, 0, 300, 200), touches);
    scroll->addSubview(image);
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(5);
    scroll->setZoomScale(2);
    EXPECT_EQ(scroll->zoomScale(), 1) << "no view for zooming yet";

    events.zoom = image.get();
    scroll->setZoomScale(2);
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(scroll->contentSize(), Size(600, 400));
    EXPECT_EQ(image->frame(), Rect(0, 0, 300, 200));
    EXPECT_EQ(events.log.back(), "didZoom");
    scroll->setZoomScale(9);
    EXPECT_EQ(scroll->zoomScale(), 5);
    scroll->setZoomScale(0.2);
    EXPECT_EQ(scroll->zoomScale(), 1);

    // Touches land on the zoomed picture in its own coordinates.
    scroll->setZoomScale(2);
    scroll->setContentOffset({100, 50});
    const Point inWindow = scroll->convertPointTo({300, 250}, nullptr);
    View* hit = window.hitTest(inWindow, nullptr);
    EXPECT_EQ(hit, image.get());
    EXPECT_EQ(image->convertPointFrom(inWindow, nullptr), Point(150, 125));
}

TEST_F(ScrollViewTest, IndicatorsShowWhileScrollingAlongTheAxesThatScroll)
{
    scroll->setContentSize({300, 2000});
    window.layoutIfNeeded();
    EXPECT_FALSE(scroll->verticalScrollIndicatorFrame());

    // A wheel turn halfway down: a bar at the trailing edge, a fifth of the track long, halfway along it.
    ASSERT_TRUE(window.sendWheel({150, 300}, 0, 800));
    const auto bar = scroll->verticalScrollIndicatorFrame();
    ASSERT_TRUE(bar);
    const double track = 400 - 2 * ScrollView::scrollIndicatorInset - ScrollView::scrollIndicatorThickness;
    EXPECT_DOUBLE_EQ(bar->maxX(), 300 - ScrollView::scrollIndicatorInset);
    EXPECT_DOUBLE_EQ(bar->height(), track / 5);
    EXPECT_DOUBLE_EQ(bar->y(), 800 + ScrollView::scrollIndicatorInset + (track - track / 5) / 2);
    EXPECT_FALSE(scroll->horizontalScrollIndicatorFrame());

    // Dark over the white content, in the window's picture.
    scroll->setBackgroundColor(Color::white(1));
    const QImage shown = OffscreenRenderer::render(window, 1);
    const Rect inWindow = scroll->convertRectTo(*bar, nullptr);
    EXPECT_LT(shown.pixelColor(int(inWindow.midX()), int(inWindow.midY())).lightness(), 200);
    const QImage beside = shown.copy(int(inWindow.x()) - 20, int(inWindow.midY()), 1, 1);
    EXPECT_EQ(beside.pixelColor(0, 0), QColor(Qt::white));

    // Gone a moment after the content came to rest.
    ASSERT_TRUE(runMainLoopUntil([&] { return !scroll->verticalScrollIndicatorFrame(); }));

    // While a finger drags it shows; switched off, it never does.
    TouchDriver finger(window);
    finger.drag({150, 400}, {150, 300}, 0.5, 5, false);
    EXPECT_TRUE(scroll->verticalScrollIndicatorFrame());
    window.sendTouch(TouchPhase::ended, {150, 300}, finger.time());
    ASSERT_TRUE(runMainLoopUntil([&] { return !scroll->verticalScrollIndicatorFrame(); }));
    scroll->setShowsVerticalScrollIndicator(false);
    ASSERT_TRUE(window.sendWheel({150, 300}, 0, 100));
    EXPECT_FALSE(scroll->verticalScrollIndicatorFrame());
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesTheLeastThatShowsTheRectangle)
{
    // The bounds are 300 by 400, over content 1000 by 2000.
    scroll->setContentSize({1000, 2000});
    struct Case {
        Point from;
        Rect rect;
        Point to;
    };
    const Case cases[] = {
        {{0, 0}, {10, 100, 50, 50}, {0, 0}},         // already in sight
        {{0, 0}, {10, 900, 50, 50}, {0, 550}},       // below: its bottom at the bottom edge
        {{0, 1000}, {10, 900, 50, 50}, {0, 900}},    // above: its top at the top edge
        {{0, 0}, {10, 900, 50, 600}, {0, 900}},      // taller than the bounds: its top shows
        {{0, 0}, {500, 10, 100, 10}, {300, 0}},      // to the right
        {{0, 0}, {10, 1980, 50, 100}, {0, 1600}},    // past the end: no further than the end
        {{0, 500}, {10, -50, 50, 10}, {0, 0}},       // before the start: no further than the start
    };
    for (const Case& c : cases) {
        scroll->setContentOffset(c.from);
        scroll->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(scroll->contentOffset(), c.to) << ::testing::PrintToString(c.rect);
    }
}

TEST_F(ScrollViewTest, AnOffsetLeftPastTheEndComesBackInsideAtTheNextLayout)
{
    auto content = std::make_shared<View>();
    scroll->addSubview(content);
    std::shared_ptr<Constraint> height;
    content->makeConstraints([&](ConstraintMaker& make) {
        make.edges().equalToSuperview();
        make.width().equalTo(scroll.get());
        height = make.height().equalTo(900).constraint();
    });
    struct Case {
        const char* name;
        double viewHeight; // before the change
        double scrolled;
        std::function<void()> change;
        double offset; // after the next layout
    };
    const Case cases[] = {
        // Shrunk for the keyboard, scrolled to the end, then grown back.
        {"bounds grow back", 200, 700, [&] { scroll->setFrame(Rect(0, 100, 300, 400)); }, 500},
        {"content shrinks", 400, 500, [&] { height->updateOffset(600); }, 200},
        {"content grows", 400, 100, [&] { height->updateOffset(900); }, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setFrame(Rect(0, 100, 300, c.viewHeight));
        window.layoutIfNeeded();
        scroll->setContentOffset({0, c.scrolled});
        ASSERT_EQ(scroll->contentOffset().y, c.scrolled);
        c.change();
        window.layoutIfNeeded();
        EXPECT_EQ(scroll->contentOffset(), Point(0, c.offset));
    }

    // A finger holding the content past its end keeps it there.
    height->updateOffset(900);
    scroll->setFrame(Rect(0, 100, 300, 400));
    window.layoutIfNeeded();
    scroll->setContentOffset({0, 500});
    TouchDriver finger(window);
    finger.drag({150, 400}, {150, 200}, 2.0, 10, false);
    const double held = scroll->contentOffset().y;
    ASSERT_GT(held, 500);
    height->updateOffset(800);
    window.layoutIfNeeded();
    EXPECT_EQ(scroll->contentOffset().y, held);
    window.sendTouch(TouchPhase::ended, {150, 200}, finger.time());
    ASSERT_TRUE(settled());
    EXPECT_EQ(scroll->contentOffset().y, 400);
}
