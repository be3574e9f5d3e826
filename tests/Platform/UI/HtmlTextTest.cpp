#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/HtmlText.h"
#include "support/CostlyHtml.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace platform;
using namespace testsupport;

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

struct Form {
    int lists = 0;
    int links = 0;
    int headings = 0;
    int pictures = 0;
    int struck = 0;
    int bold = 0;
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
            form.bold += f.fontWeight() > QFont::Normal ? 1 : 0;
        }
    }
    form.lists = int(lists.size());
    return form;
}

const QString table = "<table><tr><td>";
const QString endTable = "</td></tr></table>";

// The text as shown at `width` once its layout is done, wherever it is done.
const QTextDocument& settled(const AttributedString& text, double width = 320)
{
    text.boundingSize(width);
    EXPECT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(text); }, 60000));
    text.boundingSize(width);
    return text.document();
}

// Two busy loops per core while it lives.
class BusyMachine {
public:
    BusyMachine()
    {
        for (int i = 0; i < 2 * std::max(1, QThread::idealThreadCount()); ++i)
            threads_.emplace_back([this] {
                volatile unsigned long long n = 0;
                while (!stop_)
                    n = n + 1;
            });
    }
    ~BusyMachine()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::vector<std::thread> threads_;
};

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
        const AttributedString text = AttributedString::fromHtml(c.html);
        const QTextDocument& doc = settled(text, 300);
        EXPECT_EQ(doc.toPlainText(), c.shown);
        EXPECT_EQ(tableDepth(doc.rootFrame()), 0);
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
        {"price sheet in 5 nested tables", priceSheet(5), 5, {0, 0, 0, 0, 5}},
        {"a pasted photo", "<p>Our shop <img src=\"" + photo + "\" alt='shop'> at night</p>", 0, {0, 0, 0, 1, 0}},
        {"unclosed rows and cells", "<table>" + QString("<tr><td>a<td>b").repeated(300) + "</table>", 1, {}},
        {"unclosed list items", "<ul>" + QString("<li>item").repeated(500) + "</ul>", 0, {1, 0, 0, 0, 0}},
        {"a '>' inside a quoted value", nested("<span title='>'>", "</span>", 40), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlForLayout form = htmlForLayout(c.html, [](const QString&) { return QString("x-inline:1"); });
        EXPECT_TRUE(form.worthTrying()) << form.cost;
        const AttributedString text = AttributedString::fromHtml(c.html);
        const QTextDocument& doc = settled(text);
        EXPECT_EQ(tableDepth(doc.rootFrame()), c.tables);
        const Form got = formOf(doc);
        EXPECT_GE(got.lists, c.least.lists);
        EXPECT_GE(got.links, c.least.links);
        EXPECT_GE(got.headings, c.least.headings);
        EXPECT_GE(got.pictures, c.least.pictures);
        EXPECT_GE(got.struck, c.least.struck);
    }
}

