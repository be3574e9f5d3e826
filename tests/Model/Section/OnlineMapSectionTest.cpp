/*
 * Tests decoding of online map section records, with a trailing 0x7E sentinel checking that each
 * record is read exactly to its end. The resource table holds two collections at 0 and 1, an image
 * at 2 and a font at 3, so collection indexes that name another kind of resource can be checked.
 * Cases cover the zoom byte and map type, places grouped into blocks that each carry a collection
 * index, caller bytes on places and nodes, and routes whose steps fall back to the route's fill.
 * The route test loads a shading table of its own before decoding, because step fills are checked
 * against it.
 */
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/OnlineMapSection.h"
#include "Utils/BinaryReader.h"
#include "support/MapWriter.h"
#include "support/ResourceTableLoader.h"
#include "support/ShadingWriter.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class OnlineMapSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 0 and 1: collections, 2: an image, 3: a font.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("a")},
                                       ResourceFixture{.type = 7, .name = QStringLiteral("b")},
                                       ResourceFixture::image("i", "i.png"),
                                       ResourceFixture::font("f", "DejaVu Sans", "small")}));
    }
    void TearDown() override
    {
        ResourceManager::sharedInstance().resetForTesting();
        ShadingManager::sharedInstance().resetForTesting();
    }

    // Takes the fixture writer and the section type so that any section class with a
    // decode(BinaryReader&) member can be checked the same way. It builds the section with id 2.
    template <class T, class F>
    static std::shared_ptr<T> decode(void (*writer)(AppFileWriter&, const F&), const F& f)
    {
        AppFileWriter w;
        writer(w, f);
        w.u8(0x7E);
        BinaryReader reader(w.data());
        auto section = std::make_shared<T>(2);
        EXPECT_TRUE(section->decode(reader));
        EXPECT_EQ(reader.readUnsignedByte(), 0x7E) << "the record did not end where it should";
        return section;
    }
    static std::shared_ptr<OnlineMapSection> decode(const OnlineMapSectionFixture& f)
    {
        return decode<OnlineMapSection>(writeOnlineMapSection, f);
    }

    TestHome home;
};

} // namespace

TEST_F(OnlineMapSectionTest, EmptyMap)
{
    // The unused byte is given a nonzero value so that a decoder reading it as a field would show
    // up in the other checks.
    auto map = decode({.zoomByte = 0x0D, .mapType = 0, .unused = 9});
    EXPECT_EQ(map->sectionType, SectionType::mapOnline);
    // The zoom is the stored byte minus one: 0x0D is 13, so the zoom is 12.
    EXPECT_EQ(map->zoom, 12);
    EXPECT_EQ(map->mapType, MapType::roadmap);
    EXPECT_EQ(map->lat0, 0.0f);
    EXPECT_TRUE(map->places.empty() && map->nodes.empty() && map->routes.empty());
    EXPECT_EQ(map->collectionResource, -1);
    EXPECT_FALSE(map->collection());
}

TEST_F(OnlineMapSectionTest, ACountPastTheEndOfTheFileFailsTheRecord)
{
    AppFileWriter w;
    // One node is written behind a count of 32767, so reading runs out of data and the decode
    // fails. The node list stays at two at most.
    writeOnlineMapSection(w, {.nodes = {{}}, .nodeCount = 32767});
    BinaryReader reader(w.data());
    auto map = std::make_shared<OnlineMapSection>(2);
    EXPECT_FALSE(map->decode(reader));
    EXPECT_LE(map->nodes.size(), 2u);
}

TEST_F(OnlineMapSectionTest, ZoomCentreAndMapKind)
{
    struct Case {
        int zoomByte;
        int mapType;
        int zoom;
        MapType expected;
    };
    // Zoom is the signed byte minus one, with no clamping: -128 gives -129, 127 gives 126 and 0
    // gives -1. Map type 4 gives earth, while 5, 7 and -1 all give roadmap here.
    for (const Case& c : {Case{1, 4, 0, MapType::earth}, Case{-128, 5, -129, MapType::roadmap},
                          Case{127, 7, 126, MapType::roadmap}, Case{0, -1, -1, MapType::roadmap}}) {
        auto map = decode({.zoomByte = c.zoomByte, .mapType = c.mapType, .lat0 = 41.25f, .long0 = -2.5f});
        EXPECT_EQ(map->zoom, c.zoom);
        EXPECT_EQ(map->mapType, c.expected);
        EXPECT_EQ(map->lat0, 41.25f);
        EXPECT_EQ(map->long0, -2.5f);
    }
}

TEST_F(OnlineMapSectionTest, PlacesKeepTheCollectionOfTheirOwnBlock)
{
    // Each block is written as a collection index, a second value and its places. Block 2 names
    // the image, not a collection.
    auto map = decode({.blocks = {{0, 0, {{.item = 1}, {.item = 2}}},
                                  {2, 0, {{.item = 3}}},
                                  {1, 0, {{.item = 4}, {.item = 5}, {.item = 6}}}}});
    ASSERT_EQ(map->places.size(), 6u);
    const std::vector<int> collections{0, 0, -1, 1, 1, 1};
    for (size_t i = 0; i < map->places.size(); ++i) {
        EXPECT_EQ(map->places[i]->item, int(i) + 1);
        // Each place keeps the index of its own block, so index 2, which names no collection,
        // gives -1 for place 2 alone.
        EXPECT_EQ(map->places[i]->collectionResource, collections[i]);
    }
    const auto a = ResourceManager::sharedInstance().resource(0);
    EXPECT_EQ(map->places[0]->collection(), a);
    EXPECT_FALSE(map->places[2]->collection());
    // Here the section's own collection is 1, the index of the last block.
    EXPECT_EQ(map->collectionResource, 1);
    EXPECT_EQ(map->collection(), ResourceManager::sharedInstance().resource(1));
}

