/*
 * Checks the image-map views by building areas, routes and callouts in memory, rendering them
 * offscreen and sampling pixels or frames. SetUp decodes a shading table with one solid red entry
 * into the shared ShadingManager, so a route or border area given shading 0 paints red. The node
 * and route helpers assemble model objects. The render helper sets a frame, lays the view out and
 * rasterises it at scale 1, so image pixels line up with view points. TearDown clears the static
 * section default style and the loaded model so each test starts from the same shared state.
 */
#include "Views/Maps/ImageMapViews.h"

#include "Managers/ShadingManager.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Utils/BinaryReader.h"
#include "support/GeometryPrinters.h"
#include "support/LoadedModel.h"
#include "support/ResourceTableLoader.h"
#include "support/ShadingWriter.h"
#include "support/TestHome.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Color;
using platform::Rect;

namespace {

// Uses bands rather than exact equality: a pixel counts as red when it is nearly opaque and its
// red channel dominates.
bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60 && c.alpha() > 200; }
// Alpha under 20 counts as unpainted, which tolerates a trace of blending near drawn shapes.
bool isClear(QColor c) { return c.alpha() < 20; }
// The bubble is black at 90 %; its shadow underneath stays fainter.
bool isDark(QColor c) { return c.alpha() > 215 && c.red() < 60 && c.green() < 60 && c.blue() < 60; }

class ImageMapViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears whatever an earlier test loaded before the new shading table goes into the shared
        // manager.
        resetLoadedModel();
        AppFileWriter w;
        // A single entry, so index 0 is solid red; every red expectation below depends on it.
        writeShadingTable(w, {ShadingFixture::solid(QColor(255, 0, 0))});
        BinaryReader reader(w.data());
        // ASSERT stops the test here if the table bytes are rejected, instead of letting later
        // pixel checks fail for an unrelated reason.
        ASSERT_TRUE(ShadingManager::sharedInstance().decode(reader));
    }
    void TearDown() override
    {
        // The default style is static on ImageMapSection; resetting it stops the borderAreaShading
        // set in AreaLookFollowsItsStyle from reaching later tests.
        ImageMapSection::setImageMapDefaultStyle({});
        resetLoadedModel();
    }

    // Only the position is set; the route view's extent and drawing read nothing else from a node
    // in these tests.
    static std::shared_ptr<ImageMapNode> node(int x, int y)
    {
        auto n = std::make_shared<ImageMapNode>();
        n->position = QPoint(x, y);
        return n;
    }
    // Each pair becomes one step, in order. A null node is kept as a step without a node, which
    // RouteExtentCountsNodelessStepsAsZero relies on.
    static std::shared_ptr<ImageMapRoute> route(RouteStyle style, int shading,
                                                std::vector<std::pair<std::shared_ptr<ImageMapNode>, StepStyle>> steps)
    {
        auto r = std::make_shared<ImageMapRoute>();
        r->style = style;
        r->shading = shading;
        for (auto& [n, s] : steps) {
            auto step = std::make_shared<ImageMapStep>();
            step->node = n;
            step->style = s;
            r->steps.push_back(step);
        }
        return r;
    }
    static QImage render(platform::View& view, const Rect& frame)
    {
        // Layout runs before rendering so subviews such as the target image view or the callout
        // container have frames when drawn.
        view.setFrame(frame);
        view.layoutIfNeeded();
        return platform::OffscreenRenderer::render(view, 1);
    }
};

