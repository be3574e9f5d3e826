/*
 * Checks PercentEncoding against two allowed sets, urlQuery and queryValue: which characters each
 * escapes, how non-ASCII text becomes UTF-8 escapes, and which inputs make encode or decode give
 * an empty optional. A round-trip test ties the two directions together.
 */
#include "Platform/Foundation/PercentEncoding.h"

#include <gtest/gtest.h>

using platform::PercentEncoding;
using Allowed = PercentEncoding::Allowed;

TEST(PercentEncodingTest, EncodesWhatEachSetDoesNotAllow)
{
    struct Case {
        QString text;
        Allowed allowed;
        QString encoded;
    };
    // urlQuery leaves sub-delimiters, ':', '@', '/' and '?' as they are. queryValue also escapes
    // the sub-delimiters, ':' and '@', but keeps '/', '?' and the unreserved marks. Non-ASCII
    // letters turn into uppercase escapes of their UTF-8 bytes, and empty text stays empty.
    const Case cases[] = {
        {"mailto:a@b.com?subject=Hi there&body=1+1", Allowed::urlQuery,
         "mailto:a@b.com?subject=Hi%20there&body=1+1"},
        {"a b#c%d\"<>[]{}|\\^`", Allowed::urlQuery, "a%20b%23c%25d%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
        {"-._~!$&'()*+,;=:@/?", Allowed::urlQuery, "-._~!$&'()*+,;=:@/?"},
        {"-._~!$&'()*+,;=:@/?", Allowed::queryValue, "-._~%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%40/?"},
        {QStringLiteral("España ü €"), Allowed::urlQuery, "Espa%C3%B1a%20%C3%BC%20%E2%82%AC"},
        {"", Allowed::queryValue, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentEncoding::encode(c.text, c.allowed), c.encoded) << c.text.toStdString();
}

TEST(PercentEncodingTest, TextThatIsNotUnicodeCannotBeEncoded)
{
    QString loneSurrogate = QStringLiteral("a") + QChar(0xD800);
    // A lone high surrogate has no UTF-8 form, so encode gives nullopt rather than a partial
    // string.
    EXPECT_FALSE(PercentEncoding::encode(loneSurrogate).has_value());
}

TEST(PercentEncodingTest, DecodingFailsOnBadEscapesAndBadUtf8)
{
    // Lowercase hex digits are accepted when decoding.
    EXPECT_EQ(PercentEncoding::decode("Espa%C3%B1a%20%c3%bc"), QStringLiteral("España ü"));
    EXPECT_EQ(PercentEncoding::decode(QStringLiteral("plain ñ {x}")), QStringLiteral("plain ñ {x}"));
    EXPECT_EQ(PercentEncoding::decode("100%25"), QStringLiteral("100%"));
    // Decoding fails on a bare or short '%', on non-hex digits, on a truncated UTF-8 sequence and
    // on bytes that are not UTF-8.
    for (const char* bad : {"100%", "50% off", "%2", "%zz", "%C3", "%FF%FE", "a%C3%28"})
        EXPECT_FALSE(PercentEncoding::decode(bad).has_value()) << bad;
}

TEST(PercentEncodingTest, DecodingUndoesEncoding)
{
    const QString text = QStringLiteral("{var.x} = 3 & ñ / 100% #1");
    // Text holding '%', braces and 'ñ' comes back unchanged from either allowed set.
    for (Allowed allowed : {Allowed::urlQuery, Allowed::queryValue})
        EXPECT_EQ(PercentEncoding::decode(*PercentEncoding::encode(text, allowed)), text);
}
