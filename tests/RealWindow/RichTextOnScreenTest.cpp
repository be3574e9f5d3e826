#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Model/Element/BarElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/HtmlText.h"
#include "Views/Element/TextElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/DataViewSectionInWindow.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/ShadingWriter.h"
#include "support/MainLoopStall.h"
#include "support/StyledHtml.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QPainter>
#include <QTimer>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

QString nested(const QString& open, const QString& close, int levels, const QString& inside)
{
    return open.repeated(levels) + inside + close.repeated(levels);
}

QString priceSheet()
{
    return nested("<table border=1><tr><td>Tea</td><td>",
                  "</td></tr><tr><td>was <s>12.00</s></td><td>now <b>9.99</b></td></tr></table>", 5, "Green");
}

QString article(int kib)
{
    QString html;
    for (int i = 0; html.size() < kib * 1024; ++i)
        html += QStringLiteral("<h2>News %1</h2><p>The harbour <a href='https://news.invalid/%1'>reopened</a> "
                               "today &ndash; <b>boats</b> are back.</p><ul><li>first point</li><li>second</li></ul>"
                               "<ol><li>one</li><li>two</li></ol>")
                    .arg(i);
    return html;
}

int tableDepth(const QTextFrame* frame)
{
    int deepest = 0;
    for (const QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, tableDepth(child));
    return deepest + (qobject_cast<const QTextTable*>(frame) ? 1 : 0);
}

bool hasLists(const QTextDocument& doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.textList())
            return true;
    return false;
}

// White, on the window's black.
std::shared_ptr<TextElement> nameText()
{
    auto text = element<TextElement>();
    text->fontShading = 0;
    text->sourceType = SourceType::db;
    text->ref = QStringLiteral("name");
    return text;
}

// Rich texts of records in the player's window: in list rows, a detail and
// a bar above them, as a user of the app sees them.
class RichTextOnScreenTest : public DataViewSectionInWindow {
protected:
    void open(const QStringList& names, std::shared_ptr<DataView> view)
    {
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        for (int i = 0; i < names.size(); ++i)
            db.record(i + 1, {{QStringLiteral("name"), names[i]}});
        ASSERT_TRUE(db.write(home.dataPath() + QStringLiteral("/texts.db")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("texts")}}));
        ElementViewHost::loadShadings({ShadingFixture::solid(Qt::white)});
        auto bar = element<BarElement>();
        bar->childs = {nameText()};
        view->topBars = {bar};
        auto shown = std::make_shared<DataViewSection>(8);
        shown->dataViews = {view};
        ASSERT_NO_FATAL_FAILURE(showSection(shown));
    }
    QImage settledShot() const
    {
        app->waitUntilIdle(30000, 0);
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    }
    void saveShot(const QImage& shot, const QString& name) const
    {
        if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
    }
    // Pixels of the text's colour (and a table's borders) inside `area` (points) of a grab.
    int brightPixels(const QImage& shot, const platform::Rect& area) const
    {
        const QPoint from = onScreen(area.origin);
        const QPoint to = onScreen(platform::Point(area.maxX(), area.maxY()));
        int dark = 0;
        for (int y = std::max(0, from.y()); y < std::min(shot.height(), to.y()); ++y)
            for (int x = std::max(0, from.x()); x < std::min(shot.width(), to.x()); ++x)
                dark += qGray(shot.pixel(x, y)) > 160 ? 1 : 0;
        return dark;
    }
    platform::Rect onWindow(const platform::View& view) const { return view.convertRectTo(view.bounds(), nullptr); }
};

} // namespace

