/*
 * Checks the gallery data view controller against a ten-record products database and a 300 by 150
 * picture. Each test builds a section whose start view is a list and whose second view is the
 * gallery. It opens the gallery with a "view" action that names a row, then reads the page view
 * controller, its data source and the collection cursor. The tests cover the starting page and
 * both ends of the pager, and that swipes and next/prev keep the current record equal to the page
 * shown. They also cover a filter that matches nothing, and zoom limits and centring. SetUp and
 * TearDown both reset the shared collection singletons, so no test sees records or cursors left by
 * another.
 */
#include "Controllers/DataViews/GalleryDataViewViewController.h"

#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/LineElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>

using namespace player;
using namespace testsupport;

namespace {

class GalleryDataViewViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before the database and resource table are written, so the section opened later
        // reads this test's files and not state cached by an earlier test.
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        // Record ids run from 1 but names from P0, so the record at position i is named "Pi"; the
        // tests compare "P%1" directly with a cursor position.
        for (int i = 0; i < rows; ++i)
            db.record(i + 1, {{QStringLiteral("name"), QStringLiteral("P%1").arg(i)}});
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/products.db")));
        // Twice as wide as tall.
        QImage picture(300, 150, QImage::Format_ARGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(stack.home.dataPath() + QStringLiteral("/wide.png")));
        // The image resource is registered under the name "wide", which the gallery's main image
        // names in its ref.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")},
                                       ResourceFixture::image(QStringLiteral("wide"), QStringLiteral("wide.png"))}));
    }
    void TearDown() override
    {
        // Clears the singletons again so the next test, in this file or another, starts without
        // this test's collection or cursor.
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }

    // A list to start from, and the gallery.
    static std::shared_ptr<DataViewSection> section(CollectionFilterList filters = {})
    {
        // The gallery is reached from this list by an action, not shown first, so opening it runs
        // the same path as a tap from a list row.
        auto start = std::make_shared<ListDataView>();
        start->dataViewId = QStringLiteral("list");
        start->mainContainer = container({element<LineElement>()});
        auto gallery = std::make_shared<GalleryDataView>();
        gallery->dataViewId = QStringLiteral("gallery");
        gallery->mainImage = element<ImageElement>();
        gallery->mainImage->ref = QStringLiteral("wide");
        auto s = std::make_shared<DataViewSection>(8);
        s->collectionResource = 0;
        s->filters = std::move(filters);
        s->dataViews = {start, gallery};
        s->startDataView = start;
        return s;
    }
    GalleryDataViewViewController* openGallery(const std::shared_ptr<DataViewSection>& s, int row)
    {
        // Kept in the fixture so the section controller outlives the call; its data-view
        // navigation controller is where the gallery is pushed.
        screen = std::dynamic_pointer_cast<DataViewSectionViewController>(SectionFactory::sectionViewController(s));
        stack.navigation->pushViewController(screen, false);
        // "gallery N" names the data view id and a row; the tests expect the gallery to open on
        // row N and move the cursor there.
        ActionManager::sharedInstance().handle(
            std::make_shared<Action>(ActionType::view, QStringLiteral("gallery %1").arg(row)));
        // Lays out before returning so the pager, its pages and their frames exist when tests read
        // them.
        stack.window->layoutIfNeeded();
        // Null when the top controller is not a gallery; callers assert on it before use.
        return dynamic_cast<GalleryDataViewViewController*>(screen->dataViewNavigationController->topViewController());
    }
    static GalleryItemViewController* shownPage(const GalleryDataViewViewController& gallery)
    {
        // The pager's current controllers; the first one is the page on screen, and an empty list
        // gives null.
        const auto pages = gallery.pageViewController->viewControllers();
        return pages.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(pages.front().get());
    }
    static std::optional<int> indexOf(const std::shared_ptr<platform::ViewController>& page)
    {
        auto* item = dynamic_cast<GalleryItemViewController*>(page.get());
        // -99 marks "not a gallery page at all", so a null neighbour never equals a page index and
        // is also told apart from a page whose index is empty.
        return item ? item->pageIndex : std::optional<int>(-99);
    }

    // Ten rows: index rows - 1 is the last page and index rows is one past the end.
    static constexpr int rows = 10;
    SectionStack stack;
    std::shared_ptr<DataViewSectionViewController> screen;
};