TEST_F(ImageMapViewsTest, AreaLookFollowsItsStyle)
{
    auto area = std::make_shared<ImageMapArea>();
    area->style = AreaStyle::border;
    // With no default style set, a border area has no border colour but still reports a 2-point
    // width.
    EXPECT_FALSE(ImageMapAreaView(area).layer().borderColor().has_value());
    EXPECT_EQ(ImageMapAreaView(area).layer().borderWidth(), 2.0);

    ImageMapSectionStyle style;
    // Shading 0 is the red table entry, so the border paints red.
    style.borderAreaShading = 0;
    ImageMapSection::setImageMapDefaultStyle(style);
    ImageMapAreaView border(area);
    QImage image = render(border, Rect(0, 0, 40, 40));
    // Column 0 lies in the 2-point stroke on the left edge, while the centre of the area stays
    // unfilled.
    EXPECT_TRUE(isRed(image.pixelColor(0, 20)));
    EXPECT_TRUE(isClear(image.pixelColor(20, 20)));

    area->style = AreaStyle::lighten;
    // Lighten and darken become half-opaque white and black background colours rather than drawn
    // content.
    EXPECT_EQ(ImageMapAreaView(area).backgroundColor(), Color::white(1, 0.5));
    area->style = AreaStyle::darken;
    EXPECT_EQ(ImageMapAreaView(area).backgroundColor(), Color::white(0, 0.5));
    // Both styles must render nothing and add no subviews.
    for (AreaStyle invisible : {AreaStyle::hidden, AreaStyle::switcher}) {
        area->style = invisible;
        ImageMapAreaView view(area);
        EXPECT_TRUE(isClear(render(view, Rect(0, 0, 20, 20)).pixelColor(10, 10)));
        EXPECT_TRUE(view.subviews().empty());
    }

    // A target area holds exactly one subview that fills its bounds and fits its image by aspect
    // ratio.
    area->style = AreaStyle::target;
    ImageMapAreaView target(area);
    target.setFrame(Rect(0, 0, 100, 50));
    target.layoutIfNeeded();
    ASSERT_EQ(target.subviews().size(), 1u);
    EXPECT_EQ(target.subviews()[0]->frame(), Rect(0, 0, 100, 50));
    EXPECT_EQ(target.subviews()[0]->contentMode(), platform::ContentMode::scaleAspectFit);
}

TEST_F(ImageMapViewsTest, RouteExtentCountsNodelessStepsAsZero)
{
    ImageMapRouteView view(route(RouteStyle::solid, 0,
                                 {{node(100, 200), StepStyle::solid},
                                  {node(300, 400), StepStyle::solid},
                                  {node(500, 250), StepStyle::solid}}));
    // Extents are per axis over all step positions: x runs from 100 to 500 and y from 200 to 400,
    // so min and max combine values from different nodes.
    EXPECT_EQ(view.min(), (ImageMapExtent{100, 200}));
    EXPECT_EQ(view.max(), (ImageMapExtent{500, 400}));

    // A step with a null node counts as (0, 0), so it pulls min down to the origin while max stays
    // at the real node.
    ImageMapRouteView gap(route(RouteStyle::solid, 0, {{node(100, 200), StepStyle::solid}, {nullptr, StepStyle::solid}}));
    EXPECT_EQ(gap.min(), (ImageMapExtent{0, 0}));
    EXPECT_EQ(gap.max(), (ImageMapExtent{100, 200}));
    // With no steps at all, the extent is (0, 0).
    ImageMapRouteView empty(route(RouteStyle::solid, 0, {}));
    EXPECT_EQ(empty.max(), (ImageMapExtent{0, 0}));
}

TEST_F(ImageMapViewsTest, RouteDrawsItsLineAndMarkersInsideTheNodeMargin)
{
    // The stated points fit mapping each axis separately into the frame less a 15-point margin.
    // For x, 400 units span 256 points (0.64), so 300 maps to 15 + 128 = 143. For y, 200 units
    // span 96 points (0.48), so 250 maps to 15 + 24 = 39.
    const Rect frame(0, 0, 286, 126);
    // Points (15, 15), (143, 111), (271, 39); the first segment's middle is (79, 63).
    auto steps = [&](StepStyle first) {
        return std::vector<std::pair<std::shared_ptr<ImageMapNode>, StepStyle>>{
            {node(100, 200), first}, {node(300, 400), StepStyle::hidden}, {node(500, 250), StepStyle::hidden}};
    };
    ImageMapRouteView solid(route(RouteStyle::solid, 0, steps(StepStyle::solid)));
    QImage image = render(solid, frame);
    EXPECT_TRUE(isRed(image.pixelColor(15, 15)));
    // (21, 15) is 4.5 points off the first segment, so it is red only because it lies inside the
    // solid marker at the first point.
    EXPECT_TRUE(isRed(image.pixelColor(21, 15)));
    EXPECT_TRUE(isRed(image.pixelColor(79, 63)));
    // (24, 8) is about 11.4 points from the first point and off the segment, so it lies outside
    // both the marker and the line.
    EXPECT_TRUE(isClear(image.pixelColor(24, 8)));
    EXPECT_TRUE(isClear(image.pixelColor(5, 120)));

    // A strong marker is a ring 30 across: its edge is drawn, its middle off the line is not.
    ImageMapRouteView strong(route(RouteStyle::hidden, 0, steps(StepStyle::strong)));
    image = render(strong, frame);
    // x 29 is 14 points from the centre, on the edge of a ring of radius 15, while x 22 is 7
    // points in and stays empty.
    EXPECT_TRUE(isRed(image.pixelColor(29, 15)));
    EXPECT_TRUE(isClear(image.pixelColor(22, 15)));
    EXPECT_TRUE(isClear(image.pixelColor(79, 63))); // hidden route: no line

    // Without a colour only the white fill of an outlined marker shows.
    ImageMapRouteView outlined(route(RouteStyle::solid, 7, steps(StepStyle::outlined)));
    image = render(outlined, frame);
    // The point itself must be exactly opaque white: the marker's fill, with no colour over it.
    EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::white));
    // Shading 7 is not in the one-entry table, so the solid route draws no line either.
    EXPECT_TRUE(isClear(image.pixelColor(79, 63)));
}

