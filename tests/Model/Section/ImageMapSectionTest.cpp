/*
 * Tests that an image-map section record decodes field by field against a resource table where
 * index 0 is an image and index 1 is a font, so image indexes can land on the wrong kind of
 * resource. Each case writes the record with the fixture writer, decodes it into a fresh
 * ImageMapSection and checks what the decoder made of it. Bytes past the record are used to prove
 * the decoder read the whole record and no more. The cases cover the picture and navigation
 * header, nodes and areas, routes and steps, counts of zero or less, and a count larger than the
 * data.
 */
#include "Managers/ResourceManager.h"
#include "Model/Section/ImageMapSection.h"
#include "Utils/BinaryReader.h"
#include "support/ImageMapWriter.h"
#include "support/ResourceTableLoader.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class ImageMapSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 0: an image, 1: a font.
        ASSERT_TRUE(loadResourceTable({ResourceFixture::image("i", "i.png"),
                                       ResourceFixture::font("f", "DejaVu Sans", "small")}));
    }
    void TearDown() override { ResourceManager::sharedInstance().resetForTesting(); }

    // A sentinel byte 0x7E follows the record. If decode stops short or reads too far, the next
    // byte read is not 0x7E and the second check fails, even when every decoded field happens to
    // look right.
    static std::shared_ptr<ImageMapSection> decode(const ImageMapSectionFixture& f)
    {
        AppFileWriter w;
        writeImageMapSection(w, f);
        w.u8(0x7E);
        BinaryReader reader(w.data());
        auto section = std::make_shared<ImageMapSection>(1);
        EXPECT_TRUE(section->decode(reader));
        EXPECT_EQ(reader.readUnsignedByte(), 0x7E) << "the record did not end where it should";
        return section;
    }
};

} // namespace

TEST_F(ImageMapSectionTest, PictureWidthAndNavigation)
{
    // Holds the fields as written and as decoded. Only an index naming an image survives as
    // expectedImage; any other index decodes to -1.
    struct Case {
        int image;
        int width;
        int navigation;
        int expectedImage;
        int expectedWidth;
    };
    // In every case the expected width is the written width divided by 100, truncated toward zero:
    // 150 gives 1, 99 and -99 give 0, and -150 gives -1. Index 1 is the font and 5 is past the
    // table, so both give -1. Navigation is true only for the byte 1, so 2 and 0 both read as
    // false.
    for (const Case& c : {Case{0, 150, 1, 0, 1}, Case{1, 250, 2, -1, 2}, Case{-1, 99, 0, -1, 0},
                          Case{5, -99, 1, -1, 0}, Case{0, -150, 1, 0, -1}}) {
        auto map = decode({.image = c.image, .width = c.width, .navigation = c.navigation});
        EXPECT_EQ(map->sectionType, SectionType::mapBitmap);
        EXPECT_EQ(map->imageResource, c.expectedImage);
        EXPECT_EQ(map->imageWidth, c.expectedWidth);
        EXPECT_EQ(map->navigation, c.navigation == 1);
    }
}