TEST_F(OnlineMapSectionTest, CallerBytesOfPlacesAndNodes)
{
    // Place caller bytes 1, 2 and -1 all give section callers, and only 0 gives normal. callerP1
    // of 300 checks that the parameter is wider than a byte.
    auto map = decode({.blocks = {{0, 0,
                                   {{.caller = 0},
                                    {.caller = 1, .action = {1, QStringLiteral("4")}},
                                    {.caller = 2, .callerP1 = 300, .callerP2 = -1},
                                    {.caller = -1, .callerP1 = 5, .callerP2 = 6}}}},
                       .nodes = {{1.5f, 2.5f, 0}, {0, 0, 1}, {0, 0, 7, -2, 3}}});
    const auto& p = map->places;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0]->callerType, CallerType::normal);
    EXPECT_EQ(p[1]->callerType, CallerType::section);
    EXPECT_EQ(p[1]->callerP1, 0);
    ASSERT_TRUE(p[1]->action);
    EXPECT_EQ(p[1]->action->parameter, QStringLiteral("4"));
    EXPECT_EQ(p[2]->callerType, CallerType::section);
    EXPECT_EQ(p[2]->callerP1, 300);
    EXPECT_EQ(p[2]->callerP2, -1);
    EXPECT_EQ(p[3]->callerType, CallerType::section);
    EXPECT_EQ(p[3]->callerP2, 6);
    // Place 0 still has a font resource, with family "system" and size "small", rather than the
    // table's DejaVu Sans font at index 3.
    ASSERT_TRUE(p[0]->fontResource);
    EXPECT_EQ(p[0]->fontResource->fontFamily(), QStringLiteral("system"));
    EXPECT_EQ(p[0]->fontResource->fontSize(), QStringLiteral("small"));

    const auto& n = map->nodes;
    ASSERT_EQ(n.size(), 3u);
    ASSERT_TRUE(n[0]->coordinate);
    EXPECT_EQ(n[0]->coordinate->latitude, 1.5);
    EXPECT_EQ(n[0]->coordinate->longitude, 2.5);
    // Node callers read differently from place callers: byte 1 gives section and byte 7 gives
    // normal, which keeps its parameters -2 and 3.
    EXPECT_EQ(n[1]->callerType, CallerType::section);
    EXPECT_EQ(n[2]->callerType, CallerType::normal);
    EXPECT_EQ(n[2]->callerP1, -2);
    EXPECT_EQ(n[2]->callerP2, 3);
}

TEST_F(OnlineMapSectionTest, RoutesAndSteps)
{
    // 0: no colour, 1: red, 2: blue.
    AppFileWriter table;
    writeShadingTable(table, {ShadingFixture{}, ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue)});
    BinaryReader tableReader(table.data());
    ShadingManager::sharedInstance().resetForTesting();
    ASSERT_TRUE(ShadingManager::sharedInstance().decode(tableReader));

    // Steps are written as node, stop, style and shading. Route styles 3, 1 and 9 decode as
    // outlined, solid and hidden. Route 1 has a step count of -3.
    auto map = decode({.nodes = {{}, {}},
                       .routes = {{.style = 3, .shading = -1, .steps = {{0, 0, 1, -1}, {1, 0, 1, 2}}},
                                  {.style = 1, .shading = 0, .steps = {}, .stepCount = -3},
                                  {.style = 9,
                                   .shading = 1,
                                   .steps = {{1, 1, 2, 2}, {0, 2, 9, 0}, {2, 0, 1, 40}, {-1, 0, 1, -1}, {1}}}}});
    ASSERT_EQ(map->routes.size(), 3u);
    const auto& first = *map->routes[0];
    EXPECT_EQ(first.style, StepStyle::outlined);
    EXPECT_EQ(first.shading, -1);
    EXPECT_EQ(first.nodes, map->nodes);
    ASSERT_EQ(first.steps.size(), 2u);
    // The route's shading is -1, and step 0's own -1 takes it over, which leaves it at -1.
    EXPECT_EQ(first.steps[0]->shading, -1); // the route's fill, itself without colour
    EXPECT_EQ(first.steps[1]->shading, 2);

    EXPECT_EQ(map->routes[1]->style, StepStyle::solid);
    EXPECT_TRUE(map->routes[1]->steps.empty());

    const auto& third = *map->routes[2];
    EXPECT_EQ(third.style, StepStyle::hidden);
    EXPECT_EQ(third.shading, 1);
    ASSERT_EQ(third.steps.size(), 5u);
    EXPECT_EQ(third.steps[0]->node, map->nodes[1]);
    EXPECT_TRUE(third.steps[0]->stop);
    EXPECT_EQ(third.steps[0]->style, StepStyle::strong);
    // A coloured fill of its own is kept; no colour, or none in the table, takes the route's.
    EXPECT_EQ(third.steps[0]->shading, 2);
    // A stop byte of 2 reads as false, and step style 9 as hidden.
    EXPECT_FALSE(third.steps[1]->stop);
    EXPECT_EQ(third.steps[1]->style, StepStyle::hidden);
    EXPECT_EQ(third.steps[1]->shading, 1);
    // Step 2's shading 40 is past the three-entry table and step 3's is -1, so both take the
    // route's red fill of 1.
    EXPECT_EQ(third.steps[2]->shading, 1);
    EXPECT_EQ(third.steps[3]->shading, 1);
    // Indexes naming no node give steps without one, read in full.
    EXPECT_FALSE(third.steps[2]->node);
    EXPECT_FALSE(third.steps[3]->node);
    // Both steps name node 1 and share the same node object.
    EXPECT_EQ(third.steps[4]->node, third.steps[0]->node);
}
