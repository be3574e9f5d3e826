/*
 * Tests for the online map data view controller. Each test writes a five-record places database
 * and loads it as the section's collection resource. It then wraps one or more map data views in a
 * section, pushes the section's controller onto the shared test stack, and reads the map's pins,
 * selection and callouts back through the fixture's helpers. SetUp must run first so that `show`
 * finds the database and the resource. `subscriber` records only filter actions, which is how a
 * tap on a callout's name is counted.
 */
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/OnlineMapDataViewViewController.h"
#include "Constants/Constants.h"
#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionFilter.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/Foundation/RunLoop.h"
#include "Views/Element/TextElementView.h"
#include "Views/Maps/OnlineMapCalloutView.h"
#include "Views/Maps/OnlineMapPinAnnotationView.h"
#include "support/ActionRecorders.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace player;
using namespace testsupport;

namespace {

class OnlineMapDataViewViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both shared singletons are reset here and again in TearDown, so collections left by an
        // earlier test never feed this test's rows.
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        // Rows: 0 at (0, 0), 1 on the equator, 2 Madrid, 3 no position, 4 Toledo.
        CollectionDatabaseBuilder db;
        // The location field is written as `place_lat` and `place_lng` in millionths of a degree;
        // the tests read 40.4e6 back as latitude 40.4 and 39.86e6 as 39.86.
        db.field("name", FieldType::string).field("kind", FieldType::string).field("place", FieldType::location);
        db.record(1, {{"name", "Null Island"}, {"kind", "b"}, {"place_lat", 0}, {"place_lng", 0}})
            .record(2, {{"name", "Equator"}, {"kind", "a"}, {"place_lat", 0}, {"place_lng", 5e6}})
            .record(3, {{"name", "Madrid"}, {"kind", "b"}, {"place_lat", 40.4e6}, {"place_lng", -3.7e6}})
            .record(4, {{"name", "Nowhere"}, {"kind", "a"}})
            .record(5, {{"name", "Toledo"}, {"kind", "b"}, {"place_lat", 39.86e6}, {"place_lng", -4.03e6}});
        // The file is named after the resource loaded on the next line; a failed write ends the
        // test before its body runs.
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/places.db")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("places")}}));
        subscriber = std::make_shared<RecordingSubscriber>();
        // Only filter actions reach the recorder, so `received.size()` counts callout taps and
        // nothing else.
        ActionManager::sharedInstance().subscribe(subscriber, {ActionType::filter});
    }
    void TearDown() override
    {
        // Unsubscribed by raw pointer while the fixture still owns the shared pointer.
        ActionManager::sharedInstance().unsubscribe(subscriber.get());
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }

    // The callout template: the record's name, which runs a filter action when tapped.
    static std::shared_ptr<OnlineMapDataView> mapView(bool withTemplate = true)
    {
        auto v = std::make_shared<OnlineMapDataView>();
        v->dataViewId = QStringLiteral("map");
        v->locationField = QStringLiteral("place");
        // This is the starting camera. The first test checks, once animations settle, that every
        // pin lies inside the map's bounds.
        v->lat0 = 10;
        v->long0 = 10;
        v->zoom = 3;
        // Without a template `mainContainer` stays unset, which the third test uses to check
        // selection without a callout.
        if (withTemplate) {
            auto name = element<TextElement>();
            name->sourceType = SourceType::db;
            name->ref = QStringLiteral("name");
            name->action = std::make_shared<Action>(ActionType::filter, QStringLiteral("name"));
            v->mainContainer = container({name});
        }
        return v;
    }
    static std::shared_ptr<DataViewSection> section(std::vector<std::shared_ptr<DataView>> views)
    {
        // Resource 0 is the only entry loaded into the resource table in SetUp.
        auto s = std::make_shared<DataViewSection>(8);
        s->collectionResource = 0;
        s->dataViews = views;
        // The first view listed opens when the section is shown; any others are reached by a view
        // action naming their id.
        s->startDataView = views.front();
        return s;
    }
    std::shared_ptr<DataViewSectionViewController> show(const std::shared_ptr<DataViewSection>& s)
    {
        // The cast gives null if the factory builds another kind of controller; EXPECT records
        // that failure.
        auto screen = std::dynamic_pointer_cast<DataViewSectionViewController>(SectionFactory::sectionViewController(s));
        EXPECT_TRUE(screen);
        // The controller is pushed without animation and laid out at once, so the map and its pins
        // exist when `show` returns.
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    static OnlineMapDataViewViewController* top(const DataViewSectionViewController& screen)
    {
        // Returns null when the top of the section's inner navigation is not a map controller;
        // callers assert on it.
        return dynamic_cast<OnlineMapDataViewViewController*>(screen.dataViewNavigationController->topViewController());
    }
    static std::vector<int> indexes(const platform::MapView& map)
    {
        std::vector<int> out;
        // Annotations of any type other than MapAnnotation are skipped.
        for (const auto& a : map.annotations())
            if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(a))
                out.push_back(pin->index);
        // The map's order isn't relied on; results are sorted to compare with ascending lists such
        // as {1, 2, 4}.
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::shared_ptr<MapAnnotation> pin(const platform::MapView& map, int index)
    {
        for (const auto& a : map.annotations())
            if (auto p = std::dynamic_pointer_cast<MapAnnotation>(a); p && p->index == index)
                return p;
        return nullptr;
    }
    static OnlineMapCalloutView* calloutOf(const platform::View& pinView)
    {
        for (const auto& s : pinView.subviews())
            if (auto* c = dynamic_cast<OnlineMapCalloutView*>(s.get()))
                return c;
        return nullptr;
    }
    static QString calloutText(const platform::View& pinView)
    {
        auto* callout = calloutOf(pinView);
        // Returns "-" when there is no callout or it is empty, so a missing callout fails a text
        // comparison rather than dereferencing null.
        if (!callout || callout->containerView->childViews().empty())
            return QStringLiteral("-");
        // The first child is taken as the template's single text element, the record's name.
        return static_cast<TextElementView&>(*callout->containerView->childViews()[0]).label().text();
    }
    bool settled()
    {
        // Spins the main loop until no animator is running, then lays out so frames show final
        // positions. It returns false if the loop stops waiting first.
        const bool done = platform::runMainLoopUntil([] { return platform::Animator::runningCount() == 0; });
        stack.window->layoutIfNeeded();
        return done;
    }

    // Supplies the home data path, the outer navigation controller and the window the tests lay
    // out and touch.
    SectionStack stack;
    std::shared_ptr<RecordingSubscriber> subscriber;
};

} // namespace