// Where a text is laid out is judged on what Qt's work grows with, never on
// its length alone nor on the clock: a short text in place, a costly one on a
// worker while its plain form shows, one Qt would take seconds over in its
// plain form for good.
TEST(HtmlTextTest, WhereATextIsLaidOutFollowsWhatQtsWorkGrowsWith)
{
    enum Where { inPlace, onAWorker, plainForGood };
    const struct {
        const char* name;
        QString html;
        Where where;
    } cases[] = {
        {"a short rich text", "<p>Fish &amp; <b>chips</b></p><ul><li>one</li><li>two</li></ul>", inPlace},
        {"a numbered list of 5,000 items", numberedList(5000), onAWorker},
        {"150 KiB article", article(150), onAWorker},
        {"a style sheet of 1,000 rules over 40 KB", styleSheetRecord(1000, 40) + "<b>end</b>", onAWorker},
        {"a style sheet of 3,000 rules over 111 KB", styleSheetRecord(3000, 111) + "<b>end</b>", onAWorker},
        {"224 KB of spaced bold and italic runs", runsInOneParagraph(224, " "), onAWorker},
        {"a list of 20,000 items in 100 KB", shortItems(20000), plainForGood},
        {"224 KB of bold and italic runs in one word", runsInOneParagraph(224, ""), plainForGood},
        {"a list of 40,000 items", shortItems(40000), plainForGood},
        // Shaped, broken by dictionary or unbreakable, a short text's
        // characters cost Qt many times what Latin ones do.
        {"a row of Thai", prose(Prose::thai, 200), inPlace},
        {"a row of Hindi", prose(Prose::hindi, 200), inPlace},
        {"14,000 characters of Thai", prose(Prose::thai, 14000), onAWorker},
        {"14,000 characters of Hindi", prose(Prose::hindi, 14000), onAWorker},
        {"4,000 characters of Latin", prose(Prose::latin, 4000), inPlace},
        {"one word of 14,000 letters", unbrokenWord(14000), onAWorker},
        {"one letter with 14,000 marks", markedLetter(14000), onAWorker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlForLayout form = htmlForLayout(c.html);
        EXPECT_EQ(form.laysOutInPlace(), c.where == inPlace) << form.cost;
        EXPECT_EQ(form.worthTrying(), c.where != plainForGood) << form.cost;
        const AttributedString text = AttributedString::fromHtml(c.html);
        // A width no other test lays these out at: what is not laid out in
        // place is left to a worker, and the main thread goes on.
        text.boundingSize(301);
        EXPECT_EQ(awaitsItsForm(text), c.where != inPlace);
        // What shows meanwhile is laid out in place, at every width: small at
        // the rate Qt shapes complex scripts on the main thread.
        if (awaitsItsForm(text)) {
            EXPECT_LE(plainTextCost(text.string(), HtmlLimits::perComplexCharacterInPlace), HtmlLimits::maxCostInPlace);
            EXPECT_FALSE(text.string().isEmpty());
        }
        const Form got = formOf(settled(text, 301));
        EXPECT_EQ(got.lists + got.bold > 0, c.where != plainForGood);
    }
}

// A 300 KiB article shows as written beside two busy loops per core, as it
// does on a quiet machine: laid out at its width on a worker, then swapped in,
// and kept, so that binding it again lays nothing out.
TEST(HtmlTextTest, ACostlyTextTakesTheSameFormOnABusyMachine)
{
    const QString html = article(300);
    ASSERT_FALSE(htmlForLayout(html).laysOutInPlace());
    std::optional<AttributedString> shown;
    {
        BusyMachine busy;
        shown = AttributedString::fromHtml(html);
        shown->boundingSize(320);
        EXPECT_TRUE(awaitsItsForm(*shown));
        EXPECT_TRUE(shown->string().startsWith("Heading 0\n\nLorem ipsum"));
        auto owner = std::make_shared<int>();
        bool heard = false;
        shown->whenChanged(owner, [&] { heard = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(*shown); }, 120000));
        EXPECT_TRUE(heard);
    }
    const QTextDocument& doc = shown->document();
    EXPECT_EQ(doc.textWidth(), 320);
    const Form form = formOf(doc);
    EXPECT_GE(form.headings, 100);
    EXPECT_GE(form.links, 100);
    EXPECT_GE(form.pictures, 100);
    EXPECT_GE(form.lists, 200);
    const AttributedString again = AttributedString::fromHtml(html);
    EXPECT_EQ(again.identity(), shown->identity());
    again.boundingSize(320);
    EXPECT_FALSE(awaitsItsForm(again));
    EXPECT_EQ(&again.document(), &doc);
}

