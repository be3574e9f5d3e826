/*
 * Tests the AR map data view screen. Records whose location field holds a usable place become AR
 * annotations, each with a tile built from the data view's main container, and a tap on a tile's
 * element acts on that tile's record. The fixture writes a six-record places database, registers
 * it as collection resource 0, fixes the device position at (45, 7), and builds a section with
 * list, AR and detail data views that starts on the list. openAround pushes the section and sends
 * a view action that opens the AR view from a chosen row. TearDown resets the location sources,
 * the simulator flag and the collection singletons so tests do not share state.
 */
#include "Controllers/DataViews/ARMapDataViewViewController.h"
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/LocationSources.h"
#include "Platform/UI/AlertController.h"
#include "Views/Element/TextElementView.h"
#include "Views/Maps/ARMapAnnotation.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementTexts.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Builds a text element that reads the record's name field from the database and carries the given
// action; by default this is a plain Action.
std::shared_ptr<TextElement> nameText(std::shared_ptr<Action> action = std::make_shared<Action>())
{
    auto text = element<TextElement>();
    text->sourceType = SourceType::db;
    text->ref = QStringLiteral("name");
    text->action = std::move(action);
    return text;
}

// Seen from (45, 7): record 3 lies about 111 m north, record 4 about 111 m east.
class ARMapDataViewViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        // Fixes the reported position at latitude 45, longitude 7; the test requires a false
        // result from configure.
        ASSERT_FALSE(platform::LocationSources::configure({QStringLiteral("--location"), QStringLiteral("45,7")}));
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string).field(QStringLiteral("place"), FieldType::location);
        struct Row {
            const char* name;
            std::optional<std::pair<double, double>> place;
        };
        // Rows by position: 0 is (0, 12), 1 is (0, 0), 2 has no place, 3 is north, 4 is east, 5
        // has no place. Worked numbers: 0.001 degrees of latitude is about 111 m, and at latitude
        // 45 a longitude step of 0.001414 times cos 45 (about 0.7071) is about 0.001 degrees, so
        // also about 111 m.
        const Row rows[] = {{"Zero twelve", std::pair{0.0, 12.0}}, {"Origin", std::pair{0.0, 0.0}}, {"Nowhere", {}},
                            {"North", std::pair{45.001, 7.0}},     {"East", std::pair{45.0, 7.001414}}, {"Last", {}}};
        for (int i = 0; i < 6; ++i) {
            QVariantMap values{{QStringLiteral("name"), QString::fromLatin1(rows[i].name)}};
            if (rows[i].place) {
                // Places are stored as whole microdegrees in place_lat and place_lng. llround
                // keeps 45.001 as 45001000 even when the product falls just below that value.
                values[QStringLiteral("place_lat")] = qint64(std::llround(rows[i].place->first * 1e6));
                values[QStringLiteral("place_lng")] = qint64(std::llround(rows[i].place->second * 1e6));
            }
            // Record ids start at 1; the positions that the tests compare start at 0.
            db.record(i + 1, values);
        }
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/places.db")));
        // The one resource loaded becomes index 0, which the section names as its
        // collectionResource below.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("places")}}));

        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container({nameText()});
        around = std::make_shared<ARMapDataView>();
        around->dataViewId = QStringLiteral("A");
        around->locationField = QStringLiteral("place");
        // Only the AR view's tile element carries a view action to D, so a tap on a tile opens the
        // detail view.
        around->mainContainer = container({nameText(std::make_shared<Action>(ActionType::view, QStringLiteral("D")))});
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("D");
        detail->mainContainer = container({nameText()});
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->dataViews = {list, around, detail};
        section->startDataView = list;
    }
    void TearDown() override
    {
        // Clears the simulator flag that the alert test sets.
        platform::ARViewController::setRunningInSimulatorForTesting(false);
        platform::LocationSources::resetForTesting();
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }

    // Opens the section on its list, then the AR view from the record at `row`.
    ARMapDataViewViewController* openAround(int row)
    {
        screen = std::make_shared<DataViewSectionViewController>(section);
        stack.navigation->pushViewController(screen, false);
        // The parameter names data view A and the row; the tests then expect that row to be the
        // collection's current position.
        ActionManager::sharedInstance().handle(
            std::make_shared<Action>(ActionType::view, QStringLiteral("A %1").arg(row)));
        stack.window->layoutIfNeeded();
        // Returns null when the top screen is not the AR controller; callers assert on it.
        return dynamic_cast<ARMapDataViewViewController*>(screen->dataViewNavigationController->topViewController());
    }
    // Collects the record index of each ARMapAnnotation in the order they appear, skipping any
    // other kind of annotation.
    std::vector<int64_t> indexes(const platform::ARViewController& ar) const
    {
        std::vector<int64_t> out;
        for (const auto& a : ar.annotations())
            if (auto record = std::dynamic_pointer_cast<ARMapAnnotation>(a))
                out.push_back(record->index);
        return out;
    }

    SectionStack stack;
    std::shared_ptr<ARMapDataView> around;
    std::shared_ptr<DataViewSection> section;
    std::shared_ptr<DataViewSectionViewController> screen;
};

} // namespace