// A price sheet, a long article and hostile markup each in a list row and in
// the bar above: the ordinary ones keep their form, the hostile ones show as
// text at once, and a row of about 200 KiB of HTML shows its text with the
// rows after it still there.
TEST_F(RichTextOnScreenTest, ListRowsAndABarShowRichTextsAsWritten)
{
    const QString hiddenTables = "<b a'>" + QString("<table><tr><td>").repeated(4000) + "hidden'>";
    const QStringList names = {priceSheet(),
                               article(150),
                               hiddenTables,
                               QString("<p><b>bold run").repeated(3000),
                               "<p>Long name</p>" + article(200),
                               "The <i>last</i> one"};
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("L");
    list->mainContainer = container({nameText()});
    ASSERT_NO_FATAL_FAILURE(open(names, list));
    auto& screen = dynamic_cast<ListDataViewViewController&>(*top());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !screen.tableView->visibleCells().empty(); }));
    auto texts = subviewsOfType<TextElementView>(*screen.tableView);
    ASSERT_GE(texts.size(), 1u);
    auto bars = subviewsOfType<TextElementView>(*screen.topBarsContainerView);
    ASSERT_EQ(bars.size(), 1u);
    // The price sheet takes its form from a worker; the bar, showing the current
    // record's text, is formatted too.
    auto depth = [](const TextElementView& text) {
        const auto& attributed = text.label().attributedText();
        return attributed ? tableDepth(attributed->document().rootFrame()) : -1;
    };
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return depth(*texts[0]) == 5 && depth(*bars[0]) == 5; }, 30000));
    QImage shot = settledShot();
    saveShot(shot, "rich-text-list-top.png");
    EXPECT_GT(brightPixels(shot, onWindow(*texts[0])), 50);

    for (int row : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(row);
        screen.tableView->scrollToRow(platform::IndexPath(row, 0), platform::TableViewScrollPosition::top, false);
        auto* cell = screen.tableView->cellForRow(platform::IndexPath(row, 0));
        ASSERT_TRUE(cell);
        auto shown = subviewsOfType<TextElementView>(*cell);
        ASSERT_EQ(shown.size(), 1u);
        // A long text's beginning stands in until a worker has read and laid it out.
        EXPECT_TRUE(platform::runMainLoopUntil([&] {
            const auto& attributed = shown[0]->label().attributedText();
            return attributed && !platform::awaitsItsForm(*attributed);
        }, 60000));
        shot = settledShot();
        saveShot(shot, QStringLiteral("rich-text-list-row-%1.png").arg(row));
        const platform::Rect text = onWindow(*shown[0]), table = onWindow(*screen.tableView);
        const double top = std::max(text.minY(), table.minY()), bottom = std::min(text.maxY(), table.maxY());
        const platform::Rect area(text.minX(), top, text.width(), std::max(0.0, bottom - top));
        EXPECT_GT(brightPixels(shot, area), 50) << "nothing drawn of the row";
        if (row == 1 || row == 4) {
            EXPECT_TRUE(shown[0]->label().attributedText() && hasLists(shown[0]->label().attributedText()->document()));
        }
        if (row == 2) {
            EXPECT_EQ(shown[0]->label().text(), QStringLiteral("hidden'>"));
        }
    }
}

// A detail shows its record's price sheet as written, and so does the bar above it.
TEST_F(RichTextOnScreenTest, ADetailAndItsBarShowAPriceSheetAsWritten)
{
    auto detail = std::make_shared<DetailDataView>();
    detail->dataViewId = QStringLiteral("D");
    detail->mainContainer = container({nameText()});
    ASSERT_NO_FATAL_FAILURE(open({priceSheet()}, detail));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return subviewsOfType<TextElementView>(*top()->view()).size() == 2; }));
    EXPECT_TRUE(platform::runMainLoopUntil([&] {
        for (const auto& text : subviewsOfType<TextElementView>(*top()->view()))
            if (!text->label().attributedText()
                || tableDepth(text->label().attributedText()->document().rootFrame()) != 5)
                return false;
        return true;
    }, 30000));
    const QImage shot = settledShot();
    saveShot(shot, "rich-text-detail.png");
    for (const auto& text : subviewsOfType<TextElementView>(*top()->view())) {
        ASSERT_TRUE(text->label().attributedText());
        EXPECT_GT(brightPixels(shot, onWindow(*text)), 50);
    }
}