// One text shown by several labels, each measuring again at the widths it
// asks when told of a change (four labels at a width each; two that each ask
// their natural width and more): every width is kept, so the text settles,
// instead of each arrival putting out another label's width to be laid out
// again.
TEST(HtmlTextTest, ATextShownBySeveralLabelsSettles)
{
    const struct {
        const char* name;
        std::vector<std::vector<double>> asked;
    } cases[] = {
        {"four labels at four widths", {{200}, {250}, {300}, {343}}},
        {"two labels asking several widths each", {{-1, 300, 343}, {-1, 250}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Its own text in each case, laid out by none before.
        const QString html = prose(Prose::thai, 14000) + QString::fromLatin1(c.name);
        std::vector<AttributedString> views;
        std::vector<std::shared_ptr<int>> owners;
        for (const auto& widths : c.asked) {
            views.push_back(AttributedString::fromHtml(html));
            owners.push_back(std::make_shared<int>(0));
            AttributedString view = views.back();
            view.whenChanged(owners.back(), [view, widths] {
                DispatchQueue::main().async([view, widths] {
                    for (double width : widths)
                        view.boundingSize(width);
                });
            });
            for (double width : widths)
                view.boundingSize(width);
        }
        ASSERT_TRUE(awaitsItsForm(views.front()));
        // Settled: asked at every width again, nothing is left to lay out.
        EXPECT_TRUE(runMainLoopUntil(
            [&] {
                for (size_t i = 0; i < views.size(); ++i)
                    for (double width : c.asked[i])
                        views[i].boundingSize(width);
                return Application::isIdle();
            },
            60000));
    }
}

// A label asks a costly text at its natural width and at its own: the app is
// not idle, so no screenshot or settled screen is taken, until both are laid
// out, and then the text shows its form at each.
TEST(HtmlTextTest, TheAppIsBusyUntilItsTextsHaveTheirForm)
{
    const AttributedString text = AttributedString::fromHtml(article(150));
    ASSERT_TRUE(runMainLoopUntil([] { return Application::isIdle(); }, 60000));
    text.boundingSize(-1);
    text.boundingSize(375);
    EXPECT_FALSE(Application::isIdle());
    ASSERT_TRUE(runMainLoopUntil([] { return Application::isIdle(); }, 60000));
    for (double width : {-1.0, 375.0}) {
        text.boundingSize(width);
        EXPECT_FALSE(awaitsItsForm(text)) << width;
        EXPECT_GE(formOf(text.document()).lists, 100) << width;
    }
}

// Texts asked for later never wait behind a costly one, and each costly text
// of the table, drawn as it stands, is drawn again once its form arrives (the
// main thread's longest work meanwhile is measured in player_bench).
TEST(HtmlTextTest, TheMainLoopAnswersWhileTextsLoad)
{
    const AttributedString costly = AttributedString::fromHtml(numberedList(5000) + "<p>costly</p>");
    costly.boundingSize(300);
    ASSERT_TRUE(awaitsItsForm(costly));
    const AttributedString later = AttributedString::fromHtml(article(40));
    later.boundingSize(300);
    ASSERT_TRUE(awaitsItsForm(later));
    ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(later); }, 30000));
    EXPECT_TRUE(awaitsItsForm(costly)) << "the later text waited for the costly one";

    const struct {
        const char* name;
        QString html;
    } cases[] = {
        {"300 KiB article", article(300) + "<p>stall</p>"},
        {"style sheet", styleSheetRecord(3000, 111)},
        {"smaller style sheet", styleSheetRecord(1000, 40) + "<p>stall</p>"},
        {"20,000 items", shortItems(20000)},
        {"runs in one word", runsInOneParagraph(224, "")},
        {"5,000 numbered items", numberedList(5000) + "<p>stall</p>"},
        {"huge cell padding", "<table cellpadding=\"100000000\"><tr><td>a</td></tr></table><p>stall</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AttributedString> text;
        QImage canvas(320, 480, QImage::Format_ARGB32_Premultiplied);
        QTimer::singleShot(0, [&] {
            text = AttributedString::fromHtml(c.html);
            QPainter painter(&canvas);
            painter.setClipRect(canvas.rect());
            text->draw(painter, 0, 0, 320, TextAlignment::left);
        });
        bool drawn = false;
        platform::runMainLoopUntil(
            [&] {
                if (!text || awaitsItsForm(*text))
                    return false;
                // What the window does once the form arrives.
                QPainter painter(&canvas);
                painter.setClipRect(canvas.rect());
                text->draw(painter, 0, 0, 320, TextAlignment::left);
                return drawn = true;
            },
            60000);
        EXPECT_TRUE(drawn);
        ASSERT_TRUE(text);
        EXPECT_FALSE(awaitsItsForm(*text));
    }
}

