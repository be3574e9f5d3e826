#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/HtmlText.h"
#include "support/StyledHtml.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <algorithm>
#include <limits>
#include <time.h>

using namespace platform;
using namespace testsupport;

namespace {

const QTextDocument& settled(const AttributedString& text)
{
    text.boundingSize(320);
    EXPECT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(text); }, 60000));
    text.boundingSize(320);
    return text.document();
}

QTextCharFormat formatOf(const QTextDocument& doc, const QString& word)
{
    const QTextCursor found = doc.find(word);
    EXPECT_FALSE(found.isNull()) << word.toStdString();
    QTextCursor cursor(const_cast<QTextDocument*>(&doc));
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}

QString colorOf(const QTextDocument& doc, const QString& word)
{
    const QTextCharFormat format = formatOf(doc, word);
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name() : QString("none");
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The reader's own work on `html`, in nanoseconds of this thread's time
// (the same however busy the machine is): the least of a few readings.
qint64 readingNs(const QString& html)
{
    qint64 least = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 3; ++i) {
        const qint64 start = threadCpuNs();
        const qint64 cost = htmlForLayout(html).cost;
        least = std::min(least, threadCpuNs() - start);
        EXPECT_GT(cost, 0);
    }
    return least;
}

} // namespace

// Qt is never handed a style sheet: this reader applies it, and Qt gets each
// element's declarations inline, so that rules over deep markup cost Qt no
// more than the text. Descendant and child rules over 25 to 250 nested spans
// show as written.
TEST(StyleSheetTest, RulesOverDeepMarkupShowAsWrittenWithoutQtMatchingThem)
{
    for (const int depth : {25, 50, 100, 250}) {
        SCOPED_TRACE(depth);
        const QString html = nestedSpansRecord(20, depth);
        const HtmlForLayout form = htmlForLayout(html);
        EXPECT_FALSE(form.html.contains(QStringLiteral("<style"))) << "Qt would match the sheet itself";
        EXPECT_FALSE(form.html.contains(QStringLiteral("span span")));
        EXPECT_TRUE(form.worthTrying()) << form.cost;
        const AttributedString text = AttributedString::fromHtml(html);
        const QTextDocument& doc = settled(text);
        for (const int d : {1, 2, 3, 4, depth / 2, depth}) {
            SCOPED_TRACE(d);
            const QString word = QStringLiteral("w%1x").arg(d);
            EXPECT_EQ(colorOf(doc, word), d >= 3 ? QString("#c00000") : d == 2 ? QString("#0000ff") : QString("none"));
            EXPECT_EQ(formatOf(doc, word).fontUnderline(), d >= 4);
        }
    }
}