TEST_F(ImageMapViewsTest, RouteWithOneColumnOfNodesDrawsInTheMiddle)
{
    // Both nodes share x 300, so the x span is zero.
    ImageMapRouteView view(route(RouteStyle::solid, 0, {{node(300, 100), StepStyle::solid}, {node(300, 500), StepStyle::solid}}));
    QImage image = render(view, Rect(0, 0, 30, 200));
    // The line is expected at the frame's horizontal centre, 15 of 30. y 100 is the segment's
    // midpoint: 15 + 170 / 2.
    EXPECT_TRUE(isRed(image.pixelColor(15, 100)));
}

class ImageMapCalloutTest : public ImageMapViewsTest {
protected:
    // Constructs with no area view, then sets the area view, the arrow side and arrowX through
    // setters, so the tests exercise the setters rather than the constructor arguments.
    std::shared_ptr<ImageMapCalloutView> callout(ImageMapCalloutView::ArrowPosition position, double arrowX,
                                                 std::optional<QString> text = QStringLiteral("Hall"))
    {
        auto area = std::make_shared<ImageMapArea>();
        area->text = text;
        auto view = std::make_shared<ImageMapCalloutView>(nullptr, ImageMapCalloutView::ArrowPosition::topRight);
        view->areaView = std::make_shared<ImageMapAreaView>(area);
        view->setArrowPosition(position);
        view->setArrowX(arrowX);
        return view;
    }
};

TEST_F(ImageMapCalloutTest, BubbleAndArrowFollowTheArrowSide)
{
    using Arrow = ImageMapCalloutView::ArrowPosition;
    // Outside any tree the area view's space is the callout's own.
    auto top = callout(Arrow::topRight, 100);
    QImage image = render(*top, Rect(0, 0, 200, 80));
    EXPECT_TRUE(isDark(image.pixelColor(100, 4)));  // the tip, pointing up
    // Twenty points left of the tip, at the same height, is outside the arrow triangle.
    EXPECT_TRUE(isClear(image.pixelColor(80, 4)));
    EXPECT_TRUE(isDark(image.pixelColor(100, 40)));
    EXPECT_TRUE(isDark(image.pixelColor(100, 77))); // the bubble reaches the bottom edge
    // The container is inset 5 on each side plus 10 more on the arrow side: 80 − 5 − 5 − 10 = 60
    // high, starting at y 15 when the arrow is on top.
    EXPECT_EQ(top->containerView->frame(), Rect(5, 15, 190, 60));

    auto bottom = callout(Arrow::bottomLeft, 100);
    image = render(*bottom, Rect(0, 0, 200, 80));
    EXPECT_TRUE(isDark(image.pixelColor(100, 76)));
    // With the arrow at the bottom, only the tip's column is dark in the bottom rows; x 80 is
    // beside it.
    EXPECT_FALSE(isDark(image.pixelColor(80, 76)));
    EXPECT_TRUE(isDark(image.pixelColor(100, 4)));
    // With the arrow at the bottom, the extra 10 points move below the container, so it starts at
    // y 5.
    EXPECT_EQ(bottom->containerView->frame(), Rect(5, 5, 190, 60));

    // The tip stays 25 points inside the ends and the caller's value is kept.
    auto near = callout(Arrow::bottomLeft, 3);
    image = render(*near, Rect(0, 0, 200, 80));
    // An arrowX of 3 is drawn at 25.
    EXPECT_TRUE(isDark(image.pixelColor(25, 76)));
    EXPECT_FALSE(isDark(image.pixelColor(5, 76)));
    // The clamp applies only to drawing; the getter still returns the value that was set.
    EXPECT_EQ(near->arrowX(), 3);
    auto far = callout(Arrow::bottomLeft, 190);
    image = render(*far, Rect(0, 0, 200, 80));
    // An arrowX of 190 is drawn at 200 − 25 = 175, so x 195 stays outside the arrow.
    EXPECT_TRUE(isDark(image.pixelColor(175, 76)));
    EXPECT_FALSE(isDark(image.pixelColor(195, 76)));
}