TEST_F(OnlineMapDataViewViewControllerTest, PinsForLocatedRecordsAllInViewAndNoneSelectedAsTheStartView)
{
    auto s = section({mapView()});
    auto screen = show(s);
    auto* maps = top(*screen);
    ASSERT_TRUE(maps && maps->mapView);
    auto& map = *maps->mapView;
    // The map fills the content scroll view's frame exactly.
    EXPECT_EQ(map.frame(), maps->contentScrollView->frame());
    // (0, 0) and the record without a position get none; the equator does.
    EXPECT_EQ(indexes(map), (std::vector<int>{1, 2, 4}));
    EXPECT_TRUE(map.selectedAnnotations().empty());
    // Placing the pins read every record and chose none.
    EXPECT_EQ(s->collection()->currentPosition(), 0);

    ASSERT_TRUE(settled());
    for (const auto& a : map.annotations()) {
        // Each pin's coordinate is converted into the map's own space; after settling, every point
        // must fall inside its bounds.
        const platform::Point p = map.convertCoordinate(a->coordinate(), &map);
        EXPECT_TRUE(map.bounds().contains(p)) << a->coordinate().latitude;
        auto view = map.viewFor(a.get());
        ASSERT_TRUE(std::dynamic_pointer_cast<OnlineMapPinAnnotationView>(view));
        EXPECT_EQ(view->reuseIdentifier(), OnlineMapDataViewViewController::pinReuseIdentifier);
        // The platform callout is off; the controller adds its own OnlineMapCalloutView as a
        // subview of the pin view instead.
        EXPECT_FALSE(view->canShowCallout());
    }
}