// Which rule wins is CSS's: the more specific by ids, then classes, then
// types, then the later; a style of the element's own beats the sheet.
// Sibling combinators and first children match as CSS has them; rules this
// reader cannot match (other pseudo-classes) are dropped alone; a sheet for
// print does not apply; a sheet after the text, or hidden from old browsers
// in a comment, applies as well.
TEST(StyleSheetTest, TheCascadeIsCssOwn)
{
    const struct {
        const char* name;
        QString html;
        QString word;
        QString color;
    } cases[] = {
        {"a class beats two types", "<style>.x { color: #008000 } p span { color: #ff0000 }</style><p><span class=x>w</span></p>", "w", "#008000"},
        {"an id beats classes", "<style>#i { color: #0000ff } .x.y { color: #ff0000 }</style><p id=i class='x y'>w</p>", "w", "#0000ff"},
        {"the later of equals", "<style>p { color: #ff0000 } p { color: #00ff00 }</style><p>w</p>", "w", "#00ff00"},
        {"the element's own style", "<style>p { color: #ff0000 }</style><p style='color: #0000ff'>w</p>", "w", "#0000ff"},
        {"inherited from a matched parent", "<style>div.box { color: #800080 }</style><div class=box><b>w</b></div>", "w", "#800080"},
        {"a child rule skips grandchildren", "<style>div > b { color: #ff0000 }</style><div><i><b>w</b></i></div>", "w", "none"},
        {"an attribute", "<style>span[lang|=fr] { color: #ff8000 }</style><p><span lang=fr-CA>w</span></p>", "w", "#ff8000"},
        {"a link", "<style>a:link { color: #008080 }</style><p><a href='https://x.invalid/'>w</a></p>", "w", "#008080"},
        {"an id beats 101 classes", "<style>#i { color: #0000ff } " + QString(".c").repeated(101) + " { color: #ff0000 }</style><p id=i class=c>w</p>", "w", "#0000ff"},
        {"a class beats 101 types", "<style>.x { color: #0000ff } " + QString("div ").repeated(100) + "p { color: #ff0000 }</style>" + QString("<div>").repeated(100) + "<p class=x>w</p>", "w", "#0000ff"},
        {"an adjacent sibling", "<style>p + p { color: #ff0000 }</style><p>v</p><p>w</p>", "w", "#ff0000"},
        {"the first is no adjacent sibling", "<style>p + p { color: #ff0000 }</style><p>v</p><p>w</p>", "v", "none"},
        {"an adjacent sibling is the element just before", "<style>h1 + p { color: #ff0000 }</style><h1>t</h1><div>d</div><p>w</p>", "w", "none"},
        {"a later sibling", "<style>h1 ~ p { color: #ff0000 }</style><h1>t</h1><div>d</div><p>w</p>", "w", "#ff0000"},
        {"a later sibling of an ancestor is none", "<style>h1 ~ p { color: #ff0000 }</style><h1>t</h1><div><p>w</p></div>", "w", "none"},
        {"siblings below a child", "<style>div > p + p { color: #ff0000 }</style><div><p>v</p><p>w</p></div>", "w", "#ff0000"},
        {"a first child", "<style>li:first-child { color: #ff0000 }</style><ul><li>w</li><li>v</li></ul>", "w", "#ff0000"},
        {"a second child", "<style>li:first-child { color: #ff0000 }</style><ul><li>v</li><li>w</li></ul>", "w", "none"},
        {"text before a first child", "<style>b:first-child { color: #ff0000 }</style><p>v <b>w</b></p>", "w", "#ff0000"},
        {"a hover rule is dropped alone", "<style>p:hover { color: #ff0000 } p { color: #00ff00 }</style><p>w</p>", "w", "#00ff00"},
        {"a sheet hidden in a comment", "<style><!-- p { color: #ff0000 } b { color: #0000ff } --></style><p>w</p>", "w", "#ff0000"},
        {"marks of a comment between rules", "<style>b { color: #0000ff } --> <!-- p { color: #ff0000 }</style><p>w</p>", "w", "#ff0000"},
        {"a sheet for print", "<style>@media print { p { color: #ff0000 } }</style><p>w</p>", "w", "none"},
        {"a sheet for screens", "<style>@media screen, print { p { color: #ff0000 } }</style><p>w</p>", "w", "#ff0000"},
        {"a sheet after the text", "<p>w</p><style>p { color: #ff0000 }</style>", "w", "#ff0000"},
        {"a sheet in capitals first", "<STYLE>P { color: #ff0000 }</STYLE><p>w</p>", "w", "#ff0000"},
        {"a sheet in mixed case", "<p>y</p><sTyLe type=text/css>p { color: #ff0000 }</sTyLe><p>w</p>", "w", "#ff0000"},
        {"comments in the sheet", "<style>/* p { color: #00ff00 } */ p { /* x */ color: #ff0000 }</style><p>w</p>", "w", "#ff0000"},
        {"a brace in a string keeps its rule", "<style>p { font-family: \"a}b\"; color: #ff0000 }</style><p>w</p>", "w", "#ff0000"},
        {"a brace in a string keeps later rules", "<style>b { font-family: 'x}' } p { color: #ff0000 }</style><p>w</p>", "w", "#ff0000"},
        {"a sheet inside a script is none", "<script><style>p { color: #ff0000 }</style></script><p>w</p>", "w", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(htmlForLayout(c.html).html.contains(QStringLiteral("<style")));
        const AttributedString text = AttributedString::fromHtml(c.html);
        EXPECT_EQ(colorOf(settled(text), c.word), c.color);
    }
}

// A sheet whose matching would cost more than the text is worth is dropped:
// thousands of rules tried on thousands of elements leave the text as
// written without them, still taking its form.
TEST(StyleSheetTest, ASheetPastTheReadersBudgetIsDropped)
{
    QString html = QStringLiteral("<style>");
    for (int i = 0; i < 3000; ++i)
        html += QStringLiteral("span { color: #ff0000; margin-left: %1px }\n").arg(i % 7);
    html += QStringLiteral("</style><p>") + QStringLiteral("<span>w </span>").repeated(2000) + QStringLiteral("</p>");
    const HtmlForLayout form = htmlForLayout(html);
    EXPECT_TRUE(form.worthTrying());
    EXPECT_FALSE(form.html.contains(QStringLiteral("color")));
    const AttributedString text = AttributedString::fromHtml(html);
    EXPECT_EQ(colorOf(settled(text), "w"), QString("none"));
}

// A sheet costs the reader what it holds: the characters its selectors
// compare and the declarations it writes count against the text's budget.
// Hostile sheets (rules tried on long attributes, a long declaration over
// many paragraphs, a selector of thousands of classes) cost the reader about
// what a text of their length without a sheet costs, Qt is given no more
// than a few times their length, and their text shows.
TEST(StyleSheetTest, AHostileSheetCostsWhatItHolds)
{
    const QString plain = QStringLiteral("<p>x</p>").repeated(8 * 1024);
    const double plainNsPerCharacter = double(readingNs(plain)) / double(plain.size());
    for (const HostileSheet& hostile : hostileSheets()) {
        SCOPED_TRACE(hostile.name);
        const HtmlForLayout form = htmlForLayout(hostile.html);
        EXPECT_LE(form.html.size(), 4 * hostile.html.size());
        EXPECT_LE(double(readingNs(hostile.html)), 5 * plainNsPerCharacter * double(hostile.html.size()));
        const AttributedString text = AttributedString::fromHtml(hostile.html);
        EXPECT_TRUE(settled(text).toPlainText().contains(QStringLiteral("x")));
    }
}

// Line height and indent reach every paragraph inside the element that
// sets them, from a sheet or its own style, as CSS hands them down; a
// paragraph's own wins.
TEST(StyleSheetTest, AContainersLineHeightAndIndentReachItsParagraphs)
{
    const struct {
        const char* name;
        QString html;
    } cases[] = {
        {"from the sheet", "<style>div.story { line-height: 300%; text-indent: 30px }</style>"
                           "<div class=story><p>a</p><p>b</p><blockquote><p>c</p></blockquote><p style='line-height:100%'>d</p></div>"},
        {"from its own style", "<div style='line-height: 300%; text-indent: 30px'><p>a</p><p>b</p>"
                               "<blockquote><p>c</p></blockquote><p style='line-height:100%'>d</p></div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedString text = AttributedString::fromHtml(c.html);
        const QTextDocument& doc = settled(text);
        for (const char* word : {"a", "b", "c"}) {
            SCOPED_TRACE(word);
            const QTextBlockFormat format = doc.find(QString::fromLatin1(word)).block().blockFormat();
            EXPECT_EQ(format.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
            EXPECT_EQ(format.lineHeight(), 300);
            EXPECT_EQ(format.textIndent(), 30);
        }
        EXPECT_EQ(doc.find(QStringLiteral("d")).block().blockFormat().lineHeight(), 100);
    }
}