TEST_F(GalleryDataViewViewControllerTest, OpensOnTheCursorRowAndStopsAtBothEnds)
{
    auto s = section();
    auto* gallery = openGallery(s, 3);
    ASSERT_TRUE(gallery);
    auto* page = shownPage(*gallery);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageIndex, 3);
    // The page shares the gallery's own mainImage element, compared as the same shared pointer.
    EXPECT_EQ(page->imageElement, std::static_pointer_cast<GalleryDataView>(s->dataView(QStringLiteral("gallery")))->mainImage);
    EXPECT_EQ(s->collection()->currentPosition(), 3);
    // The pages cover the content area between the bars.
    EXPECT_EQ(gallery->pageViewController->view()->frame(), gallery->contentScrollView->frame());

    auto* source = gallery->pageViewController->dataSource();
    auto& pager = *gallery->pageViewController;
    // On page 3 the neighbours are 2 before and 4 after.
    EXPECT_EQ(indexOf(source->viewControllerBefore(pager, *page)), 2);
    EXPECT_EQ(indexOf(source->viewControllerAfter(pager, *page)), 4);
    EXPECT_EQ(source->presentationCount(pager), rows);
    auto first = gallery->viewController(0);
    auto last = gallery->viewController(rows - 1);
    EXPECT_EQ(source->viewControllerBefore(pager, *first), nullptr);
    EXPECT_EQ(source->viewControllerAfter(pager, *last), nullptr);
    // One past the last row still yields a controller, but with no page index.
    EXPECT_EQ(gallery->viewController(rows)->pageIndex, std::nullopt);

    // A swipe to the left shows the next row; next moves the cursor only.
    TouchDriver finger(*stack.window);
    // Drags 260 points leftward across the window, a swipe that turns to the next page.
    finger.drag({300, 300}, {40, 300}, 2.0, 10);
    // The turn only settles when deceleration ends, so the shown page and cursor are read after
    // that.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !gallery->pageViewController->scrollView()->isDecelerating(); }));
    ASSERT_TRUE(shownPage(*gallery));
    EXPECT_EQ(shownPage(*gallery)->pageIndex, 4);
    EXPECT_EQ(s->collection()->currentPosition(), 4);
}

// The page shown is the current record: pages built ahead of a swipe leave
// the cursor alone, and next and prev turn to the record they move to.
TEST_F(GalleryDataViewViewControllerTest, TheCurrentRecordIsThePageShown)
{
    auto s = section();
    auto* gallery = openGallery(s, 1);
    ASSERT_TRUE(gallery);
    auto& scroll = *gallery->pageViewController->scrollView();
    TouchDriver finger(*stack.window);
    // Returns whether the main loop came to rest, no longer dragging or decelerating, before its
    // limit.
    auto swipe = [&](double from, double to) {
        finger.drag({from, 300}, {to, 300}, 2.0, 10);
        return platform::runMainLoopUntil([&] { return !scroll.isDragging() && !scroll.isDecelerating(); });
    };
    // Gives nullopt both when no page is shown and when the page has no index.
    auto shown = [&] { return shownPage(*gallery) ? shownPage(*gallery)->pageIndex : std::nullopt; };
    struct Step {
        const char* name;
        std::function<bool()> act;
        int page;
    };
    // The steps run in order, each starting where the last left off: from 1, a 20-point drag stays
    // on 1, a swipe on gives 2, back gives 1, next gives 2, prev gives 1.
    const Step steps[] = {
        {"a drag that turns nothing", [&] { return swipe(200, 180); }, 1},
        {"a swipe on", [&] { return swipe(300, 40); }, 2},
        {"a swipe back", [&] { return swipe(40, 300); }, 1},
        {"next", [&] { return ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::next, std::nullopt)), true; }, 2},
        {"prev", [&] { return ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::prev, std::nullopt)), true; }, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.act());
        EXPECT_EQ(shown(), step.page);
        EXPECT_EQ(s->collection()->currentPosition(), step.page);
        // Names are "P" plus the position, so the record read at the cursor must be the shown
        // page's.
        EXPECT_EQ(s->collection()->string(QStringLiteral("name")), QStringLiteral("P%1").arg(step.page));
    }
    // The page's picture is bound to its own record.
    auto* page = shownPage(*gallery);
    ASSERT_TRUE(page && page->imageElementView);
    // The last step leaves page 1 shown, so its image view must be bound to row position 1.
    EXPECT_EQ(page->imageElementView->element()->associatedRowPosition(), 1);
}

