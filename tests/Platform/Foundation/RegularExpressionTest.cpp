/*
 * Checks RegularExpression: make returns an empty optional on a bad pattern, and otherwise gives
 * matches with their position, length and capture groups. It also checks template replacement,
 * whole-string matching and the three option flags.
 */
#include "Platform/Foundation/RegularExpression.h"

#include <gtest/gtest.h>

using platform::RegularExpression;

TEST(RegularExpressionTest, FindsMatchesWithTheirGroups)
{
    auto braces = RegularExpression::make(R"(\{([^}]+)\})");
    ASSERT_TRUE(braces.has_value());
    const QString text = QStringLiteral("Hola {var.name}, ñ {appId}!");
    // start and length count UTF-16 units, the same units as QString::indexOf. The 'ñ' before the
    // second match would shift positions counted in bytes.
    QList<RegularExpression::Match> matches = braces->allMatches(text);
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(matches[0].text(), "{var.name}");
    EXPECT_EQ(matches[0].groups[1], QStringLiteral("var.name"));
    EXPECT_EQ(matches[1].start, text.indexOf("{appId}"));
    EXPECT_EQ(matches[1].length, 7);

    auto optional = RegularExpression::make("(a)|(b)");
    auto match = optional->firstMatch("xb");
    ASSERT_TRUE(match.has_value());
    // A group in an alternative that did not match is nullopt, not an empty string.
    EXPECT_FALSE(match->groups[1].has_value()); // did not take part
    EXPECT_EQ(match->groups[2], QStringLiteral("b"));
    EXPECT_FALSE(optional->firstMatch("xyz").has_value());
}

TEST(RegularExpressionTest, ReplacesWithTemplates)
{
    // An empty template deletes each match, here every space, tab and newline.
    EXPECT_EQ(RegularExpression::make(R"(\s)")->replacingMatches("{var.name}= John\tSmith\n", ""),
              "{var.name}=JohnSmith");
    // "$2" and "$1" insert groups, and "\$" inserts a literal dollar sign.
    EXPECT_EQ(RegularExpression::make(R"((\w+)@(\w+))")->replacingMatches("ana@host, bo@web", "$2:$1 \\$"),
              "host:ana $, web:bo $");
    // With no match the text is returned unchanged.
    EXPECT_EQ(RegularExpression::make("x")->replacingMatches("abc", "y"), "abc");
}

TEST(RegularExpressionTest, WholeMatchesOptionsAndBadPatterns)
{
    auto phone = RegularExpression::make(R"(^\d{3}-\d{3}-\d{4}$)");
    EXPECT_TRUE(phone->matchesEntirely("555-123-4567"));
    EXPECT_FALSE(phone->matchesEntirely("555-123-45678"));
    EXPECT_FALSE(phone->matchesEntirely("5551234567"));
    // matchesEntirely needs the whole string to match even without anchors, so a match found later
    // in the text does not count.
    EXPECT_FALSE(RegularExpression::make("abc")->matchesEntirely("xabc"));

    EXPECT_FALSE(RegularExpression::make("hello")->firstMatch("HeLLo").has_value());
    EXPECT_TRUE(RegularExpression::make("hello", RegularExpression::caseInsensitive)->firstMatch("HeLLo").has_value());
    // With anchorsMatchLines, '^' also matches after the newline.
    EXPECT_EQ(RegularExpression::make("^b", RegularExpression::anchorsMatchLines)->allMatches("a\nb").size(), 1);
    EXPECT_TRUE(RegularExpression::make("a.b", RegularExpression::dotMatchesLineSeparators)->matchesEntirely("a\nb"));

    // An unclosed group or class, a quantifier with nothing before it and a trailing backslash all
    // make make return nullopt.
    for (const char* bad : {"(", "[a-", "*x", R"(\)"})
        EXPECT_FALSE(RegularExpression::make(bad).has_value()) << bad;
}
