#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/HtmlText.h"

#include <QElapsedTimer>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace platform;

namespace {

QString nested(const QString& open, const QString& close, int levels, const QString& inside = "x")
{
    return open.repeated(levels) + inside + close.repeated(levels);
}

// How deep Qt nested the tables it built.
int tableDepth(const QTextFrame* frame)
{
    int deepest = 0;
    for (const QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, tableDepth(child));
    return deepest + (qobject_cast<const QTextTable*>(frame) ? 1 : 0);
}

int tableDepth(const AttributedString& text)
{
    return tableDepth(text.document().rootFrame());
}

struct Form {
    int lists = 0;
    int links = 0;
    int headings = 0;
    int pictures = 0;
    int struck = 0;
};

// What of an HTML text's form Qt's document holds.
Form formOf(const QTextDocument& doc)
{
    Form form;
    QSet<QTextList*> lists;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            lists.insert(block.textList());
        form.headings += block.blockFormat().headingLevel() > 0 ? 1 : 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            form.links += f.isAnchor() ? 1 : 0;
            form.pictures += f.isImageFormat() ? 1 : 0;
            form.struck += f.fontStrikeOut() ? 1 : 0;
        }
    }
    form.lists = int(lists.size());
    return form;
}

// A news article of about `kib` KiB: headings, paragraphs with links, lists and pictures.
QString article(int kib)
{
    QString html;
    for (int i = 0; html.size() < kib * 1024; ++i)
        html += QStringLiteral("<h2>Heading %1</h2><p>Lorem ipsum dolor sit amet, <a href='https://news.invalid/%1'>"
                               "consectetur</a> adipiscing elit, sed do <b>eiusmod</b> tempor incididunt ut labore "
                               "et dolore magna aliqua &amp; more.</p><ul><li>a point</li><li>another, "
                               "<i>longer</i></li></ul><ol><li>one</li><li>two</li></ol>"
                               "<p><img src='photo%1.png' alt='Photo %1' width='300' height='200'></p>")
                    .arg(i);
    return html;
}

const QString table = "<table><tr><td>";
const QString endTable = "</td></tr></table>";

} // namespace