TEST_F(GalleryDataViewViewControllerTest, AnEmptyCollectionShowsOneEmptyPage)
{
    // No name equals "nobody", so the collection is empty and row 0 does not exist.
    auto* gallery = openGallery(section({CollectionFilter::make(QStringLiteral("name"), CollectionOperator::equals,
                                                                 QStringLiteral("nobody"))}),
                                0);
    ASSERT_TRUE(gallery);
    auto* page = shownPage(*gallery);
    ASSERT_TRUE(page);
    // The single empty page has no index, no image view and no neighbours either side.
    EXPECT_EQ(page->pageIndex, std::nullopt);
    EXPECT_EQ(page->imageElementView, nullptr);
    auto& pager = *gallery->pageViewController;
    EXPECT_EQ(pager.dataSource()->viewControllerBefore(pager, *page), nullptr);
    EXPECT_EQ(pager.dataSource()->viewControllerAfter(pager, *page), nullptr);
}

TEST_F(GalleryDataViewViewControllerTest, ZoomKeepsASmallerPictureCentredBetweenOneAndFiveTimes)
{
    auto* gallery = openGallery(section(), 0);
    ASSERT_TRUE(gallery);
    auto* page = shownPage(*gallery);
    ASSERT_TRUE(page && page->imageElementView);
    auto& scroll = *page->scrollView;
    // The image view's frame may be set only after the picture loads, so each turn lays out again
    // until it has a height.
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] {
            stack.window->layoutIfNeeded();
            return page->imageElementView->frame().height() > 0;
        }));
    const double W = scroll.frame().width();
    const double H = scroll.frame().height();
    ASSERT_DOUBLE_EQ(page->imageElementView->frame().width(), W);
    // The picture is 300 by 150, so fitted to the page width W its height is W / 2; a page 400
    // wide would show it 200 tall.
    const double h = W / 2;
    ASSERT_DOUBLE_EQ(page->imageElementView->frame().height(), h);
    // Before any zoom the picture is held in the middle.
    EXPECT_DOUBLE_EQ(page->imageElementView->frame().midY(), H / 2);
    EXPECT_TRUE(page->centerConstraint->isActive());

    struct Case {
        double asked;
        double scale;
    };
    // Asked scales are clamped to between one and five: 2 stays 2, 9 becomes 5, 0.5 becomes 1.
    for (const Case c : {Case{2, 2}, Case{9, 5}, Case{0.5, 1}}) {
        SCOPED_TRACE(c.asked);
        scroll.setZoomScale(c.asked);
        stack.window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(scroll.zoomScale(), c.scale);
        // Once a zoom is set, the centring constraint is off and the content insets do the
        // centring instead.
        EXPECT_FALSE(page->centerConstraint->isActive());
        const double shownHeight = h * c.scale;
        const double shownWidth = W * c.scale;
        // Each inset is half the room left over. With H 600 and h 200, scale 2 shows 400 tall, so
        // the top inset is 100; at scale 5 it shows 1000, so the inset is 0. The width fits W at
        // scale 1, so the left inset is always 0 here.
        EXPECT_DOUBLE_EQ(scroll.contentInset().top, H >= shownHeight ? (H - shownHeight) / 2 : 0);
        EXPECT_DOUBLE_EQ(scroll.contentInset().left, W >= shownWidth ? (W - shownWidth) / 2 : 0);
        // A picture smaller than the page sits in its middle on screen.
        if (H >= shownHeight) {
            // The frame's y less the content offset is where the picture sits in the visible page.
            EXPECT_DOUBLE_EQ(page->imageElementView->frame().y() - scroll.contentOffset().y, (H - shownHeight) / 2);
        }
    }

    // Ctrl+wheel zooms in; a double click zooms in about the point, then out again.
    const platform::Point middle = TouchDriver::centerOf(scroll);
    // One wheel notch of -120 with the modifier flag set is the Ctrl+wheel zoom.
    EXPECT_TRUE(stack.window->sendWheel(middle, 0, -120, true));
    EXPECT_GT(scroll.zoomScale(), 1);
    scroll.setZoomScale(1);
    TouchDriver finger(*stack.window);
    finger.tap(middle);
    finger.tap(middle);
    // Two taps at the same point zoom straight to the controller's double-tap scale.
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), GalleryItemViewController::doubleTapZoomScale);
    // Moves the driver on so the next two taps count as a new pair, not a continuation of the
    // first.
    finger.advance(1);
    finger.tap(middle);
    finger.tap(middle);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 1);
}

} // namespace
