/*
 * Checks how the online map screen builds its map from a decoded OnlineMapSection: its centre,
 * zoom and map kind, pins for collection rows with a position, and route lines with their step
 * markers. It also covers centring when opened from a tied section, callout actions and pictures,
 * and following the user's location. SetUp writes a five-row collection database, an image
 * resource and a shading table into the fixture's home and subscribes a recorder to filter
 * actions; TearDown resets the shared managers so the next test starts empty. Tests build a
 * fixture with places(), turn it into a section with decode(), push it with show(), and call
 * settled() before reading positions an animation may still be moving.
 */
#include "Controllers/OnlineMapSectionViewController.h"

#include "Constants/Constants.h"
#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/MapAnnotation.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Map/CalloutView.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Utils/BinaryReader.h"
#include "Utils/MapZoom.h"
#include "support/ActionRecorders.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/LocalHttpServer.h"
#include "support/MapWriter.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/ShadingWriter.h"
#include "support/TouchDriver.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Raw action kind written into a place's action; the callout test expects the filter subscriber to
// receive it, with the parameter written beside it.
constexpr int filterKind = 19;

class OnlineMapSectionViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first, so a collection left from an earlier test is not read in place of the
        // database written below.
        CollectionServices::shared().resetForTesting();
        // Rows: 0 Sol (Madrid), 1 no position, 2 Retiro, 3 at (0, 0), 4 on the equator.
        CollectionDatabaseBuilder db;
        db.field("location", FieldType::location).field("labels", FieldType::string).field("image", FieldType::string);
        // Positions are stored in millionths of a degree: 40.4168e6 is read back as the centre
        // latitude 40.4168 in the tests.
        db.record(1, {{"location_lat", 40.4168e6}, {"location_lng", -3.7038e6}, {"labels", "Sol"}})
            .record(2, {{"labels", "Unplaced"}})
            .record(3, {{"location_lat", 40.4153e6}, {"location_lng", -3.6845e6}, {"labels", "Retiro"}, {"image", "wide"}})
            .record(4, {{"location_lat", 0}, {"location_lng", 0}})
            .record(5, {{"location_lat", 0}, {"location_lng", 9.5e6}, {"labels", "Equator"}});
        // The collection, row 2's picture and the resource table are all written to the fixture's
        // data path before any section is decoded.
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/places.db")));
        QImage wide(200, 100, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        ASSERT_TRUE(wide.save(stack.home.dataPath() + QStringLiteral("/wide.png")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("places")},
                                       ResourceFixture::image(QStringLiteral("wide"), QStringLiteral("wide.png"))}));
        // Shadings 0: no colour, 1: red, 2: blue.
        AppFileWriter table;
        // Decoded into the shared ShadingManager, from which the routes take their colours by
        // index.
        writeShadingTable(table, {ShadingFixture{}, ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue)});
        BinaryReader reader(table.data());
        ASSERT_TRUE(ShadingManager::sharedInstance().decode(reader));
        subscriber = std::make_shared<RecordingSubscriber>();
        ActionManager::sharedInstance().subscribe(subscriber, {ActionType::filter});
    }
    void TearDown() override
    {
        // Unsubscribing and resetting the singletons keeps recorders and shadings from carrying
        // over into the next test.
        ActionManager::sharedInstance().unsubscribe(subscriber.get());
        ShadingManager::sharedInstance().resetForTesting();
        CollectionServices::shared().resetForTesting();
    }

    // One block over collection 0 with the given places; the centre is row 0's position, where the
    // map rests unless something recentres it.
    static OnlineMapSectionFixture places(std::vector<OnlineMapPlaceFixture> list)
    {
        OnlineMapSectionFixture f;
        f.lat0 = 40.4168f;
        f.long0 = -3.7038f;
        f.blocks = {{.collection = 0, .places = std::move(list)}};
        return f;
    }
    static std::shared_ptr<OnlineMapSection> decode(const OnlineMapSectionFixture& f, int id = 1)
    {
        AppFileWriter w;
        writeOnlineMapSection(w, f);
        BinaryReader reader(w.data());
        auto section = std::make_shared<OnlineMapSection>(id);
        EXPECT_TRUE(section->decode(reader));
        return section;
    }
    std::shared_ptr<OnlineMapSectionViewController> show(const std::shared_ptr<Section>& section)
    {
        // EXPECT is used here because a gtest ASSERT cannot appear in a helper that returns a
        // value.
        auto screen = std::dynamic_pointer_cast<OnlineMapSectionViewController>(SectionFactory::sectionViewController(section));
        EXPECT_TRUE(screen);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    static std::vector<std::shared_ptr<MapAnnotation>> pins(const platform::MapView& map)
    {
        std::vector<std::shared_ptr<MapAnnotation>> out;
        for (const auto& a : map.annotations())
            if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(a))
                out.push_back(pin);
        return out;
    }
    // True once no Animator is running, so centre and zoom are read after any animated move has
    // ended.
    static bool settled() { return platform::runMainLoopUntil([] { return platform::Animator::runningCount() == 0; }); }

    SectionStack stack;
    std::shared_ptr<RecordingSubscriber> subscriber;
};

} // namespace

