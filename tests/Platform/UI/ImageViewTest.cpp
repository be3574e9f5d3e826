/*
 * Checks three things: how Image turns pixel dimensions and scale into a size in points, how
 * ImageView::imageRect places an image inside bounds for each content mode, and how an ImageView's
 * intrinsic size and rendering behave in a laid-out tree. The first two tests call the static and
 * factory functions directly. The last two build a small view tree and then read frames after
 * layoutIfNeeded, or read pixel colours from OffscreenRenderer.
 */
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "support/GeometryPrinters.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

TEST(ImageViewTest, ImagesKnowTheirSizeInPoints)
{
    // The picture is 40 x 20 pixels and is encoded to PNG in memory, so fromData decodes real
    // bytes rather than raw pixels.
    QImage pixels(40, 20, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixels.save(&buffer, "PNG");

    // A scale of 2 halves each pixel dimension: 40 x 20 pixels become 20 x 10 points.
    auto fromBytes = Image::fromData(png, 2);
    ASSERT_TRUE(fromBytes);
    EXPECT_EQ(fromBytes->size(), Size(20, 10));
    // Undecodable bytes and empty data give an empty result, not an image.
    EXPECT_FALSE(Image::fromData(QByteArray("not a picture")));
    EXPECT_FALSE(Image::fromData(QByteArray()));

    QTemporaryDir dir;
    // The "@2x" in the file name is what the test expects fromFile to read the scale from, so the
    // file gives the same 20 x 10 points as the bytes above.
    const QString path = dir.filePath(QStringLiteral("pin@2x.png"));
    ASSERT_TRUE(pixels.save(path));
    auto fromFile = Image::fromFile(path);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->scale(), 2);
    EXPECT_EQ(fromFile->size(), Size(20, 10));
    EXPECT_FALSE(Image::fromFile(dir.filePath(QStringLiteral("missing.png"))));

    // At scale 2, an image of 8 x 8 points holds 16 x 16 pixels, while size() still reports
    // points.
    auto dot = Image::filled(Color::black(), Size(8, 8), 2);
    EXPECT_EQ(dot->pixels().size(), QSize(16, 16));
    EXPECT_EQ(dot->size(), Size(8, 8));
}

TEST(ImageViewTest, ContentModesPlaceTheImage)
{
    const Rect b(0, 0, 300, 100);
    const Size image(200, 100);
    EXPECT_EQ(ImageView::imageRect(image, b, ContentMode::scaleToFill), b);
    // Aspect fit scales by min(300/200, 100/100) = 1, giving 200 x 100, centred across: x = (300 -
    // 200) / 2 = 50.
    EXPECT_EQ(ImageView::imageRect(image, b, ContentMode::scaleAspectFit), Rect(50, 0, 200, 100));
    // Aspect fill scales by max(1.5, 1) = 1.5, giving 300 x 150, centred vertically: y = (100 -
    // 150) / 2 = -25.
    EXPECT_EQ(ImageView::imageRect(image, b, ContentMode::scaleAspectFill), Rect(0, -25, 300, 150));
    // Center keeps the image unscaled at 200 x 100 and centres it, which here lands on the same
    // rect as aspect fit.
    EXPECT_EQ(ImageView::imageRect(image, b, ContentMode::center), Rect(50, 0, 200, 100));
    // Bottom-right aligns the image's far corner with the bounds' corner: x = 300 - 200 = 100 and
    // y = 100 - 100 = 0.
    EXPECT_EQ(ImageView::imageRect(image, b, ContentMode::bottomRight), Rect(100, 0, 200, 100));
}

TEST(ImageViewTest, PictureProportionsDriveTheHeight)
{
    // A picture 200 x 100 in a column 300 wide is 300 x 150; without one it has no height.
    auto root = std::make_shared<View>(Rect(0, 0, 300, 600));
    auto imageView = std::make_shared<ImageView>();
    root->addSubview(imageView);
    imageView->setImage(Image::filled(Color::black(), Size(200, 100)));
    // With an image set, the intrinsic size is the image's size in points.
    EXPECT_EQ(imageView->intrinsicContentSize(), Size(200, 100));
    imageView->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().top().equalToSuperview();
        // Left and right fix the width at the column's 300, and the height is half of it: 150.
        make.height().equalTo(imageView->widthAnchor()).multipliedBy(100.0 / 200.0);
    });
    root->layoutIfNeeded();
    EXPECT_EQ(imageView->frame(), Rect(0, 0, 300, 150));

    imageView->setImage(nullptr);
    // With no image, the intrinsic size is -1 in both directions, so only constraints can size the
    // view.
    EXPECT_EQ(imageView->intrinsicContentSize(), Size(-1, -1));
    imageView->remakeConstraints([&](ConstraintMaker& make) {
        make.left().right().top().equalToSuperview();
        // remakeConstraints replaces the earlier set, so the 0.5 multiplier no longer applies and
        // the height becomes 300 x 0 = 0.
        make.height().equalTo(imageView->widthAnchor()).multipliedBy(0);
    });
    root->layoutIfNeeded();
    EXPECT_EQ(imageView->frame(), Rect(0, 0, 300, 0));
}

TEST(ImageViewTest, RenderedByContentMode)
{
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    root->setBackgroundColor(Color::whiteColor());
    auto imageView = std::make_shared<ImageView>();
    imageView->setFrame(Rect(0, 0, 100, 50));
    imageView->setImage(Image::filled(Color(1, 0, 0), Size(100, 100)));
    root->addSubview(imageView);
    // Each call renders the whole tree afresh at scale 1, so every read reflects the latest
    // content mode and clipping.
    auto pixel = [&](int x, int y) { return QColor(OffscreenRenderer::render(*root, 1).pixel(x, y)); };

    // 100 x 100 fitted into 100 x 50 scales by 0.5 to 50 x 50, spanning x 25..75, so x = 10 shows
    // the white root.
    imageView->setContentMode(ContentMode::scaleAspectFit); // 50 x 50 in the middle
    EXPECT_EQ(pixel(10, 25), QColor(Qt::white));
    EXPECT_EQ(pixel(50, 25), QColor(Qt::red));
    // Fill scales by max(1, 0.5) = 1 and centres the image, covering y -25..75, past the view's
    // bottom edge at 50.
    imageView->setContentMode(ContentMode::scaleAspectFill); // 100 x 100, reaching below the view
    EXPECT_EQ(pixel(50, 70), QColor(Qt::red));
    // With clipping on, drawing stops at the view's bounds: y = 70 shows the root again, while y =
    // 45 is still inside.
    imageView->setClipsToBounds(true);
    EXPECT_EQ(pixel(50, 70), QColor(Qt::white));
    EXPECT_EQ(pixel(50, 45), QColor(Qt::red));
}