TEST_F(ARMapDataViewViewControllerTest, RecordsWithAUsablePlaceBecomeAnnotationsInRecordOrderAndTheCursorStays)
{
    // Row 2 has no place, so the starting record is not among the annotations.
    auto* arScreen = openAround(2);
    ASSERT_TRUE(arScreen);
    auto ar = arScreen->arViewController;
    ASSERT_TRUE(ar);
    // (0, 12) counts, (0, 0) and records without a place do not.
    EXPECT_EQ(indexes(*ar), (std::vector<int64_t>{0, 3, 4}));
    // The annotations carry neither identifier nor title; their tiles show the record through the
    // template.
    for (const auto& a : ar->annotations())
        EXPECT_FALSE(a->identifier() || a->title());
    // Reading the places and building the tiles leave the user's record current.
    EXPECT_EQ(section->collection()->currentPosition(), 2);

    EXPECT_EQ(ar->presenter().maxVerticalLevel, 3);
    EXPECT_TRUE(ar->closeButton()->isHidden());
    // The AR view is embedded as a child that fills the scroll view's frame.
    EXPECT_EQ(ar->view()->frame(), arScreen->contentScrollView->frame());
    EXPECT_EQ(ar->parent(), arScreen);
}

TEST_F(ARMapDataViewViewControllerTest, ATileShowsItsRecordAndATapOnItsElementActsOnThatRecord)
{
    auto* arScreen = openAround(1);
    ASSERT_TRUE(arScreen && arScreen->arViewController);
    auto ar = arScreen->arViewController;
    // Waits for the first position from the fixed source before the tiles are read.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return ar->userLocation().has_value(); }));
    std::map<int64_t, std::shared_ptr<platform::ARAnnotationView>> tiles;
    for (const auto& a : ar->annotations())
        tiles[std::static_pointer_cast<ARMapAnnotation>(a)->index] = ar->annotationView(a.get());
    EXPECT_EQ(firstText(*tiles.at(0)), QStringLiteral("Zero twelve"));
    EXPECT_EQ(firstText(*tiles.at(3)), QStringLiteral("North"));
    EXPECT_EQ(firstText(*tiles.at(4)), QStringLiteral("East"));
    // Building the tiles moved no cursor: row 1, where the test opened, is still current.
    EXPECT_EQ(section->collection()->currentPosition(), 1);

    // With the heading at 0, record 3 due north is shown and record 4, 90 degrees to the east, is
    // hidden.
    ar->setHeading(0);
    stack.window->layoutIfNeeded();
    ASSERT_FALSE(tiles.at(3)->isHidden());
    ASSERT_TRUE(tiles.at(4)->isHidden());
    // The tap runs the North tile's view action to D on record 3, which makes record 3 current and
    // puts the detail screen on top.
    TouchDriver(*stack.window).tap(TouchDriver::centerOf(*tiles.at(3)));

    auto* detail = dynamic_cast<DetailDataViewViewController*>(screen->dataViewNavigationController->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(section->collection()->currentPosition(), 3);
    EXPECT_EQ(section->dataView(QStringLiteral("D"))->actualRowId, 3);
    stack.window->layoutIfNeeded();
    ASSERT_TRUE(detail->mainContainerView);
    EXPECT_EQ(firstText(*detail->mainContainerView), QStringLiteral("North"));
}

TEST_F(ARMapDataViewViewControllerTest, WithoutAWayToThePositionTheErrorAlertComesOnceTheScreenHasAppeared)
{
    // Points the position source at an NMEA file that does not exist, so no position is available;
    // checkAvailability's error supplies the alert text below.
    ASSERT_FALSE(platform::LocationSources::configure(
        {QStringLiteral("--location-nmea"), stack.home.dataPath() + QStringLiteral("/missing.nmea")}));
    LogCapture log;
    // Loading alone shows nothing: there is no screen on screen to show it over yet.
    auto alone = std::make_shared<ARMapDataViewViewController>(around, section);
    alone->loadViewIfNeeded();
    EXPECT_FALSE(alone->arViewController);
    EXPECT_FALSE(alone->presentedViewController());

    // Starting on the AR view means the pushed section opens it directly.
    section->startDataView = around;
    auto* arScreen = openAround(0);
    ASSERT_TRUE(arScreen);
    EXPECT_FALSE(arScreen->arViewController);
    auto* alert = dynamic_cast<platform::AlertController*>(arScreen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), L10n::error());
    EXPECT_EQ(alert->message(), platform::ARViewController::checkAvailability()->userInfo.value("description").toString());
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), QStringLiteral("OK"));
    EXPECT_EQ(alert->actions()[0]->style(), platform::AlertActionStyle::cancel);
    // No "Cannot present" message is logged, because the alert waits until the screen has
    // appeared.
    EXPECT_FALSE(log.contains(QStringLiteral("Cannot present")));
    // The bars stay.
    EXPECT_FALSE(arScreen->bottomBarsContainerView->isHidden());

    // A simulator has no position either; there the view comes all the same.
    alert->select(alert->actions()[0]);
    platform::ARViewController::setRunningInSimulatorForTesting(true);
    auto simulated = std::make_shared<ARMapDataViewViewController>(around, section);
    // Pushes a host screen, adds the controller as its child and adds its view; the AR view is
    // then created even without a position, with the same three annotations.
    stack.navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
    stack.navigation->topViewController()->addChild(simulated);
    stack.navigation->topViewController()->view()->addSubview(simulated->view());
    EXPECT_TRUE(simulated->arViewController);
    EXPECT_EQ(indexes(*simulated->arViewController), (std::vector<int64_t>{0, 3, 4}));
}

TEST_F(ARMapDataViewViewControllerTest, WithoutALocationFieldOrTemplateTheViewShowsNoAnnotationsOrEmptyTiles)
{
    // Prepares the collection directly, since no section screen is pushed in this test.
    section->collection()->prepare();
    // Without a location field, no record yields an annotation.
    around->locationField.reset();
    auto noField = std::make_shared<ARMapDataViewViewController>(around, section);
    noField->loadViewIfNeeded();
    ASSERT_TRUE(noField->arViewController);
    EXPECT_TRUE(noField->arViewController->annotations().empty());

    around->locationField = QStringLiteral("place");
    // Without a template the three records with a place still get annotations, but their tile
    // views stay empty.
    around->mainContainer.reset();
    auto noTemplate = std::make_shared<ARMapDataViewViewController>(around, section);
    noTemplate->loadViewIfNeeded();
    const auto& annotations = noTemplate->arViewController->annotations();
    ASSERT_EQ(annotations.size(), 3u);
    for (const auto& a : annotations)
        EXPECT_TRUE(noTemplate->arViewController->annotationView(a.get())->subviews().empty());
}
