/*
 * Checks Color::fromHex on six-, eight- and three-digit forms with or without '#', rejecting wrong
 * lengths, non-hex digits and empty text, then checks hexString with and without alpha.
 */
#include "Platform/UI/Color.h"

#include <gtest/gtest.h>

using platform::Color;

TEST(ColorTest, HexFormsWithAndWithoutAlpha)
{
    struct Case {
        const char* text;
        std::optional<Color> expected;
    };
    const Case cases[] = {
        {"#FF0000", Color(1, 0, 0, 1)},
        {"00ff0080", Color(0, 1, 0, 128 / 255.0)},
        {"#00F", Color(0, 0, 1, 1)},
        {"#12345", std::nullopt},
        {"#GG0000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = Color::fromHex(QString::fromLatin1(c.text));
        // Presence is asserted first, so *c.expected is read only when both sides hold a value.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(*parsed, *c.expected) << c.text;
        }
    }
    // 0.5 × 255 = 127.5 gives 80 and 0.25 × 255 = 63.75 gives 40, so components round to the
    // nearest byte.
    EXPECT_EQ(Color(1, 0.5, 0, 0.25).hexString(), QStringLiteral("#FF8000"));
    EXPECT_EQ(Color(1, 0.5, 0, 0.25).hexString(true), QStringLiteral("#FF800040"));
    // Out-of-range components are clamped, not wrapped.
    EXPECT_EQ(Color(2, -1, 0.5).hexString(), QStringLiteral("#FF0080"));
}
