/*
 * Tests the ad factory. When there is no ad source, none of the entry points returns a banner or
 * calls its completion. The banner placeholder is built again on every call from whatever picture
 * is in the test home's data folder at that moment.
 */
#include "Factories/AdFactory.h"

#include "Platform/UI/Color.h"
#include "Platform/UI/ImageView.h"
#include "support/TestHome.h"

#include <QImage>
#include <gtest/gtest.h>

using player::AdFactory;

namespace {

TEST(AdFactoryTest, NoBannerAndTheCompletionIsNeverCalled)
{
    bool called = false;
    // The flag records any call to the completion, so the banner call, the interstitial and the
    // video must all leave it false when given null.
    EXPECT_EQ(AdFactory::adBannerView(nullptr, [&](std::shared_ptr<platform::View>) { called = true; }), nullptr);
    AdFactory::showInterstitial(nullptr);
    AdFactory::showVideo(nullptr);
    EXPECT_FALSE(called);
}

TEST(AdFactoryTest, ThePlaceholderShowsTheBundlesPictureOnBlack)
{
    // The test home gives the factory a data folder for this test; the placeholder picture is
    // written into it.
    testsupport::TestHome home;
    // No picture has been saved yet, so the first placeholder comes back with no image.
    auto without = AdFactory::bannerPlaceholderView();
    EXPECT_EQ(without->image(), nullptr);

    QImage picture(64, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // The picture is saved with an "@2x" suffix, and the test expects it to load at scale 2.
    ASSERT_TRUE(picture.save(home.dataPath() + QStringLiteral("/adfaldimore@2x.png")));
    auto view = AdFactory::bannerPlaceholderView();
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->scale(), 2);
    EXPECT_EQ(view->backgroundColor(), platform::Color::black());
    EXPECT_EQ(view->contentMode(), platform::ContentMode::scaleAspectFit);
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_TRUE(view->isUserInteractionEnabled());
    // Every read builds a new view.
    EXPECT_NE(AdFactory::bannerPlaceholderView(), view);
}

} // namespace
