/*
 * Checks that UrlComponents parses only well-formed addresses, decodes the path and query items it
 * returns, and rebuilds the query from items it escapes itself.
 */
#include "Platform/Foundation/UrlComponents.h"

#include <gtest/gtest.h>

using platform::UrlComponents;
using platform::UrlQueryItem;

TEST(UrlComponentsTest, ParsesValidAddressesOnly)
{
    auto parts = UrlComponents::fromString("http://cms.example.com:8080/form/a%20b?x=1&y=%C3%B1&flag#top");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme(), "http");
    EXPECT_EQ(parts->host(), "cms.example.com");
    EXPECT_EQ(parts->port(), 8080);
    // The path comes back with its escapes decoded.
    EXPECT_EQ(parts->path(), "/form/a b");
    // A name without '=' has a nullopt value, which differs from an empty one, and values are
    // UTF-8 decoded.
    EXPECT_EQ(parts->queryItems(),
              (QList<UrlQueryItem>{{"x", "1"}, {"y", QStringLiteral("ñ")}, {"flag", std::nullopt}}));

    // An address with no '?' has a nullopt query, not an empty one.
    EXPECT_FALSE(UrlComponents::fromString("http://example.com/noquery")->percentEncodedQuery().has_value());
    // A raw space, a bad escape, a space in the host and raw braces are all rejected rather than
    // escaped.
    for (const char* bad : {"http://example.com/a b", "http://example.com/%zz", "http://exa mple.com",
                            "http://example.com/{x}"})
        EXPECT_FALSE(UrlComponents::fromString(bad).has_value()) << bad;
    // A raw non-ASCII character in the path is rejected too.
    EXPECT_FALSE(UrlComponents::fromString(QStringLiteral("http://example.com/ñ")).has_value());
    EXPECT_FALSE(platform::urlFromString("").has_value());
    EXPECT_EQ(platform::urlFromString("https://h.example/c/app_updated.cfg")->path(), "/c/app_updated.cfg");
}

TEST(UrlComponentsTest, SettingQueryItemsReplacesTheQueryAndEscapesDelimiters)
{
    auto parts = UrlComponents::fromString("http://cms.example.com/form?x=1#frag");
    ASSERT_TRUE(parts.has_value());
    parts->setQueryItems({{"idApp", "42"}, {"email", "a+b@c.com"}, {"name", QStringLiteral("Ana & Bo=1 ñ")}, {"empty", ""}});

    // '+', '&' and '=' inside values are escaped so they cannot split items, while '@' stays. An
    // empty value still writes "empty=", and the fragment is kept.
    EXPECT_EQ(parts->string(),
              "http://cms.example.com/form?idApp=42&email=a%2Bb@c.com&name=Ana%20%26%20Bo%3D1%20%C3%B1&empty=#frag");
    EXPECT_EQ(parts->queryItems(), (QList<UrlQueryItem>{{"idApp", "42"},
                                                        {"email", "a+b@c.com"},
                                                        {"name", QStringLiteral("Ana & Bo=1 ñ")},
                                                        {"empty", ""}}));
    parts->setQueryItems({});
    // An empty item list leaves a bare '?' before the fragment.
    EXPECT_EQ(parts->string(), "http://cms.example.com/form?#frag");
}