// HTML whose import would hold the window for seconds, spin for minutes or
// overflow the stack comes out as its plain text, at once, however its
// markup hides the nesting from a reader that takes quotes otherwise.
TEST(HtmlTextTest, HtmlPastTheLimitsShowsAsPlainText)
{
    const struct {
        const char* name;
        QString html;
        QString shown;
    } cases[] = {
        {"9 nested tables", nested(table, endTable, 9), "x"},
        {"20 nested tables", nested(table, endTable, 20), "x"},
        {"5,000 unclosed tables", table.repeated(5000) + "x", "x"},
        {"50,000 nested bold", "<b>" + QString("<b>").repeated(50000) + "x", "x"},
        {"100,000 divs", QString("<div>").repeated(100000) + "x", "x"},
        // A quote inside a tag is part of a name, not the start of a value.
        {"20 tables behind a quote", "<b a'>" + nested(table, endTable, 20) + "'>", "x\n\n'>"},
        {"4,000 tables behind a quote", "<b a'>" + table.repeated(4000) + "x'>", "x'>"},
        {"tables behind a double quote", "<b a\">" + table.repeated(4000) + "x\">", "x\">"},
        {"tables in upper case", QString("<TABLE><TR><TD>").repeated(4000) + "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(htmlForLayout(c.html).tooDeep);
        QElapsedTimer clock;
        clock.start();
        const AttributedString text = AttributedString::fromHtml(c.html);
        EXPECT_EQ(text.string(), c.shown);
        EXPECT_EQ(tableDepth(text), 0);
        EXPECT_FALSE(awaitsItsForm(text));
        EXPECT_GT(text.boundingSize(300).height, 0);
    }
}

// Whatever the markup, Qt is given only what this reader read, so what Qt
// builds stays within the bounds: tags it would read otherwise are escaped
// or dropped, and every element is closed where this reader closed it.
TEST(HtmlTextTest, QtBuildsNoMoreThanTheReaderCounted)
{
    const struct {
        const char* name;
        QString html;
    } cases[] = {
        {"quote in a name", "<b a'>" + nested(table, endTable, 8) + "'>" + nested(table, endTable, 8)},
        {"quotes around a name", QString("<\"table\"><tr><td>").repeated(40) + "x"},
        {"entity in a name", QString("<t&#97;ble><tr><td>").repeated(40) + "x"},
        {"space before a name", QString("< table><tr><td>").repeated(40) + "x"},
        {"cells without tables", nested("<td><div>", "</div></td>", 40)},
        {"table in a value", QString("<img alt='<table>'>").repeated(40) + nested(table, endTable, 8)},
        {"paragraphs of bold", QString("<p><b>x").repeated(2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlForLayout form = htmlForLayout(c.html);
        ASSERT_FALSE(form.tooDeep);
        QTextDocument doc;
        doc.setHtml(form.html);
        EXPECT_LE(tableDepth(doc.rootFrame()), 8);
    }
    // A new paragraph ends the bold of the last: runs stay side by side.
    EXPECT_TRUE(htmlForLayout(QString("<p><b>x").repeated(3)).html.startsWith("<p><b>x</b></p><p><b>x</b></p>"));
}

// What real texts hold keeps its form, whatever its length: a long article
// with headings, lists, links and pictures, a word-processor export, a price
// sheet in nested tables with a struck-out old price, a short text with a
// photo pasted into it.
TEST(HtmlTextTest, OrdinaryHtmlKeepsItsForm)
{
    const QString price = "<table border=1><tr><td>Tea</td><td>";
    const QString endPrice = "</td></tr><tr><td>was <s>12.00</s></td><td>now 9.99</td></tr></table>";
    QString export64;
    export64 += "<html><head><meta charset='utf-8'><style>p.MsoNormal { margin: 0 } h1 { color: #333 }</style>"
                "</head><body>";
    while (export64.size() < 80 * 1024)
        export64 += "<h1 class=MsoTitle>Report</h1><p class=MsoNormal style='font-size:11.0pt'><span lang=EN-GB>"
                    "Quarterly figures &ndash; see the <a href='#t'>table</a></span></p>"
                    "<ol start=3><li>third</li><li>fourth</li></ol>";
    export64 += "</body></html>";
    // A PNG's signature, then no more than its length costs.
    const QString photo = "data:image/png;base64,iVBORw0KGgoA" + QString("A").repeated(190 * 1024);
    const struct {
        const char* name;
        QString html;
        int tables;
        Form least;
    } cases[] = {
        {"150 KiB article", article(150), 0, {2, 2, 2, 2, 0}},
        {"200 KiB article", article(200), 0, {2, 2, 2, 2, 0}},
        {"word-processor export over 64 KiB", export64, 0, {1, 1, 1, 0, 0}},
        {"price sheet in 5 nested tables", nested(price, endPrice, 5), 5, {0, 0, 0, 0, 5}},
        {"a pasted photo", "<p>Our shop <img src=\"" + photo + "\" alt='shop'> at night</p>", 0, {0, 0, 0, 1, 0}},
        {"unclosed rows and cells", "<table>" + QString("<tr><td>a<td>b").repeated(300) + "</table>", 1, {}},
        {"unclosed list items", "<ul>" + QString("<li>item").repeated(500) + "</ul>", 0, {1, 0, 0, 0, 0}},
        {"a '>' inside a quoted value", nested("<span title='>'>", "</span>", 40), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlForLayout form = htmlForLayout(c.html, [](const QString&) { return QString("x-inline:1"); });
        EXPECT_TRUE(form.laysOutInPlace()) << form.cost;
        const AttributedString text = AttributedString::fromHtml(c.html);
        EXPECT_FALSE(awaitsItsForm(text));
        EXPECT_EQ(tableDepth(text), c.tables);
        const Form got = formOf(text.document());
        EXPECT_GE(got.lists, c.least.lists);
        EXPECT_GE(got.links, c.least.links);
        EXPECT_GE(got.headings, c.least.headings);
        EXPECT_GE(got.pictures, c.least.pictures);
        EXPECT_GE(got.struck, c.least.struck);
    }
}

// A text too costly to judge from its counts is laid out once off the main
// thread: shown plain meanwhile, it takes its form when Qt is quick with it,
// and keeps its plain text when Qt is not.
TEST(HtmlTextTest, ATextTooCostlyToJudgeIsTriedOffTheMainThread)
{
    // A long address costs Qt next to nothing.
    const QString quick = "<ul><li><a href='https://example.invalid/" + QString("a").repeated(600 * 1024)
        + "'>link</a></li></ul>";
    ASSERT_FALSE(htmlForLayout(quick).laysOutInPlace());
    ASSERT_TRUE(htmlForLayout(quick).worthTrying());
    const AttributedString shown = AttributedString::fromHtml(quick);
    EXPECT_TRUE(awaitsItsForm(shown));
    EXPECT_EQ(shown.string(), QString::fromUtf8("\u2022 link"));
    auto owner = std::make_shared<int>();
    bool heard = false;
    shown.whenPicturesArrive(owner, [&] { heard = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(shown); }));
    EXPECT_TRUE(heard);
    EXPECT_EQ(formOf(shown.document()).links, 1);
    EXPECT_EQ(formOf(shown.document()).lists, 1);
    // Known now: the next one has its form at once.
    EXPECT_FALSE(awaitsItsForm(AttributedString::fromHtml(quick)));

    // 8,000 table rows take Qt seconds: their plain text stays, for good.
    const QString slow = "<table>" + QString("<tr><td>a</td><td>b b b</td><td>c</td><td>d</td></tr>").repeated(8000)
        + "</table>";
    ASSERT_TRUE(htmlForLayout(slow).worthTrying());
    const AttributedString plain = AttributedString::fromHtml(slow);
    EXPECT_TRUE(awaitsItsForm(plain));
    ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(plain); }));
    EXPECT_EQ(tableDepth(plain), 0);
    EXPECT_TRUE(plain.string().startsWith("a b b b c d\na b b b c d"));
    const AttributedString again = AttributedString::fromHtml(slow);
    EXPECT_FALSE(awaitsItsForm(again));
    EXPECT_EQ(tableDepth(again), 0);
}

