/*
 * Checks how ShadingView and ShadingScrollView turn a shading into painted pixels or a background
 * colour. Each test builds a view, gives it a 100 × 100 frame, renders it offscreen at scale 1 and
 * compares sampled pixels with near, which allows a small per-channel tolerance. A ShadingView
 * built from a Shading object moves transparent and solid fills into backgroundColor and keeps
 * only gradients as its shading. Views built from a type and colours, and the scroll view, paint
 * their fills themselves.
 */
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/Painter.h"
#include "Views/Shading/ShadingScrollView.h"
#include "Views/Shading/ShadingView.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace player;
using platform::Color;
using platform::Rect;

namespace {

const Color red(1, 0, 0, 1);
const Color blue(0, 0, 1, 1);

QImage render(platform::View& view)
{
    // A fixed 100 × 100 frame, so pixel 99 is the last row or column.
    view.setFrame(Rect(0, 0, 100, 100));
    return platform::OffscreenRenderer::render(view, 1);
}

// Close to the colour, allowing for the gradient's steps at the very edge.
::testing::AssertionResult near(QColor actual, const Color& expected, int tolerance = 8)
{
    QColor e = expected.toQt();
    const int d = std::max({std::abs(actual.red() - e.red()), std::abs(actual.green() - e.green()),
                            std::abs(actual.blue() - e.blue()), std::abs(actual.alpha() - e.alpha())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                         << e.name(QColor::HexArgb).toStdString();
}

std::shared_ptr<GradientShading> gradient(ShadingType type, std::optional<Color> start = red,
                                          std::optional<Color> end = blue)
{
    return std::make_shared<GradientShading>(type, start, end);
}

} // namespace

TEST(ShadingViewTest, GradientsRunInTheirFourDirections)
{
    struct Case {
        ShadingType type;
        QPoint startPixel;
        QPoint endPixel;
    };
    const Case cases[] = {
        {ShadingType::fillDegreeUpDown, {50, 0}, {50, 99}},
        {ShadingType::fillDegreeDownUp, {50, 99}, {50, 0}},
        {ShadingType::fillDegreeLeftRight, {0, 50}, {99, 50}},
        {ShadingType::fillDegreeRightLeft, {99, 50}, {0, 50}},
    };
    for (const auto& c : cases) {
        // The trace names the case, since all four directions share the same expectations.
        SCOPED_TRACE(int(c.type));
        // The cast selects the constructor that takes a Shading.
        ShadingView view(std::static_pointer_cast<Shading>(gradient(c.type)));
        EXPECT_NE(view.shading(), nullptr);
        // A gradient stays a shading and does not become the background colour.
        EXPECT_FALSE(view.backgroundColor().has_value());
        QImage image = render(view);
        EXPECT_TRUE(near(image.pixelColor(c.startPixel), red));
        EXPECT_TRUE(near(image.pixelColor(c.endPixel), blue));
        // Halfway it is an even blend.
        EXPECT_TRUE(near(image.pixelColor(50, 50), Color(0.5, 0, 0.5, 1), 12));
    }
}

TEST(ShadingViewTest, TransparentAndSolidTableShadingsBecomeTheBackground)
{
    ShadingView transparent(std::static_pointer_cast<Shading>(gradient(ShadingType::fillTransparent)));
    // A transparent fill becomes a clear background and leaves no shading.
    EXPECT_EQ(transparent.backgroundColor(), Color::clear());
    EXPECT_EQ(transparent.shading(), nullptr);
    EXPECT_EQ(render(transparent).pixelColor(50, 50).alpha(), 0);

    ShadingView solid(std::static_pointer_cast<Shading>(gradient(ShadingType::fillSolid, red, std::nullopt)));
    // A solid fill moves into the background colour, so shading() is null.
    EXPECT_EQ(solid.backgroundColor(), red);
    EXPECT_EQ(solid.shading(), nullptr);
    EXPECT_TRUE(near(render(solid).pixelColor(10, 90), red));

    // A null shading and an image shading both leave no background and paint nothing.
    for (const auto& shading : {std::shared_ptr<Shading>(), std::shared_ptr<Shading>(std::make_shared<ImageShading>())}) {
        ShadingView none(shading);
        EXPECT_FALSE(none.backgroundColor().has_value());
        EXPECT_EQ(none.shading(), nullptr);
        EXPECT_EQ(render(none).pixelColor(50, 50).alpha(), 0);
    }
}

TEST(ShadingViewTest, BuiltFromATypePaintsEveryTypeItself)
{
    ShadingView solid(ShadingType::fillSolid, blue, std::nullopt);
    // Built from a type, even a solid fill is painted by the view rather than set as its
    // background.
    EXPECT_FALSE(solid.backgroundColor().has_value());
    EXPECT_TRUE(near(render(solid).pixelColor(50, 50), blue));

    ShadingView clear(ShadingType::fillTransparent, red, blue);
    EXPECT_FALSE(clear.backgroundColor().has_value());
    EXPECT_EQ(render(clear).pixelColor(50, 50).alpha(), 0);

    // Button highlight and image types paint nothing here.
    for (ShadingType type : {ShadingType::fillButtonHighlight, ShadingType::fillImage}) {
        ShadingView nothing(type, red, blue);
        EXPECT_EQ(render(nothing).pixelColor(50, 50).alpha(), 0);
    }

    // A gradient without its end colour is painted with the start colour.
    ShadingView half(ShadingType::fillDegreeUpDown, red, std::nullopt);
    EXPECT_TRUE(near(render(half).pixelColor(50, 99), red));
}

TEST(ShadingViewTest, AssigningAShadingRepaintsOverTheBackground)
{
    ShadingView view(std::static_pointer_cast<Shading>(gradient(ShadingType::fillSolid, red, std::nullopt)));
    render(view);
    EXPECT_FALSE(view.needsDisplay());
    // Assigning a shading marks the view for redisplay.
    view.setShading(gradient(ShadingType::fillSolid, blue, std::nullopt));
    EXPECT_TRUE(view.needsDisplay());
    EXPECT_TRUE(near(render(view).pixelColor(50, 50), blue));
    // The background set at construction stays red; the new blue shading paints over it.
    EXPECT_EQ(view.backgroundColor(), red);

    // Without a fill only the background is left.
    view.setShading(nullptr);
    // Clearing the shading leaves the red background colour visible.
    EXPECT_TRUE(near(render(view).pixelColor(50, 50), red));
}

TEST(ShadingViewTest, GradientEndsLieOnTheRepaintedPart)
{
    ShadingView view(std::static_pointer_cast<Shading>(gradient(ShadingType::fillDegreeUpDown)));
    view.setFrame(Rect(0, 0, 100, 100));
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter qp(&image);
        platform::Painter painter(qp);
        // Only the lower half is passed as the rectangle to draw.
        view.draw(painter, Rect(0, 50, 100, 50));
    }
    EXPECT_EQ(image.pixelColor(50, 10).alpha(), 0);
    EXPECT_TRUE(near(image.pixelColor(50, 50), red));
    // The gradient runs across the rectangle passed to draw, not the whole bounds. It is red at
    // the rectangle's top edge, y 50, and blue at y 99, and the upper half stays unpainted.
    EXPECT_TRUE(near(image.pixelColor(50, 99), blue));
}

TEST(ShadingViewTest, ScrollViewPaintsAlikeButAssigningDoesNotRepaint)
{
    ShadingScrollView view(gradient(ShadingType::fillDegreeLeftRight));
    EXPECT_FALSE(view.backgroundColor().has_value());
    QImage image = render(view);
    EXPECT_TRUE(near(image.pixelColor(0, 50), red));
    EXPECT_TRUE(near(image.pixelColor(99, 50), blue));

    view.setShading(gradient(ShadingType::fillSolid, blue, std::nullopt));
    // Unlike ShadingView, the scroll view's setShading does not mark it for redisplay.
    EXPECT_FALSE(view.needsDisplay());
    // A solid fill is painted by the scroll view itself, not made its background.
    ShadingScrollView solid(gradient(ShadingType::fillSolid, blue, std::nullopt));
    EXPECT_FALSE(solid.backgroundColor().has_value());
    EXPECT_TRUE(near(render(solid).pixelColor(50, 50), blue));
}