TEST_F(ImageMapCalloutTest, TextSitsBesideTheEmptyImageView)
{
    auto view = callout(ImageMapCalloutView::ArrowPosition::topLeft, 0);
    view->setFrame(Rect(0, 0, 200, 80));
    view->layoutIfNeeded();
    EXPECT_EQ(view->label->text(), QStringLiteral("Hall"));
    // The label's origin, converted into the callout's coordinates, sits 10 points in from its
    // left edge.
    EXPECT_EQ(view->label->convertPointTo({0, 0}, view.get()).x, 10);
    // With no image the image view collapses to zero size, leaving the width to the label.
    EXPECT_EQ(view->imageView->frame().size, platform::Size(0, 0));
    EXPECT_EQ(view->imageView->image(), nullptr);
}

TEST_F(ImageMapCalloutTest, ImageShowsWithinAHundredPointsAndTheLabelStaysEmpty)
{
    TestHome home;
    QImage picture(400, 200, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    // The picture is saved under the test home's data path so the resource entry "booth" can load
    // it by file name.
    ASSERT_TRUE(picture.save(home.dataPath() + QStringLiteral("/booth.png")));
    ASSERT_TRUE(loadResourceTable({ResourceFixture::image(QStringLiteral("booth"), QStringLiteral("booth.png"))}));
    auto area = std::make_shared<ImageMapArea>();
    // Index 0 is the single resource loaded just above.
    area->image = 0;
    // Placed only by its corner, as the screen does, so its contents give its size.
    auto host = std::make_shared<platform::View>(Rect(0, 0, 375, 400));
    auto view = std::make_shared<ImageMapCalloutView>(std::make_shared<ImageMapAreaView>(area),
                                                      ImageMapCalloutView::ArrowPosition::topRight);
    host->addSubview(view);
    view->makeConstraints([](platform::ConstraintMaker& make) { make.left().top().equalToSuperview(); });
    host->layoutIfNeeded();
    ASSERT_NE(view->imageView->image(), nullptr);
    // The resource keeps its native 400 × 200 size; only the view's frame is bounded.
    EXPECT_EQ(view->imageView->image()->size(), platform::Size(400, 200));
    const Rect shown = view->imageView->frame();
    EXPECT_GT(shown.size.width, 0);
    // Both sides stay within 100 points while the width remains positive, so the image is shown
    // scaled down rather than hidden.
    EXPECT_LE(shown.size.width, 100);
    EXPECT_LE(shown.size.height, 100);
    EXPECT_EQ(shown.origin, platform::Point(0, 0));
    // An area that has an image and no text leaves the label empty.
    EXPECT_TRUE(view->label->text().isEmpty());
}

TEST_F(ImageMapCalloutTest, ArrowPositionFromRawValue)
{
    // Raw values 0 to 3 map to the four positions.
    EXPECT_EQ(ImageMapCalloutView::arrowPositionFromRawValue(3), ImageMapCalloutView::ArrowPosition::bottomRight);
    EXPECT_EQ(ImageMapCalloutView::arrowPositionFromRawValue(0), ImageMapCalloutView::ArrowPosition::topLeft);
    // Values just outside that range, on either side, give nullopt rather than a clamped position.
    EXPECT_EQ(ImageMapCalloutView::arrowPositionFromRawValue(4), std::nullopt);
    EXPECT_EQ(ImageMapCalloutView::arrowPositionFromRawValue(-1), std::nullopt);
}

} // namespace
