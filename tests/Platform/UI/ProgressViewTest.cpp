/*
 * Tests two bars rendered offscreen at scale 1. ProgressView clamps its progress to 0..1 and fills
 * its progress tint from the left over that fraction of its width, with the track tint beyond.
 * WebViewProgressView fades its alpha to 0 after reaching 1.0 and keeps its progress at 1.0. When
 * the next load sets a new value it shows again and fills from its own start.
 */
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/ProgressView.h"
#include "Platform/UI/WebViewProgressView.h"
#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ProgressViewTest, FillsFromTheLeftUpToItsProgress)
{
    auto bar = std::make_shared<ProgressView>();
    bar->setFrame(Rect(0, 0, 100, 4));
    bar->setProgressTintColor(Color(1, 0, 0));
    bar->setTrackTintColor(Color(0, 0, 1));
    // 1.7 is clamped to 1.
    bar->setProgress(1.7);
    EXPECT_DOUBLE_EQ(bar->progress(), 1);
    bar->setProgress(0.3);
    const QImage image = OffscreenRenderer::render(*bar, 1);
    // Progress 0.3 of 100 points fills x 0..29: x=20 shows the progress tint, x=40 the track.
    EXPECT_EQ(image.pixelColor(20, 2), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(40, 2), QColor(0, 0, 255));
}

// A web page's bar: gone once its load is complete, back with the next one.
TEST(WebViewProgressViewTest, FadesOutAtCompletionAndComesBackWithTheNextLoad)
{
    // The same checks run with the final step to 1.0 made both without and with animation.
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        auto bar = std::make_shared<WebViewProgressView>();
        bar->setFrame(Rect(0, 0, 100, 4));
        bar->setProgress(0.4, true);
        bar->setProgress(1.0, animated);
        EXPECT_DOUBLE_EQ(bar->alpha(), 1.0) << "full for a moment";
        EXPECT_DOUBLE_EQ(bar->progress(), 1.0);
        ASSERT_TRUE(runMainLoopUntil([&] { return bar->alpha() == 0; }));
        EXPECT_DOUBLE_EQ(bar->progress(), 1.0);

        // The next load fills from its own start, not from the last one's end.
        bar->setProgressTintColor(Color(1, 0, 0));
        bar->setTrackTintColor(Color(0, 0, 1));
        bar->setProgress(0.3, true);
        EXPECT_DOUBLE_EQ(bar->alpha(), 1.0);
        // Just after the new load starts, x=60 is track, so the previous load's full fill was not
        // kept.
        EXPECT_EQ(OffscreenRenderer::render(*bar, 1).pixelColor(60, 2), QColor(0, 0, 255));
        // Renders on each loop turn until the fill reaches x=29, the last pixel inside 0.3.
        ASSERT_TRUE(runMainLoopUntil([&] {
            const QImage image = OffscreenRenderer::render(*bar, 1);
            return image.pixelColor(29, 2) == QColor(255, 0, 0);
        }));
        const QImage image = OffscreenRenderer::render(*bar, 1);
        // The fill stops at 30 points, so x=40 stays track.
        EXPECT_EQ(image.pixelColor(40, 2), QColor(0, 0, 255));
    }
}
