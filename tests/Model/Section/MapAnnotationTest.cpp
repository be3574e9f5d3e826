/*
 * Tests how places, routes and steps of an online map become map annotations, against a collection
 * whose rows hold positions, labels and image names. Setup writes a five-row database and a
 * resource table with the collection at 0, an image "pic" at 1 and a font named "font" at 2, then
 * prepares the collection. It also loads a shading table of no colour, red and blue. Place pins
 * are built from row indexes and checked for coordinate, title, picture and cursor side effects.
 * Route lines and step markers are checked against the decoded nodes, and marker images are
 * checked by size and pixel colour.
 */
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Resource/ImageResource.h"
#include "Model/Section/MapAnnotation.h"
#include "Model/Section/OnlineMapSection.h"
#include "Utils/BinaryReader.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/MapWriter.h"
#include "support/ResourceTableLoader.h"
#include "support/ShadingWriter.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class MapAnnotationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectionServices::shared().resetForTesting();
        // Rows: 0 on the equator, 1 in Barcelona, 2 at (0, 0), 3 without a position, 4 on the prime meridian.
        CollectionDatabaseBuilder db;
        // A location field is stored as the columns location_lat and location_lng, in millionths
        // of a degree. A value of 12.5e6 reads back as 12.5.
        db.field("location", FieldType::location).field("labels", FieldType::string).field("image", FieldType::string);
        db.record(1, {{"location_lat", 0}, {"location_lng", 12.5e6}, {"labels", "Equator"}, {"image", "pic"}})
            .record(2, {{"location_lat", 41.4e6}, {"location_lng", 2.2e6}, {"image", "font"}})
            .record(3, {{"location_lat", 0}, {"location_lng", 0}, {"labels", "Nowhere"}})
            .record(4, {{"labels", "Unplaced"}})
            .record(5, {{"location_lat", 51.48e6}, {"location_lng", 0}, {"labels", "Greenwich"}});
        ASSERT_TRUE(db.write(home.dataPath() + QStringLiteral("/places.db")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("places")},
                                       ResourceFixture::image("pic", "pic.png"),
                                       ResourceFixture::font("font", "DejaVu Sans", "small")}));
        // The collection is the resource at index 0 of the table loaded above. It must be prepared
        // before any place reads its rows.
        places = std::dynamic_pointer_cast<CollectionResource>(ResourceManager::sharedInstance().resource(0));
        ASSERT_TRUE(places);
        places->prepare();

        // Shadings 0: no colour, 1: red, 2: blue.
        AppFileWriter table;
        writeShadingTable(table, {ShadingFixture{}, ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue)});
        BinaryReader reader(table.data());
        ShadingManager::sharedInstance().resetForTesting();
        ASSERT_TRUE(ShadingManager::sharedInstance().decode(reader));
    }
    void TearDown() override
    {
        ResourceManager::sharedInstance().resetForTesting();
        ShadingManager::sharedInstance().resetForTesting();
        CollectionServices::shared().resetForTesting();
    }

    static std::shared_ptr<OnlineMapSection> map(const OnlineMapSectionFixture& f)
    {
        AppFileWriter w;
        writeOnlineMapSection(w, f);
        BinaryReader reader(w.data());
        auto section = std::make_shared<OnlineMapSection>(1);
        EXPECT_TRUE(section->decode(reader));
        return section;
    }
    // Builds a place for a zero-based row (item 0 is record 1) with a section action, and asks the
    // collection for its pin. A null result means the row gave no usable position.
    std::shared_ptr<MapAnnotation> pinOf(int item)
    {
        OnlineMapPlace place;
        place.item = int16_t(item);
        place.action = std::make_shared<Action>(ActionType::section, QStringLiteral("3"));
        return place.annotation(*places);
    }

    TestHome home;
    std::shared_ptr<CollectionResource> places;
};

} // namespace

TEST_F(MapAnnotationTest, PlacesOnTheEquatorOrThePrimeMeridianGetPinsButNoPositionGetsNone)
{
    auto equator = pinOf(0);
    ASSERT_TRUE(equator);
    EXPECT_EQ(equator->coordinate(), (MapCoordinate{0, 12.5}));
    EXPECT_EQ(equator->title(), QStringLiteral("Equator"));
    EXPECT_FALSE(equator->subtitle().has_value());
    // The row's image column names "pic", which resolves by name to the image resource at index 1.
    EXPECT_EQ(equator->imageResource, ResourceManager::sharedInstance().resource(1));
    EXPECT_EQ(equator->index, 0);
    ASSERT_TRUE(equator->action);
    EXPECT_EQ(equator->action->actionType, ActionType::section);

    auto greenwich = pinOf(4);
    ASSERT_TRUE(greenwich);
    EXPECT_EQ(greenwich->coordinate(), (MapCoordinate{51.48, 0}));

    // No label: a one-space title; an "image" naming a font: no picture.
    auto barcelona = pinOf(1);
    ASSERT_TRUE(barcelona);
    EXPECT_EQ(barcelona->title(), QStringLiteral(" "));
    EXPECT_FALSE(barcelona->imageResource);

    // A position of exactly (0, 0) counts as no position, while a latitude of 0 alone or a
    // longitude of 0 alone still gives a pin.
    EXPECT_FALSE(pinOf(2)); // exactly (0, 0)
    EXPECT_FALSE(pinOf(3)); // no position at all
    // Reading the places chose no record.
    EXPECT_EQ(places->currentPosition(), 0);
    EXPECT_FALSE(pinOf(9));
    EXPECT_EQ(places->currentPosition(), 0);
    // Outside the rows is no position, whatever row the cursor stands on.
    places->seek(1);
    // 5 is one past the last row and -1 is before the first. Each is checked both through the pin
    // and through location(), and the cursor set by seek(1) must be left where it was.
    for (int outside : {9, -1, 5}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(pinOf(outside));
        OnlineMapPlace place;
        place.item = int16_t(outside);
        EXPECT_FALSE(place.location(*places));
        EXPECT_EQ(places->currentPosition(), 1);
    }

    // An annotation built directly with an empty title keeps it empty. The one-space title comes
    // only from a place without a label.
    MapAnnotation empty({1, 2}, QString(), nullptr, nullptr);
    EXPECT_EQ(empty.title(), QString());
}