namespace {

struct NumberedList {
    std::string name;
    QString html;
};

std::vector<NumberedList> numberedLists()
{
    const auto list = [](int items, int biggerFrom = 0) {
        QString html = "<ol>";
        for (int i = 1; i <= items; ++i)
            html += biggerFrom > 0 && i >= biggerFrom ? QStringLiteral("<li style='font-size:30px'>item</li>")
                                                      : QStringLiteral("<li>item</li>");
        return html + "</ol>";
    };
    return {{"Twelve", list(12)},
            {"TheLastBigger", list(12, 10)},
            {"Nested", "<ol><li>outer" + list(11) + "</li><li>after</li></ol>"},
            {"RightToLeft", "<div dir=rtl>" + list(12, 10) + "</div>"}};
}

class ListNumbersOnScreenTest : public RichTextOnScreenTest, public ::testing::WithParamInterface<NumberedList> {};

} // namespace

// Numbered lists in a detail and its bar, each marker seen whole where the
// text draws it: "10." to "12." a digit wider than "9.", items in a bigger
// font than the first, a list inside another, a list right to left. What the
// text draws is found by drawing it again, unclipped, with room around it;
// on the screen each item's line shows from where that drawing starts to
// where it ends, inside the label.
TEST_P(ListNumbersOnScreenTest, ShowWhole)
{
    const NumberedList& c = GetParam();
    {
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("D");
        detail->mainContainer = container({nameText()});
        ASSERT_NO_FATAL_FAILURE(open({c.html}, detail));
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return subviewsOfType<TextElementView>(*top()->view()).size() == 2; }));
        const QImage shot = settledShot();
        saveShot(shot, QStringLiteral("rich-text-numbered-list-%1.png").arg(QString::fromStdString(c.name)));
        const double scale = host->displayScale();
        for (const auto& text : subviewsOfType<TextElementView>(*top()->view())) {
            const auto& attributed = text->label().attributedText();
            ASSERT_TRUE(attributed);
            const QTextDocument& doc = attributed->document();
            ASSERT_TRUE(hasLists(doc));
            const platform::Rect area = onWindow(text->label());
            const int room = 100;
            QImage drawn(int(std::ceil((area.width() + 2 * room) * scale)), int(std::ceil(area.height() * scale)),
                         QImage::Format_RGB32);
            drawn.fill(Qt::black);
            {
                QPainter painter(&drawn);
                painter.scale(scale, scale);
                attributed->draw(painter, room, 0, area.width(), platform::TextAlignment::natural);
            }
            const QPoint origin = onScreen(area.origin);
            const int width = int(std::lround(area.width() * scale));
            // The first and last bright column of a band of rows, from the label's left edge.
            const auto inkSpan = [](const QImage& image, int x0, int x1, int y0, int y1, int offset) {
                int first = INT_MAX, last = INT_MIN;
                for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
                    for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x)
                        if (qGray(image.pixel(x, y)) > 160) {
                            first = std::min(first, x - offset);
                            last = std::max(last, x - offset);
                        }
                return std::pair(first, last);
            };
            int items = 0;
            for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
                if (!block.textList())
                    continue;
                ++items;
                const QRectF line = doc.documentLayout()->blockBoundingRect(block);
                const int top = int(std::ceil(line.top() * scale)) + 1, bottom = int(line.bottom() * scale) - 1;
                const auto [drawnFirst, drawnLast] =
                    inkSpan(drawn, 0, drawn.width(), top, bottom, int(std::lround(room * scale)));
                const auto [shownFirst, shownLast] =
                    inkSpan(shot, origin.x(), origin.x() + width, origin.y() + top, origin.y() + bottom, origin.x());
                SCOPED_TRACE(block.text().toStdString() + " of item " + std::to_string(items));
                ASSERT_NE(drawnFirst, INT_MAX) << "nothing drawn";
                EXPECT_GE(drawnFirst, 0) << "its marker is drawn left of the label";
                EXPECT_LT(drawnLast, width) << "its marker is drawn right of the label";
                EXPECT_NEAR(shownFirst, drawnFirst, 2) << "the line shows cut at its start";
                EXPECT_NEAR(shownLast, drawnLast, 2) << "the line shows cut at its end";
            }
            EXPECT_GE(items, 12);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RichTextOnScreenTest, ListNumbersOnScreenTest, ::testing::ValuesIn(numberedLists()),
                         [](const auto& info) { return info.param.name; });

