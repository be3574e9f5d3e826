/*
 * Tests that a solid-colour image is drawn at the screen scale into plain pixels, and that
 * rounding clips an image to its inscribed circle, optionally with a coloured ring.
 */
#include "Platform/Foundation/Device.h"
#include "Utils/ImageUtils.h"

#include <gtest/gtest.h>

using namespace player;
using platform::Color;

TEST(ImageUtilsTest, ColourImageIsMadeAtTheScreenScale)
{
    // The reset makes the main screen report the scale of 2 that the next line asserts.
    platform::Device::current().resetForTesting();
    ASSERT_EQ(platform::Screen::main().scale(), 2.0);
    // 8 by 8 points at scale 2 give 16 by 16 pixels held at image scale 1, so the far corner pixel
    // is (15, 15).
    auto image = imageWithColor(Color(1, 0, 0, 1), {8, 8});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->scale(), 1.0);
    EXPECT_EQ(image->size(), platform::Size(16, 16));
    EXPECT_EQ(image->pixels().pixelColor(15, 15), QColor(Qt::red));
    // A zero width gives no image.
    EXPECT_EQ(imageWithColor(Color(1, 0, 0, 1), {0, 8}), nullptr);

    auto round = roundImage(*image, std::nullopt);
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->size(), platform::Size(16, 16));
    EXPECT_EQ(round->scale(), 1.0);
}

TEST(ImageUtilsTest, RoundingClipsToTheInscribedCircle)
{
    QImage pixels(40, 40, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::red);
    platform::Image square(pixels, 1);

    auto plain = roundImage(square, std::nullopt);
    const QImage& p = plain->pixels();
    EXPECT_EQ(p.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(p.pixelColor(20, 20), QColor(Qt::red));
    // The inscribed circle has radius 20 about (20, 20), so the corner lies outside it and (20, 1)
    // just inside its top.
    EXPECT_EQ(p.pixelColor(20, 1), QColor(Qt::red));

    // The inset circle has radius 17, and its top is at y 3. The outer half of the stroke spans y
    // 1.5 to 3, so row 2 is blue, row 0 lies beyond the ring, and row 4 shows the image.
    auto ringed = roundImage(square, Color(0, 0, 1, 1));
    const QImage& r = ringed->pixels();
    EXPECT_EQ(r.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(r.pixelColor(20, 20), QColor(Qt::red));
    // The outer half of the 3-point stroke around a circle inset by 3.
    EXPECT_EQ(r.pixelColor(20, 2), QColor(Qt::blue));
    EXPECT_EQ(r.pixelColor(20, 0).alpha(), 0);
    EXPECT_EQ(r.pixelColor(20, 4), QColor(Qt::red));
}
