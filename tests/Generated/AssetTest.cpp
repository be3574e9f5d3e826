/*
 * Checks the generated asset catalogue. It should hold three named images, every image value
 * should load to a non-null picture, and it should hold no colours. Looking up an unknown name
 * through imageForAsset gives no value, but asking that asset for its image directly ends the
 * program with a message naming it.
 */
#include "Generated/Asset.h"

#include <gtest/gtest.h>

using namespace player;

TEST(AssetTest, CatalogueImagesLoadAndUnknownNamesAreAbsent)
{
    // The catalogue lists its images in the order checked here.
    ASSERT_EQ(Asset::allImages.size(), 3u);
    EXPECT_EQ(Asset::allImages[0].name, "buy-logo-large");
    EXPECT_EQ(Asset::allImages[1].name, "interstitial_close");
    EXPECT_EQ(Asset::allImages[2].name, "target_area");
    // Every entry in allValues must load, and a failure names the asset that did not.
    for (const ImageAsset& asset : Asset::allValues) {
        const auto image = imageForAsset(asset);
        ASSERT_TRUE(image.has_value()) << asset.name.toStdString();
        EXPECT_FALSE(image->isNull());
    }
    EXPECT_FALSE(imageForAsset(ImageAsset{"no_such_image"}).has_value());
    EXPECT_TRUE(Asset::allColors.empty());
}

TEST(AssetDeathTest, ImageOfAMissingAssetStopsTheProgram)
{
    // The threadsafe style re-executes the test binary for the death check instead of forking the
    // running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected message names the missing asset.
    EXPECT_DEATH(ImageAsset{"no_such_image"}.image(), "Unable to load image named no_such_image.");
}
