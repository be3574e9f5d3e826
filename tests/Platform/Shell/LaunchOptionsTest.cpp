/*
 * Checks LaunchOptions, which parses a command line into the shell's own options (bundle, home,
 * device, offscreen and screenshot) and into those a delegate adds, options by addOption and bare
 * words by addArgument. A failed parse reports the offending word through errorText.
 */
#include "Platform/Shell/LaunchOptions.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(LaunchOptionsTest, ReadsTheShellsOptionsAndTheDelegatesOwn)
{
    LaunchOptions options;
    // Given a value name, the option takes a value; --home=/h below shows that the joined form
    // works as well as a separate word.
    options.addOption(QStringLiteral("push"), QStringLiteral("A push payload"), QStringLiteral("FILE"));
    options.addOption(QStringLiteral("verbose"), QStringLiteral("More lines"));
    ASSERT_TRUE(options.parse({"player", "--bundle", "/b", "--home=/h", "--device", "notch", "--offscreen",
                               "--screenshot", "/s.png", "--push", "/p.json"}))
        << qPrintable(options.errorText());
    EXPECT_EQ(options.bundlePath(), QStringLiteral("/b"));
    EXPECT_EQ(options.homePath(), QStringLiteral("/h"));
    EXPECT_EQ(options.device(), DeviceKind::notchPhone);
    EXPECT_TRUE(options.offscreen());
    EXPECT_EQ(options.screenshotPath(), QStringLiteral("/s.png"));
    EXPECT_EQ(options.value(QStringLiteral("push")), QStringLiteral("/p.json"));
    // Added but not given, verbose reads as unset, the same as an option never added.
    EXPECT_FALSE(options.isSet(QStringLiteral("verbose")));
    EXPECT_EQ(options.value(QStringLiteral("verbose")), std::nullopt);
    EXPECT_EQ(options.value(QStringLiteral("never-added")), std::nullopt);
}

TEST(LaunchOptionsTest, RefusesWhatItDoesNotKnow)
{
    struct Case {
        QStringList arguments;
        const char* error;
    };
    // An unknown device, an unknown option, an option missing its value and a stray bare word each
    // fail with a line naming the offender.
    for (const Case& c : {Case{{"player", "--device", "watch"}, "Unknown device: watch"},
                          Case{{"player", "--colour"}, "colour"},
                          Case{{"player", "--bundle"}, "bundle"},
                          Case{{"player", "stray"}, "Unexpected argument: stray"}}) {
        LaunchOptions options;
        EXPECT_FALSE(options.parse(c.arguments)) << qPrintable(c.arguments.join(' '));
        EXPECT_TRUE(options.errorText().contains(QLatin1String(c.error))) << qPrintable(options.errorText());
        // A failed parse leaves the bundle path unset.
        EXPECT_EQ(options.bundlePath(), std::nullopt);
    }
    LaunchOptions withWord;
    // A word added this way is let through; any other bare word still fails.
    withWord.addArgument(QStringLiteral("isRunningUITests"));
    EXPECT_TRUE(withWord.parse({"player", "isRunningUITests", "--offscreen"})) << qPrintable(withWord.errorText());
    EXPECT_TRUE(withWord.offscreen());
    EXPECT_FALSE(withWord.parse({"player", "isRunningUITests", "stray"}));
    EXPECT_EQ(withWord.errorText(), QStringLiteral("Unexpected argument: stray"));

    LaunchOptions plain;
    ASSERT_TRUE(plain.parse({"player"}));
    // Without --device the device stays unset rather than taking a default.
    EXPECT_EQ(plain.device(), std::nullopt);
    EXPECT_FALSE(plain.offscreen());
}
