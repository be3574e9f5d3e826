#include "Controllers/DataViews/ListDataViewViewController.h"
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

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// A story long enough that its form takes a while: numbered parts, each a
// heading and a paragraph. Its title keeps it from a layout another test made.
QString story(const QString& title)
{
    QString html = QStringLiteral("<h1>%1</h1>").arg(title);
    // Parts are added until the HTML reaches 600 * 1024 UTF-16 units, which takes thousands of
    // parts.
    for (int part = 1; html.size() < 600 * 1024; ++part)
        html += QStringLiteral("<h2>Part %1 of the story</h2><p>It was late when the ferry left the harbour, and "
                               "the lights of the town went out one by one behind it while the crew <b>counted</b> "
                               "the crates again and the passengers slept.</p>")
                    .arg(part);
    return html;
}

// Rows around the story, which stands second.
class RichTextPlaceOnScreenTest : public DataViewSectionInWindow {
protected:
    template <class Shown>
    void open(std::shared_ptr<Shown> view, bool storyFirst)
    {
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        // Keys count up from 1. With storyFirst false, the note takes key 1, the story key 2 and
        // the five other notes keys 3 to 7. With storyFirst true, the story takes key 1.
        int key = 0;
        if (!storyFirst)
            db.record(++key, {{QStringLiteral("name"), QStringLiteral("A short note")}});
        db.record(++key, {{QStringLiteral("name"), story(QString::fromUtf8(
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))}});
        for (int i = 0; i < 5; ++i)
            db.record(++key, {{QStringLiteral("name"), QStringLiteral("Another note %1").arg(i)}});
        ASSERT_TRUE(db.write(home.dataPath() + QStringLiteral("/texts.db")));
        // The resource's name matches the database file written just above.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("texts")}}));
        ElementViewHost::loadShadings({ShadingFixture::solid(Qt::white)});
        auto text = element<TextElement>();
        // Shading 0 is the only one loaded, solid white, which is the colour brightPixelsAtTop
        // counts.
        text->fontShading = 0;
        text->sourceType = SourceType::db;
        text->ref = QStringLiteral("name");
        view->mainContainer = container({text});
        auto shown = std::make_shared<DataViewSection>(8);
        shown->dataViews = {view};
        ASSERT_NO_FATAL_FAILURE(showSection(shown));
    }
    // The part whose heading or paragraph stands at the top of the scroll view.
    static int partAtTop(const platform::ScrollView& scroll, const TextElementView& view)
    {
        const auto& label = view.label();
        const auto& text = label.attributedText();
        if (!text)
            return -1;
        // The content offset is the visible top edge in the scroll view's coordinates, so
        // converting it gives the label's y at the top of what is seen.
        const platform::Point top = label.convertPointFrom(scroll.contentOffset(), &scroll);
        const QTextDocument& doc = text->document();
        // The hit test is made at the label's horizontal middle. FuzzyHit gives the nearest
        // position even between lines.
        const int at = doc.documentLayout()->hitTest(QPointF(label.bounds().width() / 2, top.y), Qt::FuzzyHit);
        static const QRegularExpression part(QStringLiteral("Part (\\d+) of the story"));
        // A hit test can return -1, and that is clamped to the document's first block.
        QTextBlock block = doc.findBlock(std::max(0, at));
        // A paragraph belongs to the part headed above it.
        for (; block.isValid(); block = block.previous())
            if (const auto m = part.match(block.text()); m.hasMatch())
                return m.captured(1).toInt();
        // Returns -1 when no block from the hit upward names a part, as at the title.
        return -1;
    }
    // Pixels of the white text in the top 200 points of `scroll` on `shot`,
    // a grab of the screen (or of the window alone, at `origin`).
    int brightPixelsAtTop(const platform::ScrollView& scroll, const QImage& shot, const QString& name,
                          QPoint origin = {}) const
    {
        if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
        // The scroll view's bounds in window coordinates. Only its full width and top 200 points
        // are counted.
        const platform::Rect area = scroll.convertRectTo(scroll.bounds(), nullptr);
        // Subtracting origin turns global positions into positions in a grab of the window alone.
        // Screen grabs pass the default of (0, 0).
        const QPoint from = onScreen(area.origin) - origin;
        const QPoint to = onScreen(platform::Point(area.maxX(), area.minY() + 200)) - origin;
        int bright = 0;
        // Both loops are clamped to the image, so a scroll view partly off the grab counts only
        // what the grab holds.
        for (int y = std::max(0, from.y()); y < std::min(shot.height(), to.y()); ++y)
            for (int x = std::max(0, from.x()); x < std::min(shot.width(), to.x()); ++x)
                bright += qGray(shot.pixel(x, y)) > 160 ? 1 : 0;
        return bright;
    }
    // Scrolls two screens into the story while its plain stand-in shows, then
    // waits for its form: the part at the top stays the one the reader had.
    void readIntoTheStory(platform::ScrollView& scroll, const TextElementView& view, const char* shot)
    {
        const auto& text = view.label().attributedText();
        ASSERT_TRUE(text);
        ASSERT_TRUE(platform::awaitsItsForm(*text)) << "the form came before the reader scrolled";
        const platform::Rect story = view.convertRectTo(view.bounds(), &scroll);
        ASSERT_GT(story.height(), 1000) << "the stand-in";
        // The offset lands 2 * 450 = 900 points below the story's top.
        scroll.setContentOffset(platform::Point(0, story.minY() + 2 * 450));
        // Layout applies the new offset before the part is read.
        app->window()->layoutIfNeeded();
        const int before = partAtTop(scroll, view);
        // Past the first part, so a layout that jumps back to the start fails the later
        // comparison.
        ASSERT_GT(before, 1);
        // What the window draws now, before the main loop may hand it the form.
        EXPECT_GT(brightPixelsAtTop(scroll, host->grab().toImage(), QStringLiteral("%1-stand-in.png").arg(QLatin1String(shot)),
                                    host->mapToGlobal(QPoint(0, 0))),
                  50);
        // Checked again after the grab: the comparison only means something if the form was still
        // pending when before was read.
        ASSERT_TRUE(platform::awaitsItsForm(*text));
        const bool came = platform::runMainLoopUntil(
            [&] {
                app->window()->layoutIfNeeded();
                return !platform::awaitsItsForm(*text) && view.bounds().height() > 10 * story.height();
            },
            120000);
        ASSERT_TRUE(came) << "the form never came";
        settle();
        // A drift of one part either way is tolerated.
        EXPECT_NEAR(partAtTop(scroll, view), before, 1) << "the part read before the form came: " << before;
        // After the form comes, the whole screen is grabbed, so global positions need no origin.
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_GT(brightPixelsAtTop(scroll, screen, QStringLiteral("%1-form.png").arg(QLatin1String(shot))), 50);
    }
};

} // namespace

