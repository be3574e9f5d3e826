/*
 * Tests Painter, a drawing wrapper over a QPainter, by drawing into a white ARGB32 premultiplied
 * QImage and sampling single pixels. paint binds a Painter to the image and hands it to the
 * drawing callback. gray reduces a pixel to its Qt gray level, so checks can use dark and light
 * thresholds. The cases cover dashes and caps, arc direction, even-odd fills, clipping with saved
 * and restored state, shadows, gradient extension and image stretching.
 */
#include "Platform/UI/Image.h"
#include "Platform/UI/Painter.h"

#include <QImage>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace platform;

namespace {

QImage paint(int w, int h, const std::function<void(Painter&)>& draw)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter qp(&image);
    // Painter wraps qp, so everything draw does lands in image.
    Painter p(qp);
    draw(p);
    return image;
}

int gray(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

} // namespace

TEST(PainterTest, DashesAndCaps)
{
    const QImage dashed = paint(100, 20, [](Painter& p) {
        p.setLineWidth(4);
        p.setLineDash(0, {10, 10});
        p.moveTo({0, 10});
        p.lineTo({100, 10});
        p.strokePath();
    });
    // With a 10-on, 10-off dash from phase 0, x=5 falls in the first dash, x=15 in the gap and
    // x=25 in the second dash.
    EXPECT_LT(gray(dashed, 5, 10), 60);
    EXPECT_GT(gray(dashed, 15, 10), 200);
    EXPECT_LT(gray(dashed, 25, 10), 60);

    auto capped = [](Painter::LineCap cap) {
        return paint(100, 20, [cap](Painter& p) {
            p.setLineWidth(10);
            p.setLineCap(cap);
            p.moveTo({20, 10});
            p.lineTo({80, 10});
            p.strokePath();
        });
    };
    // A butt cap ends at x=20, leaving x=17 white; a square cap extends half the 10-point width to
    // x=15, covering x=17.
    EXPECT_GT(gray(capped(Painter::LineCap::butt), 17, 10), 200);
    EXPECT_LT(gray(capped(Painter::LineCap::square), 17, 10), 60);
}

TEST(PainterTest, ArcsFollowScreenDirection)
{
    // Clockwise on screen from angle 0 (right) to π/2 (down) passes the bottom-right.
    const QImage image = paint(100, 100, [](Painter& p) {
        p.setLineWidth(4);
        p.addArc({50, 50}, 40, 0, M_PI / 2, true);
        p.strokePath();
    });
    // d = round(50 + 40·cos(π/4)) = round(78.28) = 78, so (78,78) lies on the lower-right arc and
    // (78,22) on the upper right, which must stay blank.
    const int d = int(std::round(50 + 40 * std::cos(M_PI / 4)));
    EXPECT_LT(gray(image, d, d), 100);
    EXPECT_GT(gray(image, d, 100 - d), 200);
}

TEST(PainterTest, FillRulesClipsAndThePathBeingUsedUp)
{
    const QImage image = paint(100, 100, [](Painter& p) {
        p.addRect({10, 10, 80, 80});
        p.addRect({30, 30, 40, 40});
        // Under even-odd, the inner rectangle is enclosed twice and stays unfilled: (20,50) in the
        // frame is dark, (50,50) stays white.
        p.fillPath(Painter::FillRule::evenOdd);
        EXPECT_TRUE(p.isPathEmpty());
        p.saveState();
        // Clipping to the top 5 rows limits the red fill to y 0..4, so (50,2) is red and (50,7)
        // white.
        p.clipToRect({0, 0, 100, 5});
        p.setFillColor(Color(1, 0, 0));
        p.fillRect({0, 0, 100, 100});
        p.restoreState();
        // The fill colour came back with the state.
        p.fillRect({95, 95, 5, 5});
    });
    EXPECT_LT(gray(image, 20, 50), 30);
    EXPECT_GT(gray(image, 50, 50), 220); // the hole
    EXPECT_EQ(QColor(image.pixel(50, 2)), QColor(255, 0, 0));
    EXPECT_GT(gray(image, 50, 7), 220);
    // The default black fill is back after restoreState, so the last rectangle is black, not red.
    EXPECT_EQ(QColor(image.pixel(97, 97)), QColor(0, 0, 0));
}

TEST(PainterTest, ShadowFollowsTheShapeAtItsOffset)
{
    const QImage image = paint(60, 60, [](Painter& p) {
        p.saveState();
        // Offset (3,5) with blur 0 puts a hard copy of the line at y=25 under the line drawn at
        // y=20.
        p.setShadow({3, 5}, 0);
        p.setStrokeColor(Color(0, 0, 1));
        p.setLineWidth(2);
        p.moveTo({10, 20});
        p.lineTo({40, 20});
        p.strokePath();
        p.restoreState();
        p.fillRect({10, 40, 5, 5}); // after the state is restored: no shadow
    });
    EXPECT_EQ(QColor(image.pixel(20, 20)).blue(), 255);
    const QColor shadow = image.pixel(20, 25);
    EXPECT_NEAR(shadow.red(), 170, 12); // black at a third over white
    EXPECT_GT(gray(image, 20, 30), 240);
    // A shadow of the square at (10,40) would cover x 13..17 and y 45..49, so white at (14,49)
    // shows none was drawn.
    EXPECT_GT(gray(image, 14, 49), 240);
}

TEST(PainterTest, GradientExtendsOnlyWhereAsked)
{
    const QImage image = paint(100, 10, [](Painter& p) {
        // Red to blue at locations 0 and 1 along x=20 to x=80; the flags extend before the start
        // but not after the end, so x=5 is red, x=78 nearly blue and x=90 untouched white.
        p.drawLinearGradient({Color(1, 0, 0), Color(0, 0, 1)}, {0, 1}, {20, 0}, {80, 0}, true, false);
    });
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(255, 0, 0));
    EXPECT_GT(QColor(image.pixel(78, 5)).blue(), 240);
    EXPECT_EQ(QColor(image.pixel(90, 5)), QColor(255, 255, 255));
}

TEST(PainterTest, ImagesAreStretchedIntoTheirRectangle)
{
    // A 2×2 red image at scale 2, stretched into the 20×10 rectangle at (10,10), which covers
    // pixels x 10..29 and y 10..19.
    auto red = Image::filled(Color(1, 0, 0), {2, 2}, 2);
    const QImage image = paint(40, 40, [&](Painter& p) { p.drawImage(*red, {10, 10, 20, 10}); });
    // (29,19) is the last pixel inside; one step right or below is outside and stays white.
    EXPECT_EQ(QColor(image.pixel(29, 19)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(31, 19)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(image.pixel(20, 21)), QColor(255, 255, 255));
}