TEST_F(ImageMapSectionTest, NodesAndAreas)
{
    // Each node is written as x, y and a caller byte, with two optional caller parameters after
    // them. Area node indexes 4 and -1 fall outside the four nodes.
    auto map = decode({.nodes = {{100, 200, 1}, {300, 400, 2, -5, -1}, {5, 6, -1, 7, 8}, {0, 0, 0}},
                       .areas = {{.node = 1, .width = 50, .height = 60, .style = 5, .show = 1,
                                  .text = QStringLiteral("Hall"), .image = 0, .action = {1, QStringLiteral("2")}},
                                 {.node = 1, .style = 6, .show = 2, .image = 1},
                                 {.node = 4},
                                 {.node = -1}}});
    const auto& n = map->nodes;
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[0]->position, QPoint(100, 200));
    // A caller byte of 1 gives a section caller with its first parameter at 0. The byte 2 on the
    // next node gives a normal caller that keeps both parameters.
    EXPECT_EQ(n[0]->callerType, CallerType::section);
    EXPECT_EQ(n[0]->callerP1, 0);
    EXPECT_EQ(n[1]->callerType, CallerType::normal);
    EXPECT_EQ(n[1]->callerP1, -5);
    EXPECT_EQ(n[1]->callerP2, -1);
    EXPECT_EQ(n[2]->callerP2, 8);

    const auto& a = map->areas;
    ASSERT_EQ(a.size(), 4u);
    // The area holds the section's own node object, so comparing the shared pointers checks
    // identity, not just equal contents.
    EXPECT_EQ(a[0]->node, n[1]);
    EXPECT_EQ(a[0]->width, 50);
    EXPECT_EQ(a[0]->height, 60);
    // Area style 5 decodes as switcher and style 6 as hidden. Show is true only for the byte 1.
    EXPECT_EQ(a[0]->style, AreaStyle::switcher);
    EXPECT_TRUE(a[0]->show);
    EXPECT_EQ(a[0]->text, QStringLiteral("Hall"));
    EXPECT_EQ(a[0]->image, 0);
    ASSERT_TRUE(a[0]->action);
    EXPECT_EQ(a[0]->action->parameter, QStringLiteral("2"));
    // The same index shares the node; a font is no image.
    EXPECT_EQ(a[1]->node, a[0]->node);
    EXPECT_EQ(a[1]->style, AreaStyle::hidden);
    EXPECT_FALSE(a[1]->show);
    EXPECT_EQ(a[1]->image, -1);
    // Indexes out of range give areas without a node, read in full.
    EXPECT_FALSE(a[2]->node);
    EXPECT_FALSE(a[3]->node);
}

TEST_F(ImageMapSectionTest, RoutesAndSteps)
{
    // Each step is written as node index, stop, style and shading. Step {2} names a node past the
    // two nodes, and route 2 gives a count of -1 with no steps behind it.
    auto map = decode({.nodes = {{}, {}},
                       .routes = {{.style = 0, .shading = -1, .steps = {{1, 1, 2, 9}, {0, 0, 4, -1}, {2}}},
                                  {.style = 4, .stepCount = 0},
                                  {.style = 3, .steps = {}, .stepCount = -1}}});
    ASSERT_EQ(map->routes.size(), 3u);
    const auto& first = *map->routes[0];
    EXPECT_EQ(first.style, RouteStyle::solid);
    EXPECT_EQ(first.shading, -1);
    ASSERT_EQ(first.steps.size(), 3u);
    EXPECT_EQ(first.steps[0]->node, map->nodes[1]);
    EXPECT_TRUE(first.steps[0]->stop);
    // Step style 2 gives strong and style 4 gives hidden, while route style 4 gives solid.
    EXPECT_EQ(first.steps[0]->style, StepStyle::strong);
    EXPECT_EQ(first.steps[0]->shading, 9);
    EXPECT_EQ(first.steps[1]->style, StepStyle::hidden);
    EXPECT_EQ(first.steps[1]->shading, -1);
    EXPECT_FALSE(first.steps[2]->node);

    EXPECT_EQ(map->routes[1]->style, RouteStyle::solid);
    EXPECT_TRUE(map->routes[1]->steps.empty());
    // Each route holds the section's full node list, compared element by element as shared
    // pointers.
    EXPECT_EQ(map->routes[1]->nodes, map->nodes);
    EXPECT_EQ(map->routes[2]->style, RouteStyle::outlined);
}

TEST_F(ImageMapSectionTest, CountsOfZeroOrLessReadNothing)
{
    // Every count is negative and no entries follow. The sentinel check in decode also proves that
    // nothing was read past the three counts.
    auto map = decode({.nodes = {}, .nodeCount = -1, .areas = {}, .areaCount = -1, .routes = {}, .routeCount = -1});
    EXPECT_TRUE(map->nodes.empty() && map->areas.empty() && map->routes.empty());
}

TEST_F(ImageMapSectionTest, ACountPastTheEndOfTheFileFailsTheRecord)
{
    AppFileWriter w;
    // Only one node is written behind a count of 32767, so the reader runs out of data. No
    // sentinel is appended because the record is meant to be cut short.
    writeImageMapSection(w, {.nodes = {{}}, .nodeCount = 32767});
    BinaryReader reader(w.data());
    auto map = std::make_shared<ImageMapSection>(1);
    EXPECT_FALSE(map->decode(reader));
    // The decoder stops at the first failed read instead of filling the list up to the count.
    EXPECT_LE(map->nodes.size(), 2u);
}