// Magnitudes past Qt's fixed-point range reach it within a few thousand
// pixels, in attributes, styles and style sheets alike: the text is laid out
// and stays a readable height.
TEST(HtmlTextTest, HostileMagnitudesReachQtWithinBounds)
{
    const struct {
        const char* name;
        QString html;
        QString given;
    } cases[] = {
        {"cell padding", "<table cellpadding=\"100000000\"><tr><td>a</td></tr></table>", "cellpadding=\"2000\""},
        // Padding counts twice in every row, spacing once between rows.
        {"cell padding over rows", "<table cellpadding=100000000><tr><td>a<tr><td>b<tr><td>c<tr><td>d</table>",
         "cellpadding=\"500\""},
        {"cell spacing and padding over rows",
         "<table cellspacing='1600' cellpadding='1000'><td>a<tr><td>b<tr><td>c<tr><td>d</table><p>after</p>",
         "cellspacing=\"400\" cellpadding=\"250\""},
        {"line height in percent", "<p style=\"line-height:100000000%\">a</p>", "line-height:1000%"},
        {"picture size", "<img width=2000000000 height=2000000000>", "width=\"4000\" height=\"4000\""},
        {"spans", "<table><tr><td colspan=2000000000 rowspan=99999999999999>a</td></tr></table>",
         "colspan=\"100\" rowspan=\"100\""},
        {"style sheet", "<style>p { margin-left: 1e9px; line-height: 100000000% }</style><p>a</p>",
         "margin-left:4000px;line-height:1000%;"},
        {"font size", "<span style='font-size:99999999px'>a</span>", "font-size:4000px"},
        {"hidden in a colour", "<p style='color:#100000; margin-top:-99999999pt'>a</p>",
         "color:#100000; margin-top:-3000pt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(htmlForLayout(c.html).html.contains(c.given)) << htmlForLayout(c.html).html.toStdString();
        const AttributedString text = AttributedString::fromHtml(c.html);
        const QTextDocument& doc = settled(text);
        EXPECT_LE(doc.size().height(), 12000);
        EXPECT_LE(doc.size().width(), 12000);
    }
}

// Each length alone within bounds, a text can still ask for more height than
// Qt's layout can ever finish: such a text shows plain, at once, and no
// worker is left spinning on it.
TEST(HtmlTextTest, TextsTallerThanQtCanLayOutShowPlain)
{
    const auto times = [](const QString& part, int n) {
        QString out;
        for (int i = 0; i < n; ++i)
            out += part;
        return out;
    };
    const struct {
        const char* name;
        QString html;
    } cases[] = {
        {"margins", times("<p style='margin-top:4000px'>x</p>", 3000)},
        {"a huge font's lines", "<p style='font-size:4000px;line-height:1000%'>" + times("x<br>", 250) + "</p>"},
        {"pictures", times("<img height=4000px>", 2100)},
        {"a style sheet's rule", "<style>p { margin-top: 4000px }</style>" + times("<p>x</p>", 3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops here rather than hand Qt a layout it never ends.
        ASSERT_FALSE(htmlForLayout(c.html).worthTrying());
        const AttributedString text = AttributedString::fromHtml(c.html);
        const QTextDocument& doc = settled(text);
        EXPECT_LE(doc.size().height(), 8'000'000);
    }
    // Counted generously, but not so that ordinary long texts go plain.
    EXPECT_TRUE(htmlForLayout(article(300)).worthTrying());
    EXPECT_TRUE(htmlForLayout(times("<p style='margin: 12px 0; font-size: 48px'>A heading</p>", 4000)).worthTrying());
}

// Every list marker shows whole inside the text's own bounds, however many
// digits it has, and a list numbered from elsewhere starts there.
TEST(HtmlTextTest, ListMarkersShowWhole)
{
    auto render = [](const QString& html, double fontSize) {
        const AttributedString text = AttributedString::fromHtml(
            QStringLiteral("<span style='font-size: %1px'>").arg(fontSize, 0, 'f', 1) + html + "</span>");
        const Size size = text.boundingSize(200);
        // 40 blank points to the text's left, where a cut-off marker would fall.
        QImage image(240, int(size.height) + 1, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        text.draw(painter, 40, 0, 200, TextAlignment::left);
        return std::pair{image, text};
    };
    auto leftmostInk = [](const QImage& image, int top, int bottom) {
        for (int x = 0; x < image.width(); ++x)
            for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
                if (qGray(image.pixel(x, y)) < 160)
                    return x;
        return image.width();
    };
    for (double fontSize : {12.0, 17.0, 28.0}) {
        SCOPED_TRACE(fontSize);
        const auto [image, text] = render(numberedList(12) + "<ol type=I><li>a</li><li>b</li><li>c</li><li>d</li>"
                                                                 "<li>e</li><li>f</li><li>g</li><li>h</li></ol>"
                                                                 "<ol type=I start=3999><li>x</li></ol>",
                                          fontSize);
        EXPECT_GE(leftmostInk(image, 0, image.height()), 40) << "a marker is cut off at the text's left edge";
        EXPECT_LT(leftmostInk(image, 0, image.height()), 60) << "no marker drawn";
    }
    // "<ol start=10>"'s first item reads as the tenth item of a list from 1.
    const auto [fromTen, tenText] = render("<ol start=10><li>x</li></ol>", 17);
    const auto [fromOne, oneText] = render(numberedList(10).replace(QRegularExpression("item \\d+"), "x"), 17);
    const QTextDocument& doc = oneText.document();
    const QRectF tenth = doc.documentLayout()->blockBoundingRect(doc.lastBlock());
    const int tenthOfTen = leftmostInk(fromTen, 0, int(tenth.height()));
    EXPECT_NEAR(tenthOfTen, leftmostInk(fromOne, int(tenth.top()), int(tenth.bottom())), 1);
    EXPECT_LT(tenthOfTen, leftmostInk(fromOne, 0, int(tenth.height())) - 3) << "reads as the first";

    // Bullets take the text's colour: white on black, as a dark screen shows them.
    auto brightInk = [](const QString& html) {
        const AttributedString white = AttributedString::fromHtml("<font color='#ffffff'>" + html + "</font>",
                                                                  Font::systemFont(17), {}, Color::whiteColor());
        QImage image(240, int(white.boundingSize(200).height) + 1, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        white.draw(painter, 40, 0, 200, TextAlignment::left);
        painter.end();
        int bright = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                bright += qGray(image.pixel(x, y)) > 160 ? 1 : 0;
        return bright;
    };
    const int letter = brightInk("<p>x</p>");
    ASSERT_GT(letter, 4);
    for (const char* type : {"disc", "circle", "square"}) {
        SCOPED_TRACE(type);
        EXPECT_GE(brightInk(QStringLiteral("<ul type=%1><li>x</li></ul>").arg(type)), letter + 4) << "no bullet drawn";
    }
}

// Each list numbers its items as the page says: from its start, downward
// when reversed, from an item's value on; each list's markers fit beside it
// without moving any other list; a right-to-left list's markers stand on its
// right; a self-drawn marker is drawn in a colour meant for the page.
TEST(HtmlTextTest, ListsNumberAsWrittenAndTheirMarkersFitTheirList)
{
    struct Shown {
        QImage image;
        AttributedString text;
    };
    // Drawn 200 points wide, 40 blank points to the text's left, in black on light grey.
    auto render = [](const QString& html) {
        const AttributedString text =
            AttributedString::fromHtml("<span style='font-size:17px'>" + html + "</span>", Font::systemFont(17));
        const Size size = text.boundingSize(200);
        QImage image(280, int(size.height) + 1, QImage::Format_RGB32);
        image.fill(QColor(0xdd, 0xdd, 0xdd));
        QPainter painter(&image);
        text.draw(painter, 40, 0, 200, TextAlignment::left);
        return Shown{image, text};
    };
    auto nthBlock = [](const QTextDocument& doc, int n) {
        QTextBlock block = doc.begin();
        for (int i = 0; i < n; ++i)
            block = block.next();
        return block;
    };
    // Where block `n`'s first line starts and ends, in the image.
    auto lineOf = [&](const Shown& shown, int n) {
        const QTextBlock block = nthBlock(shown.text.document(), n);
        const QRectF rect = shown.text.document().documentLayout()->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineAt(0);
        return QRectF(40 + rect.left() + line.naturalTextRect().left(), rect.top() + line.y(),
                      line.naturalTextWidth(), line.height());
    };
    // The marker of block `n`: what is drawn left of its line.
    auto markerOf = [&](const Shown& shown, int n) {
        const QRectF line = lineOf(shown, n);
        return shown.image.copy(QRect(0, int(line.top()) + 1, int(line.left()), int(line.height()) - 2));
    };
    auto darkInk = [](const QImage& image, const QRect& area) {
        int dark = 0;
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
                dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
        return dark;
    };
    const auto same = [&](const QString& html, int item, const QString& asWritten, int writtenItem = 0) {
        SCOPED_TRACE(html.toStdString());
        const QImage got = markerOf(render(html), item);
        const QImage expected = markerOf(render(asWritten), writtenItem);
        EXPECT_GT(darkInk(expected, expected.rect()), 10);
        EXPECT_EQ(got, expected) << "marker of item " << item << " should read as in " << asWritten.toStdString();
    };
    same("<ol reversed><li>x</li><li>x</li><li>x</li></ol>", 0, "<ol start=3><li>x</li></ol>");
    same("<ol reversed><li>x</li><li>x</li><li>x</li></ol>", 2, "<ol start=0><li>x</li><li>x</li></ol>", 1);
    same("<ol reversed start=9><li>x</li><li>x</li></ol>", 1, "<ol start=8><li>x</li></ol>");
    same("<ol><li>x</li><li value=7>x</li><li>x</li></ol>", 1, "<ol start=7><li>x</li></ol>");
    same("<ol><li>x</li><li value=7>x</li><li>x</li></ol>", 2, "<ol start=8><li>x</li></ol>");
    same("<ol start=-3><li>x</li><li>x</li></ol>", 1, "<ol start=-2><li>x</li></ol>");
    EXPECT_NE(markerOf(render("<ol start=-3><li>x</li></ol>"), 0), markerOf(render("<ol start=3><li>x</li></ol>"), 0));

    // One wide marker moves its own list over, not the lists after it.
    const QString nestedLists = "<ul><li>a<ul><li>b<ul><li>c<ul><li>deep</li></ul></li></ul></li></ul></li></ul>";
    const Shown alone = render(nestedLists);
    const Shown besideWide = render("<ol type=I start=3999><li>wide</li></ol>" + nestedLists);
    EXPECT_EQ(lineOf(besideWide, 4).left(), lineOf(alone, 3).left());
    EXPECT_GT(lineOf(besideWide, 0).left(), lineOf(alone, 0).left());
    EXPECT_LE(lineOf(besideWide, 4).right(), 240);
    // The lists inside a wide one move with it.
    const Shown insideWide = render("<ol start=99999><li>wide<ul><li>inside</li></ul></li></ol>");
    EXPECT_GT(lineOf(insideWide, 1).left(), lineOf(insideWide, 0).left());

    // A right-to-left list's markers stand right of its text, in its indent.
    const Shown rtl = render(QString::fromUtf8("<ol dir='rtl' start=11><li>שלום</li></ol>"));
    const QRectF rtlLine = lineOf(rtl, 0);
    EXPECT_GT(darkInk(rtl.image, QRect(int(rtlLine.right()) + 1, int(rtlLine.top()), 60, int(rtlLine.height()))), 10);
    EXPECT_EQ(darkInk(rtl.image, QRect(0, int(rtlLine.top()), int(rtlLine.left()) - 1, int(rtlLine.height()))), 0);

    // An item's colour that goes with its own background is not the marker's,
    // which stands on the page: "11." shows in the text's colour.
    for (const char* html : {"<ol start=11><li><span style='color:white;background-color:#333'>eleven</span></li></ol>",
                             "<ol start=11><li style='color:white;background-color:#333'>eleven</li></ol>"}) {
        SCOPED_TRACE(html);
        const Shown shown = render(html);
        EXPECT_GT(darkInk(shown.image, markerOf(shown, 0).rect()), 10) << "the marker cannot be seen on the page";
    }
}

// A label shows only what is drawn inside it: every list's markers are drawn
// within the text's width, however wide the widest of them is in its own
// item's font, whether Qt or this reader numbers them, nested or right to left.
TEST(HtmlTextTest, EveryListMarkerIsDrawnInsideItsText)
{
    const auto list = [](int items, const QString& attributes = {}, const QString& biggerFrom = {}) {
        QString html = "<ol" + attributes + ">";
        for (int i = 1; i <= items; ++i)
            html += QString::number(i) == biggerFrom || (!biggerFrom.isEmpty() && i > biggerFrom.toInt())
                ? QStringLiteral("<li style='font-size:40px'>item</li>")
                : QStringLiteral("<li>item</li>");
        return html + "</ol>";
    };
    const struct {
        const char* name;
        QString html;
        double width;
    } cases[] = {
        {"twelve items", list(12), 375},
        {"a narrow text", list(12), 60},
        {"the last items in a bigger font", list(12, {}, "10"), 375},
        {"numbered from 8, the last items bigger", list(4, " start=8", "3"), 375},
        {"the longest roman numeral inside the list", list(40, " type=I"), 375},
        {"nested", "<ol><li>a" + list(40, " type=i") + "</li><li>b</li></ol>", 375},
        {"right to left, the last items bigger", "<div dir=rtl>" + list(12, {}, "10") + "</div>", 375},
        {"right to left, roman", "<div dir=rtl>" + list(40, " type=I") + "</div>", 375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedString text = AttributedString::fromHtml(c.html, Font::systemFont(17));
        const Size size = text.boundingSize(c.width);
        // Drawn with room on both sides and no clip, as nothing would cut it.
        const int room = 200;
        QImage image(int(c.width) + 2 * room, int(size.height) + 1, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            text.draw(painter, room, 0, c.width, TextAlignment::natural);
        }
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    left = std::min(left, x - room);
                    right = std::max(right, x - room);
                }
        ASSERT_GE(right, 0) << "nothing drawn";
        EXPECT_GE(left, 0) << "a marker is drawn left of the text";
        EXPECT_LT(right, int(c.width)) << "a marker is drawn right of the text";
    }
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
        // Numbered as the rich form numbers them.
        {"<ol start=-3><li>a<li>b</ol><ol start=0><li>c</ol>", "-3. a\n-2. b\n\n0. c"},
        {"<ol reversed><li>a<li>b<li>c</ol><ol reversed start=10><li>d<li>e</ol>", "3. a\n2. b\n1. c\n\n10. d\n9. e"},
        {"<ol reversed><li>a<ol reversed><li>x<li>y</ol><li>b</ol>", "2. a\n2. x\n1. y\n1. b"},
        {"<ol><li>a<li value=7>b<li>c<li value='-1'>d<li>e</ol>", "1. a\n7. b\n8. c\n-1. d\n0. e"},
        {"<ul><li value=5>bullet</ul>", QString::fromUtf8("\u2022 bullet")},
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

// A frame draws what was laid out: a text is laid out once for each width it
// is shown at, not again at every frame nor when it is measured at another.
TEST(HtmlTextTest, ATextIsLaidOutOncePerWidth)
{
    const AttributedString text = AttributedString::fromHtml("<p>Fish &amp; <b>chips</b>, " + QString("word ").repeated(300)
                                                             + "</p><ol><li>one</li><li>two</li></ol>");
    ASSERT_FALSE(awaitsItsForm(text));
    const Size wide = text.boundingSize(300);
    const QTextDocument& doc = text.document();
    int layouts = 0;
    QObject::connect(doc.documentLayout(), &QAbstractTextDocumentLayout::update, [&] { ++layouts; });
    QImage canvas(300, 200, QImage::Format_ARGB32_Premultiplied);
    for (int frame = 0; frame < 3; ++frame) {
        QPainter painter(&canvas);
        painter.setClipRect(canvas.rect());
        EXPECT_EQ(text.boundingSize(300).height, wide.height);
        text.draw(painter, 0, 0, 300, TextAlignment::left);
        // Measured at its natural width between frames, as a label does.
        EXPECT_GT(text.boundingSize(-1).width, 300);
    }
    EXPECT_EQ(layouts, 0);
    text.boundingSize(300);
    EXPECT_EQ(&text.document(), &doc);
}

// A document laid out by a worker is taken apart on that worker, whichever
// thread lets go of the text last: Qt may drop a queued call's last copy on
// the thread that queued it.
TEST(HtmlTextTest, AWorkersDocumentGoesOnItsOwnThreadWhoeverLetsGoLast)
{
    std::optional<AttributedString> text = AttributedString::fromHtml(article(300) + "<p>let go</p>");
    text->boundingSize(320);
    ASSERT_TRUE(awaitsItsForm(*text));
    settled(*text);
    QPointer<const QTextDocument> doc(&text->document());
    ASSERT_EQ(doc->thread(), QThread::currentThread());
    std::atomic<bool> destroyed = false, onItsOwnThread = false, offTheMainThread = false;
    QThread* mainThread = QThread::currentThread();
    QObject::connect(doc.data(), &QObject::destroyed, [&](QObject* object) {
        onItsOwnThread = object->thread() == QThread::currentThread();
        offTheMainThread = QThread::currentThread() != mainThread;
        destroyed = true;
    });
    // Other texts push it out of the texts kept for showing again.
    for (int i = 0; i < 64; ++i)
        AttributedString::fromHtml(QStringLiteral("<p>other %1</p>").arg(i));
    std::thread([&] { text.reset(); }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return destroyed.load(); }, 30000));
    EXPECT_TRUE(onItsOwnThread);
    EXPECT_TRUE(offTheMainThread);
}

// The layout threads of this process: the pool makes one only when every
// thread it has is busy, so their count is the most layouts it ever ran at once.
int layoutThreads()
{
    int count = 0;
    for (const QFileInfo& task : QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(task.filePath() + QStringLiteral("/comm"));
        count += name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Text layout" ? 1 : 0;
    }
    return count;
}

// Every thread shaping text takes Qt's font database lock at each run it
// shapes, and the main thread, which lays out and draws under the same lock,
// waits behind them all: however many costly texts are asked at once, their
// lane lays out one at a time, and a cheap text asked after them has a lane
// of its own and takes its form while they still wait. In a fresh process,
// whose layout threads are this test's alone.
TEST(HtmlTextTest, CostlyTextsShareOneLastingThread)
{
    EXPECT_EXIT(
        {
            std::vector<AttributedString> costly;
            for (int i = 0; i < 3; ++i) {
                QString list = QStringLiteral("<ol>");
                for (int item = 0; item < 1900; ++item)
                    list += QStringLiteral("<li>%1").arg(i);
                // Read where it is made, so judged costly from the start.
                const bool judgedAtOnce = list.size() <= 16 * 1024 && htmlForLayout(list).cost > 100'000;
                costly.push_back(AttributedString::fromHtml(list));
                costly.back().boundingSize(320);
                if (!judgedAtOnce || !awaitsItsForm(costly.back())) {
                    std::fprintf(stderr, "text %d is not a costly one for a worker\n", i);
                    std::_Exit(2);
                }
            }
            const AttributedString cheap = AttributedString::fromHtml(article(22) + QStringLiteral("<p>cheap</p>"));
            cheap.boundingSize(320);
            const bool cheapCame = runMainLoopUntil([&] { return !awaitsItsForm(cheap); }, 120000);
            const auto stillWaiting =
                std::count_if(costly.begin(), costly.end(), [](const auto& t) { return awaitsItsForm(t); });
            const bool allCame = runMainLoopUntil(
                [&] { return std::none_of(costly.begin(), costly.end(), [](const auto& t) { return awaitsItsForm(t); }); },
                120000);
            const int threads = layoutThreads();
            std::fprintf(stderr, "cheap came %d with %d costly still waiting; all came %d; %d layout threads\n",
                         cheapCame, int(stillWaiting), allCame, threads);
            // One lane of one thread for the costly texts, one for the cheap.
            std::_Exit(cheapCame && stillWaiting > 0 && allCame && threads <= 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
