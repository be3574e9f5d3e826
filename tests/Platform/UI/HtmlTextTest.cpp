#include "Platform/UI/AttributedString.h"
#include "Platform/UI/HtmlText.h"

#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace platform;

namespace {

QString nested(const QString& open, const QString& close, int levels, const QString& inside = "x")
{
    return open.repeated(levels) + inside + close.repeated(levels);
}

bool hasTables(const AttributedString& text)
{
    const auto frames = text.document().rootFrame()->childFrames();
    return std::any_of(frames.begin(), frames.end(), [](QTextFrame* f) { return qobject_cast<QTextTable*>(f); });
}

} // namespace

// HTML whose import would hold the window for seconds, spin for minutes or
// overflow the stack comes out as its plain text, at once.
TEST(HtmlTextTest, HtmlPastTheLimitsShowsAsPlainText)
{
    const QString table = "<table><tr><td>";
    const QString endTable = "</td></tr></table>";
    const struct {
        const char* name;
        QString html;
        QString shown;
    } cases[] = {
        {"16 nested tables", nested(table, endTable, 16), "x"},
        {"20 nested tables", nested(table, endTable, 20), "x"},
        {"5,000 unclosed tables", table.repeated(5000) + "x", "x"},
        {"50,000 nested bold", "<b>" + QString("<b>").repeated(50000) + "x", "x"},
        {"100,000 divs", QString("<div>").repeated(100000) + "x", "x"},
        {"a long text", "<p>" + QString("word ").repeated(20000) + "</p>", QString("word ").repeated(20000).trimmed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(htmlLaysOutQuickly(c.html));
        const AttributedString text = AttributedString::fromHtml(c.html);
        EXPECT_EQ(text.string(), c.shown);
        EXPECT_FALSE(hasTables(text));
        EXPECT_GT(text.boundingSize(300).height, 0);
    }
}

// What real texts hold stays HTML: a few nested tables, long lists and tables
// whose items and cells are never closed, deep but bounded markup.
TEST(HtmlTextTest, OrdinaryHtmlIsStillLaidOutAsHtml)
{
    const struct {
        const char* name;
        QString html;
        bool tables;
    } cases[] = {
        {"4 nested tables", nested("<table><tr><td>", "</td></tr></table>", 4), true},
        {"unclosed rows and cells", "<table>" + QString("<tr><td>a<td>b").repeated(300) + "</table>", true},
        {"unclosed list items", "<ul>" + QString("<li>item").repeated(500) + "</ul>", false},
        {"unclosed paragraphs", QString("<p>para").repeated(500), false},
        {"40 nested spans", nested("<span>", "</span>", 40), false},
        {"void and self-closed tags", QString("a<br><img src='none.png'/><hr><meta charset='utf-8'>").repeated(300), false},
        {"a '>' inside a quoted value", nested("<span title='>'>", "</span>", 40), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(htmlLaysOutQuickly(c.html));
        EXPECT_EQ(hasTables(AttributedString::fromHtml(c.html)), c.tables);
    }
}

TEST(HtmlTextTest, PlainTextDropsTagsDecodesEntitiesAndKeepsLines)
{
    const struct {
        QString html;
        QString plain;
    } cases[] = {
        {"<b>Fish</b> &amp; <i>chips</i>", "Fish & chips"},
        {"&lt;tag&gt; &quot;q&quot; &apos;a&apos; caf&eacute; &#8364;&#x41; &euro;&nbsp;5", QString::fromUtf8("<tag> \"q\" 'a' café €A €\u00a05")},
        {"&unknown; &amp &#0; &#xD800;", "&unknown; &amp &#0; &#xD800;"},
        {"one<br>two<br/><br>three", "one\ntwo\n\nthree"},
        {"<div>  a  \n b </div><div><div>c</div></div><p>d", "a b\nc\nd"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
        {"<style>p { color: red }</style><script>x < y</script>shown<!-- <b>not</b> -->", "shown"},
        {"1 < 2 and <3", "1 < 2 and <3"},
        {"<a href='x>y'>link</a>", "link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        EXPECT_EQ(plainTextOfHtml(c.html), c.plain);
    }
}
