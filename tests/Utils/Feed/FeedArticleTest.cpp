/*
 * Tests the HTML page built to show one feed article: the fixed page frame, the link paragraph, an
 * optional base address and the escaping of feed texts. It also covers the two checks applied to
 * feed link addresses.
 */
#include "Utils/Feed/FeedArticle.h"

#include <gtest/gtest.h>

using namespace player;

TEST(FeedArticleTest, PageHoldsTheBodyAndALinkParagraph)
{
    // The second argument marks the body as markup, placed as is; the & in the link is written as
    // &amp; inside the href, and the link text is fixed.
    EXPECT_EQ(feedArticlePage(QStringLiteral("<b>Hi</b>"), true, QStringLiteral("https://a.test/x?a=1&b=2")),
              QStringLiteral("<!DOCTYPE html><html> <head><title>RSS Content</title><meta charset=\"UTF-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width\" user-scalable=\"no\"><style>"
                             "*{margin:0; padding:0;} body{font-size:1.2em;} .text{font-size:1.5em;}</style></head>"
                             "<body><p class=\"text\"><b>Hi</b></p><p align=\"center\">"
                             "<a href=\"https://a.test/x?a=1&amp;b=2\">www</a></p></body></html>"));
    // Nothing to show: an empty paragraph and no link.
    EXPECT_TRUE(feedArticlePage(std::nullopt, true, std::nullopt).contains(QStringLiteral("<body><p class=\"text\"></p></body>")));
}

TEST(FeedArticleTest, AWebBaseGivesTheBodysRelativeAddressesTheFeedsPlace)
{
    // The base is written percent-encoded, so its quote becomes %22 rather than ending the
    // attribute.
    const QString page = feedArticlePage(QStringLiteral("<img src=\"a.png\">"), true, std::nullopt,
                                         QUrl(QStringLiteral("https://a.test/news/\"x")));
    EXPECT_TRUE(page.contains(QStringLiteral("<head><base href=\"https://a.test/news/%22x\"><title>"))) << page.toStdString();
    // A page of the disk or no place at all: no base.
    for (const QUrl& base : {QUrl(), QUrl(QStringLiteral("file:///home/u/feed.xml"))})
        EXPECT_FALSE(feedArticlePage(QStringLiteral("x"), true, std::nullopt, base).contains(QStringLiteral("<base")));
}

TEST(FeedArticleTest, FeedTextsCannotChangeThePagesMarkup)
{
    // A quote in the link would otherwise end the attribute and open one of the feed's own.
    const QString quoted = feedArticlePage(QStringLiteral("x"), true, QStringLiteral("https://a.test/\"onclick=\"alert(1)"));
    EXPECT_TRUE(quoted.contains(QStringLiteral("href=\"https://a.test/&quot;onclick=&quot;alert(1)\"")));
    EXPECT_FALSE(quoted.contains(QStringLiteral("\"onclick=\"")));
    // Plain text stays text.
    const QString text = feedArticlePage(QStringLiteral("1 < 2 <script>alert(1)</script>"), false, std::nullopt);
    EXPECT_TRUE(text.contains(QStringLiteral("<p class=\"text\">1 &lt; 2 &lt;script&gt;alert(1)&lt;/script&gt;</p>")));
    // Place markers in the body are the body's own.
    const QString marked = feedArticlePage(QStringLiteral("50%1 off %2"), true, QStringLiteral("https://a.test/"));
    // %1 and %2 come out unchanged, with no value put in their place.
    EXPECT_TRUE(marked.contains(QStringLiteral("<p class=\"text\">50%1 off %2</p><p align=\"center\">")));
}

TEST(FeedArticleTest, LinksAreEncodedOnlyWhenTheyDoNotParseAsTheyAre)
{
    const struct {
        const char* link;
        const char* expected; // null: no address
    } cases[] = {
        {"https://a.test/caf%C3%A9?q=a%2Bb#top", "https://a.test/caf%C3%A9?q=a%2Bb#top"},
        {"https://a.test/a b", "https://a.test/a%20b"},
        {"https://a.test/100%", "https://a.test/100%25"},
        {"https://a.test/a b#c", "https://a.test/a%20b%23c"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"no address", nullptr},
        {"/relative/path", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // A link that parses is kept as written; otherwise it is encoded as a whole, so in "a b#c"
        // the # becomes %23 and stays in the path. Text with no scheme gives nullopt, while
        // javascript: is accepted here and left for isWebAddress to refuse.
        const auto url = feedLinkUrl(QString::fromLatin1(c.link));
        if (!c.expected) {
            EXPECT_FALSE(url.has_value()) << c.link;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.link;
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected)) << c.link;
    }
}

TEST(FeedArticleTest, OnlyHttpAndHttpsAreWebAddresses)
{
    // The case of the scheme does not matter, and a text with no scheme is refused as well.
    for (const char* address : {"http://a.test/", "HTTPS://a.test/"})
        EXPECT_TRUE(isWebAddress(QUrl(QString::fromLatin1(address)))) << address;
    for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "faldimore://action/back", "data:text/html,x",
                                "ftp://a.test/", "a.test/x"})
        EXPECT_FALSE(isWebAddress(QUrl(QString::fromLatin1(address)))) << address;
}
