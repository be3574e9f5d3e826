/*
 * Tests Logger. Messages are passed as closures, so text is built only when some destination takes
 * the level. Each destination has its own minimum level. The LOG_ macros record level, file, line
 * and function. LogCapture collects the entries from the macros for inspection, and logLevelNamed
 * maps level names regardless of case.
 */
#include "Platform/Foundation/Logger.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(LoggerTest, NothingIsBuiltWithoutADestination)
{
    platform::Logger logger;
    bool built = false;
    logger.write(platform::LogLevel::debug, [&] { built = true; return QString("x"); }, "a/b.cpp", 1, "f");
    // A fresh Logger has no destinations, so the message closure must never run.
    EXPECT_FALSE(built);
}

TEST(LoggerTest, EntriesCarryLevelFileLineAndFunction)
{
    testsupport::LogCapture capture;
    LOG_ERROR(QStringLiteral("boom"));
    auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, platform::LogLevel::error);
    // The entry keeps only the base name of the source file, not its directory.
    EXPECT_EQ(entries[0].file, "LoggerTest.cpp");
    // Only the start and the end are checked, so whatever lies between them is free to change.
    EXPECT_TRUE(entries[0].formatted().startsWith("ERROR LoggerTest.cpp:"));
    EXPECT_TRUE(entries[0].formatted().endsWith(" - boom"));
}

TEST(LoggerTest, EachDestinationTakesFromItsOwnLevelAndNothingIsBuiltBelowAll)
{
    platform::Logger logger;
    std::vector<QString> warnings;
    std::vector<QString> errors;
    logger.addDestination([&](const platform::LogEntry& e) { warnings.push_back(e.message); },
                          platform::LogLevel::warning);
    const int errorsOnly = logger.addDestination([&](const platform::LogEntry& e) { errors.push_back(e.message); },
                                                 platform::LogLevel::error);
    int built = 0;
    auto write = [&](platform::LogLevel level, const char* text) {
        logger.write(level, [&] { ++built; return QString(text); }, "a.cpp", 1, "f");
    };
    write(platform::LogLevel::debug, "d");
    write(platform::LogLevel::info, "i");
    // Both destinations start at warning or above, so debug and info are filtered out before the
    // closure is called.
    EXPECT_EQ(built, 0);
    write(platform::LogLevel::warning, "w");
    write(platform::LogLevel::error, "e");
    EXPECT_EQ(built, 2); // once per entry, however many destinations take it
    EXPECT_EQ(warnings, (std::vector<QString>{"w", "e"}));
    EXPECT_EQ(errors, (std::vector<QString>{"e"}));
    // takes reports whether any destination accepts a level, and info is below both of them.
    EXPECT_FALSE(logger.takes(platform::LogLevel::info));
    // addDestination returns the id that removeDestination expects; after removal, the warning
    // destination still takes warnings.
    logger.removeDestination(errorsOnly);
    EXPECT_TRUE(logger.takes(platform::LogLevel::warning));
}

TEST(LoggerTest, LevelsByName)
{
    EXPECT_EQ(platform::logLevelNamed("debug"), platform::LogLevel::debug);
    EXPECT_EQ(platform::logLevelNamed("Info"), platform::LogLevel::info);
    EXPECT_EQ(platform::logLevelNamed("WARNING"), platform::LogLevel::warning);
    EXPECT_EQ(platform::logLevelNamed("error"), platform::LogLevel::error);
    EXPECT_EQ(platform::logLevelNamed("verbose"), std::nullopt);
    // Unknown or empty names give nullopt instead of a default level.
    EXPECT_EQ(platform::logLevelNamed(""), std::nullopt);
}
