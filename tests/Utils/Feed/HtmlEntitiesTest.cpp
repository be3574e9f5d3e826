/*
 * Tests the lookup of HTML 4 named entities and the conversion of HTML fragments into the plain
 * text a browser would show, with its entities decoded and its white space collapsed.
 */
#include "Utils/Feed/HtmlEntities.h"

#include <gtest/gtest.h>

using namespace player;

TEST(HtmlEntitiesTest, NamedEntitiesOfHtmlFour)
{
    // Names are case sensitive: yuml and Yuml give different characters, and NBSP is no entity
    // although nbsp is.
    EXPECT_EQ(htmlEntityCharacter(u"nbsp"), char32_t(0xA0));
    EXPECT_EQ(htmlEntityCharacter(u"yuml"), char32_t(0xFF));
    EXPECT_EQ(htmlEntityCharacter(u"Yuml"), char32_t(0x178));
    EXPECT_EQ(htmlEntityCharacter(u"diams"), char32_t(0x2666));
    EXPECT_EQ(htmlEntityCharacter(u"NBSP"), std::nullopt);
    EXPECT_EQ(htmlEntityCharacter(u"bogus"), std::nullopt);
}

TEST(HtmlEntitiesTest, PlainTextKeepsWordsApartOnlyWhereTheBrowserWould)
{
    const struct {
        const char16_t* html;
        const char16_t* text;
    } cases[] = {
        {u"<em>Lost &amp; found</em>: a coin", u"Lost & found: a coin"},
        {u"<p>one</p><p>two</p>line<br/>break", u"one two line break"},
        {u"&#233;&#xE9;&eacute;&hellip;&#128512;", u"\u00E9\u00E9\u00E9\u2026\U0001F600"},
        // Not references: left as written.
        {u"AT&T &bogus; &#0; &#xD800; &lt y", u"AT&T &bogus; &#0; &#xD800; &lt y"},
        {u"  spaced \n\t out&nbsp;", u"spaced out\u00A0"},
        {u"unclosed <b", u"unclosed"},
        // A "<" that opens no tag is text, as a browser reads it.
        {u"1 < 2 and 3 <= 4 <3", u"1 < 2 and 3 <= 4 <3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlToPlainText(QStringView(c.html)), QString::fromUtf16(c.text)) << QString::fromUtf16(c.html).toStdString();
}