TEST_F(OnlineMapSectionViewControllerTest, TheMapCoversTheContentAreaAtTheRecordsCentreZoomAndKind)
{
    auto f = places({});
    // The decoded zoom byte 13 must come out as level 12, and the record's map type 3 as the
    // platform's satellite view.
    f.zoomByte = 13;
    f.mapType = 3; // terrain
    auto screen = show(decode(f));
    ASSERT_TRUE(screen->mapView);
    auto& map = *screen->mapView;
    // The map covers exactly the frame of the content scroll view.
    EXPECT_EQ(map.frame(), screen->contentScrollView->frame());
    EXPECT_EQ(map.mapType(), platform::MapType::satellite);
    EXPECT_NEAR(MapZoom::zoomLevel(map), 12, 1e-6);
    EXPECT_NEAR(map.centerCoordinate().latitude, 40.4168, 1e-5);
    EXPECT_NEAR(map.centerCoordinate().longitude, -3.7038, 1e-5);

    struct Kind {
        MapType record;
        platform::MapType shown;
    };
    // Each record kind maps to one platform kind; earth shares satellite's.
    for (const Kind& k : {Kind{MapType::roadmap, platform::MapType::standard}, Kind{MapType::satellite, platform::MapType::satellite},
                          Kind{MapType::hybrid, platform::MapType::hybrid}, Kind{MapType::earth, platform::MapType::satellite}})
        EXPECT_EQ(OnlineMapSectionViewController::mapTypeFor(k.record), k.shown);

    // Without a record of its own kind: (0, 0) at level 12, nothing on it.
    auto plain = std::make_shared<OnlineMapSectionViewController>(SectionStack::section(5));
    stack.navigation->pushViewController(plain, false);
    stack.window->layoutIfNeeded();
    EXPECT_NEAR(MapZoom::zoomLevel(*plain->mapView), 12, 1e-6);
    EXPECT_EQ(plain->mapView->centerCoordinate(), (MapCoordinate{0, 0}));
    EXPECT_TRUE(plain->mapView->annotations().empty());
}

TEST_F(OnlineMapSectionViewControllerTest, PinsForPlacesWithAPositionAndRoutesInTheirOwnColours)
{
    // All five rows are placed; row 1 has no position and row 3 sits at (0, 0), which also counts
    // as none, so three pins remain.
    auto f = places({{.item = 0}, {.item = 1}, {.item = 2}, {.item = 3}, {.item = 4}});
    f.nodes = {{40.41f, -3.70f}, {40.42f, -3.71f}, {40.43f, -3.69f}};
    // The second route's third step names node 9, past the three nodes, so that route gets two
    // markers instead of three.
    f.routes = {{.shading = 1, .steps = {{.node = 0}, {.node = 1}}},
                {.shading = 2, .steps = {{.node = 1, .style = 2}, {.node = 2}, {.node = 9}}},
                {.shading = 0, .steps = {{.node = 2}, {.node = 0}}}};
    auto screen = show(decode(f));
    auto& map = *screen->mapView;

    QStringList titles;
    for (const auto& pin : pins(map))
        titles << pin->title().value_or("-");
    EXPECT_EQ(titles, (QStringList{"Sol", "Retiro", "Equator"}));
    // Two markers per route, the nodeless step none.
    EXPECT_EQ(map.annotations().size() - pins(map).size(), 6u);

    ASSERT_EQ(map.overlays().size(), 3u);
    std::vector<QColor> colours;
    for (const auto& overlay : map.overlays()) {
        auto renderer = std::dynamic_pointer_cast<platform::PolylineRenderer>(map.rendererFor(overlay.get()));
        // Every route is drawn as a 3-point polyline whose stroke colour is set.
        ASSERT_TRUE(renderer && renderer->strokeColor());
        EXPECT_EQ(renderer->lineWidth(), 3.0);
        colours.push_back(renderer->strokeColor()->toQt());
    }
    // Each route its own colour; the one without a colour takes the first route's.
    EXPECT_EQ(colours, (std::vector<QColor>{Qt::red, Qt::blue, Qt::red}));

    // Step markers show their step's picture; pins are the platform's pins, reused by identifier.
    stack.window->layoutIfNeeded();
    // Views exist only for annotations the map has laid out, so annotations without one are
    // skipped.
    for (const auto& a : map.annotations()) {
        auto view = map.viewFor(a.get());
        if (!view)
            continue;
        if (std::dynamic_pointer_cast<StepMapAnnotation>(a)) {
            EXPECT_EQ(view->reuseIdentifier(), OnlineMapSectionViewController::stepReuseIdentifier);
            EXPECT_TRUE(view->image());
        } else {
            EXPECT_EQ(view->reuseIdentifier(), OnlineMapSectionViewController::pinReuseIdentifier);
            EXPECT_TRUE(view->canShowCallout());
        }
    }
}

