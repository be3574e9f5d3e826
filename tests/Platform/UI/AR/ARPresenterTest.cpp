#include "Platform/UI/AR/ARAnnotation.h"
#include "Platform/UI/AR/ARPresenter.h"
#include "support/NearbyPoints.h"

#include <gtest/gtest.h>

#include <limits>

using namespace platform;
using testsupport::away;
using testsupport::here;

TEST(ARAnnotationTest, RefusesPositionsThatAreNoPlaceOnEarth)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Location& bad : {Location{90.5, 0}, Location{-91, 0}, Location{0, 180.1}, Location{nan, 0}, Location{0, nan}})
        EXPECT_FALSE(ARAnnotation::make(std::nullopt, std::nullopt, bad)) << bad.latitude << "," << bad.longitude;
    auto edge = ARAnnotation::make(QStringLiteral("id"), QStringLiteral("Pole"), Location{90, -180});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->title(), QStringLiteral("Pole"));
}

TEST(ARPresenterTest, NearerTilesAreLargerAndLowerAndFartherOnesClimbOverThemUpToTheLimit)
{
    ARPresenter presenter;
    presenter.maxVerticalLevel = 3;
    const Size area(375, 500), tile(160, 40);
    // Five tiles straight ahead, listed far to near: the list order must not matter.
    std::vector<ARPresenter::Item> items;
    for (double metres : {900, 700, 500, 300, 100})
        items.push_back({away(metres, 0), tile});
    const auto placed = presenter.place(items, here, 0, area);
    ASSERT_EQ(placed.size(), 5u);

    EXPECT_EQ(placed[4].level, 0);
    EXPECT_EQ(placed[3].level, 1);
    EXPECT_EQ(placed[2].level, 2);
    EXPECT_EQ(placed[1].level, 3);
    EXPECT_EQ(placed[0].level, 3) << "no higher than the limit";
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_LT(placed[i].scale, placed[i + 1].scale);
        EXPECT_NEAR(placed[i].visibleRect().midX(), area.width / 2, 1e-9);
    }
    // Each lifted tile sits wholly above the nearer one it climbed.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_LT(placed[i].visibleRect().maxY(), placed[i + 1].visibleRect().minY());
    // The farthest hides behind the top of the full stack, clear of the rest.
    EXPECT_DOUBLE_EQ(placed[0].visibleRect().maxY(), placed[1].visibleRect().maxY());
    EXPECT_LT(placed[0].visibleRect().maxY(), placed[2].visibleRect().minY());

    // Unstacked, a farther tile stands nearer the horizon than a nearer one.
    presenter.maxVerticalLevel = 0;
    const auto flat = presenter.place(items, here, 0, area);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(flat[i].level, 0);
        EXPECT_LT(flat[i].visibleRect().maxY(), flat[i + 1].visibleRect().maxY());
        EXPECT_GT(flat[i].visibleRect().maxY(), ARPresenter::horizonY(area.height));
    }
    EXPECT_NEAR(flat[4].distance, 100, 0.5);
}
