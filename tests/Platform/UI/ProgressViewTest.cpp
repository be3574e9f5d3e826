#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/ProgressView.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ProgressViewTest, FillsFromTheLeftUpToItsProgress)
{
    auto bar = std::make_shared<ProgressView>();
    bar->setFrame(Rect(0, 0, 100, 4));
    bar->setProgressTintColor(Color(1, 0, 0));
    bar->setTrackTintColor(Color(0, 0, 1));
    bar->setProgress(1.7);
    EXPECT_DOUBLE_EQ(bar->progress(), 1);
    bar->setProgress(0.3);
    const QImage image = OffscreenRenderer::render(*bar, 1);
    EXPECT_EQ(image.pixelColor(20, 2), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(40, 2), QColor(0, 0, 255));
}