TEST_F(OnlineMapSectionViewControllerTest, ComingFromATiedSectionCentresOnItsFirstPlaceWithAPosition)
{
    auto f = places({{.item = 4, .caller = 2, .callerP1 = 4, .callerP2 = 0},
                     {.item = 1, .caller = 2, .callerP1 = 4, .callerP2 = -1},
                     {.item = 2, .caller = 2, .callerP1 = 4, .callerP2 = -1},
                     {.item = 4, .caller = 2, .callerP1 = 4, .callerP2 = -1}});
    auto section = decode(f);
    // Opened from the screen of section 4, the section the places are tied to.
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(4)), false);
    auto screen = show(section);
    ASSERT_TRUE(settled());
    // The first place ties with 0, not -1; the second has no position: the third, Retiro.
    EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, 40.4153, 1e-6);
    EXPECT_NEAR(screen->mapView->centerCoordinate().longitude, -3.6845, 1e-6);
    // Reading the places chose no record.
    EXPECT_EQ(section->collection()->currentPosition(), 0);
    // Recentring on the tied place leaves the zoom at level 12.
    EXPECT_NEAR(MapZoom::zoomLevel(*screen->mapView), 12, 1e-6);

    // From another section the map stays where it is.
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(5)), false);
    auto other = show(decode(f));
    ASSERT_TRUE(settled());
    // -3.7038 is the longitude places() set as the section's centre, so the map was not moved.
    EXPECT_NEAR(other->mapView->centerCoordinate().longitude, -3.7038, 1e-5);
}

// A read outside the rows gives the row the cursor stands on: a place past the
// end must not borrow that row's pin or its position.
TEST_F(OnlineMapSectionViewControllerTest, APlaceOutsideTheRowsHasNoPinAndCentresNothing)
{
    // With five rows, item 40 and item -1 lie outside them, so only item 2, Retiro, may give a
    // pin.
    auto section = decode(places({{.item = 2},
                                  {.item = 40, .caller = 2, .callerP1 = 4, .callerP2 = -1},
                                  {.item = -1, .caller = 2, .callerP1 = 4, .callerP2 = -1}}));
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(4)), false);
    auto screen = show(section);
    ASSERT_TRUE(settled());

    const auto shown = pins(*screen->mapView);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title(), QStringLiteral("Retiro"));
    // The centre is still the one places() set, so neither out-of-range place moved the map to the
    // cursor's row.
    EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, 40.4168, 1e-5);
    EXPECT_NEAR(screen->mapView->centerCoordinate().longitude, -3.7038, 1e-5);
    // Position 0 shows the cursor was left where it was.
    EXPECT_EQ(section->collection()->currentPosition(), 0);
}

