#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/HtmlText.h"
#include "support/StyledHtml.h"

#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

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

// Which rule wins is CSS's: the more specific, then the later; a style of the
// element's own beats the sheet. Rules this reader cannot match (sibling
// combinators, other pseudo-classes) are dropped alone; a sheet for print
// does not apply; a sheet after the text applies as well.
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
        {"a sibling rule is dropped alone", "<style>p + p { color: #ff0000 } p { color: #00ff00 }</style><p>v</p><p>w</p>", "w", "#00ff00"},
        {"a hover rule is dropped", "<style>p:hover { color: #ff0000 }</style><p>w</p>", "w", "none"},
        {"a sheet for print", "<style>@media print { p { color: #ff0000 } }</style><p>w</p>", "w", "none"},
        {"a sheet for screens", "<style>@media screen, print { p { color: #ff0000 } }</style><p>w</p>", "w", "#ff0000"},
        {"a sheet after the text", "<p>w</p><style>p { color: #ff0000 }</style>", "w", "#ff0000"},
        {"comments in the sheet", "<style>/* p { color: #00ff00 } */ p { /* x */ color: #ff0000 }</style><p>w</p>", "w", "#ff0000"},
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