TEST_F(OnlineMapDataViewViewControllerTest, PushedFromARecordItSelectsThatPinWhoseCalloutShowsAndTakesTaps)
{
    // Two maps; the second is renamed so a view action naming "located" pushes it over the start
    // map.
    auto s = section({mapView(), mapView()});
    s->dataViews[1]->dataViewId = QStringLiteral("located");
    auto screen = show(s);
    // Madrid's row is made current before the push, so the new map opens with pin 2 selected and
    // centred on latitude 40.4.
    s->collection()->seek(2);
    ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::view, QStringLiteral("located")));
    auto* maps = top(*screen);
    ASSERT_TRUE(maps && maps->dataView == s->dataViews[1]);
    ASSERT_TRUE(settled());
    auto& map = *maps->mapView;
    ASSERT_EQ(map.selectedAnnotations().size(), 1u);
    EXPECT_EQ(map.selectedAnnotations().front(), pin(map, 2));
    EXPECT_NEAR(map.centerCoordinate().latitude, 40.4, 1e-9);
    EXPECT_EQ(s->collection()->currentPosition(), 2);

    auto view = map.viewFor(pin(map, 2).get());
    ASSERT_TRUE(view);
    auto* callout = calloutOf(*view);
    ASSERT_TRUE(callout);
    EXPECT_EQ(calloutText(*view), QStringLiteral("Madrid"));
    // 0.9 of the screen's width, standing on the pin, centred over its head.
    EXPECT_DOUBLE_EQ(callout->frame().width(), 0.9 * maps->view()->bounds().width());
    // A maxY of 0 in the pin view's coordinates puts the callout's bottom edge on the pin view's
    // top.
    EXPECT_DOUBLE_EQ(callout->frame().maxY(), 0);
    EXPECT_DOUBLE_EQ(callout->frame().midX(), view->bounds().midX());

    // The cursor moves on (next and prev in a detail opened from the callout,
    // say): the callout still shows its pin's record after a redraw, and a tap
    // on its text, above the pin, acts on that record.
    s->collection()->seek(0);
    // Posting this notification forces the redraw. The callout must stay on Madrid even though the
    // cursor is now on row 0.
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
    EXPECT_EQ(calloutText(*view), QStringLiteral("Madrid"));
    TouchDriver finger(*stack.window);
    auto* name = callout->containerView->childViews()[0].get();
    finger.tap(TouchDriver::centerOf(*name));
    // The tap runs the template's filter action once, after moving the cursor back to the
    // callout's row 2.
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(s->collection()->currentPosition(), 2);
    EXPECT_EQ(map.selectedAnnotations().front(), pin(map, 2));
}

TEST_F(OnlineMapDataViewViewControllerTest, SelectingAnotherPinMovesTheCalloutAndTheCursorAndDeselectingLeavesThePinsOwnViews)
{
    auto s = section({mapView()});
    auto screen = show(s);
    auto& map = *top(*screen)->mapView;
    ASSERT_TRUE(settled());
    auto equator = map.viewFor(pin(map, 1).get());
    ASSERT_TRUE(equator);
    // A 4×4 badge is added to the pin view so the test can later check that deselecting removes
    // only the callout.
    auto badge = std::make_shared<platform::View>(platform::Rect(0, 0, 4, 4));
    equator->addSubview(badge);

    // Selecting a pin seeks the cursor to its row (here 1) and adds the callout.
    map.selectAnnotation(pin(map, 1), false);
    stack.window->layoutIfNeeded();
    EXPECT_EQ(calloutText(*equator), QStringLiteral("Equator"));
    EXPECT_EQ(s->collection()->currentPosition(), 1);

    map.selectAnnotation(pin(map, 4), false);
    ASSERT_TRUE(settled());
    auto toledo = map.viewFor(pin(map, 4).get());
    EXPECT_EQ(calloutText(*toledo), QStringLiteral("Toledo"));
    EXPECT_EQ(s->collection()->currentPosition(), 4);
    // The first pin lost its callout and kept what else it holds.
    EXPECT_FALSE(calloutOf(*equator));
    EXPECT_EQ(badge->superview(), equator.get());

    // Without a template a pin is selected and nothing else happens.
    auto bare = show(section({mapView(false)}));
    auto& plain = *top(*bare)->mapView;
    plain.selectAnnotation(pin(plain, 2), false);
    EXPECT_EQ(plain.selectedAnnotations().size(), 1u);
    EXPECT_FALSE(calloutOf(*plain.viewFor(pin(plain, 2).get())));
}