TEST_F(RichTextPlaceOnScreenTest, AListRowKeepsTheReadersPlaceWhenItsTextTakesItsForm)
{
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("L");
    // With storyFirst false, the story is the second record and so the second row.
    ASSERT_NO_FATAL_FAILURE(open(list, false));
    auto& screen = dynamic_cast<ListDataViewViewController&>(*top());
    const platform::IndexPath row(1, 0);
    // Cells are made only as the table lays out, so the loop waits for the story's row to exist.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return screen.tableView->cellForRow(row); }));
    auto shown = subviewsOfType<TextElementView>(*screen.tableView->cellForRow(row));
    ASSERT_EQ(shown.size(), 1u);
    readIntoTheStory(*screen.tableView, *shown[0], "list-row");
}

TEST_F(RichTextPlaceOnScreenTest, ADetailKeepsTheReadersPlaceWhenItsTextTakesItsForm)
{
    auto detail = std::make_shared<DetailDataView>();
    detail->dataViewId = QStringLiteral("D");
    // Story first, so the story is the first record.
    ASSERT_NO_FATAL_FAILURE(open(detail, true));
    // Waits until the detail has built exactly one text view.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return subviewsOfType<TextElementView>(*top()->view()).size() == 1; }));
    auto text = subviewsOfType<TextElementView>(*top()->view())[0];
    auto scrolls = subviewsOfType<platform::ScrollView>(*top()->view());
    ASSERT_FALSE(scrolls.empty());
    app->window()->layoutIfNeeded();
    // The first scroll view found under the detail is the one whose offset is moved.
    readIntoTheStory(*scrolls.front(), *text, "detail");
}
