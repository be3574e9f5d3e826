/*
 * Checks hasHtml, which treats text as HTML only when it holds a real opening, closing or
 * self-closing tag, or a complete entity such as &amp; or &quot;.
 */
#include "Utils/HtmlDetection.h"

#include <gtest/gtest.h>

using namespace player;

TEST(HtmlDetectionTest, TagsAndCompleteEntitiesOnly)
{
    struct Case {
        QString text;
        bool html;
    };
    // Bare comparison signs, "<>", a lone ampersand, the unterminated &gtx and upper-case &GT; all
    // stay plain text. A > inside a quoted attribute value doesn't stop the tag from counting.
    const Case cases[] = {
        {"", false},
        {"plain text", false},
        {"<b>bold</b>", true},
        {"line<br/>break", true},
        {"</p>", true},
        {"<a href=\"x?a>b\">link</a>", true},
        {"<img\nsrc=x>", true},
        {"a < b and c > d", false},
        {"x<3 and y>2", false},
        {"<>", false},
        {"Tom &amp; Jerry", true},
        {"1 &lt; 2", true},
        {"&gt;", true},
        {"&quot;hi&quot;", true},
        {"&apos;", true},
        {"&gtx", false},
        {"&GT;", false},
        {"Tom & Jerry", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasHtml(c.text), c.html) << c.text.toStdString();
}
