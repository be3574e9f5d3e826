/*
 * Captures the log while an impact generator and two system sounds run, and expects exactly one
 * message from each, in call order.
 */
#include "Platform/UI/Haptics.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(HapticsTest, FeedbackIsWrittenToTheLog)
{
    testsupport::LogCapture logs;
    ImpactFeedbackGenerator(ImpactFeedbackGenerator::Style::light).impactOccurred();
    SystemSound::play(SystemSound::vibrate);
    SystemSound::play(1007);
    EXPECT_EQ(logs.messages(), (QStringList{"Haptic feedback: light impact", "Vibration", "System sound 1007"}));
}