TEST_F(OnlineMapSectionViewControllerTest, ATapOnTheCalloutRunsThePlacesActionOnceHoweverOftenItWasSelected)
{
    // Sol carries a filter action with parameter "sol"; Retiro's action is of kind 0 with no
    // parameter.
    auto screen = show(decode(places({{.item = 0, .action = {filterKind, "sol"}}, {.item = 2, .action = {0, {}}}})));
    auto& map = *screen->mapView;
    const auto list = pins(map);
    ASSERT_EQ(list.size(), 2u);
    stack.window->layoutIfNeeded();
    auto sol = map.viewFor(list[0].get());
    ASSERT_TRUE(sol);
    // Someone else's recogniser on the pin is not the screen's to take away.
    auto foreign = std::make_shared<platform::TapGestureRecognizer>();
    sol->addGestureRecognizer(foreign);
    // Three select and deselect rounds must not leave any recogniser of the screen's own behind,
    // so only the foreign one remains afterwards.
    for (int i = 0; i < 3; ++i) {
        map.selectAnnotation(list[0], false);
        map.deselectAnnotation(list[0], false);
    }
    EXPECT_EQ(sol->gestureRecognizers().size(), 1u);
    EXPECT_EQ(sol->gestureRecognizers().front(), foreign);
    // Removed so the later counts see only what the screen adds.
    sol->removeGestureRecognizer(foreign.get());

    map.selectAnnotation(list[0], false);
    stack.window->layoutIfNeeded();
    ASSERT_TRUE(sol->calloutView());
    EXPECT_EQ(sol->calloutView()->titleLabel()->text(), QStringLiteral("Sol"));
    TouchDriver finger(*stack.window);
    // Tapping the callout runs the action once and leaves the pin selected.
    finger.tap(TouchDriver::centerOf(*sol->calloutView()));
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(subscriber->received[0]->parameter, QStringLiteral("sol"));
    EXPECT_EQ(map.selectedAnnotations().size(), 1u);

    // A place whose action does nothing gets no recogniser.
    map.selectAnnotation(list[1], false);
    stack.window->layoutIfNeeded();
    auto retiro = map.viewFor(list[1].get());
    EXPECT_TRUE(retiro->gestureRecognizers().empty());
    EXPECT_TRUE(sol->gestureRecognizers().empty());
}

TEST_F(OnlineMapSectionViewControllerTest, CalloutPicturesKeepTheirShapeAndLateOnesGoOnlyToTheirOwnPlace)
{
    auto screen = show(decode(places({{.item = 2}})));
    auto& map = *screen->mapView;
    auto retiro = pins(map).front();
    stack.window->layoutIfNeeded();
    auto view = map.viewFor(retiro.get());
    ASSERT_TRUE(view);
    // The picture is the callout's detail accessory and exists before the pin is selected.
    auto picture = std::dynamic_pointer_cast<platform::ImageView>(view->detailCalloutAccessoryView());
    ASSERT_TRUE(picture);
    map.selectAnnotation(retiro, false);
    stack.window->layoutIfNeeded();
    // The 200 by 100 picture is shown at 160 by 80, keeping its 2:1 shape.
    EXPECT_EQ(picture->frame().size, platform::Size(160, 80));

    // An online picture that arrives after the pin view went to another place stays away from it.
    LocalHttpServer server;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(40, 40, QImage::Format_RGB32).save(&buffer, "PNG");
    // held keeps the reply back until release(), so the picture arrives after both views are set
    // up.
    server.on("/late.png", server.held([png](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{200, png, "image/png", {}};
    }));
    auto late = std::make_shared<MapAnnotation>(MapCoordinate{40.42, -3.70}, QStringLiteral("Late"),
                                                ImageResource::fromUrlString(server.url("/late.png").toString()), nullptr);
    auto other = std::make_shared<MapAnnotation>(MapCoordinate{40.43, -3.70}, QStringLiteral("Other"), nullptr, nullptr);
    // Two calls for the same annotation must give two distinct views; one of them is moved to
    // another place before the picture comes.
    auto reused = screen->viewFor(map, late);
    auto kept = screen->viewFor(map, late);
    ASSERT_TRUE(reused && kept && reused != kept);
    // reused now shows other, which has no picture of its own.
    reused->setAnnotation(other);
    server.release();
    // Once the view still on its place has the picture, the other had its chance too.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return kept->detailCalloutAccessoryView() != nullptr; }));
    EXPECT_FALSE(reused->detailCalloutAccessoryView());
}

TEST_F(OnlineMapSectionViewControllerTest, MyLocationShowsThePositionAndTheMapFollowsIt)
{
    auto screen = show(decode(places({})));
    auto& map = *screen->mapView;
    // The map reads positions from this fixed source, starting at 40.45, -3.69.
    auto source = std::make_shared<platform::FixedLocationSource>(platform::Location{40.45, -3.69, 30});
    map.setLocationSource(source);
    EXPECT_FALSE(map.showsUserLocation());
    // The my-location notification turns on the user location; the wait covers the first delivered
    // location, then the centring animation.
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::myLocationAction);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return map.showsUserLocation() && map.userLocation()->location(); }));
    ASSERT_TRUE(settled());
    EXPECT_NEAR(map.centerCoordinate().latitude, 40.45, 1e-9);
    EXPECT_NEAR(MapZoom::zoomLevel(map), 12, 1e-6);

    // Moving the source recentres the map without another notification.
    source->setLocation({40.46, -3.68, 30});
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return std::abs(map.centerCoordinate().latitude - 40.46) < 1e-9; }));
}
