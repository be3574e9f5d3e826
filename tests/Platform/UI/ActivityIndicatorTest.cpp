/*
 * Checks the activity indicator. It stays hidden until startAnimating and its drawing changes
 * while the main loop runs. Stopping hides it unless hidesWhenStopped is off, and the gray and
 * whiteLarge styles give 20-point and 37-point sizes.
 */
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/OffscreenRenderer.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ActivityIndicatorTest, ShowsOnlyWhileAnimatingAndTurns)
{
    auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::gray);
    EXPECT_EQ(spinner->frame().size, Size(20, 20));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    const QImage before = OffscreenRenderer::render(*spinner, 2);
    // The loop only ends once a render at scale 2 differs from the first one, so the spinner must
    // actually turn.
    ASSERT_TRUE(runMainLoopUntil([&] { return OffscreenRenderer::render(*spinner, 2) != before; }));
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(ActivityIndicator(ActivityIndicatorStyle::whiteLarge).intrinsicContentSize(), Size(37, 37));
}