TEST_F(OnlineMapDataViewViewControllerTest, AFilterRebindsThePinsSoThatEachOpensItsOwnRecord)
{
    auto s = section({mapView()});
    auto screen = show(s);
    auto& map = *top(*screen)->mapView;
    // Toledo, row 4, is selected before the filter runs.
    map.selectAnnotation(pin(map, 4), false);
    ASSERT_EQ(indexes(map), (std::vector<int>{1, 2, 4}));
    auto toledo = pin(map, 4);

    // Kind "b": Null Island, Madrid and Toledo, now rows 0, 1 and 2. The
    // equator's pin goes; Toledo's stays selected, its callout on Toledo.
    s->collection()->setFilters(CollectionFilterList{CollectionFilter::make("kind", CollectionOperator::equals, "b")});
    ASSERT_EQ(s->collection()->count(), 3);
    EXPECT_EQ(indexes(map), (std::vector<int>{1, 2}));
    ASSERT_EQ(map.selectedAnnotations().size(), 1u);
    EXPECT_EQ(map.selectedAnnotations().front(), toledo);
    // The same annotation object survives the filter, its index rewritten from 4 to 2.
    EXPECT_EQ(toledo->index, 2);
    EXPECT_EQ(calloutText(*map.viewFor(toledo.get())), QStringLiteral("Toledo"));

    // Selecting the row-1 pin seeks the cursor, so the collection's current name reads Madrid.
    map.selectAnnotation(pin(map, 1), false);
    stack.window->layoutIfNeeded();
    EXPECT_EQ(s->collection()->string(QStringLiteral("name")), QStringLiteral("Madrid"));
    EXPECT_EQ(calloutText(*map.viewFor(pin(map, 1).get())), QStringLiteral("Madrid"));
    map.selectAnnotation(pin(map, 2), false);
    stack.window->layoutIfNeeded();
    EXPECT_EQ(s->collection()->currentPosition(), 2);
    EXPECT_EQ(s->collection()->string(QStringLiteral("name")), QStringLiteral("Toledo"));
    EXPECT_NEAR(pin(map, 2)->coordinate().latitude, 39.86, 1e-9);
    EXPECT_EQ(calloutText(*map.viewFor(pin(map, 2).get())), QStringLiteral("Toledo"));
}

TEST_F(OnlineMapDataViewViewControllerTest, RecordsReadInTheBackgroundGetTheirPinsWhenTheyArrive)
{
    // While `limit` lives, the test expects no rows at once, so the map first opens with no pins.
    testsupport::MainThreadReadOf limit(0);
    auto s = section({mapView()});
    auto screen = show(s);
    auto* maps = top(*screen);
    ASSERT_TRUE(maps && maps->mapView);
    EXPECT_TRUE(indexes(*maps->mapView).empty());
    // Waits for the background read to finish; the pins then appear with no further push or
    // layout.
    ASSERT_TRUE(testsupport::MainThreadReadOf::waitForTheRest(*s->collection()));
    EXPECT_EQ(indexes(*maps->mapView), (std::vector<int>{1, 2, 4}));
}

// A callout nearly as wide as the screen stays within the map when its pin
// leaves the middle (a zoom out about another point, a pan), its arrow still
// on the pin; centred over a pin in the middle, the arrow is in its middle.
TEST_F(OnlineMapDataViewViewControllerTest, TheCalloutSlidesToStayInTheMapWithItsArrowOnThePin)
{
    auto s = section({mapView()});
    auto screen = show(s);
    auto& map = *top(*screen)->mapView;
    ASSERT_TRUE(settled());
    map.selectAnnotation(pin(map, 2), false);
    ASSERT_TRUE(settled());
    const double width = map.bounds().width();
    // The pin is placed in the middle of the map, then 30 points from its left edge, then 30
    // points from its right edge.
    for (const double pinX : {width / 2, 30.0, width - 30}) {
        SCOPED_TRACE(pinX);
        // Madrid `pinX` points from the map's left edge.
        const platform::Point at = map.convertCoordinate(pin(map, 2)->coordinate(), &map);
        // The centre moves by `at.x - pinX`, so Madrid lands `pinX` from the left. For example,
        // with width 320, Madrid at x=200 and pinX 30, the new centre is 160+200−30=330 in the old
        // map's points.
        map.setCenterCoordinate(map.convertPoint({width / 2 + at.x - pinX, map.bounds().height() / 2}, &map), false);
        stack.window->layoutIfNeeded();
        auto view = map.viewFor(pin(map, 2).get());
        ASSERT_TRUE(view);
        auto* callout = calloutOf(*view);
        ASSERT_TRUE(callout);
        // Renders the callout once at scale 1 before its arrow position and frame are read.
        platform::OffscreenRenderer::render(*callout, 1);
        const platform::Rect inMap = callout->convertRectTo(callout->bounds(), &map);
        EXPECT_GE(inMap.minX(), 0);
        EXPECT_LE(inMap.maxX(), width);
        EXPECT_DOUBLE_EQ(callout->frame().maxY(), 0);
        EXPECT_NEAR(callout->frame().width(), 0.9 * top(*screen)->view()->bounds().width(), 1e-6);
        // The arrow must sit over the pin's top centre, converted into the callout's space, while
        // the callout slides to stay within the map.
        EXPECT_NEAR(callout->arrowX, view->convertPointTo({view->bounds().midX(), 0}, callout).x, 1e-6);
        if (pinX == width / 2) {
            EXPECT_NEAR(callout->arrowX, callout->bounds().midX(), 1e-6);
        }
    }
}