TEST(HtmlTextTest, PlainTextIsWhatAReaderSees)
{
    const struct {
        QString html;
        QString plain;
    } cases[] = {
        {"<b>Fish</b> &amp; <i>chips</i>", "Fish & chips"},
        {"&lt;tag&gt; &quot;q&quot; &apos;a&apos; caf&eacute; &#8364;&#x41; &euro;&nbsp;5",
         QString::fromUtf8("<tag> \"q\" 'a' café €A €\u00a05")},
        {"&alpha;&beta; &minus;1 &check; &hellip; &NotEqualTilde;",
         QString::fromUtf8("\u03b1\u03b2 \u22121 \u2713 \u2026 \u2242\u0338")},
        {"AT&T &unknown; &#0; &#xD800; &#; &#x;", "AT&T &unknown; &#0; &#xD800; &#; &#x;"},
        // Without a ';', as a browser reads them: legacy names, the longest that fits, and numbers.
        {"Fish &amp chips &lt y &copy2024 &notit; &AMP &Amp &#65B &#x42g &ampx;",
         QString::fromUtf8("Fish & chips < y \u00a92024 \u00acit; & &Amp AB Bg &x;")},
        {"<a href='?a=1&copy=2&amp;b'>link</a><img alt='&copy=&copy &notin &amp'>",
         QString::fromUtf8("link &copy=\u00a9 &notin &")},
        // A <pre> keeps its spaces and lines, but for the break right after it.
        {"before<pre>\n  int  x;\n\n\tif (a &amp;&amp; b)\r\n  <b>y</b>\n</pre>after   it",
         "before\n  int  x;\n\n\tif (a && b)\n  y\nafter it"},
        {"<p>a  b</p><pre>\n\nkept</pre><p>c  d</p>", "a b\n\n\nkept\n\nc d"},
        {"one<br>two<br/><br>three", "one\ntwo\n\nthree"},
        {"<p>one</p><p>two</p><div>  a  \n b </div><div><div>c</div></div>", "one\n\ntwo\n\na b\nc"},
        {"<h1>Title</h1>text", "Title\n\ntext"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
        {"<ul><li>milk<li>eggs</ul><ol><li>first</li><li>second</li></ol><ol start=7><li>seventh</ol>",
         QString::fromUtf8("\u2022 milk\n\u2022 eggs\n\n1. first\n2. second\n\n7. seventh")},
        {"Look: <img src='a.png' alt='a red &amp; white boat'> here", "Look: a red & white boat here"},
        {"<style>p { color: red }</style><script>x < y</script><noscript>Turn on scripts</noscript>"
         "<title>Page</title>shown<!-- <b>not</b> -->",
         "shown"},
        {"1 < 2 and <3", "1 < 2 and <3"},
        {"<a href='x>y'>link</a> <b a'>quoted'>", "link quoted'>"},
        {"unclosed <b", "unclosed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        EXPECT_EQ(plainTextOfHtml(c.html), c.plain);
    }
}

// Qt's form reads references as the plain form does, and an address keeps
// what only looks like one.
TEST(HtmlTextTest, QtsFormReadsReferencesAsABrowserDoes)
{
    const AttributedString text =
        AttributedString::fromHtml("<a href='shop?a=1&copy=2&amp;lang=en'>Fish &amp chips &copy2024</a>");
    EXPECT_EQ(text.string(), QString::fromUtf8("Fish & chips \u00a92024"));
    QStringList addresses;
    for (QTextBlock block = text.document().begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                addresses << it.fragment().charFormat().anchorHref();
    EXPECT_EQ(addresses, QStringList{"shop?a=1&copy=2&lang=en"});
}

TEST(HtmlTextTest, NamedEntitiesAreHtmls)
{
    EXPECT_EQ(htmlEntityCharacter(u"nbsp"), char32_t(0xA0));
    EXPECT_EQ(htmlEntityCharacter(u"Yuml"), char32_t(0x178));
    EXPECT_EQ(htmlEntityCharacter(u"check"), char32_t(0x2713));
    EXPECT_EQ(htmlEntityCharacter(u"NBSP"), std::nullopt);
    EXPECT_EQ(htmlEntityCharacter(u"bogus"), std::nullopt);
}