// A list of long rich texts flung from top to end with the wheel and back,
// a turn every few milliseconds: articles of 100 to 300 KiB, price sheets,
// long numbered lists and hostile magnitudes, each record its own. The list
// keeps answering: it takes every turn, up to its end and back to its top,
// while rows are bound, measured and drawn. (How long the main
// thread works between two turns of its loop is measured by player_bench.)
TEST_F(RichTextOnScreenTest, AFlungListOfLongRichTextsKeepsAnswering)
{
    QStringList names;
    for (int i = 0; i < 64; ++i) {
        const QString own = QStringLiteral("<p>Record %1</p>").arg(i);
        switch (i % 4) {
        case 0: names.append(own + priceSheet()); break;
        case 1: names.append(own + article(100 + (i * 37) % 200)); break;
        case 2: {
            QString list = QStringLiteral("<ol>");
            for (int item = 0; item < 400 + i; ++item)
                list += QStringLiteral("<li>item %1 of record %2</li>").arg(item).arg(i);
            names.append(own + list + QStringLiteral("</ol>"));
            break;
        }
        default:
            names.append(own + QStringLiteral("<table cellpadding=\"100000000\"><tr><td>a</td></tr></table>"
                                              "<p style=\"line-height:100000000%\">tall</p>"
                                              "<span style='font-size:99999999px'>big</span>"));
        }
    }
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("L");
    list->mainContainer = container({nameText()});
    ASSERT_NO_FATAL_FAILURE(open(names, list));
    auto& screen = dynamic_cast<ListDataViewViewController&>(*top());
    platform::TableView& table = *screen.tableView;
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !table.visibleCells().empty(); }));
    settle();

    const platform::Point middle = table.convertPointTo(table.bounds().center(), nullptr);
    int turns = 0, unanswered = 0;
    bool down = true;
    QTimer wheel;
    QObject::connect(&wheel, &QTimer::timeout, [&] {
        if (!down && table.contentOffset().y <= 0.5)
            return;
        ++turns;
        if (!app->window()->sendWheel(middle, 0, down ? 400 : -400))
            ++unanswered;
        if (down && table.contentOffset().y >= table.maximumContentOffset().y - 0.5)
            down = false;
    });
    wheel.start(8);
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return !down && table.contentOffset().y <= 0.5; }, 300000))
        << "the list never came back to its top";
    wheel.stop();
    EXPECT_FALSE(down) << "the list never reached its end";
    EXPECT_EQ(unanswered, 0) << "of " << turns << " turns of the wheel";
}

namespace {

// An article as a word processor exports it: its sheet hidden in a comment,
// its second paragraph in the sheet's grey and indented after the first. On
// one line: a text element writes a line break in HTML as a <br/>, in a
// sheet too.
QString exportedArticle()
{
    return QStringLiteral("<html><head><style><!-- p.MsoNormal { margin: 0; color: #ffffff } "
                          "p.MsoNormal + p.MsoNormal { text-indent: 24px; color: #a0a0a0 } "
                          "h1:first-child { color: #ffffff } --></style></head><body><h1>Exported</h1>"
                          "<p class=MsoNormal>First paragraph of the export.</p>"
                          "<p class=MsoNormal>Second paragraph, indented.</p></body></html>");
}

} // namespace