TEST_F(MapAnnotationTest, RoutesGiveALineThroughTheirNodesAndAMarkerPerPlacedStep)
{
    // Node 7 does not exist among the three nodes. The first route has a single step, too few
    // points for a line.
    auto section = map({.nodes = {{40.41f, -3.70f}, {40.42f, -3.71f}, {40.43f, -3.69f}},
                        .routes = {{.shading = 1, .steps = {{.node = 0}}},
                                   {.shading = 1, .steps = {{.node = 2}, {.node = 0}, {.node = 7}, {.node = 1}}}}});
    ASSERT_EQ(section->routes.size(), 2u);
    const auto& single = *section->routes[0];
    // A one-step route draws no line, yet still gets a marker for its one placed step.
    EXPECT_FALSE(single.overlay());
    EXPECT_EQ(single.annotations().size(), 1u);

    const auto& walk = *section->routes[1];
    auto line = walk.overlay();
    ASSERT_TRUE(line);
    // The step whose index named no node is left out of the line and has no marker.
    ASSERT_EQ(line->pointCount(), 3u);
    // The line follows step order, 2 then 0 then 1, not node order.
    EXPECT_EQ(line->coordinates()[0], *section->nodes[2]->coordinate);
    EXPECT_EQ(line->coordinates()[1], *section->nodes[0]->coordinate);
    EXPECT_EQ(line->coordinates()[2], *section->nodes[1]->coordinate);
    const auto markers = walk.annotations();
    ASSERT_EQ(markers.size(), 3u);
    for (const auto& marker : markers) {
        auto step = std::dynamic_pointer_cast<StepMapAnnotation>(marker);
        ASSERT_TRUE(step && step->step && step->step->node);
        EXPECT_EQ(step->coordinate(), *step->step->node->coordinate);
    }
    // A step annotation made for a nodeless step stands at (0, 0), but no route makes one.
    EXPECT_EQ(StepMapAnnotation(walk.steps[2]).coordinate(), (MapCoordinate{0, 0}));
}

TEST_F(MapAnnotationTest, StepMarkersAreDiscsByStyle)
{
    // The route has no colour (shading 0), so each step's own shading 2 (blue) is what the markers
    // show, until the last step, which also has none.
    auto section = map({.nodes = {{}},
                        .routes = {{.shading = 0,
                                    .steps = {{.style = 0, .shading = 2}, {.style = 1, .shading = 2}, {.style = 2, .shading = 2},
                                              {.style = 3, .shading = 2}, {.style = 1, .shading = 0}}}}});
    const auto& steps = section->routes[0]->steps;
    const QColor blue(Qt::blue);
    // Step style 0 draws no marker at all.
    EXPECT_FALSE(steps[0]->pinImage());

    auto solid = steps[1]->pinImage();
    auto strong = steps[2]->pinImage();
    auto outlined = steps[3]->pinImage();
    ASSERT_TRUE(solid && strong && outlined);
    // Asked for at 8 and 12 points on a screen of scale 2.
    EXPECT_EQ(solid->size(), platform::Size(16, 16));
    EXPECT_EQ(strong->size(), platform::Size(24, 24));
    // At 16 pixels the centre (8, 8) is inside the disc and the corner (0, 0) lies outside it, so
    // the corner stays fully transparent.
    EXPECT_EQ(solid->pixels().pixelColor(8, 8), blue);
    EXPECT_EQ(solid->pixels().pixelColor(0, 0).alpha(), 0);
    // Outlined: white inside a ring of the step's colour.
    EXPECT_EQ(outlined->pixels().pixelColor(8, 8), QColor(Qt::white));
    // Pixel (13, 8) is five pixels right of the centre, inside the ring, while the centre stays
    // white.
    EXPECT_EQ(outlined->pixels().pixelColor(13, 8), blue);
    // No colour anywhere: a white disc.
    auto plain = steps[4]->pinImage();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixels().pixelColor(8, 8), QColor(Qt::white));
}
