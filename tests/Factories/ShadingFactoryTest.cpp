/*
 * Tests how the shading factory turns a shading into a layer description, which is either a solid
 * background colour or a gradient with colours, locations and start and end points. It also checks
 * how such a layer is applied to a view, and when the factory builds a shading view or a shading
 * scroll view. A helper builds gradient shadings that run from white to black unless other colours
 * are given.
 */
#include "Factories/ShadingFactory.h"
#include "Managers/ShadingManager.h"
#include "Views/Shading/ShadingScrollView.h"
#include "Views/Shading/ShadingView.h"

#include <gtest/gtest.h>

using namespace player;
using platform::Color;
using platform::Point;

namespace {
const Color white(1, 1, 1, 1);
const Color black(0, 0, 0, 1);
// Either colour can be passed as nullopt to test how the factory handles a missing start or end.
std::shared_ptr<Shading> gradient(ShadingType type, std::optional<Color> start = white, std::optional<Color> end = black)
{
    return std::make_shared<GradientShading>(type, start, end);
}
} // namespace

TEST(ShadingFactoryTest, LayersByType)
{
    struct Case {
        ShadingType type;
        Point start;
        Point end;
    };
    // Points are fractions of the bounds. Up-down runs from top centre (0.5, 0) to bottom centre
    // (0.5, 1), and each reversed direction swaps the two points.
    const Case gradients[] = {
        {ShadingType::fillDegreeUpDown, {0.5, 0}, {0.5, 1}},
        {ShadingType::fillDegreeDownUp, {0.5, 1}, {0.5, 0}},
        {ShadingType::fillDegreeLeftRight, {0, 0.5}, {1, 0.5}},
        {ShadingType::fillDegreeRightLeft, {1, 0.5}, {0, 0.5}},
    };
    for (const auto& c : gradients) {
        SCOPED_TRACE(int(c.type));
        auto layer = ShadingFactory::shadingLayer(gradient(c.type));
        // A gradient layer sets no background colour.
        EXPECT_FALSE(layer.backgroundColor.has_value());
        ASSERT_TRUE(layer.gradient.has_value());
        EXPECT_EQ(layer.gradient->colors, (std::vector<Color>{white, black}));
        // No explicit locations are given, only the two colours in order.
        EXPECT_TRUE(layer.gradient->locations.empty());
        EXPECT_EQ(layer.gradient->startPoint, c.start);
        EXPECT_EQ(layer.gradient->endPoint, c.end);
    }

    // A missing end colour becomes clear, so the gradient runs from white to transparent.
    auto noEnd = ShadingFactory::shadingLayer(gradient(ShadingType::fillDegreeUpDown, white, std::nullopt));
    EXPECT_EQ(noEnd.gradient->colors, (std::vector<Color>{white, Color::clear()}));

    // A solid fill uses only the start colour as its background, and a solid fill with no start
    // colour gives an empty layer.
    EXPECT_EQ(ShadingFactory::shadingLayer(gradient(ShadingType::fillSolid, Color(1, 0, 0, 1), std::nullopt)),
              (ShadingLayer{Color(1, 0, 0, 1), std::nullopt}));
    EXPECT_EQ(ShadingFactory::shadingLayer(gradient(ShadingType::fillSolid, std::nullopt, std::nullopt)), ShadingLayer{});
    // A transparent fill is clear whatever colours the shading holds. Button highlight, image
    // shadings and null all give an empty layer.
    EXPECT_EQ(ShadingFactory::shadingLayer(gradient(ShadingType::fillTransparent)), (ShadingLayer{Color::clear(), std::nullopt}));
    EXPECT_EQ(ShadingFactory::shadingLayer(gradient(ShadingType::fillButtonHighlight)), ShadingLayer{});
    EXPECT_EQ(ShadingFactory::shadingLayer(std::make_shared<ImageShading>()), ShadingLayer{});
    EXPECT_EQ(ShadingFactory::shadingLayer(nullptr), ShadingLayer{});
}

TEST(ShadingFactoryTest, LayerLookIsAppliedToAView)
{
    platform::View view;
    view.setBackgroundColor(white);
    // Applying a gradient layer removes the white background the view had before.
    ShadingFactory::shadingLayer(gradient(ShadingType::fillDegreeLeftRight)).applyTo(view.layer());
    EXPECT_FALSE(view.backgroundColor().has_value());
    ASSERT_TRUE(view.layer().gradient().has_value());
    EXPECT_EQ(view.layer().gradient()->startPoint, Point(0, 0.5));
}

TEST(ShadingFactoryTest, ViewsForPresentAndAbsentShadings)
{
    // With no shading the factory still returns a view, but a plain one rather than a ShadingView,
    // and it has no background.
    auto plain = ShadingFactory::shadingView(nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ShadingView>(plain), nullptr);
    EXPECT_FALSE(plain->backgroundColor().has_value());

    auto shaded = std::dynamic_pointer_cast<ShadingView>(ShadingFactory::shadingView(gradient(ShadingType::fillSolid)));
    ASSERT_NE(shaded, nullptr);
    EXPECT_EQ(shaded->backgroundColor(), white);
    // A solid shading view takes the start colour and starts with an empty frame.
    EXPECT_EQ(shaded->frame(), platform::Rect());

    // A position outside the table behaves as a transparent fill.
    ShadingManager::sharedInstance().resetForTesting();
    // The shared manager is reset so that position 5 is outside its table, whatever earlier tests
    // stored there.
    EXPECT_EQ(ShadingFactory::shadingLayer(ShadingManager::sharedInstance().shading(5)),
              (ShadingLayer{Color::clear(), std::nullopt}));
}

TEST(ShadingFactoryTest, ScrollViewsOnlyForGradientShadings)
{
    // Only gradient shadings get a scroll view, and that view keeps the same shading pointer;
    // image shadings and null get none.
    auto shading = gradient(ShadingType::fillDegreeUpDown);
    auto scroll = ShadingFactory::shadingScrollView(shading);
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->shading(), shading);
    EXPECT_EQ(ShadingFactory::shadingScrollView(std::make_shared<ImageShading>()), nullptr);
    EXPECT_EQ(ShadingFactory::shadingScrollView(nullptr), nullptr);
}