// Texts with hostile style sheets, each a record in a list row, beside an
// article as a word processor exports it: every row shows its text in the
// window, the article with its sheet's look, and the main thread's own work
// between two turns of its loop stays small.
TEST_F(RichTextOnScreenTest, HostileStyleSheetsShowTheirTextInListRows)
{
    QStringList names = {exportedArticle()};
    for (const HostileSheet& hostile : hostileSheets())
        names.append(hostile.html + QStringLiteral("<p>shown</p>"));
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("L");
    list->mainContainer = container({nameText()});
    ASSERT_NO_FATAL_FAILURE(open(names, list));
    auto& screen = dynamic_cast<ListDataViewViewController&>(*top());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !screen.tableView->visibleCells().empty(); }));
    qint64 busiest = 0;
    for (int row = 0; row < int(names.size()); ++row) {
        SCOPED_TRACE(row);
        screen.tableView->scrollToRow(platform::IndexPath(row, 0), platform::TableViewScrollPosition::top, false);
        std::vector<std::shared_ptr<TextElementView>> shown;
        busiest = std::max(busiest, longestBusyWhile([&] {
            auto* cell = screen.tableView->cellForRow(platform::IndexPath(row, 0));
            shown = cell ? subviewsOfType<TextElementView>(*cell) : decltype(shown){};
            return shown.size() == 1 && shown[0]->label().attributedText()
                && !platform::awaitsItsForm(*shown[0]->label().attributedText());
        }, 60000));
        ASSERT_EQ(shown.size(), 1u);
        const QImage shot = settledShot();
        saveShot(shot, QStringLiteral("rich-text-hostile-row-%1.png").arg(row));
        EXPECT_TRUE(shown[0]->label().text().contains(row == 0 ? QStringLiteral("indented") : QStringLiteral("shown")));
        const platform::Rect text = onWindow(*shown[0]), table = onWindow(*screen.tableView);
        const double top = std::max(text.minY(), table.minY()), bottom = std::min(text.maxY(), table.maxY());
        EXPECT_GT(brightPixels(shot, platform::Rect(text.minX(), top, text.width(), std::max(0.0, bottom - top))), 50);
        if (row == 0) {
            const QTextDocument& doc = shown[0]->label().attributedText()->document();
            const QTextCursor second = doc.find(QStringLiteral("Second"));
            EXPECT_EQ(second.block().blockFormat().textIndent(), 24);
            EXPECT_EQ(second.charFormat().foreground().color().name(), QStringLiteral("#a0a0a0"));
            EXPECT_EQ(doc.find(QStringLiteral("First")).block().blockFormat().textIndent(), 0);
        }
    }
    std::fprintf(stderr, "The main thread's longest work between two turns: %lld ms\n", static_cast<long long>(busiest));
    EXPECT_LT(busiest, 250 * sanitizedSlowdown);
}

// A detail and its bar showing a record whose sheet's rules are tried on a
// 12 KB attribute show its text, without holding the main thread.
TEST_F(RichTextOnScreenTest, AHostileStyleSheetShowsItsTextInADetail)
{
    auto detail = std::make_shared<DetailDataView>();
    detail->dataViewId = QStringLiteral("D");
    detail->mainContainer = container({nameText()});
    ASSERT_NO_FATAL_FAILURE(open({hostileSheets().front().html + QStringLiteral("<p>shown</p>")}, detail));
    std::vector<std::shared_ptr<TextElementView>> shown;
    const qint64 busiest = longestBusyWhile([&] {
        shown = subviewsOfType<TextElementView>(*top()->view());
        return shown.size() == 2 && std::all_of(shown.begin(), shown.end(), [](const auto& t) {
            return t->label().attributedText() && !platform::awaitsItsForm(*t->label().attributedText());
        });
    }, 60000);
    ASSERT_EQ(shown.size(), 2u);
    const QImage shot = settledShot();
    saveShot(shot, "rich-text-hostile-detail.png");
    for (const auto& text : shown) {
        EXPECT_TRUE(text->label().text().contains(QStringLiteral("shown")));
        EXPECT_GT(brightPixels(shot, onWindow(*text)), 50);
    }
    std::fprintf(stderr, "The main thread's longest work between two turns: %lld ms\n", static_cast<long long>(busiest));
    EXPECT_LT(busiest, 250 * sanitizedSlowdown);
}
