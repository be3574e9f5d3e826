#include "Platform/Foundation/Logger.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(LoggerTest, NothingIsBuiltWithoutADestination)
{
    platform::Logger logger;
    bool built = false;
    logger.write(platform::LogLevel::debug, [&] { built = true; return QString("x"); }, "a/b.cpp", 1, "f");
    EXPECT_FALSE(built);
}

TEST(LoggerTest, EntriesCarryLevelFileLineAndFunction)
{
    testsupport::LogCapture capture;
    LOG_ERROR(QStringLiteral("boom"));
    auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, platform::LogLevel::error);
    EXPECT_EQ(entries[0].file, "LoggerTest.cpp");
    EXPECT_TRUE(entries[0].formatted().startsWith("ERROR LoggerTest.cpp:"));
    EXPECT_TRUE(entries[0].formatted().endsWith(" - boom"));
}
